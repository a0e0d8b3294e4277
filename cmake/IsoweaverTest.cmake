# iw_add_test(<name> SOURCES <files...> [LIBS <targets...>] [ENVIRONMENT <vars...>])
# Builds one GoogleTest program and registers its tests with CTest. On the
# Windows build the program runs under Wine through the cross-compiling
# emulator; discovery then happens when the tests run, not at build time.
if(WIN32)
  if(NOT TARGET gtest)
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

set(IW_TEST_ENVIRONMENT "" CACHE INTERNAL "")
if(WIN32)
  set(IW_WINEPREFIX "$ENV{IW_WINEPREFIX}")
  if(IW_WINEPREFIX STREQUAL "")
    set(IW_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
  endif()
  set(IW_TEST_ENVIRONMENT "WINEPREFIX=${IW_WINEPREFIX};WINEDEBUG=-all;DISPLAY=" CACHE INTERNAL "")
endif()

function(iw_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  iw_set_warnings(${name})
  if(WIN32)
    target_link_options(${name} PRIVATE -static)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${IW_TEST_ENVIRONMENT};${ARG_ENVIRONMENT}")
endfunction()
