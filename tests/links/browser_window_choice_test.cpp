// Which open window a run takes, told from the windows' addresses alone, with the program's own
// start addresses.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "common/utf.h"
#include "links/window_choice.h"
#include "scrape/settings.h"

namespace pelmora {
namespace {

TEST(BrowserWindowChoice, TakesTheFirstWindowOfItsKindOrNone) {
  const std::string top = Utf16ToUtf8(settings::kListingSiteUrl);
  const std::string advanced = Utf16ToUtf8(settings::kSoldSearchUrl);
  const std::string listing = top + "search/search?p=abc&s1=end";
  const std::string sold = top + "closedsearch/closedsearch?p=abc";
  std::string upper = top;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string plain = "http" + top.substr(top.find("://"));  // the site's is https
  struct Case {
    const char* name;
    bool soldRun;
    std::vector<std::string> windows;  // their addresses in the browser's order, T1, T2, ...
    const char* taken;                 // none: the run opens a window of its own
    bool loadSiteUrl;
  };
  const Case cases[] = {
      // A listing run.
      {"no window at all", false, {}, nullptr, false},
      {"none at the site", false, {"about:blank", "https://other.example/"}, nullptr, false},
      {"the top page", false, {top}, "T1", false},
      {"the first of several, as it is",
       false,
       {"about:blank", listing, top},
       "T2",
       false},
      {"pages of the sold kind are passed over", false, {advanced, sold, listing}, "T3", false},
      {"only pages of the sold kind", false, {advanced, sold, top + "search/advanced"}, nullptr,
       false},
      {"an advanced page's address that goes on after its path",
       false,
       {top + "search/advanced#top", top + "search/advanced/more", top + "search/advanced-help"},
       "T3",
       false},
      {"the site's address further on in another one",
       false,
       {"https://other.example/?from=" + top},
       "T1",
       false},
      {"letter case or scheme differs",
       false,
       {upper, plain},
       nullptr,
       false},
      // A sold run.
      {"its start address", true, {top, advanced}, "T2", false},
      {"its start address before a page of the sold kind that comes first",
       true,
       {sold, advanced + "#results"},
       "T2",
       false},
      {"else the first page of the sold kind, its start address loaded",
       true,
       {listing, sold, top + "search/advanced?p=x"},
       "T2",
       true},
      {"the advanced page of another query", true, {top + "search/advanced?p=x"}, "T1", true},
      {"a path that only begins like a sold result page's",
       true,
       {top + "closedsearch/closedsearchx", top + "search/advancedx"},
       nullptr,
       false},
      {"the site's other pages", true, {top, listing}, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<cdp::TargetInfo> windows;
    for (const std::string& url : c.windows) {
      windows.push_back({"T" + std::to_string(windows.size() + 1), url});
    }
    const std::optional<RunWindowChoice> choice = ChooseRunWindow(
        windows, c.soldRun ? RunStart{settings::kSoldSearchUrl, PageKind::Sold}
                           : RunStart{settings::kListingSiteUrl, PageKind::Listing});
    if (!c.taken) {
      EXPECT_FALSE(choice.has_value()) << "took " << choice->targetId;
      continue;
    }
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->targetId, c.taken);
    EXPECT_EQ(choice->loadSiteUrl, c.loadSiteUrl);
  }
}

// The kind that the run is handed decides, whatever its start address looks like.
TEST(BrowserWindowChoice, GoesByTheRunsPageKindNotItsAddress) {
  const std::u16string top = settings::kListingSiteUrl;
  const std::string sold = Utf16ToUtf8(top) + "closedsearch/closedsearch?p=abc";
  // A listing run would pass a page of the sold kind over.
  const auto soldRun = ChooseRunWindow({{"T1", sold}}, {top, PageKind::Sold});
  ASSERT_TRUE(soldRun.has_value());
  EXPECT_EQ(soldRun->targetId, "T1");
  EXPECT_FALSE(soldRun->loadSiteUrl);
  const auto listingRun = ChooseRunWindow({{"T1", Utf16ToUtf8(settings::kSoldSearchUrl)}},
                                          {settings::kSoldSearchUrl, PageKind::Listing});
  EXPECT_FALSE(listingRun.has_value());
}

}  // namespace
}  // namespace pelmora
