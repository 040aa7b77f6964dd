// Where a row's time and CPU go: the browser link's rows on the local test site's 800 KB listing
// result pages, self-contained and with subresources, once as shipped and once with each of its
// mechanisms turned off (BrowserSettings::mechanisms), every way in a browser of its own and
// the ways taking turns row by row, so that the machine's load falls on all of them alike.
// A row is what the run does for it in the link: RenewWindow's check, SubmitSearch,
// WaitForSearchedPage, WaitUntilSettled, GetPageHtml, and the listing reader on the markup.
//
// Then the markup read against its floor, on the same pages: the page's own outerHTML, timed in
// the page; the pipe's transfer of the same text, already made, to this process; and the
// link's read of a loaded page. And the run's form state that each search records, timed in
// the page.
//
// The site runs in a process of its own, so that this process's CPU is the link's alone: the
// window's thread and the connection's reader.
//
// usage: costs_bench [--rows N] [--pages self-contained|subresources|both] [--ways 1,4]
#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/runs_proc.h"
#include "bench/stats.h"
#include "bench/support.h"
#include "common/utf.h"
#include "links/browser.h"
#include "links/browser_window.h"
#include "links/cdp/markup.h"
#include "scrape/readers.h"
#include "tests/site/site_process.h"
#include "tests/site/subresources.h"
#include "tests/site/test_site.h"
#include "tests/support/temp_folder.h"

namespace pelmora::bench {
namespace {

using namespace std::chrono_literals;
using cdp::Clock;
using cdp::Json;

// Minor page faults of this process so far: memory it touched for the first time, or again
// after giving it back.
double Faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_minflt);
}

class Window : public StatusLabel, public EventPump {
 public:
  void SetStatus(const std::u16string&) override {}
  void ProcessEvents() override {}
};

struct Way {
  Way(const char* n, BrowserSettings::Mechanisms m) : name(n), mechanisms(m) {}
  const char* name;
  BrowserSettings::Mechanisms mechanisms;
  std::unique_ptr<BrowserLink> link;
  RunState state;
  std::vector<double> wall, thread, process, browser;
  std::vector<double> renewCpu;
  std::vector<double> faults;  // the retries' bookkeeping between two rows: RenewWindow's check
  long events = 0;  // messages handed to the window's thread
  bool exact = true;
};

std::vector<Way> Ways() {
  std::vector<Way> ways;
  ways.emplace_back("as shipped", BrowserSettings::Mechanisms{});
  ways.emplace_back("  no network events", BrowserSettings::Mechanisms{.networkEvents = false});
  ways.emplace_back("  no holding (Fetch domain off)", BrowserSettings::Mechanisms{.holding = false});
  ways.emplace_back("  settled read without its frame", BrowserSettings::Mechanisms{.settledFrame = false});
  ways.emplace_back("  no garbage collection", BrowserSettings::Mechanisms{.collections = false});
  return ways;
}

// In-page times of the document now shown, from performance.now(), in ms.
double InPage(cdp::Page& page, const std::string& body) {
  const Json value = page.Evaluate(
      "(() => { const t0 = performance.now(); " + body + "; return performance.now() - t0; })()",
      Clock::now() + 30s);
  return value.value("value", -1.0);
}

// The markup read of the page now shown against its floor; the rows of the table.
void Floor(ChromiumWindow& window, int rounds) {
  cdp::Page& page = window.page();
  cdp::BrowserConnection& connection = page.connection();
  std::vector<double> outer, transfer, tiny, linkRead, linkCpu, form;
  size_t units = 0;
  for (int i = 0; i < rounds; ++i) {
    outer.push_back(InPage(page, "document.documentElement.outerHTML.length"));
    page.Evaluate("globalThis.__pelmoraBench = document.documentElement.outerHTML, 0",
                  Clock::now() + 30s);
    auto start = Clock::now();
    const cdp::TextResult text = connection.CallForText(
        "Runtime.evaluate", {{"expression", "globalThis.__pelmoraBench"}, {"returnByValue", true}},
        page.sessionId(), Clock::now() + 30s, {"result", "value"});
    transfer.push_back(Ms(Clock::now() - start));
    units = text.text ? text.text->size() : 0;
    start = Clock::now();
    page.Evaluate("globalThis.__pelmoraBench.length", Clock::now() + 30s);
    tiny.push_back(Ms(Clock::now() - start));
    cdp::MarkupReader reader;
    const double cpu0 = ThreadCpuMs();
    start = Clock::now();
    reader.Read(page, Clock::now() + 30s);
    linkRead.push_back(Ms(Clock::now() - start));
    linkCpu.push_back(ThreadCpuMs() - cpu0);
    // What each submission's function computed besides the search: the form's state.
    form.push_back(InPage(page,
                          "const f = document.getElementsByName('p')[0].form; const e = []; "
                          "for (const [k, v] of new FormData(f)) if (k !== 'p') e.push([k, v]); "
                          "JSON.stringify([f.action, f.method, e])"));
  }
  page.Evaluate("delete globalThis.__pelmoraBench", Clock::now() + 30s);
  std::printf("  the markup read against its floor (%zu code units), medians of %d:\n", units,
              rounds);
  std::printf("    outerHTML in the page (performance.now)        %8.2f ms\n", Median(outer));
  std::printf("    the same text sent over the pipe, already made  %8.2f ms\n", Median(transfer));
  std::printf("      a call that returns its length, for scale     %8.2f ms\n", Median(tiny));
  std::printf("    the link's settled read of the loaded page      %8.2f ms, %.2f ms CPU\n",
              Median(linkRead), Median(linkCpu));
  std::printf("    the form state a search records (in the page)   %8.3f ms\n", Median(form));
}

void Bench(const char* kind, bool subresources, int rows, const testing::TempFolder& profiles,
           const std::string& only) {
  testsite::SiteProcess site({.pageBytes = 800 * 1024, .subresources = subresources});
  Window window;
  std::vector<Way> ways;
  {
    std::vector<Way> all = Ways();
    for (size_t k = 0; k < all.size(); ++k) {
      // The shipped way always, as the others' measure.
      if (k == 0 || only.empty() || only.find(std::to_string(k)) != std::string::npos) {
        ways.push_back(std::move(all[k]));
      }
    }
  }
  for (size_t k = 0; k < ways.size(); ++k) {
    BrowserSettings settings{"", profiles.path() / ((subresources ? "sub" : "self") + std::to_string(k)), 60s,
                             true};
    settings.extraSwitches = {"--host-resolver-rules=" + testsite::HostResolverRules(site.Port())};
    settings.mechanisms = ways[k].mechanisms;
    Way& way = ways[k];
    way.link = std::make_unique<BrowserLink>(settings, window, window);
    way.link->AttachBrowser(way.state, {Utf8ToUtf16(site.ListingSiteUrl()), PageKind::Listing});
    way.link->Connection()->Listen([&way](const cdp::Event&) { ++way.events; });
  }
  constexpr int kWarm = 3;
  for (int round = 0; round < rows + kWarm; ++round) {
    for (size_t i = 0; i < ways.size(); ++i) {
      Way& way = ways[(i + round) % ways.size()];
      const std::string keyword = "cost" + std::to_string(round) + "-" + std::to_string(i);
      const long events = way.events;
      // The browser's counters first: reading them is this process's work, not the row's.
      const double browser0 = TreeCpuMs(way.link->BrowserPid());
      const double thread0 = ThreadCpuMs(), process0 = ProcessCpuMs(), faults0 = Faults();
      const auto start = Clock::now();
      const double renew0 = ThreadCpuMs();
      way.link->RenewWindow(way.state);
      const double renew = ThreadCpuMs() - renew0;
      way.link->SubmitSearch(way.state.browser, u"p", Utf8ToUtf16(keyword));
      way.link->WaitForSearchedPage(way.state.browser);
      way.link->WaitUntilSettled(way.state.browser);
      const PageMarkup markup = way.link->GetPageHtml(way.state.browser);
      const ListingFigures figures = ReadListingPage(markup.html, Utf8ToUtf16(keyword));
      const double wall = Ms(Clock::now() - start);
      const double thread = ThreadCpuMs() - thread0, process = ProcessCpuMs() - process0;
      const double faults = Faults() - faults0;
      const double browser = TreeCpuMs(way.link->BrowserPid()) - browser0;
      way.exact = way.exact && figures == testsite::ExpectedListing(keyword).figures;
      if (round < kWarm) {
        way.events = events;
        continue;
      }
      way.wall.push_back(wall);
      way.thread.push_back(thread);
      way.process.push_back(process);
      way.browser.push_back(browser);
      way.renewCpu.push_back(renew);
      way.faults.push_back(faults);
    }
  }
  std::printf("\nlisting rows on 800 KB result pages, %s, %d rows of each way\n", kind, rows);
  std::printf("%-42s %7s %7s %7s %8s %7s %7s %7s %7s %6s\n", "", "row", "row", "vs", "window's",
              "own CPU", "vs", "page", "browser", "exact");
  std::printf("%-42s %7s %7s %7s %8s %7s %7s %7s %7s %6s\n", "", "median", "mean", "shipped",
              "thread", "mean", "shipped", "faults", "CPU", "");
  const Way& shipped = ways[0];
  for (const Way& way : ways) {
    std::printf("%-42s %7.1f %7.1f %+7.1f %8.2f %7.2f %+7.2f %7.0f %7.1f %6s\n", way.name,
                Median(way.wall), Mean(way.wall), Median(way.wall) - Median(shipped.wall),
                Mean(way.thread), Mean(way.process), Mean(way.process) - Mean(shipped.process),
                Mean(way.faults), Mean(way.browser), way.exact ? "yes" : "NO");
  }
  std::printf("  messages handed to the window's thread per row, as shipped: %.0f\n",
              double(shipped.events) / rows);
  std::printf("  RenewWindow's check between two rows (window's thread CPU), as shipped: %.4f ms\n",
              Mean(shipped.renewCpu));
  Floor(dynamic_cast<ChromiumWindow&>(*ways[0].state.browser), 15);
}

int Run(int argc, char** argv) {
  int rows = 40;
  std::string pages = "both";
  std::string only;  // the ways besides the shipped one, by number (1-4); all when empty
  CommandLine line(
      "usage: costs_bench [--rows N] [--pages self-contained|subresources|both] [--ways 1,4]");
  line.Number("--rows", rows, 3).Text("--pages", pages).Text("--ways", only);
  Start(argc, argv, line);
  if (pages != "both" && pages != "self-contained" && pages != "subresources") {
    line.Refuse("not a page kind: " + pages);
  }
  const testing::TempFolder profiles("costs");
  if (pages != "subresources") Bench("self-contained", false, rows, profiles, only);
  if (pages != "self-contained") {
    Bench("with thumbnails, style sheets, a slow script and an ad frame", true, rows, profiles,
          only);
  }
  std::printf(
      "\nRow: wall time from RenewWindow to the reader's figures. Window's thread: its CPU "
      "(RUSAGE_THREAD), mean.\nOwn CPU: this process, all threads (RUSAGE_SELF: the window's "
      "thread and the connection's reader; the site is a process of its own), mean. Browser: "
      "its process tree (/proc), mean.\nGarbage collection comes every 10th row on these pages, "
      "so its cost shows in the means.\n");
  return 0;
}

}  // namespace
}  // namespace pelmora::bench

int main(int argc, char** argv) { return pelmora::bench::Run(argc, argv); }
