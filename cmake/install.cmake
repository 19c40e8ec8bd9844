# Installation: the library and its headers with a CMake package (find_package(corvane CONFIG)
# gives corvane::corvane) and a pkg-config file, in the components Runtime, Development and
# Python (the command and the module install their own parts).
include(CMakePackageConfigHelpers)

set(corvane_targets corvane)
if(TARGET corvane_design)
  list(APPEND corvane_targets corvane_design)
endif()
install(TARGETS ${corvane_targets} EXPORT corvaneTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET corvane_design)
  install(DIRECTORY include/corvane DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
else()
  install(DIRECTORY include/corvane DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development
    PATTERN design.hpp EXCLUDE)
endif()
install(FILES ${PROJECT_BINARY_DIR}/include/corvane/export.hpp
              ${PROJECT_BINARY_DIR}/include/corvane/version.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/corvane COMPONENT Development)

set(CORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/corvane)
install(EXPORT corvaneTargets NAMESPACE corvane:: DESTINATION ${CORVANE_CMAKE_DIR}
  COMPONENT Development)
export(EXPORT corvaneTargets NAMESPACE corvane::
  FILE ${PROJECT_BINARY_DIR}/corvaneTargets.cmake)

configure_package_config_file(cmake/corvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/corvaneConfig.cmake INSTALL_DESTINATION ${CORVANE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/corvaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/corvaneConfig.cmake
  ${PROJECT_BINARY_DIR}/corvaneConfigVersion.cmake DESTINATION ${CORVANE_CMAKE_DIR}
  COMPONENT Development)

# pkg-config: the flags a consumer needs besides -std=c++20.
if(BUILD_SHARED_LIBS)
  set(CORVANE_PC_CFLAGS "")
else()
  set(CORVANE_PC_CFLAGS " -DCORVANE_STATIC_DEFINE")
endif()
# The prefix is found from the file's own place, so that an install moved with --prefix or
# DESTDIR stays usable.
file(RELATIVE_PATH CORVANE_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" CORVANE_PC_TO_PREFIX "${CORVANE_PC_TO_PREFIX}")
configure_file(cmake/corvane.pc.in ${PROJECT_BINARY_DIR}/corvane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/corvane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT Development)

install(FILES CHANGELOG.md README.md cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)
