# What `cmake --install` puts under the prefix: the shared library, the public headers, a CMake package in which
# find_package(BrioPlayer) gives the target Brio::Player, and the pkg-config file brioplayer.pc.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/BrioPlayer)

install(TARGETS brioplayer EXPORT BrioPlayerTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/brio DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")

install(EXPORT BrioPlayerTargets NAMESPACE Brio:: DESTINATION ${package_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/BrioPlayerConfig.cmake.in
  ${PROJECT_BINARY_DIR}/BrioPlayerConfig.cmake INSTALL_DESTINATION ${package_dir})
# The major version is the library's SONAME.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/BrioPlayerConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/BrioPlayerConfig.cmake ${PROJECT_BINARY_DIR}/BrioPlayerConfigVersion.cmake
  DESTINATION ${package_dir})

# The pkg-config file names absolute paths, and `cmake --install --prefix` may choose the prefix only now, so it is
# written while installing. Absolute paths rather than ones relative to the file let pkg-config drop a system
# directory such as -I/usr/include, which would break the standard library's #include_next.
set(pc_file ${PROJECT_BINARY_DIR}/brioplayer.pc)
install(CODE "
  set(PROJECT_DESCRIPTION [[${PROJECT_DESCRIPTION}]])
  set(PROJECT_VERSION ${PROJECT_VERSION})
  set(nlohmann_json_VERSION ${nlohmann_json_VERSION})
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(libdir [[${CMAKE_INSTALL_LIBDIR}]])
  set(includedir [[${CMAKE_INSTALL_INCLUDEDIR}]])
  cmake_path(ABSOLUTE_PATH libdir BASE_DIRECTORY \"\${prefix}\" NORMALIZE)
  cmake_path(ABSOLUTE_PATH includedir BASE_DIRECTORY \"\${prefix}\" NORMALIZE)
  configure_file([[${CMAKE_CURRENT_LIST_DIR}/brioplayer.pc.in]] [[${pc_file}]] @ONLY)
")
install(FILES ${pc_file} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
