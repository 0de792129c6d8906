# GoogleTest is built from the system's sources inside every configuration, so that all three
# targets test against the same version compiled with the same flags.
set(VORLANX_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest source tree")
if(NOT EXISTS "${VORLANX_GTEST_SOURCE_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "GoogleTest sources not found at ${VORLANX_GTEST_SOURCE_DIR} (Debian package: googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory("${VORLANX_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/_googletest" EXCLUDE_FROM_ALL SYSTEM)
# Warnings fail the build of the project's own code; the system's GoogleTest sources are not ours
# to mend (GCC's optimiser warns about them at -O2).
set_target_properties(gtest gtest_main gmock gmock_main PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
include(GoogleTest)

# Under valgrind every process start costs about a second, so a memcheck build registers each test
# program as one test that runs all its cases in one process, instead of one test per case.
option(VORLANX_TEST_PER_PROGRAM "Register each test program as a single test" OFF)

# vorlanx_add_test(NAME source... [LIBS lib...])
function(vorlanx_add_test name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  if(VORLANX_TEST_PER_PROGRAM)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "VORLANX_MODULE=$<TARGET_FILE:vorlanx>")
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES ENVIRONMENT "VORLANX_MODULE=$<TARGET_FILE:vorlanx>")
  endif()
endfunction()
