# Header-only libraries of the build machine (Debian's, in /usr/include) for a cross build: each
# library's folder linked into one folder of the build tree, so that the target's compiler sees
# those headers and none of the machine's C library.
# corvane_host_headers(<var> <folder>...) sets <var> to that folder, or fails naming the package.
function(corvane_host_headers var)
  set(place ${PROJECT_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${place})
  foreach(folder IN LISTS ARGN)
    find_path(corvane_host_${folder} ${folder} PATHS /usr/include NO_DEFAULT_PATH
              NO_CMAKE_FIND_ROOT_PATH)
    if(NOT corvane_host_${folder})
      message(FATAL_ERROR "corvane: the cross build needs the headers in /usr/include/${folder}")
    endif()
    file(CREATE_LINK ${corvane_host_${folder}}/${folder} ${place}/${folder} SYMBOLIC)
  endforeach()
  set(${var} ${place} PARENT_SCOPE)
endfunction()
