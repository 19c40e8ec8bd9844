# The Debian package: `cpack -G DEB` in a build configured with CMAKE_INSTALL_PREFIX=/usr
# (the `package` preset) gives corvane_<version>_<arch>.deb with the library, headers, CMake
# and pkg-config files, the command with its man page and completion, and the Python module.
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "The corvane developers")
set(CORVANE_PACKAGE_CONTACT "corvane developers <corvane@lists.corvane.org>" CACHE STRING
    "The package maintainer, as Name <address>")
set(CPACK_PACKAGE_CONTACT "${CORVANE_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turbomachinery blade design: from a design file to every section")
set(CPACK_PACKAGE_DESCRIPTION
    "corvane designs turbomachinery blades: from a design file (a meridional
channel and a few numbers per law, or a table per law per span) the command
`corvane blade` builds every span's section from hub to shroud and writes the
mesher's curve files, a review sheet and, through OpenCASCADE, a STEP, IGES or
STL solid. Underneath, corvane fits meridional meanlines and blade-angle
distributions with vector natural cubic splines, measures them along the
dimensionless meridional coordinate m', and converts between blade angle and
wrap angle (`corvane camber`, `corvane meanline`), with the same bits in every
build. This package holds the C++ libraries with their headers and CMake and
pkg-config files, the corvane command and the Python 3 module.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_INSTALL_DIRECTORY corvane)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The Python module is compiled for the interpreter the build found, and a compiled module
# loads only into the minor version it was built for (its C ABI): the package depends on
# exactly that minor version.
if(CORVANE_PYTHON_VERSION)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "python3 (>= ${CORVANE_PYTHON_VERSION}~), python3 (<< ${CORVANE_PYTHON_NEXT}), python3-numpy")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnuplot-nox, python3-matplotlib, bash-completion")
else()
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnuplot-nox, bash-completion")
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
