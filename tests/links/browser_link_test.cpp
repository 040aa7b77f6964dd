// The browser link on a real headless Chromium and the local test site, both started and ended
// here.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/child_process.h"
#include "links/browser.h"
#include "scrape/messages.h"
#include "scrape/readers.h"
#include "scrape/refusals.h"
#include "scrape/settings.h"
#include "common/utf.h"
#include "tests/links/live_link.h"
#include "tests/site/subresources.h"
#include "tests/site/test_site.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using cdp::Clock;
using testsite::TestSite;

std::u16string U16(const std::string& utf8) { return Utf8ToUtf16(utf8); }

// A run's start at url: the sold run's where it is the site's sold search address.
RunStart StartAt(const TestSite& site, const std::string& url) {
  return {U16(url), url == site.SoldSearchUrl() ? PageKind::Sold : PageKind::Listing};
}

using testlinks::LiveLink;
using testlinks::Recorder;
using testing::TempFolder;

// What a LinkError tells, as a text to compare and print: its failure and, for a failed load,
// its network cause. The catalogue's test holds what the user reads of each.
std::u16string Told(LinkFailure failure) {
  return u"failure " + NumberText(static_cast<int>(failure));
}
std::u16string Told(NetCause cause) { return u"network cause " + NumberText(static_cast<int>(cause)); }
std::u16string Told(const LinkError& e) {
  return e.failure() == LinkFailure::Network ? Told(e.netCause()) : Told(e.failure());
}

// What the LinkError that step throws tells, or a note that nothing was thrown.
std::u16string CauseOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const LinkError& e) {
    return Told(e);
  }
  return u"(no failure)";
}

// ---------------------------------------------------------------------------------------------
// A run's window while a row loads: no pictures, no other sites' frames; whole again after.

class BrowserLeanRows : public ::testing::Test {
 protected:
  // Each picture's width once loaded (-1 while not), in page order.
  static std::string Pictures(const std::shared_ptr<BrowserWindow>& browser) {
    return cdp::ScriptValue(LiveLink::Handle(browser).page().Call(
                                "Runtime.evaluate",
                                {{"expression",
                                  "[...document.images].filter(i => i.src)"
                                  ".map(i => i.complete ? i.naturalWidth : -1).join(' ')"},
                                 {"returnByValue", true}},
                                Clock::now() + 10s))
        .value("value", "");
  }
  static std::string Every(int width) {
    std::string all;
    for (int i = 0; i < testsite::kThumbnails; ++i) {
      all += (i ? " " : "") + std::to_string(width);
    }
    return all;
  }
  // Goes to url in the window as the user would, and waits for its load event.
  static bool UserLoads(const std::shared_ptr<BrowserWindow>& browser, const std::string& url) {
    cdp::Page& page = LiveLink::Handle(browser).page();
    page.Call("Page.navigate", {{"url", url}}, Clock::now() + 10s);
    for (const auto until = Clock::now() + 20s; Clock::now() < until;
         std::this_thread::sleep_for(50ms)) {
      const std::string state =
          cdp::ScriptValue(page.Call("Runtime.evaluate",
                                     {{"expression", "location.href + ' ' + document.readyState"},
                                      {"returnByValue", true}},
                                     Clock::now() + 10s))
              .value("value", "");
      if (state == url + " complete") return true;
    }
    return false;
  }

  TestSite site{{.pageBytes = 200 * 1024, .subresources = true}};
  LiveLink live{20s, {"--host-resolver-rules=" + testsite::HostResolverRules(site.Port())}};
};

TEST_F(BrowserLeanRows, RowsLoadWithoutPicturesAndWhatTheUserOpensLoadsWhole) {
  RunState state;
  live.link.AttachBrowser(state, {U16(site.ListingSiteUrl()), PageKind::Listing});
  for (const std::string keyword : {"カメラ", "[slow]レンズ 50mm"}) {
    SCOPED_TRACE(keyword);
    const std::u16string html = live.Row(state.browser, u"p", keyword);
    EXPECT_EQ(ReadListingPage(html, U16(keyword)), testsite::ExpectedListing(keyword).figures);
    EXPECT_EQ(Pictures(state.browser), Every(1));  // empty pictures in the boxes the page gives
  }
  // The row is over: a page the user goes to in the same window gets its pictures.
  const std::string later = site.BaseUrl() + "search/search?p=%E4%B8%89%E8%84%9A";
  ASSERT_TRUE(UserLoads(state.browser, later));
  EXPECT_EQ(Pictures(state.browser), Every(96));

  // So does a window that is not a run's, and a run's window after a row that failed: its
  // search, or its wait. Each page the user goes to has pictures of its own, none of them in
  // the browser's cache yet.
  const auto other = live.Open(later);
  EXPECT_EQ(Pictures(other), Every(96));
  live.Row(state.browser, u"p", "[nofield]ストロボ");
  EXPECT_EQ(CauseOf([&] { live.link.SubmitSearch(state.browser, u"p", u"次"); }),
            Told(LinkFailure::NoSearchField));
  ASSERT_TRUE(UserLoads(state.browser, site.BaseUrl() + "search/search?p=tripod"));
  EXPECT_EQ(Pictures(state.browser), Every(96));
  EXPECT_EQ(CauseOf([&] { live.Row(state.browser, u"p", "[drop]途中"); }),
            Told(NetCause::BrokeOff));
  ASSERT_TRUE(UserLoads(state.browser, site.BaseUrl() + "search/search?p=flash"));
  EXPECT_EQ(Pictures(state.browser), Every(96));
}

TEST_F(BrowserLeanRows, HeldLoadsAreAnsweredWhileTheWindowsThreadIsHeldUp) {
  // A window whose event pass stands still for longer than the page limit, as it does while a
  // modal dialog is open: the requests the run's window holds are answered all the same.
  LiveLink held{3s, {"--host-resolver-rules=" + testsite::HostResolverRules(site.Port())}};
  for (const bool sold : {false, true}) {
    SCOPED_TRACE(sold ? "sold" : "listing");
    RunState state;
    held.link.AttachBrowser(state,
                            StartAt(site, sold ? site.SoldSearchUrl() : site.ListingSiteUrl()));
    const std::string keyword = sold ? "止まる窓 落札" : "止まる窓";
    bool heldUp = false;
    held.window.onPass = [&] {
      if (heldUp) return;
      heldUp = true;
      std::this_thread::sleep_for(4s);
    };
    const std::u16string html = held.Row(state.browser, sold ? u"va" : u"p", keyword);
    held.window.onPass = nullptr;
    EXPECT_TRUE(heldUp);
    if (sold) {
      EXPECT_EQ(ReadSoldPage(html), testsite::ExpectedSold(keyword).figures);
    } else {
      EXPECT_EQ(ReadListingPage(html, U16(keyword)), testsite::ExpectedListing(keyword).figures);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// AttachBrowser: each test starts from a browser of its own, so that the windows are known.

class BrowserAttach : public ::testing::Test {
 protected:
  TestSite site;
  LiveLink live{20s};
};

TEST_F(BrowserAttach, WithoutBrowserLaunchesOneWindowAtTheSite) {
  RunState state;
  live.link.AttachBrowser(state, {U16(site.ListingSiteUrl()), PageKind::Listing});
  EXPECT_EQ(live.window.labels,
            (std::vector<std::u16string>{messages::kStartingBrowser, u"", u""}));
  ASSERT_NE(state.browser, nullptr);
  EXPECT_GT(live.link.BrowserPid(), 0);
  const cdp::WindowInfo window = live.Window(state.browser);
  EXPECT_EQ(window.width, settings::kRunBrowserWidth);
  EXPECT_EQ(window.height, settings::kRunBrowserHeight);
  EXPECT_EQ(window.state, "normal");
  const auto pages = live.Pages();
  ASSERT_EQ(pages.size(), 1u);  // the launch's own window, not a second one
  EXPECT_EQ(pages[0].url, site.ListingSiteUrl());
  EXPECT_EQ(pages[0].targetId, LiveLink::Handle(state.browser).targetId());
  // Loaded: the top page's search field is there to take a keyword.
  EXPECT_NE(live.link.GetPageHtml(state.browser).html.find(u"name=\"p\""), std::u16string::npos);
  EXPECT_EQ(live.window.passes, 0);  // attaching handles no window events
}

TEST_F(BrowserAttach, AWindowThatWanderedOffGoesBackToTheStartPageForItsFirstSearch) {
  struct Case {
    const char* name;
    std::string openAt;  // where the window the run takes as it is stands; empty: none
    std::string siteUrl;
    std::u16string field;
    std::string wandersTo = {};  // where the user takes the run's window during the prompt
  };
  const std::string top = site.ListingSiteUrl();
  const Case cases[] = {
      {"a result page without a search field, listing run",
       top + "search/search?p=%5Bnofield%5Dabc", top, u"p"},
      {"a robot check left behind, listing run", top + "search/search?p=%5Bverify%5Dabc", top,
       u"p"},
      {"a window the listing run opened, the user following a link", "", top, u"p",
       site.OtherPageUrl()},
      {"a window the sold run opened, the user following a link", "", site.SoldSearchUrl(),
       u"va", site.MakerPageUrl()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A browser of its own: a window left by the case before would match the site as well, and
    // which of the two comes first is the browser's to say.
    LiveLink live(20s);
    RunState state;
    if (!c.openAt.empty()) {
      const auto opened = live.Open(c.openAt);
      live.link.AttachBrowser(state, StartAt(site, c.siteUrl));
      ASSERT_EQ(LiveLink::Handle(state.browser).targetId(), LiveLink::Handle(opened).targetId());
    } else {
      live.link.AttachBrowser(state, StartAt(site, c.siteUrl));
      cdp::Page& page = LiveLink::Handle(state.browser).page();
      const std::string before = page.loaderId();
      page.Call("Page.navigate", {{"url", c.wandersTo}}, Clock::now() + 10s);
      cdp::WaitForNewDocument(page, before, {Clock::now() + 10s, {}, 5ms});
      ASSERT_EQ(page.url(), c.wandersTo);
    }
    const std::string keyword = "戻る";
    const std::u16string html = live.Row(state.browser, c.field, keyword);
    EXPECT_EQ(site.Searches().back().keyword, keyword);
    EXPECT_NE(html.find(u"戻る"), std::u16string::npos);
    // Only once a run: a later row's page without a field still ends the run.
    live.Row(state.browser, u"p", "[nofield]次");
    EXPECT_EQ(CauseOf([&] { live.link.SubmitSearch(state.browser, u"p", u"その次"); }),
              Told(LinkFailure::NoSearchField));
  }
}

TEST_F(BrowserAttach, MatchesByCodeUnitsAnywhereInTheAddressPassingOverTheOtherKind) {
  struct Case {
    const char* name;
    std::string openAt;   // the window open before the run
    std::string siteUrl;  // what the run looks for
    bool reused;
    std::string shows;  // where the run's window stands once attached
  };
  const std::string top = site.ListingSiteUrl();
  const std::string advanced = site.SoldSearchUrl();
  const std::string soldResult = top + "closedsearch/closedsearch?p=abc";
  const std::string upper = "HTTP://127.0.0.1:" + std::to_string(site.Port()) + "/";
  const Case cases[] = {
      {"top page, listing run", top, top, true, top},
      {"earlier result page, listing run", top + "search/search?p=abc", top, true,
       top + "search/search?p=abc"},
      {"listing page with the user's filters, listing run", top + "search/search?p=abc&s1=end", top,
       true, top + "search/search?p=abc&s1=end"},
      {"a page whose path only begins like the advanced page's, listing run",
       top + "search/advanced-help", top, true, top + "search/advanced-help"},
      {"advanced page, listing run", advanced, top, false, top},
      {"sold result page, listing run", soldResult, top, false, top},
      {"advanced page, sold run", advanced, advanced, true, advanced},
      {"sold result page, sold run: the advanced page loaded into it", soldResult, advanced, true,
       advanced},
      {"advanced page of another query, sold run", top + "search/advanced?p=x", advanced, true,
       advanced},
      {"top page, sold run", top, advanced, false, advanced},
      {"other page of the site, sold run", site.OtherPageUrl(), advanced, false, advanced},
      {"another host, listing run", "http://localhost:" + std::to_string(site.Port()) + "/other",
       top, false, top},
      {"letter case differs", top, upper, false, top},  // the browser writes the scheme small
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveLink live(20s);  // a browser per case: only the one window is open
    const auto opened = live.Open(c.openAt);
    live.window.labels.clear();
    RunState state;
    live.link.AttachBrowser(state, StartAt(site, c.siteUrl));
    ASSERT_NE(state.browser, nullptr);
    EXPECT_EQ(LiveLink::Handle(state.browser).page().url(), c.shows);
    const bool reused =
        LiveLink::Handle(state.browser).targetId() == LiveLink::Handle(opened).targetId();
    EXPECT_EQ(reused, c.reused);
    EXPECT_EQ(live.Pages().size(), c.reused ? 1u : 2u);
    const std::vector<std::u16string> labels =
        c.reused ? std::vector<std::u16string>{u"", u""}
                 : std::vector<std::u16string>{messages::kStartingBrowser, u"", u""};
    EXPECT_EQ(live.window.labels, labels);
  }
}

TEST_F(BrowserAttach, RunsOfBothKindsInTurnKeepOneWindowOfEachKind) {
  // A sold run left one window at a sold result page, a listing run another at a result page.
  const auto soldWindow = live.Open(site.ListingSiteUrl() + "closedsearch/closedsearch?p=abc");
  const auto listingWindow = live.Open(site.ListingSiteUrl() + "search/search?p=abc");
  const auto targetOf = [](const RunState& state) {
    return LiveLink::Handle(state.browser).targetId();
  };
  for (int turn = 0; turn < 2; ++turn) {
    SCOPED_TRACE(turn);
    RunState listing;
    live.link.AttachBrowser(listing, {U16(site.ListingSiteUrl()), PageKind::Listing});
    EXPECT_EQ(targetOf(listing), LiveLink::Handle(listingWindow).targetId());
    live.Row(listing.browser, u"p", "出品 " + std::to_string(turn));

    RunState sold;
    live.link.AttachBrowser(sold, {U16(site.SoldSearchUrl()), PageKind::Sold});
    EXPECT_EQ(targetOf(sold), LiveLink::Handle(soldWindow).targetId());
    EXPECT_EQ(LiveLink::Handle(sold.browser).page().url(), site.SoldSearchUrl());
    live.Row(sold.browser, u"va", "落札 " + std::to_string(turn));
    EXPECT_EQ(site.Searches().back().path, "/closedsearch/closedsearch");
    EXPECT_EQ(live.Pages().size(), 2u);
  }
}

TEST_F(BrowserAttach, FirstOfSeveralMatchingWindowsIsTakenAndShown) {
  const auto first = live.Open(site.ListingSiteUrl());
  const auto second = live.Open(site.ListingSiteUrl() + "search/search?p=x");
  for (const auto& w : {first, second}) {
    const cdp::WindowInfo info = live.Window(w);
    live.link.Connection()->Call(
        "Browser.setWindowBounds",
        {{"windowId", info.windowId}, {"bounds", {{"windowState", "minimized"}}}}, {},
        Clock::now() + 10s);
  }
  std::string firstListed;
  for (const cdp::TargetInfo& page : live.Pages()) {
    if (page.url.find(site.ListingSiteUrl()) != std::string::npos) {
      firstListed = page.targetId;
      break;
    }
  }
  RunState state;
  live.link.AttachBrowser(state, {U16(site.ListingSiteUrl()), PageKind::Listing});
  ASSERT_NE(state.browser, nullptr);
  EXPECT_EQ(LiveLink::Handle(state.browser).targetId(), firstListed);
  const auto& taken =
      LiveLink::Handle(state.browser).targetId() == LiveLink::Handle(first).targetId() ? first
                                                                                       : second;
  const auto& other = taken == first ? second : first;
  EXPECT_EQ(live.Window(taken).state, "normal");     // made visible
  EXPECT_EQ(live.Window(other).state, "minimized");  // left alone
  EXPECT_EQ(live.Pages().size(), 2u);
}

TEST_F(BrowserAttach, LinkEndsItsBrowserAndReapsIt) {
  auto own = std::make_unique<LiveLink>(20s);
  own->Open(site.MakerPageUrl());
  const pid_t pid = own->link.BrowserPid();
  ASSERT_GT(pid, 0);
  own.reset();
  // A process not reaped would still answer as a zombie.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(BrowserProfile, FoldersItCreatesAreTheUsersAloneWhateverTheUmask) {
  TempFolder root("profile");
  const std::filesystem::path profile = root.path() / "data" / "pelmora" / "chromium";
  const mode_t umaskBefore = umask(0);
  mode_t umaskDuring = 0;
  {
    Recorder window;
    BrowserLink link(BrowserSettings{"", profile, 20s, true}, window, window);
    link.SpinUntilLoaded(link.LaunchBrowser(u"about:blank", 700, 550));
    umaskDuring = umask(0);
  }
  umask(umaskBefore);
  EXPECT_EQ(umaskDuring, 0u);  // the process's own umask is as it was
  // The browser read the preference and kept it when it wrote its own.
  std::ifstream preferences(profile / "Default" / "Preferences");
  const cdp::Json kept = cdp::Json::parse(preferences, nullptr, false);
  ASSERT_TRUE(kept.is_object());
  EXPECT_EQ(kept.value("/history/saving_disabled"_json_pointer, false), true);
  for (const auto& dir : {profile.parent_path().parent_path(), profile.parent_path(), profile}) {
    SCOPED_TRACE(dir.string());
    EXPECT_EQ(std::filesystem::status(dir).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
  }
}

// The preference that keeps the history out is set, and everything else of the file kept.
TEST(BrowserProfile, HistoryIsSwitchedOffAndEveryOtherPreferenceKept) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // none: no file yet
    std::string after;                  // the file's JSON afterwards, parsed and printed again
  };
  const Case cases[] = {
      {"new profile", std::nullopt, R"({"history":{"saving_disabled":true}})"},
      {"others kept", R"({"intl":{"accept_languages":"ja"},"history":{"deleted":1}})",
       R"({"history":{"deleted":1,"saving_disabled":true},"intl":{"accept_languages":"ja"}})"},
      {"off already", R"({"history":{"saving_disabled":true},"x":[1,2]})",
       R"({"history":{"saving_disabled":true},"x":[1,2]})"},
      {"switched on again", R"({"history":{"saving_disabled":false}})",
       R"({"history":{"saving_disabled":true}})"},
      {"history not an object", R"({"history":7})", R"({"history":{"saving_disabled":true}})"},
      {"no JSON object: left to the browser", "[1,", "[1,"},
      {"an array: left to the browser", "[1]", "[1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder root("prefs");
    const std::filesystem::path file = root.path() / "Default" / "Preferences";
    if (c.before) {
      std::filesystem::create_directory(file.parent_path());
      std::ofstream(file) << *c.before;
    }
    KeepNoHistory(root.path());
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const cdp::Json parsed = cdp::Json::parse(text, nullptr, false);
    EXPECT_EQ(parsed.is_discarded() ? text : parsed.dump(), c.after);
    EXPECT_FALSE(std::filesystem::exists(file.parent_path() / "Preferences.pelmora"));
  }
}

TEST_F(BrowserAttach, MakerWindowOpensBesideTheRunsWindowAtItsSize) {
  RunState state;
  live.link.AttachBrowser(state, {U16(site.ListingSiteUrl()), PageKind::Listing});
  const auto maker = live.link.LaunchBrowser(U16(site.MakerPageUrl()), settings::kMakerBrowserWidth,
                                             settings::kMakerBrowserHeight);
  live.link.SpinUntilLoaded(maker);
  const cdp::WindowInfo window = live.Window(maker);
  EXPECT_NE(window.windowId, live.Window(state.browser).windowId);
  EXPECT_EQ(window.width, settings::kMakerBrowserWidth);
  EXPECT_EQ(window.height, settings::kMakerBrowserHeight);
  EXPECT_EQ(LiveLink::Handle(maker).page().url(), site.MakerPageUrl());
  EXPECT_EQ(live.Pages().size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// A run's rows, in one browser shared by the suite.

class BrowserRows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site_ = new TestSite();
    site_->SetResultDelay(600ms);  // what a [slow] keyword waits for
    live_ = new LiveLink(20s);
  }
  static void TearDownTestSuite() {
    delete live_;
    delete site_;
  }
  void SetUp() override {
    live_->window.onPass = nullptr;
    live_->window.passes = 0;
  }
  static TestSite* site_;
  static LiveLink* live_;
};
TestSite* BrowserRows::site_ = nullptr;
LiveLink* BrowserRows::live_ = nullptr;

TEST_F(BrowserRows, ListingRowsReadThePageOfTheirOwnSearch) {
  RunState state;
  live_->link.AttachBrowser(state, {U16(site_->ListingSiteUrl()), PageKind::Listing});
  // A slow row after a quick one: reading the previous page would give the previous figures.
  for (const std::string keyword :
       {"カメラ", "[slow]レンズ 50mm", "三脚", "[slow][none]xyz", "[slow]望遠", "ストロボ"}) {
    SCOPED_TRACE(keyword);
    const size_t before = site_->Searches().size();
    const std::u16string html = live_->Row(state.browser, u"p", keyword);
    const auto searches = site_->Searches();
    ASSERT_EQ(searches.size(), before + 1);  // exactly one submission
    EXPECT_EQ(searches.back().path, "/search/search");
    EXPECT_EQ(searches.back().field, "p");
    EXPECT_EQ(searches.back().keyword, keyword);
    EXPECT_EQ(ReadListingPage(html, U16(keyword)), testsite::ExpectedListing(keyword).figures);
  }
}

// A run that ends leaves its window at its last page: what the pages left in the renderer is
// collected before the link returns.
TEST_F(BrowserRows, AWindowThatARunLeavesGivesBackWhatItsPagesLeft) {
  RunState state;
  live_->link.AttachBrowser(state, {U16(site_->ListingSiteUrl()), PageKind::Listing});
  live_->Row(state.browser, u"p", "カメラ");
  cdp::Page& page = LiveLink::Handle(state.browser).page();
  // Some 60 MB that nothing refers to any more, and no allocation after it to start a collection.
  page.Evaluate(
      "{ let g = []; for (let i = 0; i < 30; ++i) g.push(new Array(250000).fill(i + 0.5)); "
      "g.length }",
      Clock::now() + 10s);
  const auto used = [&] {
    return page.Call("Runtime.getHeapUsage", cdp::Json::object(), Clock::now() + 10s)
        .value("usedSize", 0.0);
  };
  const double before = used();
  live_->link.LeaveWindow(state.browser);
  const double after = used();
  EXPECT_GT(before, 50e6);
  EXPECT_LT(after, before - 40e6);
  // The window stays at its page, ready for the next run.
  const std::u16string html = live_->Row(state.browser, u"p", "三脚");
  EXPECT_EQ(ReadListingPage(html, u"三脚"), testsite::ExpectedListing("三脚").figures);
}

// The status comes from the same read as the markup: the row's own document, whatever came
// before it in the window. Each row starts where a sold run starts, since no page served in
// place of results has a search field.
TEST_F(BrowserRows, EachRowsPageComesWithTheStatusOfItsOwnDocument) {
  struct Case {
    const char* keyword;
    int32_t status;
    bool refused;
    int32_t retryAfter = -1;
    bool framed = false;  // a frame of the site's own host
  };
  const Case cases[] = {
      {"腕時計", 200, false},           {"[http503]腕時計", 503, true},
      {"[none]zzz", 200, false},        {"[current][none]zzz", 404, false},
      {"[notfound404]zzz", 404, true},  {"[http429][blocked]a", 429, true},
      {"[verify]b", 200, true},         {"[http403][region]c", 403, true},
      {"[redirect]置時計", 200, false}, {"[http500][slow]d", 500, true},
      {"[framedcheck]e", 200, false, -1, true},
      {"[retryafter]f", 429, true, 1},
      {"[fills]掛時計", 200, false},
  };
  // Fetched into the same markup row after row, as a run fetches: nothing of an earlier row's
  // page (its frames, its Retry-After) stays in it.
  PageMarkup reused;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    RunState state;
    live_->link.AttachBrowser(state, {U16(site_->SoldSearchUrl()), PageKind::Sold});
    const PageMarkup page = live_->RowPage(state.browser, u"va", c.keyword);
    EXPECT_EQ(page.httpStatus, c.status);
    EXPECT_EQ(RefusalOf(page.html, page.httpStatus).has_value(), c.refused);
    EXPECT_EQ(page.retryAfterSeconds, c.retryAfter);
    EXPECT_EQ(!page.frameHtml.empty(), c.framed);
    // The second fetch of a row gives the same state of the page.
    const PageMarkup again = live_->link.GetPageHtml(state.browser);
    EXPECT_EQ(again.httpStatus, page.httpStatus);
    EXPECT_TRUE(again.html == page.html);
    live_->link.GetPageHtmlInto(state.browser, reused);
    EXPECT_EQ(reused.httpStatus, c.status);
    EXPECT_EQ(reused.retryAfterSeconds, c.retryAfter);
    EXPECT_TRUE(reused.html == page.html);
    EXPECT_TRUE(reused.frameHtml == page.frameHtml);
    EXPECT_EQ(!reused.frameHtml.empty(), c.framed);
  }
}

TEST_F(BrowserRows, SoldRowsStartFromTheAdvancedPage) {
  RunState state;
  live_->link.AttachBrowser(state, {U16(site_->SoldSearchUrl()), PageKind::Sold});
  bool firstRow = true;
  for (const std::string keyword : {"腕時計", "[slow]懐中時計", "[none]zzz", "置時計"}) {
    SCOPED_TRACE(keyword);
    const std::u16string field = firstRow ? u"va" : u"p";
    firstRow = false;
    const std::u16string html = live_->Row(state.browser, field, keyword);
    const auto searches = site_->Searches();
    EXPECT_EQ(searches.back().path, "/closedsearch/closedsearch");
    EXPECT_EQ(U16(searches.back().field), field);
    EXPECT_EQ(searches.back().keyword, keyword);
    const testsite::SoldExpect expected = testsite::ExpectedSold(keyword);
    const SoldFigures figures = ReadSoldPage(html);
    EXPECT_EQ(figures, expected.figures);
    if (!figures.noResults) {
      // The sold step's second fetch, with no wait in between.
      EXPECT_EQ(CellValue::Text(ReadSoldHighest(live_->link.GetPageHtml(state.browser).html)),
                expected.highest);
    }
  }
}

// A window that has served its searches makes way, between two rows, for a fresh one where it
// stands and as large, at the page the run's first search was sent from, with the category the
// user set there; the old one closes, nothing is searched for it, and the rows after read their
// own pages. A fresh window whose start page came refused closes again, and the next try comes
// only after as many searches again.
TEST(BrowserRenewal, AWornWindowMakesWayForAFreshOneAtThePreparedStartPage) {
  TestSite site{{.pageBytes = 50 * 1024}};
  LiveLink live{20s, {}, 2};
  // The user set a category in the sold run's start page before the run.
  live.Open(site.SoldSearchUrl() + "&auccat=7");
  RunState state;
  state.keepRunning = true;
  live.link.AttachBrowser(state, {U16(site.SoldSearchUrl()), PageKind::Sold});
  const cdp::WindowInfo before = live.Window(state.browser);
  const size_t windows = live.Pages().size();
  std::vector<std::string> targets;
  bool fromStart = true;
  const std::string keywords[] = {"腕時計", "懐中時計", "置時計", "[none]zzz", "掛時計"};
  for (size_t row = 0; row < std::size(keywords); ++row) {
    const std::string& keyword = keywords[row];
    SCOPED_TRACE(keyword);
    // Due before the third search: the fresh window's start page is an access limit.
    if (row == 2) site.SetStartAnswers({TestSite::StartAnswer::Limited});
    const auto handle = state.browser;
    const bool renewed = live.link.RenewWindow(state);
    EXPECT_EQ(renewed, row == 4);
    if (!renewed) {
      EXPECT_EQ(state.browser, handle);
    }
    fromStart = renewed || fromStart;
    targets.push_back(LiveLink::Handle(state.browser).targetId());
    const std::u16string html = live.Row(state.browser, fromStart ? u"va" : u"p", keyword);
    fromStart = false;
    EXPECT_EQ(ReadSoldPage(html), testsite::ExpectedSold(keyword, "7").figures);
    EXPECT_EQ(site.Searches().back().keyword, keyword);
    EXPECT_EQ(site.Searches().back().category, "7");
  }
  EXPECT_EQ(site.Searches().size(), 5u);
  EXPECT_EQ(site.StartPagesServed(), 3);  // prepared, refused, fresh
  EXPECT_EQ(targets[3], targets[0]);
  EXPECT_NE(targets[4], targets[3]);
  const auto open = [&](const std::string& target) {
    const auto pages = live.Pages();
    return std::any_of(pages.begin(), pages.end(),
                       [&](const cdp::TargetInfo& t) { return t.targetId == target; });
  };
  for (const auto until = Clock::now() + 10s; open(targets[0]) && Clock::now() < until;) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_FALSE(open(targets[0]));
  EXPECT_TRUE(open(targets[4]));
  EXPECT_EQ(live.Pages().size(), windows);
  const cdp::WindowInfo after = live.Window(state.browser);
  EXPECT_EQ(after.width, before.width);
  EXPECT_EQ(after.height, before.height);
  EXPECT_EQ(after.state, before.state);
}

// A row searched again goes back to the page where the run's first search was sent from, its form
// put back as that search found it: a field whose value was changed in the page gets it again.
// A field that only the page held (added after it loaded) cannot be had again: the row ends
// rather than search without it.
TEST(BrowserRecovery, TheSearchFormIsPutBackAsTheRunsFirstSearchFoundIt) {
  TestSite site{{.pageBytes = 50 * 1024}};
  struct Case {
    const char* name;
    std::string openAt;
    const char* change;  // what the user did in the page before the run's first search
    std::string category;  // sent with every search; empty: the row ends when searched again
    bool closed = false;   // the user closes the run's window before the row is searched again
  };
  const std::string top = site.ListingSiteUrl();
  const Case cases[] = {
      {"a category's value changed", top + "?auccat=7",
       "document.querySelector('[name=auccat]').value = '9'", "9"},
      {"a category added in the page", top,
       "const c = document.createElement('input'); c.type = 'hidden'; c.name = 'auccat';"
       "c.value = '5'; document.forms[0].append(c)",
       ""},
      {"the window closed meanwhile", top + "?auccat=7", "0", "7", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveLink live(20s);
    live.Open(c.openAt);
    RunState state;
    live.link.AttachBrowser(state, StartAt(site, top));
    LiveLink::Handle(state.browser)
        .page()
        .Call("Runtime.evaluate", {{"expression", c.change}}, Clock::now() + 10s);
    live.Row(state.browser, u"p", "腕時計");
    EXPECT_EQ(site.Searches().back().category, c.category.empty() ? "5" : c.category);
    const std::string before = LiveLink::Handle(state.browser).targetId();
    if (c.closed) {
      live.link.Connection()->Call("Target.closeTarget", {{"targetId", before}}, {},
                                   Clock::now() + 10s);
      for (const auto until = Clock::now() + 10s;
           !LiveLink::Handle(state.browser).page().gone() && Clock::now() < until;) {
        live.link.Connection()->Pump(10ms);
      }
    }
    if (c.category.empty()) {
      EXPECT_EQ(CauseOf([&] { live.link.ReturnToStart(state, StartAt(site, top)); }),
                Told(LinkFailure::PreparedSearchLost));
      continue;
    }
    const PageMarkup start = live.link.ReturnToStart(state, StartAt(site, top));
    EXPECT_FALSE(RefusalOf(start.html, start.httpStatus).has_value());
    EXPECT_EQ(LiveLink::Handle(state.browser).targetId() != before, c.closed);
    EXPECT_EQ(ReadListingPage(live.Row(state.browser, u"p", "懐中時計"), u"懐中時計"),
              testsite::ExpectedListing("懐中時計", c.category).figures);
    EXPECT_EQ(site.Searches().back().category, c.category);
  }
}

// A window that a run took at an earlier result page goes back to the run's start page, not to
// that result page, whose loading would search its keyword again: its form is the same.
TEST(BrowserRenewal, AWindowTakenAtAnEarlierResultPageSearchesNothingOnTheWayBack) {
  TestSite site{{.pageBytes = 50 * 1024}};
  LiveLink live{20s, {}, 1};
  live.Open(site.ListingSiteUrl() + "search/search?p=" + testsite::FormEncode("前の語"));
  RunState state;
  state.keepRunning = true;
  live.link.AttachBrowser(state, {U16(site.ListingSiteUrl()), PageKind::Listing});
  live.Row(state.browser, u"p", "腕時計");
  const size_t searches = site.Searches().size();
  EXPECT_TRUE(live.link.RenewWindow(state));
  live.link.ReturnToStart(state, {U16(site.ListingSiteUrl()), PageKind::Listing});
  EXPECT_EQ(site.Searches().size(), searches);
  EXPECT_EQ(ReadListingPage(live.Row(state.browser, u"p", "懐中時計"), u"懐中時計"),
            testsite::ExpectedListing("懐中時計").figures);
}

// A fresh window whose start page does not come passes the window's events meanwhile, and a stop
// gives it up at once: the old window goes on, and is not renewed again at the next row.
TEST(BrowserRenewal, AStartPageThatHangsNeitherFreezesTheWindowNorComesBackEveryRow) {
  TestSite site{{.pageBytes = 50 * 1024}};
  LiveLink live{20s, {}, 1};
  RunState state;
  state.keepRunning = true;
  live.link.AttachBrowser(state, {U16(site.ListingSiteUrl()), PageKind::Listing});
  live.Row(state.browser, u"p", "腕時計");
  const auto handle = state.browser;
  site.SetStartAnswers({TestSite::StartAnswer::Hang});
  const int passes = live.window.passes;
  live.window.onPass = [&] {
    if (live.window.passes > passes + 20) state.keepRunning = false;  // the user's 停止
  };
  const auto start = Clock::now();
  EXPECT_FALSE(live.link.RenewWindow(state));
  EXPECT_LT(Clock::now() - start, 10s);  // well before the page-load limit
  live.window.onPass = nullptr;
  EXPECT_GT(live.window.passes, passes + 20);
  EXPECT_EQ(state.browser, handle);
  state.keepRunning = true;
  EXPECT_EQ(ReadListingPage(live.Row(state.browser, u"p", "懐中時計"), u"懐中時計"),
            testsite::ExpectedListing("懐中時計").figures);
  // Due again only after another search: this one renews.
  EXPECT_TRUE(live.link.RenewWindow(state));
  EXPECT_NE(state.browser, handle);
  EXPECT_EQ(site.StartPagesServed(), 3);
}

TEST_F(BrowserRows, HostileKeywordsArriveByteForByteAndRunNothing) {
  site_->SetPageBytes(50 * 1024);  // the page's figures do not matter here
  RunState state;
  live_->link.AttachBrowser(state, {U16(site_->ListingSiteUrl()), PageKind::Listing});
  const std::string keywords[] = {
      R"(it's "quoted")",
      R"(back\slash \\ \' \" \u0041)",
      "</script><script>location.href='/other'</script>",
      "${location.href='/other'} `tick`",
      "');location.href='/other';('",
      "\");location.href='/other';(\"",
      "emoji 😀 astral 𠮷𩸽",
      "combining e\xCC\x81 a\xCC\x8A\xCC\x81 \xE3\x81\x8B\xE3\x82\x99",
      "  spaces\xE3\x80\x80 & + % = ? # ; <b>",
  };
  for (const std::string& keyword : keywords) {
    SCOPED_TRACE(keyword);
    live_->Row(state.browser, u"p", keyword);
    EXPECT_EQ(site_->Searches().back().keyword, keyword);
    // A keyword run as script would have taken the window elsewhere.
    EXPECT_EQ(LiveLink::Handle(state.browser).page().url().rfind(site_->ListingSiteUrl(), 0), 0u);
    EXPECT_EQ(LiveLink::Handle(state.browser).page().url().find("/other"), std::string::npos);
  }
  site_->SetPageBytes(800 * 1024);
}

TEST_F(BrowserRows, WaitsHandleWindowEventsWhileThePageLoads) {
  RunState state;
  live_->link.AttachBrowser(state, {U16(site_->ListingSiteUrl()), PageKind::Listing});
  EXPECT_EQ(live_->window.passes, 0);
  live_->link.SubmitSearch(state.browser, u"p", u"[slow]event pass");
  EXPECT_EQ(live_->window.passes, 0);
  const size_t served = site_->ResultPagesServed();
  int passesBeforeAnswer = 0;
  live_->window.onPass = [&] {
    if (site_->ResultPagesServed() == static_cast<int>(served)) ++passesBeforeAnswer;
  };
  live_->link.WaitForSearchedPage(state.browser);
  live_->link.WaitUntilSettled(state.browser);
  EXPECT_GT(passesBeforeAnswer, 1);  // events keep flowing while the site is still silent
  const int passes = live_->window.passes;
  live_->link.GetPageHtml(state.browser);
  EXPECT_EQ(live_->window.passes, passes);
}

TEST_F(BrowserRows, MarkupIsThePageAsItSettledAfterItsLoad) {
  // Pages that put their figures in place after their load, or move on by a refresh of 0 s,
  // also where the page keeps its page show and ready state events from everybody else.
  for (const bool sold : {false, true}) {
    RunState state;
    live_->link.AttachBrowser(
        state, StartAt(*site_, sold ? site_->SoldSearchUrl() : site_->ListingSiteUrl()));
    bool firstRow = true;
    for (const std::string keyword :
         {"[onload] 読み込み後", "[onload][noshow] 読み込み後", "[fills] 埋まる",
          "[fills][noshow] 埋まる", "[refresh] 移る", "[current][fills] 埋まる"}) {
      SCOPED_TRACE(keyword);
      const auto start = Clock::now();
      const std::u16string html =
          live_->Row(state.browser, sold && firstRow ? u"va" : u"p", keyword);
      EXPECT_LT(Clock::now() - start, 5s);  // the limit is 20 s
      firstRow = false;
      if (keyword.find("[onload]") != std::string::npos) {
        EXPECT_NE(html.find(u"<output>loaded</output>"), std::u16string::npos);
      }
      if (sold) {
        EXPECT_EQ(ReadSoldPage(html), testsite::ExpectedSold(keyword).figures);
        // Both reads of a row are of one state of the page.
        EXPECT_TRUE(live_->link.GetPageHtml(state.browser).html == html);
      } else {
        EXPECT_EQ(ReadListingPage(html, U16(keyword)), testsite::ExpectedListing(keyword).figures);
      }
    }
  }
}

TEST_F(BrowserRows, MarkupComesWholeAsUtf16) {
  const auto browser = live_->Open(
      "data:text/html;charset=utf-8,<p>%F0%A0%AE%B7 %E3%81%82</p>"
      "<script>document.body.append(String.fromCharCode(0xD800))</script>");
  EXPECT_EQ(live_->link.GetPageHtml(browser).html,
            u"<html><head></head><body><p>𠮷 あ</p><script>document.body.append("
            u"String.fromCharCode(0xD800))</script>\uFFFD</body></html>");
}

// ---------------------------------------------------------------------------------------------
// Pages that do things by themselves: go to another page, reload, open dialogs. Every result
// page comes 400 ms after its search, so that a page's own navigation can overtake a search.

const std::u16string kRestless = Told(LinkFailure::PageKeptMoving);

class BrowserRestlessPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site_ = new TestSite({.pageBytes = 50 * 1024});
    site_->SetResultDelay(400ms);
  }
  static void TearDownTestSuite() { delete site_; }
  // A browser per test, so that each starts with the windows it opens itself.
  void SetUp() override { live_ = new LiveLink(20s); }
  void TearDown() override { delete live_; }

  // One row as a run works it: the markup of both fetches, or the cause the row failed with.
  struct RowResult {
    std::u16string cause;
    std::u16string html;
    std::u16string second;
  };
  static RowResult Row(const std::shared_ptr<BrowserWindow>& browser, const std::u16string& field,
                       const std::string& keyword) {
    RowResult row;
    try {
      live_->link.SubmitSearch(browser, field, U16(keyword));
      live_->link.WaitForSearchedPage(browser);
      live_->link.WaitUntilSettled(browser);
      row.html = live_->link.GetPageHtml(browser).html;
      row.second = live_->link.GetPageHtml(browser).html;  // as the sold row step fetches again
    } catch (const LinkError& e) {
      row.cause = Told(e);
    }
    return row;
  }
  // The page's title, to tell in a failure which page a row read.
  static std::string TitleOf(const std::u16string& html) {
    const size_t begin = html.find(u"<title>"), end = html.find(u"</title>");
    if (begin == std::u16string::npos || end == std::u16string::npos) return "(no title)";
    return Utf16ToUtf8(html.substr(begin + 7, end - begin - 7));
  }
  static void ExpectFigures(bool sold, const RowResult& row, const std::string& keyword) {
    SCOPED_TRACE("read " + TitleOf(row.html) + " and " + TitleOf(row.second));
    try {
      ExpectFiguresOf(sold, row, keyword);
    } catch (const MarkerMissing& e) {
      ADD_FAILURE() << "no " << Utf16ToUtf8(e.marker()) << " on the page";
    }
  }
  static void ExpectFiguresOf(bool sold, const RowResult& row, const std::string& keyword) {
    if (sold) {
      const testsite::SoldExpect expected = testsite::ExpectedSold(keyword);
      EXPECT_EQ(ReadSoldPage(row.html), expected.figures);
      EXPECT_EQ(CellValue::Text(ReadSoldHighest(row.second)), expected.highest);
    } else {
      EXPECT_EQ(ReadListingPage(row.html, U16(keyword)),
                testsite::ExpectedListing(keyword).figures);
    }
  }
  // AttachBrowser, its failure reported as the test's rather than thrown.
  static void Attach(RunState& state, const std::string& siteUrl) {
    const std::u16string cause =
        CauseOf([&] { live_->link.AttachBrowser(state, StartAt(*site_, siteUrl)); });
    ASSERT_EQ(cause, u"(no failure)") << "attaching at " << siteUrl;
  }
  static int SearchesFor(const std::string& keyword) {
    int n = 0;
    for (const auto& search : site_->Searches()) n += search.keyword == keyword;
    return n;
  }
  static void Click(const std::shared_ptr<BrowserWindow>& browser) {
    for (const char* type : {"mousePressed", "mouseReleased"}) {
      LiveLink::Handle(browser).page().Call(
          "Input.dispatchMouseEvent",
          {{"type", type}, {"x", 5}, {"y", 5}, {"button", "left"}, {"clickCount", 1}},
          Clock::now() + 10s);
    }
  }

  static TestSite* site_;
  static LiveLink* live_;
};
TestSite* BrowserRestlessPages::site_ = nullptr;
LiveLink* BrowserRestlessPages::live_ = nullptr;

TEST_F(BrowserRestlessPages, RowsReadOnlyThePageOfTheirOwnSearch) {
  struct Case {
    const char* name;
    bool sold;
    const char* mark;
    int rows;
    bool resent;  // some row's search is taken over by the page it left, sent again and read
  };
  const Case cases[] = {
      {"listing, pages that replace themselves after their load", false, "[redirect]", 6, true},
      {"listing, pages that reload themselves after their load", false, "[reload]", 4, false},
      {"sold, pages that replace themselves after their load", true, "[redirect]", 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunState state;
    ASSERT_NO_FATAL_FAILURE(
        Attach(state, c.sold ? site_->SoldSearchUrl() : site_->ListingSiteUrl()));
    int resentAndRead = 0;
    for (int i = 0; i < c.rows; ++i) {
      const std::string keyword =
          std::string(c.mark) + (c.sold ? " 落札 " : " 出品 ") + std::to_string(i);
      SCOPED_TRACE(keyword);
      const RowResult row = Row(state.browser, c.sold && i == 0 ? u"va" : u"p", keyword);
      // Each row its own figures, or it ends because a page would not hold still (a page may
      // even replace itself between the wait and the read on a busy machine): never another
      // row's figures.
      if (row.cause.empty()) {
        ExpectFigures(c.sold, row, keyword);
        resentAndRead += SearchesFor(keyword) > 1;
      } else {
        EXPECT_EQ(row.cause, kRestless);
      }
    }
    if (c.resent) {
      EXPECT_GE(resentAndRead, 1);
    }
  }
}

TEST_F(BrowserRestlessPages, PagesThatStepBackOrClearEveryTimerNeverMisleadARow) {
  struct Case {
    const char* mark;
    bool readable;  // its own figures; else the row ends, never with another row's
  };
  const Case cases[] = {
      {"[backatload]", false},   {"[backwhileparsing]", false}, {"[cleartimers]", true},
      {"[clearintervals]", true}, {"[clearevery1ms]", true},
  };
  for (const bool sold : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(sold ? "sold " : "listing ") + c.mark);
      RunState state;
      ASSERT_NO_FATAL_FAILURE(
          Attach(state, sold ? site_->SoldSearchUrl() : site_->ListingSiteUrl()));
      // The row before: its page is the one that the history holds.
      const std::string before = sold ? "前の落札" : "前の出品";
      ExpectFigures(sold, Row(state.browser, sold ? u"va" : u"p", before), before);
      const std::string keyword = std::string(c.mark) + (sold ? " 落札" : " 出品");
      const auto start = Clock::now();
      const RowResult row = Row(state.browser, u"p", keyword);
      if (c.readable) {
        EXPECT_EQ(row.cause, u"");
        ExpectFigures(sold, row, keyword);
      } else {
        EXPECT_EQ(row.cause, kRestless);
      }
      EXPECT_LT(Clock::now() - start, 10s);  // the limit is 20 s
    }
  }
}

TEST_F(BrowserRestlessPages, PageThatNeverHoldsStillEndsTheRowWithItsCause) {
  RunState state;
  ASSERT_NO_FATAL_FAILURE(Attach(state, site_->ListingSiteUrl()));
  // Its own page may already not hold still long enough to be read.
  const RowResult first = Row(state.browser, u"p", "[restless] 一");
  if (first.cause.empty()) {
    ExpectFigures(false, first, "[restless] 一");
  } else {
    EXPECT_EQ(first.cause, kRestless);
  }
  // The next search is sent from a page that reloads itself every 100 ms: none gets through.
  const auto start = Clock::now();
  const RowResult next = Row(state.browser, u"p", "次の行");
  EXPECT_EQ(next.cause, kRestless);
  EXPECT_LT(Clock::now() - start, 15s);  // within a bound of its own, short of the 20 s limit
  EXPECT_LE(SearchesFor("次の行"), 3);   // submitted again a few times, no more

  // A later run loads the site afresh into the window, and from there searches get through.
  RunState later;
  ASSERT_NO_FATAL_FAILURE(Attach(later, site_->ListingSiteUrl()));
  EXPECT_EQ(LiveLink::Handle(later.browser).targetId(), LiveLink::Handle(state.browser).targetId());
  EXPECT_EQ(LiveLink::Handle(later.browser).page().url(), site_->ListingSiteUrl());
  const RowResult after = Row(later.browser, u"p", "落ち着いた行");
  EXPECT_EQ(after.cause, u"");
  ExpectFigures(false, after, "落ち着いた行");
}

TEST_F(BrowserRestlessPages, MarkupComesOnlyFromTheDocumentTheWaitAccepted) {
  RunState state;
  ASSERT_NO_FATAL_FAILURE(Attach(state, site_->SoldSearchUrl()));
  const std::string keyword = "二度読む";
  live_->link.SubmitSearch(state.browser, u"va", U16(keyword));
  live_->link.WaitForSearchedPage(state.browser);
  live_->link.WaitUntilSettled(state.browser);
  const std::u16string first = live_->link.GetPageHtml(state.browser).html;
  EXPECT_EQ(ReadSoldPage(first), testsite::ExpectedSold(keyword).figures);
  // The page replaces itself with a copy before the second fetch: told to by the test, so that
  // it happens after the first fetch however slow the machine.
  cdp::Page& page = LiveLink::Handle(state.browser).page();
  const std::string accepted = page.loaderId();
  page.Evaluate("location.replace(location.href + '&n=1')", Clock::now() + 10s);
  const auto end = Clock::now() + 10s;
  while (page.loaderId() == accepted && Clock::now() < end) page.connection().Pump(20ms);
  ASSERT_NE(page.loaderId(), accepted);
  EXPECT_EQ(CauseOf([&] { live_->link.GetPageHtml(state.browser); }), kRestless);
  EXPECT_EQ(CauseOf([&] { live_->link.WaitUntilSettled(state.browser); }), kRestless);
}

TEST_F(BrowserRestlessPages, DialogsOfTheRunsPagesCloseAtOnceAndTheRowsGoOn) {
  RunState state;
  ASSERT_NO_FATAL_FAILURE(Attach(state, site_->ListingSiteUrl()));
  // An alert holds back the page's load; a confirm comes 200 ms after it, when the next search
  // is under way; a page that asks before it is left asks only once the user has clicked in it.
  for (const std::string keyword :
       {"[alert] 知らせ", "[confirm] 確かめる", "[beforeunload] 離れる", "次の行"}) {
    SCOPED_TRACE(keyword);
    const auto start = Clock::now();
    const RowResult row = Row(state.browser, u"p", keyword);
    EXPECT_EQ(row.cause, u"");
    ExpectFigures(false, row, keyword);
    EXPECT_LT(Clock::now() - start, 5s);  // the limit is 20 s
    if (keyword.find("beforeunload") != std::string::npos) Click(state.browser);
  }

  // A dialog that opens while no run drives the page: the next run still gets its answers.
  const RowResult last = Row(state.browser, u"p", "[confirm] 最後");
  EXPECT_EQ(last.cause, u"");
  std::this_thread::sleep_for(800ms);  // the confirm opens meanwhile; nobody reads the pipe
  RunState next;
  const auto start = Clock::now();
  ASSERT_NO_FATAL_FAILURE(Attach(next, site_->ListingSiteUrl()));
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_EQ(LiveLink::Handle(next.browser).targetId(), LiveLink::Handle(state.browser).targetId());
  const RowResult row = Row(next.browser, u"p", "次の実行");
  EXPECT_EQ(row.cause, u"");
  ExpectFigures(false, row, "次の実行");
}

TEST_F(BrowserRestlessPages, MakersWindowKeepsItsDialogsForTheUser) {
  const auto maker = live_->Open(
      "data:text/html,<script>addEventListener('load', () => setTimeout(() => "
      "alert('maker'), 50))</script>");
  cdp::Page& page = LiveLink::Handle(maker).page();
  const auto end = Clock::now() + 500ms;
  while (Clock::now() < end) page.connection().Pump(20ms);
  // The alert is still open: the page answers nothing until someone closes it.
  try {
    page.Evaluate("1", Clock::now() + 1s);
    ADD_FAILURE() << "the maker's page answered with its alert open";
  } catch (const cdp::BrowserError& e) {
    EXPECT_EQ(e.failure(), cdp::BrowserFailure::CallTimeout);
  }
  page.Call("Page.handleJavaScriptDialog", {{"accept", true}}, Clock::now() + 10s);
  EXPECT_EQ(page.Evaluate("1 + 1", Clock::now() + 10s).value("value", 0), 2);
}

// ---------------------------------------------------------------------------------------------
// Faults: each one a LinkError with a cause the user can read, never a hang.

class BrowserFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site_ = new TestSite();
    live_ = new LiveLink(30s);
  }
  static void TearDownTestSuite() {
    delete live_;
    delete site_;
  }
  void SetUp() override { live_->window.onPass = nullptr; }
  static TestSite* site_;
  static LiveLink* live_;
};
TestSite* BrowserFaults::site_ = nullptr;
LiveLink* BrowserFaults::live_ = nullptr;

TEST_F(BrowserFaults, SearchFieldsAndForms) {
  const std::string base = site_->BaseUrl();
  struct Case {
    const char* name;
    std::string markup;
    std::u16string field;
    std::u16string cause;  // empty: the search goes out
    std::string path;      // where it went
  };
  const Case cases[] = {
      {"no element of the name", "<form action='" + base + "search/search'><input name=q></form>",
       u"p", Told(LinkFailure::NoSearchField), ""},
      {"field outside any form", "<input name=va>", u"va", Told(LinkFailure::FieldOutsideForm), ""},
      {"several of the name: the first and its form",
       "<form action='" + base + "search/search'><input name=p></form><form action='" + base +
           "closedsearch/closedsearch'><input name=p></form>",
       u"p", u"", "/search/search"},
      {"a form whose control named submit hides the method",
       "<form action='" + base +
           "closedsearch/closedsearch'><input name=va>"
           "<input name=submit></form>",
       u"va", u"", "/closedsearch/closedsearch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto browser = live_->Open("data:text/html," + c.markup);
    const size_t before = site_->Searches().size();
    EXPECT_EQ(CauseOf([&] {
                live_->link.SubmitSearch(browser, c.field, u"kw");
                live_->link.WaitForSearchedPage(browser);
              }),
              c.cause.empty() ? u"(no failure)" : c.cause);
    const auto searches = site_->Searches();
    if (c.cause.empty()) {
      ASSERT_EQ(searches.size(), before + 1);
      EXPECT_EQ(searches.back().path, c.path);
      EXPECT_EQ(searches.back().keyword, "kw");
    } else {
      EXPECT_EQ(searches.size(), before);
    }
  }
}

TEST_F(BrowserFaults, ResultPageWithoutFieldStopsTheNextRow) {
  const auto browser = live_->Open(site_->ListingSiteUrl());
  live_->Row(browser, u"p", "[nofield]カメラ");
  EXPECT_EQ(CauseOf([&] { live_->link.SubmitSearch(browser, u"p", u"次"); }),
            Told(LinkFailure::NoSearchField));
}

TEST_F(BrowserFaults, WindowClosedBeforeTheSearch) {
  const auto browser = live_->Open(site_->ListingSiteUrl());
  live_->link.Connection()->Call("Target.closeTarget",
                                 {{"targetId", LiveLink::Handle(browser).targetId()}}, {},
                                 Clock::now() + 10s);
  EXPECT_EQ(CauseOf([&] { live_->link.SubmitSearch(browser, u"p", u"閉"); }),
            Told(LinkFailure::WindowClosed));
  EXPECT_NO_THROW(live_->link.LeaveWindow(browser));  // nothing to leave
}

TEST_F(BrowserFaults, WindowClosedDuringTheWait) {
  const auto browser = live_->Open(site_->ListingSiteUrl());
  live_->link.SubmitSearch(browser, u"p", u"[hang]閉じる");
  const std::string target = LiveLink::Handle(browser).targetId();
  live_->window.onPass = [&] {
    live_->window.onPass = nullptr;
    live_->link.Connection()->Send("Target.closeTarget", {{"targetId", target}});
  };
  const auto start = Clock::now();
  EXPECT_EQ(CauseOf([&] { live_->link.WaitForSearchedPage(browser); }),
            Told(LinkFailure::WindowClosed));
  EXPECT_LT(Clock::now() - start, 10s);  // at once, not at the 30 s limit
  EXPECT_EQ(CauseOf([&] { live_->link.GetPageHtml(browser); }),
            Told(LinkFailure::WindowClosed));
}

// A port on 127.0.0.1 that takes each request and closes its connection unanswered.
class ClosingPort {
 public:
  ClosingPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("closing port: no socket on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int peer = accept(fd_, nullptr, nullptr);
        if (peer < 0) return;  // the listening socket was shut down
        char request[4096];
        if (recv(peer, request, sizeof request, 0) < 0) {
          // Closed all the same.
        }
        close(peer);
      }
    });
  }
  ~ClosingPort() {
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// An HTTPS server on 127.0.0.1 whose certificate no authority signed (openssl s_server).
class SelfSignedServer {
 public:
  SelfSignedServer() {
    const std::string key = (folder_.path() / "key.pem").string();
    const std::string cert = (folder_.path() / "cert.pem").string();
    ChildStart make;
    make.program = "openssl";
    make.searchPath = true;
    make.args = {"req",  "-x509",      "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                 "-days", "1", "-keyout", key, "-out", cert};
    ChildProcess made = ChildProcess::Spawn(make);
    if (!made.WaitExit(30s) || !std::filesystem::exists(cert)) {
      made.Stop({{SIGKILL, 2000ms}});
      throw std::runtime_error("openssl made no certificate");
    }
    {
      TestSite free;  // a port that is free once this site has gone
      port_ = free.Port();
    }
    ChildStart serve;
    serve.program = "openssl";
    serve.searchPath = true;
    serve.args = {"s_server", "-quiet", "-accept", "127.0.0.1:" + std::to_string(port_),
                  "-cert", cert, "-key", key, "-www"};
    server_ = ChildProcess::Spawn(serve);
    for (const auto end = Clock::now() + 10s; Clock::now() < end;) {
      const int probe = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(port_);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool up = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      close(probe);
      if (up) return;
      std::this_thread::sleep_for(50ms);
    }
    server_.Stop({{SIGKILL, 2000ms}});
    throw std::runtime_error("openssl s_server did not listen");
  }
  ~SelfSignedServer() { server_.Stop({{SIGTERM, 2000ms}, {SIGKILL, 2000ms}}); }
  int port() const { return port_; }

 private:
  TempFolder folder_{"tls"};
  int port_ = 0;
  ChildProcess server_;
};

TEST(BrowserNetworkFailures, EachIsNamedAtOnceAndThoseThatMayPassSaySo) {
  TestSite site;
  int closedPort = 0;
  {
    TestSite gone;
    closedPort = gone.Port();
  }
  ClosingPort closing;
  SelfSignedServer tls;
  LiveLink live(30s, {"--host-resolver-rules=MAP nowhere.invalid ~NOTFOUND"});
  const auto load = [&](const std::string& url) {
    live.link.SpinUntilLoaded(live.link.LaunchBrowser(U16(url), 700, 550));
  };
  struct Case {
    const char* name;
    std::function<void()> steps;
    std::u16string cause;
    bool passing;
  };
  const Case cases[] = {
      {"nothing listens at the port", [&] { load("http://127.0.0.1:" + std::to_string(closedPort) + "/"); },
       Told(NetCause::Refused), false},
      {"the name does not resolve", [&] { load("http://nowhere.invalid/"); },
       Told(NetCause::NameNotResolved), true},
      {"the connection is closed before any answer",
       [&] { load("http://127.0.0.1:" + std::to_string(closing.port()) + "/"); },
       Told(NetCause::ClosedEarly), true},
      {"a certificate that no authority signed",
       [&] { load("https://127.0.0.1:" + std::to_string(tls.port()) + "/"); },
       Told(NetCause::Certificate), false},
      {"the connection drops in the middle of the result page",
       [&] {
         const auto browser = live.Open(site.ListingSiteUrl());
         live.link.SubmitSearch(browser, u"p", u"[drop]途中");
         live.link.WaitForSearchedPage(browser);
       },
       Told(NetCause::BrokeOff), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = Clock::now();
    try {
      c.steps();
      ADD_FAILURE() << "the load must fail";
    } catch (const LinkError& e) {
      EXPECT_EQ(Told(e), c.cause);
      // The browser's name of it, for an unknown one to be told as it is.
      EXPECT_TRUE(e.subject().starts_with(u"ERR_")) << Utf16ToUtf8(e.subject());
      EXPECT_EQ(e.passing(), c.passing);
    }
    EXPECT_LT(Clock::now() - start, 10s);  // the limit is 30 s
  }
}

TEST_F(BrowserFaults, AnswersThatAreNoPageEndTheRowAtOnceNamingWhat) {
  // Each from the top page: none of these pages has a search field.
  const auto page = [&](const std::string& keyword) {
    return live_->RowPage(live_->Open(site_->ListingSiteUrl()), u"p", keyword);
  };
  // An empty error page: the browser shows its own, the status is the site's all the same.
  {
    const auto start = Clock::now();
    const PageMarkup markup = page("[http503][emptybody]混雑");
    EXPECT_EQ(markup.httpStatus, 503);
    EXPECT_EQ(RefusalOf(markup.html, markup.httpStatus), (Refusal{std::nullopt, 503}));
    EXPECT_LT(Clock::now() - start, 10s);
  }
  // A file to save in place of the result page.
  {
    const auto start = Clock::now();
    EXPECT_EQ(CauseOf([&] { page("[download]表"); }),
              Told(LinkFailure::FileNotPage));
    EXPECT_LT(Clock::now() - start, 10s);
  }
  // A renderer that dies while the page loads, whatever call is waiting on it.
  {
    const auto crashed = live_->Open(site_->ListingSiteUrl());
    const std::string keyword = "[hang]落ちる";
    live_->window.onPass = [&] {
      bool searched = false;
      for (const auto& search : site_->Searches()) searched |= search.keyword == keyword;
      cdp::Page& shown = LiveLink::Handle(crashed).page();
      // Once the result page has come and while it still loads.
      if (!searched || shown.url().find("hang") == std::string::npos) return;
      live_->window.onPass = nullptr;
      shown.connection().Forget(shown.Send("Page.crash"));
    };
    const auto start = Clock::now();
    EXPECT_EQ(CauseOf([&] { live_->RowPage(crashed, u"p", keyword); }),
              Told(LinkFailure::PageCrashed));
    EXPECT_LT(Clock::now() - start, 10s);
  }
}

TEST_F(BrowserFaults, HeldRequestsOfAnySizeAreAnswered) {
  const auto browser = live_->Open(site_->ListingSiteUrl());
  const auto start = Clock::now();
  const std::string keyword = "[bigpicture]長い写真";
  EXPECT_EQ(ReadListingPage(live_->Row(browser, u"p", keyword), U16(keyword)),
            testsite::ExpectedListing(keyword).figures);
  // A keyword of 7,200 kanji: its address alone is over 64 KB. The site refuses so long an
  // address; what counts is that the answer came and was read at once.
  std::string kanji;
  for (int i = 0; i < 7200; ++i) kanji += "漢";
  EXPECT_EQ(live_->RowPage(live_->Open(site_->ListingSiteUrl()), u"p", kanji).httpStatus, 414);
  EXPECT_LT(Clock::now() - start, 15s);  // the limit is 30 s
}

TEST_F(BrowserFaults, NullAndForeignHandles) {
  struct OtherWindow : BrowserWindow {};
  struct Case {
    const char* name;
    std::shared_ptr<BrowserWindow> handle;
    std::u16string cause;
  };
  const Case handles[] = {
      {"none", nullptr, Told(LinkFailure::NoWindow)},
      {"another link's kind", std::make_shared<OtherWindow>(), Told(LinkFailure::ForeignWindow)},
  };
  const std::pair<const char*, std::function<void(const std::shared_ptr<BrowserWindow>&)>> ops[] = {
      {"SubmitSearch", [](auto& b) { live_->link.SubmitSearch(b, u"p", u"x"); }},
      {"WaitForSearchedPage", [](auto& b) { live_->link.WaitForSearchedPage(b); }},
      {"WaitUntilSettled", [](auto& b) { live_->link.WaitUntilSettled(b); }},
      {"GetPageHtml", [](auto& b) { live_->link.GetPageHtml(b); }},
      {"SpinUntilLoaded", [](auto& b) { live_->link.SpinUntilLoaded(b); }},
  };
  for (const Case& h : handles) {
    for (const auto& [name, op] : ops) {
      SCOPED_TRACE(std::string(h.name) + " " + name);
      EXPECT_EQ(CauseOf([&] { op(h.handle); }), h.cause);
    }
    EXPECT_NO_THROW(live_->link.LeaveWindow(h.handle)) << h.name;
  }
}

TEST(BrowserKilled, DuringTheWaitFailsAtOnceAndTheNextRunStartsAnew) {
  TestSite site;
  LiveLink live(30s);
  RunState state;
  live.link.AttachBrowser(state, {U16(site.ListingSiteUrl()), PageKind::Listing});
  const pid_t pid = live.link.BrowserPid();
  live.link.SubmitSearch(state.browser, u"p", u"[hang]kill");
  live.window.onPass = [&] {
    live.window.onPass = nullptr;
    kill(pid, SIGKILL);
  };
  const auto start = Clock::now();
  EXPECT_EQ(CauseOf([&] { live.link.WaitForSearchedPage(state.browser); }),
            Told(LinkFailure::BrowserExited));
  EXPECT_LT(Clock::now() - start, 10s);
  EXPECT_EQ(CauseOf([&] { live.link.GetPageHtml(state.browser); }), Told(LinkFailure::BrowserExited));

  // The browser is gone, so no window matches: the next run launches a new one.
  live.window.labels.clear();
  RunState next;
  live.link.AttachBrowser(next, {U16(site.ListingSiteUrl()), PageKind::Listing});
  EXPECT_EQ(live.window.labels,
            (std::vector<std::u16string>{messages::kStartingBrowser, u"", u""}));
  EXPECT_NE(live.link.BrowserPid(), pid);
  const std::u16string html = live.Row(next.browser, u"p", "再開");
  EXPECT_EQ(ReadListingPage(html, u"再開"), testsite::ExpectedListing("再開").figures);
}

// ---------------------------------------------------------------------------------------------
// Pages that never finish loading, against a short limit.

TEST(BrowserLoadLimit, PageThatNeverLoadsEndsEachWaitAtTheLimit) {
  TestSite site;
  constexpr auto kLimit = 5s;
  LiveLink live(kLimit);
  struct Case {
    const char* name;
    std::function<void()> wait;
  };
  std::shared_ptr<BrowserWindow> searched;
  const Case cases[] = {
      {"SpinUntilLoaded of a launched window",
       [&] {
         live.link.SpinUntilLoaded(
             live.link.LaunchBrowser(U16(site.BaseUrl() + "search/search?p=%5Bhang%5D"), 700, 550));
       }},
      {"WaitForSearchedPage after the search",
       [&] {
         searched = live.Open(site.ListingSiteUrl());
         live.link.SubmitSearch(searched, u"p", u"[hang]待つ");
         live.link.WaitForSearchedPage(searched);
       }},
      {"AttachBrowser on the window left loading",
       [&] {
         RunState state;
         live.link.AttachBrowser(
             state,
             {U16(site.BaseUrl() + "search/search?p=%5Bhang%5D%E5%BE%85"), PageKind::Listing});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = Clock::now();
    EXPECT_EQ(CauseOf(c.wait), Told(LinkFailure::LoadTimedOut));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, kLimit - 100ms);
    EXPECT_LT(took, kLimit + 5s);
  }
}

}  // namespace
}  // namespace pelmora
