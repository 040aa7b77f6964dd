# Tests of the workbook link against a real headless office that the tests start and end.
add_executable(workbook_tests
  ${CMAKE_CURRENT_LIST_DIR}/workbook_attach_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workbook_files_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workbook_cells_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workbook_faults_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workbook_parts_test.cpp)
target_link_libraries(workbook_tests PRIVATE pelmora_workbook_testing pelmora_gtest_main GTest::gmock)
target_compile_definitions(workbook_tests PRIVATE
  PELMORA_WORKBOOK_DATA="${CMAKE_CURRENT_LIST_DIR}/data")
gtest_discover_tests(workbook_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 300)
