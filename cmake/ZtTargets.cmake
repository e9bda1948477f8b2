set(ZT_TEST_UNITY_BATCH 8 CACHE STRING "Test sources compiled together in one unit (0: all of a binary's)")

# The compile options of a test program's own sources (also those of the precompiled header its
# sources share with the other test programs).
function(zt_test_compile_options name)
  # A test file's own fixtures live in anonymous namespaces; once the file is included into a unit
  # g++ takes it for a header and warns about every test derived from them.
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  # The test sources themselves compile at -Og, in every build that optimises: the code under test
  # lives in the libraries, which keep their build's level, while the tests' own code spends most
  # of its compile time in the optimiser for no gain (about 40 % of -O2's time, and of -O1's under
  # a sanitizer, with the same reports and better stacks in a debugger).
  target_compile_options(${name} PRIVATE "$<$<NOT:$<CONFIG:Debug>>:-Og>")
endfunction()

# zt_add_tests(<name> SOURCES ... LIBS ... [LABELS ...] [ALONE ...] [LONG])
# One GoogleTest executable per library. The binary runs once whole as `<name>.whole`, where a
# test that leaves state behind breaks a later one; in the ordinary build each test case is also
# its own CTest entry, where a test that relies on an earlier one's state fails. The sanitizer
# builds run the binaries whole only: what they catch shows up there as well, at a fraction of
# the cost of starting an instrumented process for every test case.
# Every test process, by CTest or by hand, makes its own platform root, home, state and temporary
# folders below $ZT_TEST_TMP, else $TMPDIR or /tmp (platform/core/testing/TestMain.cpp), so no
# test reaches the user's own. Nothing is written into the build folder: a tree built by one user
# can be tested by another.
function(zt_add_tests name)
  cmake_parse_arguments(ARG "LONG;SERIAL" "" "SOURCES;LIBS;LABELS;ALONE" ${ARGN})
  # SERIAL: each case of the program runs with no other test beside it. A simulated stream keeps
  # its timing only on a machine of its own where the host has no real-time priority (a user who
  # is not root, as the ordinary suite runs in CI): beside a full suite it went whole seconds
  # without a period.
  if(ARG_SERIAL)
    set(serial ON)
  else()
    set(serial OFF)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock zt_test_main Threads::Threads)
  # The test sources spend most of their compile time in the test framework's headers and macro
  # expansions; compiled in batches they cost less than half, which keeps CI's three builds inside
  # its time on a small machine.
  # ALONE: sources that cannot share a unit (kernel-mode headers beside user-mode ones, or names
  # of their own that another test file of the binary also defines).
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZT_TEST_UNITY_BATCH})
  if(ARG_ALONE)
    set_source_files_properties(${ARG_ALONE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  zt_test_compile_options(${name})
  set_target_properties(${name} PROPERTIES ZT_TEST_PROGRAM ON)
  # The test cases are listed when the binary is built, not when CTest first reads the build
  # folder: CTest then writes nothing there, so another user can run the suite of this build.
  if(NOT ZT_SANITIZE)
    gtest_discover_tests(${name} DISCOVERY_MODE POST_BUILD DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300 LABELS "${ARG_LABELS}" RUN_SERIAL ${serial})
  endif()
  add_test(NAME ${name}.whole COMMAND ${name})
  # Started first (high cost) so that the long whole runs overlap the many short entries; of
  # those, the end-to-end programs first, which start processes and a display for each case and
  # take longest: started last, one of them alone would end the suite long after the rest. Then
  # the LONG ones, whose whole run takes minutes under a sanitizer (simulated streams of a minute,
  # panels of many windows), so that the short ones fill the end of the suite.
  # (CTest orders by these costs until a run of the build folder has timed each test.)
  if(ARG_LABELS MATCHES "(^|;)e2e(;|$)")
    set(cost 2000)
  elseif(ARG_LONG)
    set(cost 1500)
  else()
    set(cost 1000)
  endif()
  set_tests_properties(${name}.whole PROPERTIES TIMEOUT 900 COST ${cost} RUN_SERIAL ${serial})
  if(ARG_LABELS)
    set_tests_properties(${name}.whole PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# zt_add_benchmark(<name> SOURCES ... LIBS ...): built with everything in the ordinary build, run
# by hand. The sanitizer builds run only the suite, so they leave the benchmarks out.
function(zt_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT benchmark_FOUND OR ZT_SANITIZE)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
endfunction()
