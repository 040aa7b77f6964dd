/*
 * Decides from a paused request's JSON alone whether it is answered here or goes on to the
 * network; the rule's host is the one thing carried from request to request.
 */
#include "links/cdp/lean_rule.h"

namespace pelmora::cdp {

namespace {

// A transparent picture of 1 x 1, base64.
constexpr char kEmptyPicture[] = "R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

Json Fulfilled(const std::string& requestId, const char* type, const char* body) {
  return {{"requestId", requestId},
          {"responseCode", 200},
          {"responseHeaders", Json::array({{{"name", "Content-Type"}, {"value", type}}})},
          {"body", body}};
}

}  // namespace

std::string HostOf(const std::string& url) {
  const size_t start = url.find("://");
  if (start == std::string::npos) return {};
  const size_t end = url.find_first_of(":/?#", start + 3);
  return url.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
}

Json LeanAnswer(const Json& paused, LeanRule& rule) {
  const std::string id = paused.value("requestId", std::string());
  const std::string type = paused.value("resourceType", std::string());
  const std::string url = paused.value("request", Json::object()).value("url", std::string());
  // Pictures go first: one with the main frame's id would otherwise make its own host the page's.
  if (type == "Image") return Fulfilled(id, "image/gif", kEmptyPicture);
  if (paused.value("frameId", std::string()) == rule.mainFrameId) {
    rule.host = HostOf(url);
  } else if (type == "Document" && HostOf(url) != rule.host) {
    return Fulfilled(id, "text/html", "");
  }
  return {{"requestId", id}};
}

}  // namespace pelmora::cdp
