# Builds and runs the consumer in tests/package one WAY: find_package or pkg_config against a
# fresh install of BUILD_DIR, or add_subdirectory of PROJECT_SOURCE.
# Expects WAY, BUILD_DIR, PROJECT_SOURCE, SOURCE_DIR, WORK_DIR, GENERATOR and CXX.
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
if(NOT WAY STREQUAL "add_subdirectory")
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()

if(WAY STREQUAL "pkg_config")
  find_program(PKG_CONFIG pkg-config REQUIRED)
  file(GLOB_RECURSE pc "${prefix}/corvane.pc")
  get_filename_component(pc_dir "${pc}" DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
  # The widest library installed: its file names what it needs of the others.
  set(module corvane-design)
  set(define -DCORVANE_CONSUMER_DESIGN)
  if(EXISTS "${pc_dir}/corvane-cad.pc")
    set(module corvane-cad)
  endif()
  execute_process(COMMAND "${PKG_CONFIG}" --cflags --libs ${module} OUTPUT_VARIABLE flags
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(flags "${define} ${flags}")
  separate_arguments(flags UNIX_COMMAND "${flags}")
  file(MAKE_DIRECTORY "${WORK_DIR}/build")
  execute_process(COMMAND "${CXX}" -std=c++20 -Wall -Wextra -Werror "${SOURCE_DIR}/main.cpp"
                          ${flags} -o "${WORK_DIR}/build/consumer" COMMAND_ERROR_IS_FATAL ANY)
else()
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/build"
                          -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX}"
                          "-DCMAKE_PREFIX_PATH=${prefix}" "-DCORVANE_WAY=${WAY}"
                          "-DCORVANE_SOURCE=${PROJECT_SOURCE}"
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK_DIR}/build" COMMAND_ERROR_IS_FATAL ANY
                  OUTPUT_QUIET)
endif()
execute_process(COMMAND "${WORK_DIR}/build/consumer" COMMAND_ERROR_IS_FATAL ANY)
