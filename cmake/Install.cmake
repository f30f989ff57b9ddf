# cmake --install: the core and platform libraries (with their versions and
# sonames), the C headers, the CMake package Skelvane (imported targets
# Skelvane::skelvane_core and Skelvane::skelvane_platform) and the pkg-config
# files skelvane.pc and skelvane-platform.pc. A host links one library or the
# other: the platform library carries the whole core.

include(CMakePackageConfigHelpers)

set(SKELVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Skelvane)

install(TARGETS skelvane_core skelvane_platform EXPORT SkelvaneTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/skelvane/skelvane.h include/skelvane/platform.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/skelvane)

install(EXPORT SkelvaneTargets NAMESPACE Skelvane:: DESTINATION ${SKELVANE_CMAKE_DIR})
configure_package_config_file(cmake/SkelvaneConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/SkelvaneConfig.cmake
    INSTALL_DESTINATION ${SKELVANE_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/SkelvaneConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/SkelvaneConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/SkelvaneConfigVersion.cmake
    DESTINATION ${SKELVANE_CMAKE_DIR})

# pkg-config paths relative to the file's own directory, so that the
# installed tree works wherever it is put (cmake --install --prefix included).
string(REGEX REPLACE "[^/]+" ".." SKELVANE_PC_PREFIX_FROM_PCDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
configure_file(cmake/skelvane.pc.in ${CMAKE_CURRENT_BINARY_DIR}/skelvane.pc @ONLY)
configure_file(cmake/skelvane-platform.pc.in ${CMAKE_CURRENT_BINARY_DIR}/skelvane-platform.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/skelvane.pc ${CMAKE_CURRENT_BINARY_DIR}/skelvane-platform.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
