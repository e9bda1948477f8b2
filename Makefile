# Two commands do everything on a fresh machine: `make test` and `make run`.
# `make test-asan` and `make test-tsan` run the suite under the sanitizers (CI runs all three);
# `make fuzz` builds the libFuzzer targets with clang in build-fuzz/.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
SANITIZE ?=
# The ordinary suite mostly waits on the processes, displays and real-clock time-outs of its
# tests, which leaves its cores idle about two thirds of the time: it runs two tests beyond the
# jobs. An instrumented suite keeps its cores busy by itself and runs one test for each job.
TEST_JOBS ?= $(if $(SANITIZE),$(JOBS),$(shell echo $$(( $(JOBS) + 2 ))))

# A sanitizer report fails the test that made it.
export ASAN_OPTIONS ?= detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS ?= halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/scripts/tsan.supp

.PHONY: all deps deps-fuzz configure build test test-asan test-tsan fuzz run clean

all: build

deps:
	@./scripts/install-deps.sh

deps-fuzz:
	@./scripts/install-deps.sh --fuzz

# CMake configures a build folder only when it has no build yet or was configured with another
# sanitizer; after that the build runs CMake again itself when a CMakeLists.txt changes.
configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ] || \
	    ! grep -qxF 'ZT_SANITIZE:STRING=$(SANITIZE)' $(BUILD_DIR)/CMakeCache.txt 2>/dev/null; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja -DZT_SANITIZE=$(SANITIZE); \
	fi

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# CTest tells a case that skipped only as "(Skipped)": the reason each gave follows the summary.
test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(TEST_JOBS); status=$$?; \
	  $(CURDIR)/scripts/tell-skipped.sh .; exit $$status

test-asan:
	@$(MAKE) --no-print-directory test BUILD_DIR=build-asan SANITIZE=address

test-tsan:
	@$(MAKE) --no-print-directory test BUILD_DIR=build-tsan SANITIZE=thread

fuzz: deps-fuzz
	@[ -f build-fuzz/build.ninja ] || CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DZT_FUZZ=ON
	@cmake --build build-fuzz -j $(JOBS) --target fuzzers

# The driver's host with one simulated Zentrel in the background (RUN_ARGS go to it), the control
# panel in the foreground, on a virtual display when there is none (zt-run; docs/run.md). The run
# ends with make, killed outright as well: it is told make's process id (the shell's parent,
# which exec leaves its parent).
run: build
	@ZT_RUN_TIED_TO=$$PPID exec $(BUILD_DIR)/run/zt-run $(RUN_ARGS)

clean:
	rm -rf build build-asan build-tsan build-fuzz
