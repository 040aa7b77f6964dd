// What a run's window gains on result pages with subresources when it fetches no pictures and
// leaves other sites' frames (ads) empty: bare navigations side by side in one run, in browsers
// launched as Pelmora launches them, with everything loaded; everything let through the Fetch
// domain (what holding costs); pictures answered by an empty one; only other hosts' frames
// answered by an empty document; and both, as a run's window loads a row's page now (the
// link's LeanLoads, started before the load and stopped after it). Per page: load, settle and
// read as in switches_bench, and whether the readers still give the site's figures.
//
// usage: lean_bench [--rounds N]
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/runs_proc.h"
#include "bench/stats.h"
#include "bench/support.h"
#include "common/utf.h"
#include "links/cdp/launch.h"
#include "links/cdp/lean.h"
#include "scrape/readers.h"
#include "tests/links/pipe_browser.h"
#include "tests/site/subresources.h"
#include "tests/site/test_site.h"
#include "tests/support/temp_folder.h"

namespace pelmora::bench {
namespace {

using namespace std::chrono_literals;
using cdp::Clock;
using cdp::Json;

// A 1 x 1 transparent GIF, base64.
constexpr char kEmptyPicture[] = "R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

struct Way {
  Way(const char* n, bool p, bool f, bool l = false)
      : name(n), noPictures(p), noFrames(f), link(l) {}
  const char* name;
  bool noPictures;
  bool noFrames;
  bool link;  // the link's own holding
  std::unique_ptr<cdp::PipeBrowser> browser;
  std::vector<double> load, settle, read, cpu;
  bool exact = true;
};

// Answers the page's requests the way asks for: pictures with an empty one, frames of another
// host than the page's with an empty document, all else let through.
void Hold(Way& way) {
  cdp::PipeBrowser& b = *way.browser;
  Json patterns = Json::array();
  patterns.push_back({{"resourceType", "Document"}});
  if (way.noPictures || !way.noFrames) patterns.push_back({{"resourceType", "Image"}});
  b.page().Call("Fetch.enable", {{"patterns", patterns}}, Clock::now() + 30s);
  b.connection().Listen([&way, &b](const cdp::Event& e) {
    if (e.sessionId != b.page().sessionId() || e.method != "Fetch.requestPaused") return;
    const std::string id = e.params.value("requestId", "");
    const std::string type = e.params.value("resourceType", "");
    const std::string url = e.params.at("request").value("url", "");
    const bool subframe = e.params.value("frameId", "") != b.page().mainFrameId();
    if (type == "Image" && way.noPictures) {
      b.connection().Forget(
          b.page().Send("Fetch.fulfillRequest",
                        {{"requestId", id},
                         {"responseCode", 200},
                         {"responseHeaders", {{{"name", "Content-Type"}, {"value", "image/gif"}}}},
                         {"body", kEmptyPicture}}));
    } else if (type == "Document" && subframe && way.noFrames &&
               cdp::HostOf(url) != cdp::HostOf(b.page().url())) {
      b.connection().Forget(
          b.page().Send("Fetch.fulfillRequest",
                        {{"requestId", id},
                         {"responseCode", 200},
                         {"responseHeaders", {{{"name", "Content-Type"}, {"value", "text/html"}}}},
                         {"body", ""}}));
    } else {
      b.connection().Forget(b.page().Send("Fetch.continueRequest", {{"requestId", id}}));
    }
  });
}

int Run(int argc, char** argv) {
  int rounds = 40;
  Start(argc, argv, CommandLine("usage: lean_bench [--rounds N]").Number("--rounds", rounds, 3));
  const testing::TempFolder profiles("lean");
  {
    testsite::TestSite site({.pageBytes = 800 * 1024, .subresources = true});
    const std::vector<std::string> switches =
        Join(Join(Join(kQuietSwitches, kHeadlessSwitches),
                  {"--window-size=700,550",
                   "--host-resolver-rules=" + testsite::HostResolverRules(site.Port())}),
             cdp::kPageLoadSwitches);
    std::vector<Way> ways;
    ways.emplace_back("everything loaded", false, false);
    ways.emplace_back("  everything, through the Fetch domain", false, false);
    ways.emplace_back("no pictures", true, false);
    ways.emplace_back("other hosts' frames empty (pictures not held)", false, true);
    ways.emplace_back("both: a run's window now (LeanLoads)", true, true, true);
    cdp::LeanLoads lean;
    for (size_t k = 0; k < ways.size(); ++k) {
      ways[k].browser = std::make_unique<cdp::PipeBrowser>(
          cdp::Wire::Cbor, profiles.path() / std::to_string(k), switches);
      if (k > 0 && !ways[k].link) Hold(ways[k]);
    }
    for (int round = 0; round < rounds + 2; ++round) {  // two rounds to warm up
      for (size_t i = 0; i < ways.size(); ++i) {
        Way& way = ways[(i + round) % ways.size()];
        const std::string keyword = "lean" + std::to_string(round) + "-" + std::to_string(i);
        const std::string url = site.BaseUrl() + "search/search?p=" + keyword;
        cdp::PipeBrowser& b = *way.browser;
        const double cpu0 = TreeCpuMs(b.pid());
        const auto start = Clock::now();
        if (way.link) lean.Start(b.page(), Clock::now() + 30s);
        const bool loadedInTime = b.Load(url, 60s);
        if (way.link) lean.Stop();
        if (!loadedInTime) {
          std::fprintf(stderr, "lean_bench: %s: %s did not load\n", way.name, url.c_str());
          return 1;
        }
        const auto loaded = Clock::now();
        b.page().Call("Runtime.evaluate", {{"expression", "0"}}, Clock::now() + 30s);
        const auto settled = Clock::now();
        const cdp::TextResult markup = b.connection().CallForText(
            "Runtime.evaluate",
            {{"expression", "document.documentElement.outerHTML"}, {"returnByValue", true}},
            b.page().sessionId(), Clock::now() + 30s, {"result", "value"});
        const auto read = Clock::now();
        way.exact = way.exact && markup.text &&
                    ReadListingPage(*markup.text, Utf8ToUtf16(keyword)) ==
                        testsite::ExpectedListing(keyword).figures;
        if (round < 2) continue;
        way.load.push_back(Ms(loaded - start));
        way.settle.push_back(Ms(settled - loaded));
        way.read.push_back(Ms(read - settled));
        way.cpu.push_back(TreeCpuMs(b.pid()) - cpu0);
      }
    }
    std::printf(
        "bare navigations to 800 KB listing result pages with subresources, %d rounds,\n"
        "medians (ms)\n",
        rounds);
    std::printf("%-46s %8s %8s %8s %13s %7s\n", "", "load", "settle", "read", "Chromium CPU",
                "figures");
    std::printf("%-46s %8s %8s %8s %13s %7s\n", "", "", "", "", "per page", "exact");
    for (const Way& way : ways) {
      std::printf("%-46s %8.1f %8.1f %8.1f %13.1f %7s\n", way.name, Median(way.load),
                  Median(way.settle), Median(way.read), Mean(way.cpu), way.exact ? "yes" : "NO");
    }
  }
  return 0;
}

}  // namespace
}  // namespace pelmora::bench

int main(int argc, char** argv) { return pelmora::bench::Run(argc, argv); }
