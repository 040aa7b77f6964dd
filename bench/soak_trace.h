// What the soak's browser does on the network, for finding out why a page failed to load: a
// session of the soak's own on every page window (the link's sessions are left as they are),
// with the Network domain on. It keeps the requests of each window that have neither finished
// nor failed, prints every failed load with the browser's net error, and keeps the last events
// of each window for printing when a run fails. The connection hands over only the documents'
// requests, answers and failures of the network's events (links/cdp/browser_connection.cpp), so
// these are the documents' alone.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "links/cdp/browser_connection.h"

namespace pelmora::bench {

class NetworkTrace {
 public:
  NetworkTrace() = default;
  ~NetworkTrace();
  NetworkTrace(const NetworkTrace&) = delete;
  NetworkTrace& operator=(const NetworkTrace&) = delete;

  // Follows the connection (a new one after the browser was started again) and every page
  // window it has not followed yet. Cheap when there is nothing new; calls the browser otherwise.
  void Follow(const std::shared_ptr<cdp::BrowserConnection>& connection);
  // One line per window: requests open now, loads failed so far by net error.
  void PrintSummary() const;
  // The last events of every window.
  void PrintRecent() const;
  // Whether a window of its own, opened now, can load url: tells a fault of one window or
  // renderer from one of the whole browser. The window is closed again.
  void ProbeNewWindow(const std::string& url);

 private:
  struct Window {
    std::string targetId;
    std::map<std::string, std::string> open;  // request id -> address
    std::map<std::string, int> failed;        // net error -> loads
    long requests = 0;
    std::deque<std::string> recent;
  };
  void OnEvent(const cdp::Event& event);
  void Note(Window& window, std::string line);

  std::shared_ptr<cdp::BrowserConnection> connection_;
  int listener_ = 0;
  std::set<std::string> followed_;         // targets
  std::map<std::string, Window> windows_;  // by session
  int lookedAt_ = 0;
};

}  // namespace pelmora::bench
