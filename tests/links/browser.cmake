# Tests of the browser link. The protocol layers run against pipes; the link itself against a
# real headless Chromium and the local test site, both started and ended by the tests.
add_executable(browser_cdp_tests ${CMAKE_CURRENT_LIST_DIR}/browser_cdp_test.cpp)
target_link_libraries(browser_cdp_tests PRIVATE pelmora_browser pelmora_gtest_main)
gtest_discover_tests(browser_cdp_tests DISCOVERY_TIMEOUT 30 PROPERTIES LABELS "browser")

add_executable(browser_window_choice_tests ${CMAKE_CURRENT_LIST_DIR}/browser_window_choice_test.cpp)
target_link_libraries(browser_window_choice_tests PRIVATE pelmora_browser pelmora_gtest_main)
gtest_discover_tests(browser_window_choice_tests DISCOVERY_TIMEOUT 30 PROPERTIES LABELS "browser")

add_executable(markup_wire_tests ${CMAKE_CURRENT_LIST_DIR}/markup_wire_test.cpp)
target_link_libraries(markup_wire_tests PRIVATE pelmora_browser pelmora_test_site pelmora_test_support
  pelmora_gtest_main)
gtest_discover_tests(markup_wire_tests DISCOVERY_TIMEOUT 30 PROPERTIES LABELS browser TIMEOUT 120)

add_executable(subresources_browser_tests ${CMAKE_CURRENT_LIST_DIR}/subresources_browser_test.cpp)
target_link_libraries(subresources_browser_tests PRIVATE pelmora_browser pelmora_test_site pelmora_test_support
  pelmora_gtest_main)
gtest_discover_tests(subresources_browser_tests DISCOVERY_TIMEOUT 30
  PROPERTIES LABELS browser TIMEOUT 120)

add_executable(browser_tests ${CMAKE_CURRENT_LIST_DIR}/browser_link_test.cpp)
target_link_libraries(browser_tests PRIVATE pelmora_browser pelmora_test_site pelmora_test_support pelmora_gtest_main)
# Each test starts a Chromium of its own. Those that wait out a page-load limit or kill the
# browser carry the label browser_slow (ctest -L browser runs both, -LE slow leaves them out).
set(slow_browser_tests "BrowserLoadLimit.*:BrowserKilled.*")
gtest_discover_tests(browser_tests DISCOVERY_TIMEOUT 30 TEST_FILTER "-${slow_browser_tests}"
  PROPERTIES LABELS browser TIMEOUT 180)
gtest_discover_tests(browser_tests DISCOVERY_TIMEOUT 30 TEST_FILTER "${slow_browser_tests}"
  PROPERTIES LABELS browser_slow TIMEOUT 180)

# Today's layout of the result pages, its variants read through the real browser.
add_executable(today_pages_browser_tests ${CMAKE_CURRENT_LIST_DIR}/today_pages_browser_test.cpp)
target_link_libraries(today_pages_browser_tests PRIVATE pelmora_browser pelmora_test_site pelmora_test_support
  pelmora_gtest_main)
gtest_discover_tests(today_pages_browser_tests DISCOVERY_TIMEOUT 30
  PROPERTIES LABELS browser TIMEOUT 180)
