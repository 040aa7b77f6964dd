// The browser link's window: the link's own, and the tests' and benchmarks' that look into it.
// The run sees only the BrowserWindow of scrape/ports.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "links/cdp/lean.h"
#include "links/cdp/markup.h"
#include "links/cdp/page.h"
#include "links/cdp/waits.h"
#include "scrape/ports.h"
#include "scrape/types.h"

namespace pelmora {

// A browser window of this link: one page target and the session that drives it.
class ChromiumWindow : public BrowserWindow {
 public:
  const std::string& targetId() const { return page_->targetId(); }
  cdp::Page& page() { return *page_; }

 private:
  friend class BrowserLink;  // and its Impl, a member of it
  explicit ChromiumWindow(std::shared_ptr<cdp::Page> page) : page_(std::move(page)) {}

  // A search sent and not yet seen through by WaitForSearchedPage.
  struct Search {
    std::u16string fieldName;
    std::u16string keyword;
    int submissions = 0;
    // Where its navigation went; none when the page moved on under the submission itself.
    std::optional<cdp::NavigationFollower> navigation;
  };

  std::shared_ptr<cdp::Page> page_;
  // The load LaunchBrowser or AttachBrowser started and no wait has seen yet: the call, its
  // address and the page's steps before it.
  int64_t navigation_ = -1;
  std::string navigationUrl_;
  uint64_t navigationStep_ = 0;
  std::optional<Search> search_;
  // The run's start address, while the window a run took as it was has had no search yet.
  std::string startUrl_;
  // The run's start address, for as long as the run has the window.
  std::string siteUrl_;
  // Where the run's first search in the window was sent from: the page's address, and the state
  // of the search form without the field searched (its address, its method, the other fields'
  // values). A row searched again, or a fresh window, starts from there, the form put back as the
  // user had it.
  struct Origin {
    std::string url;
    std::u16string fieldName;
    std::string form;
    std::string siteUrl;  // the run's start address
    // Loaded first for a search once more: the run's start page when the first search went from
    // another page than it (a result page, which loading would search again).
    const std::string& firstUrl() const {
      const auto page = [](const std::string& address) {
        return address.substr(0, address.find_first_of("?#"));
      };
      return siteUrl.empty() || page(siteUrl) == page(url) ? url : siteUrl;
    }
  };
  std::optional<Origin> origin_;
  // The page now shown came in place of the row's results and has no search field: the row's
  // page for the refusal rules alone, no search having brought it.
  bool shownInstead_ = false;
  // The page now shown was loaded without its pictures and other sites' frames.
  bool partial_ = false;
  // The document the last wait accepted: the markup is read from that document alone.
  std::string accepted_;
  // The search that brought it, if a search did.
  std::optional<cdp::NavigationFollower> acceptedSearch_;
  // Its markup and status once it had settled, read by the row's last wait: every read of the
  // row's page gives this one state of it.
  std::optional<PageMarkup> settled_;
  cdp::MarkupReader markup_;
  cdp::LeanLoads lean_;  // a row's page loads without pictures and other sites' frames
};

}  // namespace pelmora
