# CPack: a .tar.gz and two .deb packages (trelvox, the runtime, and
# trelvox-dev) from the Linux build; a .zip from the MinGW build. Binaries
# are stripped. `make package` (scripts/package.sh) builds them all.
set(CPACK_PACKAGE_NAME trelvox)
set(CPACK_PACKAGE_VENDOR "Trelvox developers")
set(CPACK_PACKAGE_CONTACT "Trelvox developers <trelvox@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME trelvox-${PROJECT_VERSION}-windows-x64)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_PACKAGE_FILE_NAME trelvox-${PROJECT_VERSION}-linux-x86_64)

  # One .deb per component; the tarball holds both.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME trelvox)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  # CPack puts the summary line first; these are the long descriptions.
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
      "The shared library libtrelvox.so.1, its documentation and, when built, the trelvox command.")
  set(CPACK_DEBIAN_DEV_PACKAGE_NAME trelvox-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "trelvox (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_DEV_DESCRIPTION
      "Development files: the header, the CMake package and the pkg-config file.")

  # Debian's copyright file, in its machine-readable form, from LICENSE.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE TRELVOX_LICENSE_TEXT)
  string(STRIP "${TRELVOX_LICENSE_TEXT}" TRELVOX_LICENSE_TEXT)
  string(REGEX REPLACE "\n\n" "\n.\n" TRELVOX_LICENSE_TEXT "${TRELVOX_LICENSE_TEXT}")
  string(REGEX REPLACE "\n" "\n " TRELVOX_LICENSE_TEXT " ${TRELVOX_LICENSE_TEXT}")
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE TRELVOX_COPYRIGHT_LINE REGEX "^Copyright")
  string(REGEX REPLACE "^Copyright (\\(c\\) )?" "" TRELVOX_COPYRIGHT_LINE "${TRELVOX_COPYRIGHT_LINE}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian-copyright.in
                 ${CMAKE_CURRENT_BINARY_DIR}/copyright @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/trelvox COMPONENT runtime)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/trelvox-dev COMPONENT dev)
endif()

set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_COMPONENT_RUNTIME_DISPLAY_NAME "Library")
set(CPACK_COMPONENT_DEV_DISPLAY_NAME "Development files")
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
include(CPack)
