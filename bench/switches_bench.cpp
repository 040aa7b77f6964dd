// Chromium's launch switches and what each does to a page load, side by side in one run: bare
// navigations to 800 KB result pages of the local test site, in browsers launched with the
// switches Pelmora had, with each candidate added alone, with the ones Pelmora launches with
// now, and with Playwright's list (also in a browser context of its own, as its pages are). All
// browsers run at once and take turns page by page, so that they share the machine's state.
//
// Per page: load (Page.navigate to the load event), settle (from the load event to the answer of
// an empty script: the renderer's work after the load, which any read waits for), read (the
// markup then, as the link reads it), and the CPU of the browser's processes over all three.
//
// usage: switches_bench [--rounds N] [--page-bytes N]
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/runs_proc.h"
#include "bench/stats.h"
#include "bench/support.h"
#include "links/cdp/launch.h"
#include "tests/links/pipe_browser.h"
#include "tests/site/test_site.h"
#include "tests/support/temp_folder.h"

namespace pelmora::bench {
namespace {

using namespace std::chrono_literals;
using cdp::Clock;
using cdp::Json;

using Switches = std::vector<std::string>;

// The switches Pelmora launched with before these measurements. Every browser here is headless
// besides, as the benchmarks run; at the run window's size unless a configuration names another.
const Switches& kBefore = kQuietSwitches;
// Playwright's list (playwright-core 1.66, chromiumSwitches and its headless additions), as a
// user's script launches Chromium.
const Switches kPlaywright = {
    "--disable-field-trial-config",
    "--disable-background-networking",
    "--disable-background-timer-throttling",
    "--disable-backgrounding-occluded-windows",
    "--disable-back-forward-cache",
    "--disable-breakpad",
    "--disable-component-extensions-with-background-pages",
    "--disable-component-update",
    "--no-default-browser-check",
    "--disable-default-apps",
    "--disable-dev-shm-usage",
    "--disable-extensions",
    "--disable-features=AvoidUnnecessaryBeforeUnloadCheckSync,DestroyProfileOnBrowserClose,"
    "HttpsUpgrades,HttpsFirstBalancedModeAutoEnable,LensOverlay,MediaRouter,PaintHolding,"
    "SuppressFullscreenFromUnfocusedView,ThirdPartyStoragePartitioning,"
    "AvoidCorsURLLoaderRestartOnRedirect,OptimizationHints,NetworkTimeServiceQuerying,"
    "AimEnabled,PreconnectToSearch",
    "--enable-features=CDPScreenshotNewSurface,SkipListAccountsWithoutGaiaCookies",
    "--allow-pre-commit-input",
    "--disable-hang-monitor",
    "--disable-ipc-flooding-protection",
    "--disable-popup-blocking",
    "--disable-prompt-on-repost",
    "--disable-renderer-backgrounding",
    "--force-color-profile=srgb",
    "--metrics-recording-only",
    "--optimization-guide-performance-class=8",
    "--no-first-run",
    "--password-store=basic",
    "--use-mock-keychain",
    "--no-service-autorun",
    "--disable-search-engine-choice-screen",
    "--unsafely-disable-devtools-self-xss-warnings",
    "--enable-unsafe-swiftshader",
    "--disable-stack-profiler",
    "--disable-infobars",
    "--disable-sync",
    "--hide-scrollbars",
    "--mute-audio",
    "--blink-settings=primaryHoverType=2,availableHoverTypes=2,primaryPointerType=4,"
    "availablePointerTypes=4"};

struct Config {
  std::string name;
  Switches switches;
  bool ownContext = false;  // the page in a browser context of its own, as Playwright's
  bool hidden = false;      // another tab in front of the page, as in a window the user covers
  std::string windowSize = "700,550";  // Playwright's pages are 1280 x 720
};

struct Live {
  Live(Config c, std::unique_ptr<cdp::PipeBrowser> b)
      : config(std::move(c)), browser(std::move(b)) {}
  Config config;
  std::unique_ptr<cdp::PipeBrowser> browser;
  std::shared_ptr<cdp::Page> page;  // in its own context, when asked for
  std::vector<double> load, settle, read, cpu;

  cdp::Page& Page() { return page ? *page : browser->page(); }
};

int Run(int argc, char** argv) {
  int rounds = 60;
  size_t pageBytes = 800 * 1024;
  Start(argc, argv,
        CommandLine("usage: switches_bench [--rounds N] [--page-bytes N]")
            .Number("--rounds", rounds, 3)
            .Number("--page-bytes", pageBytes, 1024));
  std::vector<Config> configs = {
      {"Pelmora before", kBefore},
      {"Pelmora before, a second browser (noise)", kBefore},
      {"  + --disable-back-forward-cache", Join(kBefore, {"--disable-back-forward-cache"})},
      {"  + --disable-features=PaintHolding", Join(kBefore, {"--disable-features=PaintHolding"})},
      {"  + --disable-field-trial-config", Join(kBefore, {"--disable-field-trial-config"})},
      {"  + renderer and timers unthrottled",
       Join(kBefore, {"--disable-renderer-backgrounding", "--disable-background-timer-throttling",
                      "--disable-backgrounding-occluded-windows"})},
      {"  + --disable-hang-monitor", Join(kBefore, {"--disable-hang-monitor"})},
      {"  + --disable-ipc-flooding-protection",
       Join(kBefore, {"--disable-ipc-flooding-protection"})},
      {"  + --disable-dev-shm-usage", Join(kBefore, {"--disable-dev-shm-usage"})},
      {"  + --hide-scrollbars", Join(kBefore, {"--hide-scrollbars"})},
      {"Pelmora now", Join(kBefore, cdp::kPageLoadSwitches)},
      {"Pelmora before, page behind another tab", kBefore, false, true},
      {"Pelmora now, page behind another tab", Join(kBefore, cdp::kPageLoadSwitches), false, true},
      {"Playwright's list", kPlaywright},
      {"Playwright's list, own context", kPlaywright, true},
      {"Pelmora now, at 1280 x 720", Join(kBefore, cdp::kPageLoadSwitches), false, false,
       "1280,720"},
      {"Playwright's list, own context, 1280 x 720", kPlaywright, true, false, "1280,720"},
  };
  const testing::TempFolder profiles("switches");
  {
    testsite::TestSite site({.pageBytes = pageBytes});
    std::vector<Live> live;
    int k = 0;
    for (const Config& config : configs) {
      Live l(config, std::make_unique<cdp::PipeBrowser>(
                         cdp::Wire::Cbor, profiles.path() / std::to_string(k++),
                         Join(Join(config.switches, kHeadlessSwitches),
                              {"--window-size=" + config.windowSize})));
      if (config.ownContext) {
        cdp::BrowserConnection& c = l.browser->connection();
        const auto deadline = Clock::now() + 30s;
        const Json context = c.Call("Target.createBrowserContext", Json::object(), {}, deadline);
        const Json target =
            c.Call("Target.createTarget",
                   {{"url", "about:blank"}, {"browserContextId", context.at("browserContextId")}},
                   {}, deadline);
        l.page = cdp::Page::Attach(l.browser->shared(), target.at("targetId").get<std::string>(),
                                   deadline);
      }
      if (config.hidden) {
        l.browser->connection().Call("Target.createTarget", {{"url", "about:blank"}}, {},
                                     Clock::now() + 30s);
        const Json state = cdp::ScriptValue(l.browser->page().Call(
            "Runtime.evaluate", {{"expression", "document.visibilityState"}}, Clock::now() + 30s));
        if (state.value("value", "") != "hidden") {
          std::fprintf(stderr, "switches_bench: %s: the page is %s, not hidden\n",
                       config.name.c_str(), state.value("value", "?").c_str());
        }
      }
      live.push_back(std::move(l));
    }
    for (int round = 0; round < rounds + 2; ++round) {  // two rounds to warm up
      for (size_t i = 0; i < live.size(); ++i) {
        Live& l = live[(i + round) % live.size()];
        cdp::BrowserConnection& c = l.browser->connection();
        cdp::Page& page = l.Page();
        const std::string url = site.BaseUrl() + "search/search?p=switch" + std::to_string(round) +
                                "-" + std::to_string(i);
        const double cpu0 = TreeCpuMs(l.browser->pid());
        const auto start = Clock::now();
        if (!l.browser->LoadIn(page, url, 60s)) {
          std::fprintf(stderr, "switches_bench: %s: %s did not load\n", l.config.name.c_str(),
                       url.c_str());
          return 1;
        }
        const auto loaded = Clock::now();
        page.Call("Runtime.evaluate", {{"expression", "0"}}, Clock::now() + 30s);
        const auto settled = Clock::now();
        const cdp::TextResult markup = c.CallForText(
            "Runtime.evaluate",
            {{"expression", "document.documentElement.outerHTML"}, {"returnByValue", true}},
            page.sessionId(), Clock::now() + 30s, {"result", "value"});
        const auto read = Clock::now();
        if (!markup.text || markup.text->size() < pageBytes / 2) {
          std::fprintf(stderr, "switches_bench: short page at %s\n", url.c_str());
          return 1;
        }
        if (round < 2) continue;
        l.load.push_back(Ms(loaded - start));
        l.settle.push_back(Ms(settled - loaded));
        l.read.push_back(Ms(read - settled));
        l.cpu.push_back(TreeCpuMs(l.browser->pid()) - cpu0);
      }
    }
    const double before = Median(live.front().load);
    std::printf("bare navigations to %zu KB listing result pages, %d rounds, medians (ms)\n",
                pageBytes / 1024, rounds);
    std::printf("%-40s %8s %8s %8s %10s %13s\n", "", "load", "settle", "read", "load vs",
                "Chromium CPU");
    std::printf("%-40s %8s %8s %8s %10s %13s\n", "", "", "", "", "before", "per page");
    for (const Live& l : live) {
      const double cpu = Mean(l.cpu);
      std::printf("%-40s %8.1f %8.1f %8.1f %9.0f%% %13.1f\n", l.config.name.c_str(), Median(l.load),
                  Median(l.settle), Median(l.read), 100 * (Median(l.load) / before - 1), cpu);
    }
    std::printf("Pelmora now adds: ");
    for (const std::string& s : cdp::kPageLoadSwitches) std::printf("%s ", s.c_str());
    std::printf("\n");
  }
  return 0;
}

}  // namespace
}  // namespace pelmora::bench

int main(int argc, char** argv) { return pelmora::bench::Run(argc, argv); }
