# Install rules: the library, the header, the CMake package (find_package
# (Trelvox) gives Trelvox::trelvox), a relocatable pkg-config file, the
# documentation and the licence. Components: runtime (what a program that
# uses the library needs) and dev (what building against it needs).
include(CMakePackageConfigHelpers)

set(TRELVOX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Trelvox)
set(TRELVOX_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS trelvox EXPORT TrelvoxTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
                NAMELINK_COMPONENT dev
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/trelvox.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
if(WIN32)
  install(FILES ${TRELVOX_MSVC_IMPORT_LIBRARY} src/trelvox.def
          DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
endif()

install(EXPORT TrelvoxTargets NAMESPACE Trelvox:: DESTINATION ${TRELVOX_CMAKE_DIR}
        COMPONENT dev)
configure_package_config_file(cmake/TrelvoxConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/TrelvoxConfig.cmake INSTALL_DESTINATION ${TRELVOX_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/TrelvoxConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/TrelvoxConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/TrelvoxConfigVersion.cmake
        DESTINATION ${TRELVOX_CMAKE_DIR} COMPONENT dev)

# The .pc file finds its prefix from where it lies, so the tree can move.
file(RELATIVE_PATH TRELVOX_PC_TO_PREFIX
     /${TRELVOX_PKGCONFIG_DIR} /)
string(REGEX REPLACE "/$" "" TRELVOX_PC_TO_PREFIX "${TRELVOX_PC_TO_PREFIX}")
configure_file(cmake/trelvox.pc.in ${CMAKE_CURRENT_BINARY_DIR}/trelvox.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/trelvox.pc DESTINATION ${TRELVOX_PKGCONFIG_DIR}
        COMPONENT dev)

# The README's links are relative to the source tree: the documents keep
# their docs/ folder beside it, so that the links hold where it is installed.
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
install(FILES docs/api.md docs/architecture.md docs/model-file.md docs/numerics.md docs/windows.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT runtime)
