# The browser link: Chromium driven through the DevTools protocol over a pipe.
find_package(nlohmann_json 3 REQUIRED)
add_library(pelmora_browser STATIC
  ${CMAKE_CURRENT_LIST_DIR}/browser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_choice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cdp/transport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cdp/connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cdp/cbor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cdp/markup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cdp/lean.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cdp/page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cdp/waits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cdp/process.cpp)
target_link_libraries(pelmora_browser PUBLIC pelmora_scrape pelmora_common nlohmann_json::nlohmann_json)
