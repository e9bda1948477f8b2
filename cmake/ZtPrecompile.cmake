# Precompiled headers, for builds without a compiler cache (a fresh CI run): nine tenths of what a
# source of this tree hands the compiler is the standard library's headers (and, in a test
# program, the test framework's), parsed again for every source. Read precompiled, they take about a fifth off
# the build's compile time. With ccache at work the cache saves more, and a precompiled header would make it compile
# everything again, so that build keeps plain sources. ZT_PRECOMPILE_HEADERS=ON/OFF decides.
if(CCACHE_PROGRAM AND NOT DEFINED ENV{CCACHE_DISABLE})
  set(zt_pch_default OFF)
else()
  set(zt_pch_default ON)
endif()
option(ZT_PRECOMPILE_HEADERS "Precompile the standard (and test framework) headers of each target" ${zt_pch_default})

set(ZT_PCH_STD <algorithm> <atomic> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem>
    <fstream> <functional> <map> <memory> <mutex> <string> <thread> <vector>)
set(ZT_PCH_TESTS <gtest/gtest.h> <gmock/gmock.h>)

# The targets below <dir>, its subfolders included.
function(zt_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    zt_targets_below(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The headers are precompiled three times, once for each set of compile options a target of this
# tree has: the libraries' (position-independent code), the programs' (position-independent
# executables) and the test programs' (their own optimisation and debug levels, and the test
# framework's headers as well). GCC refuses a precompiled header made with other code-model
# options, and takes one made at another optimisation level as if it were its own, so each target
# reuses the one made with its own options. Each is made by a target of one empty source: a target
# that reuses a precompiled header waits for the whole target that made it.
# A source with options of its own (the style grammar at -O1 under a sanitizer) reads the headers
# itself: one precompiled with the target's options would bring those in with it.
function(zt_precompile_headers)
  if(NOT ZT_PRECOMPILE_HEADERS)
    return()
  endif()
  set(dir ${PROJECT_SOURCE_DIR}/cmake/pch)
  add_library(zt_pch_library STATIC EXCLUDE_FROM_ALL ${dir}/Library.cpp)
  target_precompile_headers(zt_pch_library PRIVATE ${ZT_PCH_STD})
  add_executable(zt_pch_program EXCLUDE_FROM_ALL ${dir}/Program.cpp)
  target_precompile_headers(zt_pch_program PRIVATE ${ZT_PCH_STD})
  add_executable(zt_pch_test_program EXCLUDE_FROM_ALL ${dir}/Program.cpp)
  zt_test_compile_options(zt_pch_test_program)
  target_link_libraries(zt_pch_test_program PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(zt_pch_test_program PRIVATE ${ZT_PCH_STD} ${ZT_PCH_TESTS})

  zt_targets_below(${PROJECT_SOURCE_DIR} targets)
  list(REMOVE_ITEM targets zt_pch_library zt_pch_program zt_pch_test_program)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$")
      set(donor zt_pch_library)
    elseif(type STREQUAL "EXECUTABLE")
      get_target_property(tests ${target} ZT_TEST_PROGRAM)
      if(tests)
        set(donor zt_pch_test_program)
      else()
        set(donor zt_pch_program)
      endif()
    else()
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cxx|cc)$")
    if(NOT sources)
      continue()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${donor})
    foreach(source IN LISTS sources)
      get_source_file_property(options ${source} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
      get_source_file_property(flags ${source} TARGET_DIRECTORY ${target} COMPILE_FLAGS)
      if(options OR flags)
        set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endforeach()
endfunction()
