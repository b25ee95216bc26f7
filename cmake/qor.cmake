# qor_subsystem(<name> [SOURCES patterns...] [EXCLUDE patterns...] [DEPS targets...])
# Makes the static library qor_<name> from every .cpp in the calling folder
# and its subfolders, or from the files that the SOURCES patterns (relative
# to the calling folder, one folder deep each) match, less those the EXCLUDE
# patterns match. Adding a source file needs no edit of a build file.
# DEPS are the libraries it uses; they point down the layers only.
function(qor_subsystem name)
  cmake_parse_arguments(ARG "" "" "SOURCES;EXCLUDE;DEPS" ${ARGN})
  if(ARG_SOURCES)
    list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    file(GLOB srcs CONFIGURE_DEPENDS ${ARG_SOURCES})
  else()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(ARG_EXCLUDE)
    list(TRANSFORM ARG_EXCLUDE PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    file(GLOB excluded ${ARG_EXCLUDE})
    if(excluded)
      list(REMOVE_ITEM srcs ${excluded})
    endif()
  endif()
  if(NOT srcs)
    # A library needs one object file to exist; subsystems start empty.
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(qor_${name} STATIC ${srcs})
  target_include_directories(qor_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(qor_${name} PUBLIC ${ARG_DEPS})
endfunction()

# The tests that open the session's default port (by their names).
# (A parameterised test's name ends in a comment that names its parameter.)
set(QOR_DEFAULT_PORT_TESTS "^DefaultPort\\.|^CommandsOutOfMemory\\.|/ListLocalAddresses( |$)")

# qor_tests(<folder> [LIBS targets...] [EXTRA sources...]): one GoogleTest
# program from tests/<folder>/*.cpp, linked with LIBS (default: the folder's
# own library qor_<folder>, else the whole game).
function(qor_tests sub)
  cmake_parse_arguments(ARG "" "" "LIBS;EXTRA" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  if(NOT ARG_LIBS)
    if(TARGET qor_${sub})
      set(ARG_LIBS qor_${sub})
    else()
      set(ARG_LIBS qor_game)
    endif()
  endif()
  add_executable(test_${sub} ${srcs} ${ARG_EXTRA} ${CMAKE_CURRENT_SOURCE_DIR}/support/test_tmpdir.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/program_environment.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/allocation_meter.cpp ${CMAKE_CURRENT_SOURCE_DIR}/support/allocation_refusal.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/sanitizer_new.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/mismatched_delete.cpp)
  target_link_libraries(test_${sub} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(test_${sub} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${sub} ${CMAKE_CURRENT_SOURCE_DIR})
  gtest_discover_tests(test_${sub}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    TEST_LIST test_${sub}_TESTS
    DISCOVERY_TIMEOUT 60)
  # The suite's environment reaches every discovered test through a script
  # that ctest reads after the discovered list: given as PROPERTIES above,
  # the list would be split at its semicolons and only its first variable
  # would reach the tests.
  set(environment "SDL_AUDIODRIVER=dummy;QOR_HEADLESS=1"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/leak_suppressions.txt:print_suppressions=0")
  set(script ${CMAKE_CURRENT_BINARY_DIR}/test_${sub}_environment.cmake)
  # The tests that open the session's default port, 26000 (listing the
  # local addresses opens it too), hold a lock of ctest's: two at once would
  # find the port taken.
  file(WRITE ${script} "if(test_${sub}_TESTS)\n"
    "  set_tests_properties(\${test_${sub}_TESTS} PROPERTIES ENVIRONMENT [==[${environment}]==])\n"
    "  foreach(test IN LISTS test_${sub}_TESTS)\n"
    "    if(test MATCHES [==[${QOR_DEFAULT_PORT_TESTS}]==])\n"
    "      set_tests_properties(\${test} PROPERTIES RESOURCE_LOCK default_port)\n"
    "    endif()\n"
    "  endforeach()\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
