# Build helpers shared by every folder.

set(PELLIX_NATIVE OFF)
if(NOT WIN32)
  set(PELLIX_NATIVE ON)
endif()

# Tests are built in every configuration; the Windows ones run under Wine (the i686 ones through
# 32-bit Wine, where the machine runs 32-bit programs).
set(PELLIX_RUN_TESTS ${PELLIX_TESTS})

# host.dll, HostingPanel.dll, their stand-ins and the programs that load them share one folder,
# as they do when installed.
set(PELLIX_ENGINE_BIN ${CMAKE_BINARY_DIR}/bin)
# Engine tests that need a recording panel, or no panel at all, run from folders of their own.
set(PELLIX_RECORDING_BIN ${CMAKE_BINARY_DIR}/bin-recording)
set(PELLIX_NOPANEL_BIN ${CMAKE_BINARY_DIR}/bin-nopanel)

if(WIN32)
  # Binaries import only system DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)
  if(PELLIX_RUN_TESTS)
    # Each test binary runs under Wine (wine64 hands a 32-bit program to the 32-bit loader);
    # tools/wine-exec sets up the environment.
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tools/wine-exec;${CMAKE_BINARY_DIR}/wineprefix)
  endif()
else()
  if(PELLIX_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
  endif()
  if(PELLIX_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-fsanitize=fuzzer-no-link)
    set(PELLIX_FUZZ_ENABLED ON)
  endif()
  if(PELLIX_BENCH)
    find_package(benchmark QUIET)
  endif()
endif()

# pellix_test(name SOURCES ... [LIBS ...] [DESKTOP] [SERIAL] [ENGINE_BIN] [TIMEOUT s])
# A GoogleTest binary; each test case becomes one CTest test. DESKTOP tests share one lock, since
# they use the one display, focus and input queue. ENGINE_BIN puts the binary beside host.dll.
function(pellix_test name)
  cmake_parse_arguments(T "DESKTOP;SERIAL;ENGINE_BIN" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT PELLIX_RUN_TESTS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  if(T_ENGINE_BIN)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PELLIX_ENGINE_BIN})
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_DESKTOP)
    list(APPEND props RESOURCE_LOCK desktop)
  endif()
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ${props})
endfunction()

# pellix_fuzz(name SOURCES ... [LIBS ...]): a libFuzzer target of the native clang build. It also
# runs as a short test, starting from the seeds in corpus/<name> beside the sources when present.
function(pellix_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT PELLIX_FUZZ_ENABLED)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/corpus-${name})
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  set(dirs ${work})
  if(EXISTS ${seeds})
    list(APPEND dirs ${seeds})
  endif()
  add_test(NAME fuzz.${name}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
            $<TARGET_FILE:${name}> -max_total_time=${PELLIX_FUZZ_SECONDS} -rss_limit_mb=2048
            -print_final_stats=1 ${dirs})
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 120)
  file(MAKE_DIRECTORY ${work})
endfunction()

# pellix_bench(name SOURCES ... [LIBS ...]): a Google Benchmark binary of the native build. Built
# with the tests so it keeps compiling; run by tools/bench.sh from an unsanitised release build.
function(pellix_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT PELLIX_NATIVE OR NOT benchmark_FOUND)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY PELLIX_BENCHMARKS ${name})
endfunction()

# pellix_dll_exports(target deffile): exports named in a .def file, undecorated on i686 too.
function(pellix_dll_exports target def)
  target_sources(${target} PRIVATE ${def})
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
    target_link_options(${target} PRIVATE -Wl,--kill-at)
  endif()
  set_target_properties(${target} PROPERTIES PREFIX "")
endfunction()

# pellix_layer(lib): links the static library lib, every object of it, into a DLL of its own
# with nothing but its declared dependencies, refusing undefined symbols. A layer that calls
# into a layer above it (the coordinator) then fails to build.
function(pellix_layer lib)
  if(NOT WIN32)
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/layer_check_empty.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Layer checks link their library's objects only.\n")
  endif()
  add_library(${lib}_layer_check SHARED ${source})
  target_link_libraries(${lib}_layer_check PRIVATE -Wl,--whole-archive ${lib} -Wl,--no-whole-archive)
  target_link_options(${lib}_layer_check PRIVATE -Wl,--no-undefined)
endfunction()
