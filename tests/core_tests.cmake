# The core's test sources, built natively and for Windows (tests/windows).
set(CORVANE_CORE_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/points_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lists_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/meanline_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spline_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adef_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mdef_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/typical_request_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hostile_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fast_path_test.cpp)
