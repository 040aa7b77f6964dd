// The test site's pages with subresources in a real headless Chromium: the browser's own
// resolver rules bring every one of them from the local site, and the load event waits for them.
#include <gtest/gtest.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/utf.h"
#include "links/cdp/lean.h"
#include "links/cdp/markup.h"
#include "scrape/readers.h"
#include "tests/links/pipe_browser.h"
#include "tests/site/subresources.h"
#include "tests/site/test_site.h"
#include "tests/support/temp_folder.h"

namespace pelmora::cdp {
namespace {

using namespace std::chrono_literals;

// The site with subresources, and a browser whose own resolver rules find their hosts.
class SubresourcesInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    profile_ = folder_.path();
    browser_ = std::make_unique<PipeBrowser>(
        Wire::Cbor, profile_,
        std::vector<std::string>{
            "--no-first-run", "--headless", "--disable-gpu",
            "--host-resolver-rules=" + testsite::HostResolverRules(site.Port())});
  }
  void TearDown() override {
    browser_.reset();
  }

  testsite::TestSite site{{.pageBytes = 200 * 1024, .subresources = true}};
  testing::TempFolder folder_{"subresources"};
  std::filesystem::path profile_;
  std::unique_ptr<PipeBrowser> browser_;
};

TEST_F(SubresourcesInBrowser, AllComeFromTheLocalSite) {
  PipeBrowser& browser = *browser_;
  const auto start = Clock::now();
  ASSERT_TRUE(browser.Load(site.BaseUrl() + "search/search?p=%E8%85%95", 30s));
  EXPECT_GE(Clock::now() - start, 350ms);  // the slow script, at least
  const Json loaded = ScriptValue(browser.page().Call(
      "Runtime.evaluate",
      {{"expression",
        "[[...document.images].filter(i => i.complete && i.naturalWidth === 96).length,"
        " getComputedStyle(document.querySelector('.Product__image img')).objectFit,"
        " window.tagLoaded === true]"},
       {"returnByValue", true}},
      Clock::now() + 10s));
  EXPECT_EQ(loaded.at("value"), (Json{testsite::kThumbnails, "cover", true}));
  // The ad frame is a document of its own, from another site: a target of its own.
  const Json targets =
      browser.connection().Call("Target.getTargets", Json::object(), {}, Clock::now() + 10s);
  int frames = 0;
  for (const Json& t : targets.at("targetInfos")) {
    if (t.value("type", "") == "iframe") {
      ++frames;
      EXPECT_EQ(t.value("url", ""), "http://ads.pelmora-ads.test/ads/frame.html");
    }
  }
  EXPECT_EQ(frames, 1);
}

// The markup of the document in the page's one frame of another site.
std::string AdFrameMarkup(PipeBrowser& browser) {
  const Json targets =
      browser.connection().Call("Target.getTargets", Json::object(), {}, Clock::now() + 10s);
  for (const Json& t : targets.at("targetInfos")) {
    if (t.value("type", "") != "iframe") continue;
    const Json attached = browser.connection().Call(
        "Target.attachToTarget", {{"targetId", t.at("targetId")}, {"flatten", true}}, {},
        Clock::now() + 10s);
    const std::string session = attached.at("sessionId").get<std::string>();
    const Json markup = ScriptValue(browser.connection().Call(
        "Runtime.evaluate",
        {{"expression", "document.documentElement.outerHTML"}, {"returnByValue", true}}, session,
        Clock::now() + 10s));
    browser.connection().Call("Target.detachFromTarget", {{"sessionId", session}}, {},
                              Clock::now() + 10s);
    return markup.value("value", "");
  }
  return "(no frame)";
}

TEST_F(SubresourcesInBrowser, LeanLoadsLeaveOutPicturesAndOtherSitesFramesOnlyWhileOn) {
  PipeBrowser& browser = *browser_;
  const auto pictures = [&] {
    return ScriptValue(browser.page().Call("Runtime.evaluate",
                                           {{"expression",
                                             "[...document.images].filter(i => i.src).map(i => "
                                             "i.complete ? i.naturalWidth : -1)"
                                             ".join(' ')"},
                                            {"returnByValue", true}},
                                           Clock::now() + 10s))
        .value("value", "");
  };
  std::string all96, all1;
  for (int i = 0; i < testsite::kThumbnails; ++i) {
    all96 += (i ? " " : "") + std::string("96");
    all1 += (i ? " " : "") + std::string("1");
  }
  LeanLoads lean;
  lean.Start(browser.page(), Clock::now() + 10s);
  ASSERT_TRUE(browser.Load(site.BaseUrl() + "search/search?p=lean", 30s));
  EXPECT_EQ(pictures(), all1);  // each an empty picture, in the box the page gives it
  EXPECT_EQ(AdFrameMarkup(browser), "<html><head></head><body></body></html>");
  const TextResult markup = browser.connection().CallForText(
      "Runtime.evaluate",
      {{"expression", "document.documentElement.outerHTML"}, {"returnByValue", true}},
      browser.page().sessionId(), Clock::now() + 10s, {"result", "value"});
  ASSERT_TRUE(markup.text.has_value());
  EXPECT_EQ(ReadListingPage(*markup.text, u"lean"), testsite::ExpectedListing("lean").figures);

  // Off again: the next page loads whole, with nobody left to answer for it.
  lean.Stop();
  ASSERT_TRUE(browser.Load(site.BaseUrl() + "search/search?p=whole", 30s));
  EXPECT_EQ(pictures(), all96);
  EXPECT_NE(AdFrameMarkup(browser).find("banner.bmp"), std::string::npos);
}

// A page still loading what it refers to has its text sent ahead; at the settled point it is
// taken only where the document has the very same text, and read afresh where anything changed
// after it was sent: by the page's own script before the load, or by its load handlers' tasks.
TEST_F(SubresourcesInBrowser, TextSentAheadServesOnlyWhereTheSettledDocumentIsTheSame) {
  PipeBrowser& browser = *browser_;
  Page& page = browser.page();
  MarkupReader reader;
  const auto run = [&](const std::string& script) {
    return ScriptValue(page.Call("Runtime.evaluate",
                                 {{"expression", script}, {"returnByValue", true}},
                                 Clock::now() + 10s))
        .value("value", Json());
  };
  // Sends the read as soon as the search's document has come, as a row does; before reading,
  // does what the page is to do while it loads.
  const auto read = [&](const std::string& keyword, const std::function<void()>& meanwhile) {
    const std::string before = page.loaderId();
    browser.connection().Forget(page.StartNavigate(site.BaseUrl() + "search/search?p=" +
                                                   testsite::FormEncode(keyword)));
    const auto deadline = Clock::now() + 30s;
    while (page.loaderId() == before && Clock::now() < deadline) browser.connection().Pump(1ms);
    reader.Start(page, deadline);
    meanwhile();
    DocumentRead document;
    while (!reader.Take(page, document) && Clock::now() < deadline) {
      browser.connection().Pump(5ms);
    }
    return document;
  };
  const auto outerHtml = [&] {
    return browser.connection()
        .CallForText("Runtime.evaluate",
                     {{"expression", "document.documentElement.outerHTML"}, {"returnByValue", true}},
                     page.sessionId(), Clock::now() + 10s, {"result", "value"})
        .text.value_or(u"");
  };

  const DocumentRead unchanged = read("ahead", [] {});
  ASSERT_TRUE(unchanged.markup.has_value());
  EXPECT_TRUE(*unchanged.markup == outerHtml());
  EXPECT_EQ(unchanged.httpStatus, 200);
  EXPECT_EQ(reader.readsAhead(), 1);

  // Changed once parsed, while the slow script keeps the load back.
  const DocumentRead late = read("late", [&] {
    const auto deadline = Clock::now() + 10s;
    while (run("document.readyState") == "loading" && Clock::now() < deadline) {
    }
    std::this_thread::sleep_for(150ms);  // the text has gone ahead by now
    EXPECT_EQ(run("document.readyState"), "interactive");
    run("document.body.append('changed late')");
  });
  ASSERT_TRUE(late.markup.has_value());
  EXPECT_NE(late.markup->find(u"changed late</body>"), std::u16string::npos);
  EXPECT_TRUE(*late.markup == outerHtml());

  // Figures that the load handlers' tasks put in place.
  const std::string fills = "[fills] 読み込み後";
  const DocumentRead filled = read(fills, [] {});
  ASSERT_TRUE(filled.markup.has_value());
  EXPECT_EQ(ReadListingPage(*filled.markup, Utf8ToUtf16(fills)),
            testsite::ExpectedListing(fills).figures);
  EXPECT_EQ(reader.readsAhead(), 1);
}

}  // namespace
}  // namespace pelmora::cdp
