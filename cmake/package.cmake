# The Debian package: `cpack -G DEB` in a build configured with CMAKE_INSTALL_PREFIX=/usr
# (the `package` preset) gives corvane_<version>_<arch>.deb with the library, headers, CMake
# and pkg-config files, the command with its man page and completion, and the Python module.
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "The corvane developers")
set(CORVANE_PACKAGE_CONTACT "corvane developers <corvane@lists.corvane.org>" CACHE STRING
    "The package maintainer, as Name <address>")
set(CPACK_PACKAGE_CONTACT "${CORVANE_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turbomachinery blade geometry: meanlines and blade angles")
set(CPACK_PACKAGE_DESCRIPTION
    "corvane fits meridional meanlines and blade-angle distributions of
turbomachinery blades with vector natural cubic splines, measures them along
the dimensionless meridional coordinate m', and converts between blade angle
and wrap angle, with the same bits in every build. This package holds the C++
library with its headers and CMake and pkg-config files, the corvane command
and the Python 3 module.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_INSTALL_DIRECTORY corvane)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(CORVANE_PYTHON_VERSION)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "python3 (>= ${CORVANE_PYTHON_VERSION}~), python3 (<< ${CORVANE_PYTHON_NEXT}), python3-numpy")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnuplot-nox, python3-matplotlib")
else()
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnuplot-nox")
endif()

# Debian wants its own changelog beside the copyright file, compressed reproducibly.
find_program(CORVANE_GZIP gzip)
if(CORVANE_GZIP)
  configure_file(cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
    COMMAND ${CORVANE_GZIP} -9nf -k ${PROJECT_BINARY_DIR}/debian/changelog
    DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog)
  add_custom_target(corvane_debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
  install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT Runtime)
endif()

include(CPack)
