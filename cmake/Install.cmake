# cmake --install: the core library (with its version and soname), the C
# header, the CMake package Skelvane (imported target Skelvane::skelvane_core)
# and the pkg-config file skelvane.pc.

include(CMakePackageConfigHelpers)

set(SKELVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Skelvane)

install(TARGETS skelvane_core EXPORT SkelvaneTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/skelvane/skelvane.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/skelvane)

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
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/skelvane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
