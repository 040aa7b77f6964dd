// What a row costs in the browser link, beside what the browser itself needs for the page.
// On the local test site, for result pages of 50 KB and 800 KB:
//   row:  SubmitSearch + WaitForSearchedPage + WaitUntilSettled + GetPageHtml
//   bare: Page.navigate to the same kind of result address and its load event, in the same
//         browser, with nothing else; and the page's form submitted the same way, with only
//         its load event awaited
// and the CPU that the link's thread spends per row. Then the CPU of a wait on a page that
// never loads: ours and the browser's.
//
// usage: browser_bench [--rows N]
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/runs_proc.h"
#include "bench/stats.h"
#include "bench/support.h"
#include "common/utf.h"
#include "links/browser.h"
#include "links/browser_window.h"
#include "links/cdp/waits.h"
#include "tests/site/test_site.h"
#include "tests/support/temp_folder.h"

namespace pelmora::bench {
namespace {

using namespace std::chrono_literals;
using cdp::Clock;

class Window : public StatusLabel, public EventPump {
 public:
  long passes = 0;
  void SetStatus(const std::u16string&) override {}
  void ProcessEvents() override { ++passes; }
};

std::string Hex(const std::string& bytes) {
  std::string out;
  char buffer[4];
  for (const unsigned char c : bytes) {
    std::snprintf(buffer, sizeof buffer, "%%%02X", c);
    out += buffer;
  }
  return out;
}

void Bench(BrowserLink& link, Window& window, testsite::TestSite& site, size_t pageBytes,
           int rows) {
  site.SetPageBytes(pageBytes);
  RunState state;
  link.AttachBrowser(state, {Utf8ToUtf16(site.ListingSiteUrl()), PageKind::Listing});
  std::vector<double> rowMs, rowCpu, bareMs, bareSubmitMs, passes, stepMs[4];
  size_t markup = 0;
  for (int i = 0; i < rows + 3; ++i) {  // the first rows warm the browser up
    const std::u16string keyword = u"ベンチ" + Utf8ToUtf16(std::to_string(i));
    const long passesBefore = window.passes;
    const double cpu0 = ThreadCpuMs();
    const auto start = Clock::now();
    link.SubmitSearch(state.browser, u"p", keyword);
    const auto submitted = Clock::now();
    link.WaitForSearchedPage(state.browser);
    const auto ready = Clock::now();
    link.WaitUntilSettled(state.browser);
    const auto ready2 = Clock::now();
    markup = link.GetPageHtml(state.browser).html.size();
    if (i < 3) continue;
    rowMs.push_back(Ms(Clock::now() - start));
    stepMs[0].push_back(Ms(submitted - start));
    stepMs[1].push_back(Ms(ready - submitted));
    stepMs[2].push_back(Ms(ready2 - ready));
    stepMs[3].push_back(Ms(Clock::now() - ready2));
    rowCpu.push_back(ThreadCpuMs() - cpu0);
    passes.push_back(window.passes - passesBefore);
  }

  // The same browser, a page of its own, nothing but navigate and the load event.
  auto bareWindow = link.LaunchBrowser(Utf8ToUtf16(site.ListingSiteUrl()), 700, 550);
  link.SpinUntilLoaded(bareWindow);
  cdp::Page& page = dynamic_cast<ChromiumWindow&>(*bareWindow).page();
  cdp::BrowserConnection& connection = page.connection();
  bool loaded = false;
  const int listener = connection.Listen([&](const cdp::Event& e) {
    if (e.sessionId == page.sessionId() && e.method == "Page.loadEventFired") loaded = true;
  });
  const auto awaitLoad = [&](Clock::time_point start) {
    const auto deadline = start + 60s;
    while (!loaded && Clock::now() < deadline) connection.Pump(5ms);
    return Ms(Clock::now() - start);
  };
  for (int i = 0; i < rows + 3; ++i) {
    const std::string url = site.BaseUrl() + "search/search?p=" + Hex("ベア" + std::to_string(i));
    loaded = false;
    const auto start = Clock::now();
    connection.Forget(page.StartNavigate(url));
    const double ms = awaitLoad(start);
    if (i >= 3) bareMs.push_back(ms);
  }
  // The same search sent by the page's own form, as a run sends it, and nothing else.
  for (int i = 0; i < rows + 3; ++i) {
    loaded = false;
    const auto start = Clock::now();
    const cdp::Json document =
        cdp::ScriptValue(page.Call("Runtime.evaluate", {{"expression", "document"}}, start + 60s));
    cdp::Json arguments = cdp::Json::array();
    arguments.push_back(cdp::Json{{"value", "フォーム" + std::to_string(i)}});
    page.Call("Runtime.callFunctionOn",
              {{"objectId", document.at("objectId")},
               {"functionDeclaration",
                "function (k) { const f = this.getElementsByName('p')[0]; f.value = k; "
                "f.form.submit(); }"},
               {"arguments", arguments}},
              start + 60s);
    const double ms = awaitLoad(start);
    if (i >= 3) bareSubmitMs.push_back(ms);
  }
  connection.Unlisten(listener);

  const Summary row = Summarize(rowMs), cpu = Summarize(rowCpu), bare = Summarize(bareMs),
                pass = Summarize(passes);
  std::printf("result page %4zu KB (markup %zu code units), %d rows\n", pageBytes / 1024, markup,
              rows);
  std::printf("  row  (submit, both waits, markup)  median %7.1f ms  p95 %7.1f ms\n", row.median,
              row.p95);
  const char* steps[] = {"SubmitSearch", "WaitForSearchedPage", "WaitUntilSettled", "GetPageHtml"};
  for (int k = 0; k < 4; ++k) {
    const Summary step = Summarize(stepMs[k]);
    std::printf("    %-31s median %7.1f ms  p95 %7.1f ms\n", steps[k], step.median, step.p95);
  }
  std::printf("  bare (Page.navigate, load event)   median %7.1f ms  p95 %7.1f ms\n", bare.median,
              bare.p95);
  const Summary bareSubmit = Summarize(bareSubmitMs);
  std::printf("  bare form submission, load event   median %7.1f ms  p95 %7.1f ms\n",
              bareSubmit.median, bareSubmit.p95);
  std::printf("  row / bare navigate                median %7.2f     p95 %7.2f\n",
              row.median / bare.median, row.p95 / bare.p95);
  std::printf("  row / bare form submission         median %7.2f     p95 %7.2f\n",
              row.median / bareSubmit.median, row.p95 / bareSubmit.p95);
  std::printf("  CPU of the link's thread per row   median %7.2f ms  p95 %7.2f ms\n", cpu.median,
              cpu.p95);
  std::printf("  event passes per row               median %7.0f     p95 %7.0f\n", pass.median,
              pass.p95);
}

void IdleWait(BrowserLink& link, Window& window, testsite::TestSite& site) {
  RunState state;
  link.AttachBrowser(state, {Utf8ToUtf16(site.ListingSiteUrl()), PageKind::Listing});
  link.SubmitSearch(state.browser, u"p", u"[hang]idle");
  std::this_thread::sleep_for(2s);  // past the first part of the page and its rendering

  // The page left alone, nobody polling: what the browser spends by itself.
  const double alone0 = TreeCpuMs(link.BrowserPid());
  const auto aloneStart = Clock::now();
  std::this_thread::sleep_for(3s);
  const double aloneWall = Ms(Clock::now() - aloneStart);
  const double alone = TreeCpuMs(link.BrowserPid()) - alone0;

  const long passesBefore = window.passes;
  const double cpu0 = ThreadCpuMs();
  const double browser0 = TreeCpuMs(link.BrowserPid());
  const auto start = Clock::now();
  try {
    link.WaitForSearchedPage(state.browser);
  } catch (const LinkError&) {
    // the limit, as intended
  }
  const double wall = Ms(Clock::now() - start);
  const double ours = ThreadCpuMs() - cpu0;
  const double browser = TreeCpuMs(link.BrowserPid()) - browser0;
  std::printf("WaitForSearchedPage on a page that never loads, %.0f ms until the limit\n", wall);
  std::printf("  CPU of the link's thread   %7.1f ms (%5.2f %% of a core), %ld event passes\n",
              ours, 100 * ours / wall, window.passes - passesBefore);
  std::printf("  CPU of the browser         %7.1f ms (%5.2f %% of a core)\n", browser,
              100 * browser / wall);
  std::printf("  the browser, unwatched     %7.1f ms (%5.2f %% of a core)\n", alone,
              100 * alone / aloneWall);
}

int Run(int argc, char** argv) {
  int rows = 60;
  Start(argc, argv, CommandLine("usage: browser_bench [--rows N]").Number("--rows", rows, 1));
  const testing::TempFolder profile("bench");
  {
    testsite::TestSite site;
    Window window;
    BrowserLink link(BrowserSettings{"", profile.path() / "chromium", 60s, true}, window, window);
    Bench(link, window, site, 50 * 1024, rows);
    Bench(link, window, site, 800 * 1024, rows);
    BrowserLink idleLink(BrowserSettings{"", profile.path() / "idle", 5s, true}, window, window);
    IdleWait(idleLink, window, site);
  }
  return 0;
}

}  // namespace
}  // namespace pelmora::bench

int main(int argc, char** argv) { return pelmora::bench::Run(argc, argv); }
