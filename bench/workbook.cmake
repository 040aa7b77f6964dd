# Latency of the workbook link's cell calls on a real headless office (prints figures).
add_executable(workbook_bench ${CMAKE_CURRENT_LIST_DIR}/workbook_cells_bench.cpp)
target_link_libraries(workbook_bench PRIVATE pelmora_workbook_testing)
target_compile_definitions(workbook_bench PRIVATE
  PELMORA_WORKBOOK_DATA="${PROJECT_SOURCE_DIR}/tests/links/data")
# The choice of a large CSV's encoding beside a plain read of it (prints figures; no office).
add_executable(workbook_files_bench ${CMAKE_CURRENT_LIST_DIR}/workbook_files_bench.cpp)
target_link_libraries(workbook_files_bench PRIVATE pelmora_workbook_testing)
