# Installation: the isoweaver command, the module library Isoweaver with its
# public header isoweaver.h, and a package configuration, so that another CMake
# project can use
#   find_package(Isoweaver 1.8 REQUIRED)
#   target_link_libraries(app PRIVATE Isoweaver::Isoweaver)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ISOWEAVER_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Isoweaver)

if(TARGET isoweaver)
  install(TARGETS isoweaver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# iw_installed builds exactly what the install rules of this file and of the
# folders take (the module, the command, the Python module), so that
#   cmake --build ... --target iw_installed && cmake --install ...
# needs no full build. A folder with an install rule adds its target here.
add_custom_target(iw_installed)
foreach(installed Isoweaver isoweaver iw_python)
  if(TARGET ${installed})
    add_dependencies(iw_installed ${installed})
  endif()
endforeach()

# The installed library carries what a consumer needs to compile against the
# header: its directory and, on Windows, the host's calling convention.
target_include_directories(Isoweaver INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
if(WIN32)
  target_compile_definitions(Isoweaver INTERFACE $<INSTALL_INTERFACE:ISOWEAVER_CALL=__stdcall>)
endif()
install(TARGETS Isoweaver EXPORT IsoweaverTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/isoweaver.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT IsoweaverTargets NAMESPACE Isoweaver:: DESTINATION ${ISOWEAVER_INSTALL_CMAKEDIR})

file(WRITE ${PROJECT_BINARY_DIR}/IsoweaverConfig.cmake.in [=[
@PACKAGE_INIT@
include("${CMAKE_CURRENT_LIST_DIR}/IsoweaverTargets.cmake")
check_required_components(Isoweaver)
]=])
configure_package_config_file(${PROJECT_BINARY_DIR}/IsoweaverConfig.cmake.in
  ${PROJECT_BINARY_DIR}/IsoweaverConfig.cmake
  INSTALL_DESTINATION ${ISOWEAVER_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/IsoweaverConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/IsoweaverConfig.cmake
  ${PROJECT_BINARY_DIR}/IsoweaverConfigVersion.cmake
  DESTINATION ${ISOWEAVER_INSTALL_CMAKEDIR})
