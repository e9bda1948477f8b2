# Instrumented builds, each in a build folder of its own (see the Makefile):
#   ZT_SANITIZE=address  AddressSanitizer + UndefinedBehaviorSanitizer, leaks detected, any report fatal
#   ZT_SANITIZE=thread   ThreadSanitizer
#   ZT_FUZZ=ON           clang with libFuzzer coverage; builds the fuzz targets (zt_add_fuzzer)
set(ZT_SANITIZE "" CACHE STRING "Sanitizer build: address, thread or empty")
option(ZT_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(ZT_SANITIZE STREQUAL "address")
  set(zt_san -fsanitize=address,undefined -fno-sanitize-recover=undefined)
elseif(ZT_SANITIZE STREQUAL "thread")
  set(zt_san -fsanitize=thread)
elseif(NOT ZT_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ZT_SANITIZE must be address, thread or empty, not '${ZT_SANITIZE}'")
endif()

if(ZT_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZT_FUZZ needs clang (make fuzz configures it)")
  endif()
  set(zt_san -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
endif()

if(zt_san)
  # The instrumented suites compile at -Og: about a third of -O2's compile time (two thirds of
  # -O1's) with the same reports, which keeps the three builds of CI inside its limit on a small
  # machine. The suites mostly wait on their processes and displays, so the slower code costs
  # them little.
  if(NOT ZT_FUZZ)
    foreach(lang C CXX)
      string(REPLACE "-O2" "-Og" CMAKE_${lang}_FLAGS_RELWITHDEBINFO "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
    endforeach()
  endif()
  add_compile_options(${zt_san} -fno-omit-frame-pointer)
  add_link_options(${zt_san})
endif()

# zt_add_fuzzer(<name> SOURCES ... LIBS ...): a libFuzzer target, built only in the fuzz build
# (make fuzz) and collected under the target `fuzzers`.
if(ZT_FUZZ AND NOT TARGET fuzzers)
  add_custom_target(fuzzers)
endif()
function(zt_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ZT_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Threads::Threads)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${name})
endfunction()
