#include "links/cdp/lean.h"

#include <string>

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

LeanLoads::~LeanLoads() { Stop(); }

void LeanLoads::Start(Page& page, Clock::time_point deadline) {
  if (page_ == &page) return;
  Stop();
  Json patterns = Json::array();
  patterns.push_back({{"resourceType", "Document"}});
  patterns.push_back({{"resourceType", "Image"}});
  listener_ = page.connection().Listen([this](const Event& event) { Answer(event); });
  page_ = &page;
  try {
    page.Call("Fetch.enable", {{"patterns", std::move(patterns)}}, deadline);
  } catch (const Error&) {
    Stop();
    throw;
  }
}

void LeanLoads::Stop() {
  if (!page_) return;
  Page& page = *page_;
  page_ = nullptr;
  page.connection().Unlisten(listener_);
  if (page.gone()) return;
  try {
    page.connection().Forget(page.Send("Fetch.disable"));
  } catch (const Error&) {
    // The window or the browser has gone, and its holding with it.
  }
}

void LeanLoads::Answer(const Event& event) {
  if (!page_ || event.sessionId != page_->sessionId() || event.method != "Fetch.requestPaused") {
    return;
  }
  Page& page = *page_;
  const std::string id = event.params.value("requestId", std::string());
  const std::string type = event.params.value("resourceType", std::string());
  const bool subframe = event.params.value("frameId", std::string()) != page.mainFrameId();
  const Json request = event.params.value("request", Json::object());
  try {
    if (type == "Image") {
      page.connection().Forget(
          page.Send("Fetch.fulfillRequest", Fulfilled(id, "image/gif", kEmptyPicture)));
    } else if (subframe && HostOf(request.value("url", std::string())) != HostOf(page.url())) {
      page.connection().Forget(page.Send("Fetch.fulfillRequest", Fulfilled(id, "text/html", "")));
    } else {
      page.connection().Forget(page.Send("Fetch.continueRequest", {{"requestId", id}}));
    }
  } catch (const Error&) {
    // The window or the browser has gone; so have its requests.
  }
}

}  // namespace pelmora::cdp
