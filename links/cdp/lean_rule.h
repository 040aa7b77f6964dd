// The rule by which a run's window answers the requests it holds, apart from the holding itself
// (lean.h), so that it needs no page.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace pelmora::cdp {

using Json = nlohmann::json;

// How the requests that a session's page holds are answered while the holding is on: pictures
// with an empty one, frames of another host than the page's own with an empty document,
// everything else let through.
struct LeanRule {
  std::string mainFrameId;
  std::string host;  // the page's own; follows the main frame's document requests
};

// The host of an address ("http://host:port/path" gives "host"); empty when it names none.
std::string HostOf(const std::string& url);

// The answer to a held request (the params of Fetch.requestPaused) under rule: the params of
// Fetch.fulfillRequest (they hold a responseCode) or of Fetch.continueRequest. A document of the
// main frame makes its host the page's own.
Json LeanAnswer(const Json& paused, LeanRule& rule);

}  // namespace pelmora::cdp
