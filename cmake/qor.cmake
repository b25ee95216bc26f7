# qor_subsystem(<name> [DEPS targets...] [EXCLUDE files...])
# Makes the static library qor_<name> from every .cpp in the calling folder
# and its subfolders, so adding a source file needs no edit of a build file.
function(qor_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  if(NOT srcs)
    # A library needs one object file to exist; subsystems start empty.
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(qor_${name} STATIC ${srcs})
  target_include_directories(qor_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(qor_${name} PUBLIC ${ARG_DEPS})
endfunction()

# qor_tests(<folder> [SERIAL] [EXTRA sources...]): one GoogleTest program
# from tests/<folder>/*.cpp. SERIAL tests run alone (they drive the whole
# program with timed input and must not be starved by tests beside them).
function(qor_tests sub)
  cmake_parse_arguments(ARG "SERIAL" "" "EXTRA" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${sub} ${srcs} ${ARG_EXTRA} ${CMAKE_CURRENT_SOURCE_DIR}/support/test_tmpdir.cpp)
  target_link_libraries(test_${sub} PRIVATE qor_engine GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(test_${sub} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${sub} ${CMAKE_CURRENT_SOURCE_DIR})
  set(props ENVIRONMENT "SDL_AUDIODRIVER=dummy;QOR_HEADLESS=1;ASAN_OPTIONS=detect_leaks=0")
  if(ARG_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(test_${sub}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ${props}
    DISCOVERY_TIMEOUT 60)
endfunction()
