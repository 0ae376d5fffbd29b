# Build settings and helpers shared by every library of the project.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
include(GoogleTest)
if(PARLANE_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

add_compile_options(-Wall -Wextra)
# Debug sections are compressed in objects and binaries: the same debug information in less than
# half the disk, so that a build fits a small machine (each test and benchmark binary carries the
# core library's).
include(CheckCXXCompilerFlag)
set(CMAKE_REQUIRED_LINK_OPTIONS -gz=zlib)
check_cxx_compiler_flag(-gz=zlib PARLANE_COMPRESSES_DEBUG_SECTIONS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(PARLANE_COMPRESSES_DEBUG_SECTIONS)
  add_compile_options(-gz=zlib)
  add_link_options(-gz=zlib)
endif()
# Relative relocations are packed into a bitmap table: smaller files whose relocation tables, read
# at every start, take less resident memory.
include(CheckLinkerFlag)
check_linker_flag(CXX LINKER:-z,pack-relative-relocs PARLANE_LINKER_PACKS_RELOCATIONS)
if(PARLANE_LINKER_PACKS_RELOCATIONS)
  add_link_options(LINKER:-z,pack-relative-relocs)
endif()
# The functions that start-up, sign-in and an idle program run lie side by side at the start of
# each binary's code, in the section that the linker script cmake/function-order.ld adds (written
# by scripts/order-functions; a name that a binary lacks matches nothing): the kernel maps the
# pages around each one that a process touches, and with those functions spread over the whole
# of a binary nearly all of its code was resident. Each function is compiled into a section of
# its own for that.
set(PARLANE_FUNCTION_ORDER ${PROJECT_SOURCE_DIR}/cmake/function-order.ld)
add_compile_options(-ffunction-sections)
add_link_options(LINKER:-T,${PARLANE_FUNCTION_ORDER})
cmake_language(DEFER CALL parlane_relink_on_new_order ${PROJECT_SOURCE_DIR})
# parlane_relink_on_new_order(<folder>): the binaries of the folder and those below it are linked
# again when the function order changes.
function(parlane_relink_on_new_order folder)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PARLANE_FUNCTION_ORDER})
    endif()
  endforeach()
  get_property(folders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(below ${folders})
    parlane_relink_on_new_order(${below})
  endforeach()
endfunction()
# A pointer or reference kept past the life of what it points into.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wdangling-pointer=2)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-Wdangling)
endif()

# The sanitizer builds are for finding faults, not for speed: -O1 (the level their tools suggest)
# and line tables only, which keep reports readable and build in about half the time.
# GCC's maybe-uninitialized analysis of the instrumented code at this level reports the standard
# library's own std::regex and std::optional internals, which the default build finds clean.
if(NOT PARLANE_SANITIZE STREQUAL "OFF")
  add_compile_options(-O1 -g1)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()
if(PARLANE_SANITIZE STREQUAL "ON")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(PARLANE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# A fuzzing build instruments the libraries too, so that libFuzzer's coverage reaches the code
# under test and not only the target's own file.
# A coverage build measures what the targets' corpora reach (scripts/fuzz --coverage) and is
# built without the sanitizer.
if(PARLANE_FUZZ AND PARLANE_COVERAGE)
  add_compile_options(-fsanitize=fuzzer-no-link -fprofile-instr-generate -fcoverage-mapping)
  add_link_options(-fprofile-instr-generate)
elseif(PARLANE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address)
  add_link_options(-fsanitize=address)
endif()

# parlane_glob_sources(<var> <pattern>...): the files below the patterns, recursively, without those of
# the tests/, bench/ and fuzz/ folders. Only the part below the project's folder is matched, so that
# a checkout that itself lies in such a folder keeps its sources.
function(parlane_glob_sources var)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${ARGN})
  list(FILTER found EXCLUDE REGEX "(^|/)(tests|bench|fuzz)/")
  list(TRANSFORM found PREPEND ${PROJECT_SOURCE_DIR}/)
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# parlane_bind_locally(<target>): calls inside the library to its own functions go to them directly
# and may be inlined. Only for a library whose code is in no other library of the process: the
# common library and the device managers' collector are built into several, whose copies meet
# through the process's one symbol table.
function(parlane_bind_locally target)
  target_compile_options(${target} PRIVATE -fno-semantic-interposition)
endfunction()

# parlane_hide_inline_functions(<target>): the library's inline member functions, which every user
# compiles from the headers for itself, stay out of its table of exports, which the loader reads
# and keeps resident in every process that maps the library. Their static locals stay exported,
# one for the process.
function(parlane_hide_inline_functions target)
  set_target_properties(${target} PROPERTIES VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# parlane_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT seconds] [PROPERTIES ...])
# A GoogleTest program; every test case becomes one CTest test so that ctest -j runs them in parallel.
# Each program fails a run that leaves a process running, and what it starts ends with it however it
# ends, with its temporary folder (testing/NothingLeftRunning.cpp).
function(parlane_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
    # The sanitizer builds run several times slower (testing/Slowdown.h): a test that reads a
    # reader's largest inputs there takes minutes.
    if(PARLANE_SANITIZE)
      set(T_TIMEOUT 300)
    endif()
  endif()
  add_executable(${name} ${PROJECT_SOURCE_DIR}/testing/NothingLeftRunning.cpp ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  # Test data is found from the source folder; __FILE__ may be relative (ccache's base directory).
  target_compile_definitions(${name} PRIVATE PARLANE_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}" ${T_PROPERTIES})
endfunction()

# parlane_add_bench(<name> SOURCES ... [LIBS ...]): built with everything, never run by CTest.
# As a test program, it fails a run that leaves a process running, and what it starts ends with it
# however it ends.
function(parlane_add_bench name)
  if(NOT PARLANE_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${PROJECT_SOURCE_DIR}/testing/NothingLeftRunning.cpp ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# A fuzzing build gathers its targets in one target, fuzzers, and lists them in the build folder's
# fuzzers.tsv (name, program, seed folder, source file, one target a line) for scripts/fuzz, which
# finds beside the source the target's libFuzzer options (<Name>Fuzzer.options) and the files it
# stands for (<Name>Fuzzer.files).
if(PARLANE_FUZZ)
  add_custom_target(fuzzers)
  cmake_language(DEFER CALL parlane_write_fuzzer_list)
endif()
function(parlane_write_fuzzer_list)
  get_property(lines GLOBAL PROPERTY PARLANE_FUZZERS)
  string(REPLACE ";" "" lines "${lines}")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzzers.tsv CONTENT "${lines}")
endfunction()

# parlane_hold_to_budget(<target>): every input of the fuzz target is held to a processor-time
# budget linear in its size (testing/fuzz/CostBudget.cpp, which the linker puts in front of the
# target's entry point).
function(parlane_hold_to_budget target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/testing/fuzz/CostBudget.cpp)
  target_link_options(${target} PRIVATE LINKER:--wrap=LLVMFuzzerTestOneInput)
endfunction()

# parlane_add_fuzzer(<name> SOURCES ... [LIBS ...] [CORPUS dir])
# The sources define LLVMFuzzerTestOneInput. With PARLANE_FUZZ (clang) the program is a libFuzzer
# target; otherwise it is a replay program that CTest runs over the seed corpus, so every build
# checks that the seeds (malformed and truncated input among them) are handled cleanly, and that,
# as for a test, nothing it starts or leaves in the temporary folder outlives it. Either way every
# input is held to the processor-time budget.
function(parlane_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(PARLANE_FUZZ)
    add_executable(${name} ${F_SOURCES})
  else()
    add_executable(${name} ${PROJECT_SOURCE_DIR}/testing/NothingLeftRunning.cpp ${F_SOURCES})
  endif()
  parlane_hold_to_budget(${name})
  target_link_libraries(${name} PRIVATE ${F_LIBS} Threads::Threads)
  if(PARLANE_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzzers ${name})
    list(GET F_SOURCES 0 source)
    get_filename_component(source ${source} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY PARLANE_FUZZERS "${name}\t$<TARGET_FILE:${name}>\t${F_CORPUS}\t${source}\n")
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/testing/fuzz/ReplayMain.cpp)
    if(F_CORPUS)
      add_test(NAME ${name}.corpus COMMAND ${name} ${F_CORPUS})
      set_tests_properties(${name}.corpus PROPERTIES TIMEOUT 120 LABELS fuzz)
    endif()
  endif()
endfunction()

# parlane_add_library_checks(<library> [LABELS ...] [TEST_LIBS ...] [BENCH_LIBS ...] [FUZZ_LIBS ...]
#                            [FUZZ_BASE <library>])
# Picks up a library folder's checks by convention, so that adding a file needs no CMake edit:
#   tests/*.cpp            one GoogleTest program <library>Tests
#   bench/*.cpp            one benchmark program per file (named after it, with benchmark_main)
#   fuzz/<Name>Fuzzer.cpp  one fuzz target per file, replaying fuzz/corpus/<Name>Fuzzer/; the fuzz
#                          targets link FUZZ_BASE in place of the library where it is given
function(parlane_add_library_checks lib)
  cmake_parse_arguments(C "" "FUZZ_BASE" "LABELS;TEST_LIBS;BENCH_LIBS;FUZZ_LIBS" ${ARGN})
  set(here ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB tests CONFIGURE_DEPENDS ${here}/tests/*.cpp)
  if(tests)
    parlane_add_test(${lib}Tests SOURCES ${tests} LIBS ${lib} ${C_TEST_LIBS} LABELS ${C_LABELS})
  endif()
  file(GLOB benches CONFIGURE_DEPENDS ${here}/bench/*.cpp)
  foreach(bench ${benches})
    get_filename_component(name ${bench} NAME_WE)
    parlane_add_bench(${name} SOURCES ${bench} LIBS ${lib} ${C_BENCH_LIBS} benchmark::benchmark_main)
  endforeach()
  file(GLOB fuzzers CONFIGURE_DEPENDS ${here}/fuzz/*Fuzzer.cpp)
  foreach(fuzzer ${fuzzers})
    get_filename_component(name ${fuzzer} NAME_WE)
    set(corpus)
    if(EXISTS ${here}/fuzz/corpus/${name})
      set(corpus CORPUS ${here}/fuzz/corpus/${name})
    endif()
    if(NOT C_FUZZ_BASE)
      set(C_FUZZ_BASE ${lib})
    endif()
    parlane_add_fuzzer(${name} SOURCES ${fuzzer} LIBS ${C_FUZZ_BASE} ${C_FUZZ_LIBS} ${corpus})
  endforeach()
endfunction()
