// The test site's pages with subresources in a real headless Chromium: the browser's own
// resolver rules bring every one of them from the local site, and the load event waits for them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/links/pipe_browser.h"
#include "tests/site/subresources.h"
#include "tests/site/test_site.h"

namespace pelmora::cdp {
namespace {

using namespace std::chrono_literals;

TEST(SubresourcesInBrowser, AllComeFromTheLocalSite) {
  char pattern[] = "/tmp/pelmora-subresources-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path profile = pattern;
  {
    testsite::TestSite site({.pageBytes = 200 * 1024, .subresources = true});
    PipeBrowser browser(Wire::Cbor, profile,
                        {"--no-first-run", "--headless", "--disable-gpu",
                         "--host-resolver-rules=" + testsite::HostResolverRules(site.Port())});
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
  std::error_code ec;
  std::filesystem::remove_all(profile, ec);
}

}  // namespace
}  // namespace pelmora::cdp
