# Whole runs of the program beside a bare navigation and the same loop on playwright-core; a
# benchmark that prints figures, not a test. bench/run-bench.sh builds and runs it.
if(TARGET pelmora_e2e AND TARGET pelmora-test-site)
  add_executable(runs_bench ${CMAKE_CURRENT_LIST_DIR}/runs_bench.cpp
                            ${CMAKE_CURRENT_LIST_DIR}/runs_proc.cpp)
  target_link_libraries(runs_bench PRIVATE pelmora_e2e)
  target_include_directories(runs_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(runs_bench PRIVATE
    PELMORA_ROWS_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/playwright/rows.mjs"
    PELMORA_SITE_EXE="$<TARGET_FILE:pelmora-test-site>")
  add_dependencies(runs_bench pelmora-test-site)
endif()
