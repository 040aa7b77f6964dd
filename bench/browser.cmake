# Time and CPU per row of the browser link beside a bare navigation, on the local test site.
add_executable(browser_bench ${CMAKE_CURRENT_LIST_DIR}/browser_bench.cpp)
target_link_libraries(browser_bench PRIVATE pelmora_browser pelmora_test_site)
