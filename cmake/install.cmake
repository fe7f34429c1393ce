# Installation: the library with its SONAME links, the header, the command
# and its man page, a pkg-config file and a CMake package.
#
#   cmake --install build --prefix /opt/fennwick
#
# libzip, libdeflate and simdjson are linked privately into the shared
# library: nothing that builds against it needs their headers or libraries,
# so neither the pkg-config file nor the CMake package names them.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(FDX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/fennwick_docx)

install(TARGETS fennwick_docx EXPORT fennwick_docx_targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development)
install(FILES ${PROJECT_SOURCE_DIR}/include/fennwick_docx.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)

if(TARGET fennwick-docx)
  install(TARGETS fennwick-docx RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/cli/fennwick-docx.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)
endif()

# pkg-config: the prefix is found from the .pc file's own place, so the
# file stays right whatever prefix `cmake --install --prefix` is given.
file(RELATIVE_PATH FDX_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" FDX_PC_TO_PREFIX "${FDX_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/fennwick-docx.pc.in ${PROJECT_BINARY_DIR}/fennwick-docx.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/fennwick-docx.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)

# CMake: find_package(fennwick_docx) gives fennwick_docx::fennwick_docx.
install(EXPORT fennwick_docx_targets NAMESPACE fennwick_docx::
  FILE fennwick_docxTargets.cmake DESTINATION ${FDX_CMAKE_DIR} COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/fennwick_docxConfig.cmake.in
  ${PROJECT_BINARY_DIR}/fennwick_docxConfig.cmake INSTALL_DESTINATION ${FDX_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/fennwick_docxConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/fennwick_docxConfig.cmake ${PROJECT_BINARY_DIR}/fennwick_docxConfigVersion.cmake
  DESTINATION ${FDX_CMAKE_DIR} COMPONENT Development)
