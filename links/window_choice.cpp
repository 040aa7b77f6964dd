/*
 * Chooses a run's window in up to two passes over the list, the earliest match winning each. The
 * first looks for the start address; only a sold run without a match makes the second, for a sold
 * page under the same site root.
 */
#include "links/window_choice.h"

#include "common/utf.h"
#include "scrape/site_words.h"

namespace pelmora {

namespace {

// The site's address up to the slash after its host: "https://host/".
std::u16string_view SiteRoot(std::u16string_view siteUrl) {
  const size_t scheme = siteUrl.find(u"://");
  const size_t slash = siteUrl.find(u'/', scheme == siteUrl.npos ? 0 : scheme + 3);
  return slash == siteUrl.npos ? siteUrl : siteUrl.substr(0, slash + 1);
}

// Told by the address, the paths being the site's own.
bool SoldKind(std::u16string_view url, std::u16string_view siteRoot) {
  if (url.substr(0, siteRoot.size()) != siteRoot) return false;
  const std::u16string_view path = url.substr(siteRoot.size());
  for (const std::u16string_view page : {site::kAdvancedSearchPath, site::kClosedSearchPath}) {
    if (path.substr(0, page.size()) != page) continue;
    // The name must end here, so "page?x=1" matches "page" but "pages" does not; the size test
    // first keeps the index in range.
    if (path.size() == page.size() ||
        std::u16string_view(u"?#/").find(path[page.size()]) != std::u16string_view::npos) {
      return true;
    }
  }
  return false;
}

bool SoldRun(PageKind kind) {
  switch (kind) {
    case PageKind::Listing:
      return false;
    case PageKind::Sold:
      return true;
  }
  return false;
}

}  // namespace

std::optional<RunWindowChoice> ChooseRunWindow(const std::vector<cdp::TargetInfo>& windows,
                                               const RunStart& start) {
  const std::u16string_view siteUrl = start.url;
  const std::u16string_view root = SiteRoot(siteUrl);
  const bool soldRun = SoldRun(start.kind);
  // Returns a pointer into windows, so nothing is copied until the choice takes its targetId.
  const auto first = [&](const auto& takes) -> const cdp::TargetInfo* {
    for (const cdp::TargetInfo& window : windows) {
      if (takes(Utf8ToUtf16(window.url))) return &window;
    }
    return nullptr;
  };
  // The start address may stand anywhere in the window's address, not only at its beginning.
  if (const cdp::TargetInfo* atSite = first([&](const std::u16string& url) {
        return url.find(siteUrl) != std::u16string::npos && (soldRun || !SoldKind(url, root));
      })) {
    return RunWindowChoice{atSite->targetId, false};
  }
  if (!soldRun) return std::nullopt;
  const cdp::TargetInfo* soldKind =
      first([&](const std::u16string& url) { return SoldKind(url, root); });
  if (!soldKind) return std::nullopt;
  return RunWindowChoice{soldKind->targetId, true};
}

}  // namespace pelmora
