# Precompiled headers, for builds without a compiler cache (a fresh CI run): nine tenths of what a
# source of this tree hands the compiler is the standard library's headers (and, in a test
# program, the test framework's), parsed again for every source. Each target of several sources
# reads them once, precompiled with its own flags, which takes about a fifth off its compile
# time. With ccache at work the cache saves more, and a precompiled header would make it compile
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

# Every target that compiles at least three units of C++ (a test program's batches counted as
# units) gets its own precompiled header; for fewer the header's own compile costs more than it
# saves. A test program (ZT_TEST_PROGRAM) also gets the test framework's headers.
function(zt_precompile_headers)
  if(NOT ZT_PRECOMPILE_HEADERS)
    return()
  endif()
  zt_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cxx|cc)$")
    list(LENGTH sources units)
    get_target_property(unity ${target} UNITY_BUILD)
    if(unity)
      get_target_property(batch ${target} UNITY_BUILD_BATCH_SIZE)
      if(batch GREATER 0)
        math(EXPR units "(${units} + ${batch} - 1) / ${batch}")
      else()
        set(units 1)
      endif()
    endif()
    if(units LESS 3)
      continue()
    endif()
    set(headers ${ZT_PCH_STD})
    get_target_property(tests ${target} ZT_TEST_PROGRAM)
    if(tests)
      list(APPEND headers ${ZT_PCH_TESTS})
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
    # A source with options of its own (the style grammar at -O1 under a sanitizer) reads the
    # headers itself: one precompiled with the target's options brings those in with it (GCC
    # compiles the headers' inline functions at the level the header was precompiled at).
    foreach(source IN LISTS sources)
      get_source_file_property(options ${source} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
      get_source_file_property(flags ${source} TARGET_DIRECTORY ${target} COMPILE_FLAGS)
      if(options OR flags)
        set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endforeach()
endfunction()
