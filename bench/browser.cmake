# Time and CPU per row of the browser link beside a bare navigation, on the local test site.
add_executable(browser_bench ${CMAKE_CURRENT_LIST_DIR}/browser_bench.cpp)
target_link_libraries(browser_bench PRIVATE pelmora_browser pelmora_test_site)
# Ways of reading a result page's markup, side by side on both wires of the pipe.
add_executable(markup_bench ${CMAKE_CURRENT_LIST_DIR}/markup_bench.cpp
                            ${CMAKE_CURRENT_LIST_DIR}/runs_proc.cpp)
target_link_libraries(markup_bench PRIVATE pelmora_browser pelmora_test_site)
target_include_directories(markup_bench PRIVATE ${PROJECT_SOURCE_DIR})
# Chromium's launch switches, each one's effect on a page load.
add_executable(switches_bench ${CMAKE_CURRENT_LIST_DIR}/switches_bench.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/runs_proc.cpp)
target_link_libraries(switches_bench PRIVATE pelmora_browser pelmora_test_site)
target_include_directories(switches_bench PRIVATE ${PROJECT_SOURCE_DIR})
# What a run's window would gain on pages with subresources without pictures and ad frames.
add_executable(lean_bench ${CMAKE_CURRENT_LIST_DIR}/lean_bench.cpp
                          ${CMAKE_CURRENT_LIST_DIR}/runs_proc.cpp)
target_link_libraries(lean_bench PRIVATE pelmora_browser pelmora_test_site)
target_include_directories(lean_bench PRIVATE ${PROJECT_SOURCE_DIR})
