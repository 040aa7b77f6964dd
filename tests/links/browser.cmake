# Tests of the browser link. The protocol layers run against pipes; the link itself against a
# real headless Chromium and the local test site, both started and ended by the tests.
add_executable(browser_cdp_tests ${CMAKE_CURRENT_LIST_DIR}/browser_cdp_test.cpp)
target_link_libraries(browser_cdp_tests PRIVATE pelmora_browser GTest::gtest_main)
gtest_discover_tests(browser_cdp_tests DISCOVERY_TIMEOUT 30 PROPERTIES LABELS "browser")
