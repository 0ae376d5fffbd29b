# parlane_media_library(<target> [LINKS ...] [TEST_LIBS ...] [FUZZ_BASE <library>]): a shared library
# of the media side built from every source below the current folder (tests, benchmarks and fuzz
# targets aside), its inline functions kept out of its exports, with its checks picked up by
# convention (FUZZ_BASE as there). A library whose sources are not written yet builds from an empty
# unit, so that what links it already builds.
function(parlane_media_library target)
  cmake_parse_arguments(M "" "FUZZ_BASE" "LINKS;TEST_LIBS" ${ARGN})
  parlane_glob_sources(sources ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT sources)
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/empty.cpp)
    file(WRITE ${sources} "")
  endif()
  add_library(${target} SHARED ${sources})
  parlane_hide_inline_functions(${target})
  target_link_libraries(${target} ${M_LINKS})
  parlane_add_library_checks(${target} LABELS threads TEST_LIBS ${M_TEST_LIBS} FUZZ_BASE ${M_FUZZ_BASE})
endfunction()
