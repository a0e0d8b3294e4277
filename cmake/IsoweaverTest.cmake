# iw_add_test(<name> SOURCES <files...> [LIBS <targets...>] [ENVIRONMENT <vars...>]
#             [TIMEOUT <seconds>])
# Builds one GoogleTest program and registers each of its tests with CTest
# (default time-out 600 s per test).
#
# On the Windows build the program runs under Wine through the cross-compiling
# emulator, the script wine-run.sh of the build directory; test discovery then
# happens when CTest starts, not at build time. The build has its own Wine
# prefix: IW_WINEPREFIX (from the environment at the first configure, default
# <build>/wineprefix). A test may name another prefix with
# ENVIRONMENT IW_TEST_WINEPREFIX=<dir>, and a display with IW_WINE_DISPLAY=<:n>;
# without one it runs with no display at all.
if(WIN32)
  if(NOT TARGET gtest)
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest)  # googletest 1.11 and later make them itself
      add_library(GTest::gtest ALIAS gtest)
      add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
  endif()
  # GoogleTest's main with its watcher thread started up front
  # (tests/support/gtest_main_win32.cpp says why).
  if(NOT TARGET iw_gtest_main)
    add_library(iw_gtest_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/gtest_main_win32.cpp)
    target_link_libraries(iw_gtest_main PUBLIC GTest::gtest)
  endif()
  set(IW_GTEST_MAIN iw_gtest_main)
else()
  find_package(GTest REQUIRED)
  set(IW_GTEST_MAIN GTest::gtest_main)
endif()
include(GoogleTest)

function(iw_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest ${IW_GTEST_MAIN})
  iw_set_warnings(${name})
  if(WIN32)
    target_link_options(${name} PRIVATE -static)
  endif()
  # The environment goes in front of the program (cmake -E env), since test
  # discovery cannot carry a list-valued ENVIRONMENT property; discovery then
  # sees the same environment as the tests.
  if(ARG_ENVIRONMENT)
    set(launcher ${CMAKE_COMMAND} -E env ${ARG_ENVIRONMENT})
    if(CMAKE_CROSSCOMPILING_EMULATOR)
      list(APPEND launcher ${CMAKE_CROSSCOMPILING_EMULATOR})
    endif()
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  endif()
  set(properties TIMEOUT ${ARG_TIMEOUT})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES ${properties})
endfunction()
