# Installation: the library and its headers with a CMake package (find_package(corvane CONFIG)
# gives corvane::corvane) and a pkg-config file, in the components Runtime, Development and
# Python (the command and the module install their own parts).
include(CMakePackageConfigHelpers)

# Three libraries, each a target and a pkg-config file: corvane::corvane (corvane.pc, the
# core), corvane::design (corvane-design.pc, the design layer, with corvane::files, the files
# it writes through) and corvane::cad (corvane-cad.pc, the CAD export, where OpenCASCADE was
# found).
set(corvane_targets corvane)
if(TARGET corvane_design)
  list(APPEND corvane_targets corvane_files corvane_design)
endif()
if(TARGET corvane_cad)
  list(APPEND corvane_targets corvane_cad corvane_cad_loader)
endif()
install(TARGETS ${corvane_targets} EXPORT corvaneTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# Only the headers of the libraries built are installed.
set(corvane_skipped_headers "")
if(NOT TARGET corvane_design)
  list(APPEND corvane_skipped_headers PATTERN design.hpp EXCLUDE PATTERN files.hpp EXCLUDE
       PATTERN metrics.hpp EXCLUDE PATTERN design EXCLUDE)
endif()
if(NOT TARGET corvane_cad)
  list(APPEND corvane_skipped_headers PATTERN cad.hpp EXCLUDE PATTERN cad_loader.hpp EXCLUDE)
endif()
install(DIRECTORY include/corvane DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development
  ${corvane_skipped_headers})
install(FILES ${PROJECT_BINARY_DIR}/include/corvane/export.hpp
              ${PROJECT_BINARY_DIR}/include/corvane/version.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/corvane COMPONENT Development)

set(CORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/corvane)
install(EXPORT corvaneTargets NAMESPACE corvane:: DESTINATION ${CORVANE_CMAKE_DIR}
  COMPONENT Development)
export(EXPORT corvaneTargets NAMESPACE corvane::
  FILE ${PROJECT_BINARY_DIR}/corvaneTargets.cmake)

if(TARGET corvane_cad AND NOT BUILD_SHARED_LIBS)
  set(CORVANE_CONFIG_NEEDS_OCCT TRUE)
else()
  set(CORVANE_CONFIG_NEEDS_OCCT FALSE)
endif()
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
set(corvane_pc_files ${PROJECT_BINARY_DIR}/corvane.pc)
if(TARGET corvane_design)
  configure_file(cmake/corvane-design.pc.in ${PROJECT_BINARY_DIR}/corvane-design.pc @ONLY)
  list(APPEND corvane_pc_files ${PROJECT_BINARY_DIR}/corvane-design.pc)
endif()
if(TARGET corvane_cad)
  # A static CAD library brings OpenCASCADE's libraries to the consumer's link.
  set(CORVANE_PC_CAD_LIBS "")
  if(NOT BUILD_SHARED_LIBS)
    get_target_property(corvane_cad_links corvane_cad LINK_LIBRARIES)
    foreach(lib IN LISTS corvane_cad_links)
      if(lib MATCHES "^TK")
        string(APPEND CORVANE_PC_CAD_LIBS " -l${lib}")
      endif()
    endforeach()
  endif()
  configure_file(cmake/corvane-cad.pc.in ${PROJECT_BINARY_DIR}/corvane-cad.pc @ONLY)
  list(APPEND corvane_pc_files ${PROJECT_BINARY_DIR}/corvane-cad.pc)
endif()
install(FILES ${corvane_pc_files} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT Development)

install(FILES CHANGELOG.md README.md cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)
