add_executable(readers_bench ${CMAKE_CURRENT_LIST_DIR}/readers_bench.cpp)
target_link_libraries(readers_bench PRIVATE pelmora_scrape benchmark::benchmark)
target_compile_definitions(readers_bench PRIVATE
  PELMORA_REAL_PAGES="${PROJECT_SOURCE_DIR}/../shared/fixtures/real-pages")
