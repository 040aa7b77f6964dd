// A result page's markup read as a row reads it, right after the page's load event, and read
// again at once as a sold row does; the ways of reading it side by side in one run, on 800 KB
// sold result pages of the local test site:
//   JSON wire:    Runtime.evaluate of outerHTML, the reply parsed into values, UTF-8 to UTF-16
//   binary wire:  the same call, the text taken from the CBOR reply straight as UTF-16
//   DOM call:     DOM.getOuterHTML of the document element, binary wire
//   own world:    the link's MarkupReader, binary wire: read in a world of its own once the
//                 page has settled (after a zero-delay timer, the next animation frame and a
//                 timer after it); its lead over the binary wire is what settling costs a read.
//                 A row reads once: a sold row's second fetch is that same markup
// Each round loads the same address for every way, in turn (the order turning round by round),
// and checks that all ways read the same markup.
//
// usage: markup_bench [--rounds N]
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/runs_proc.h"
#include "bench/stats.h"
#include "bench/support.h"
#include "common/utf.h"
#include "links/cdp/markup.h"
#include "tests/links/pipe_browser.h"
#include "tests/site/test_site.h"
#include "tests/support/temp_folder.h"

namespace pelmora::bench {
namespace {

using namespace std::chrono_literals;
using cdp::Clock;
using cdp::Json;

const std::vector<std::string> kSwitches =
    Join(Join(kQuietSwitches, {"--window-size=700,550"}), kHeadlessSwitches);

std::u16string EvaluateJson(cdp::PipeBrowser& b) {
  const Json value = b.page().Evaluate("document.documentElement.outerHTML", Clock::now() + 30s);
  return Utf8ToUtf16(value.at("value").get_ref<const std::string&>());
}

std::u16string EvaluateBinary(cdp::PipeBrowser& b) {
  const cdp::TextResult reply = b.connection().CallForText(
      "Runtime.evaluate",
      {{"expression", "document.documentElement.outerHTML"}, {"returnByValue", true}},
      b.page().sessionId(), Clock::now() + 30s, {"result", "value"});
  cdp::ScriptValue(reply.result);
  return reply.text.value();
}

std::u16string DomCall(cdp::PipeBrowser& b) {
  const Json root = cdp::ScriptValue(b.page().Call(
      "Runtime.evaluate", {{"expression", "document.documentElement"}}, Clock::now() + 30s));
  const cdp::TextResult reply =
      b.connection().CallForText("DOM.getOuterHTML", {{"objectId", root.at("objectId")}},
                                 b.page().sessionId(), Clock::now() + 30s, {"outerHTML"});
  b.connection().Forget(b.page().Send("Runtime.releaseObject", {{"objectId", root["objectId"]}}));
  return reply.text.value();
}

struct Way {
  Way(const char* n, cdp::PipeBrowser* b, std::function<std::u16string()> r)
      : name(n), browser(b), read(std::move(r)) {}
  const char* name;
  cdp::PipeBrowser* browser;
  std::function<std::u16string()> read;
  std::vector<double> load, first, second, ownCpu, browserCpu;
};

int Run(int argc, char** argv) {
  int rounds = 40;
  Start(argc, argv, CommandLine("usage: markup_bench [--rounds N]").Number("--rounds", rounds, 3));
  const testing::TempFolder profiles("markup-bench");
  {
    testsite::TestSite site;
    cdp::PipeBrowser json(cdp::Wire::Json, profiles.path() / "json", kSwitches);
    cdp::PipeBrowser binary(cdp::Wire::Cbor, profiles.path() / "cbor", kSwitches);
    cdp::MarkupReader reader;
    std::vector<Way> ways;
    ways.emplace_back("JSON wire, values, then UTF-16", &json, [&] { return EvaluateJson(json); });
    ways.emplace_back("binary wire, text as UTF-16", &binary,
                      [&] { return EvaluateBinary(binary); });
    ways.emplace_back("binary wire, DOM.getOuterHTML", &binary, [&] { return DomCall(binary); });
    ways.emplace_back("binary wire, own world (the link)", &binary,
                      [&] { return reader.Read(binary.page(), Clock::now() + 30s).markup.value(); });
    bool same = true;
    size_t units = 0;
    for (int round = 0; round < rounds + 2; ++round) {  // two rounds to warm up
      const std::string url =
          site.BaseUrl() + "closedsearch/closedsearch?va=markup" + std::to_string(round);
      std::u16string reference;
      for (size_t k = 0; k < ways.size(); ++k) {
        Way& way = ways[(k + round) % ways.size()];
        const auto loadStart = Clock::now();
        if (!way.browser->Load(url, 60s)) {
          std::fprintf(stderr, "markup_bench: %s did not load\n", url.c_str());
          return 1;
        }
        // The browser's counters first: reading them is no cost of the reads.
        const double browser0 = TreeCpuMs(way.browser->pid());
        const double cpu0 = ThreadCpuMs();
        const auto start = Clock::now();
        const std::u16string first = way.read();
        const auto between = Clock::now();
        const std::u16string second = way.read();
        const auto end = Clock::now();
        const double cpu = ThreadCpuMs() - cpu0;
        const double browserCpu = TreeCpuMs(way.browser->pid()) - browser0;
        if (reference.empty()) reference = first;
        same = same && first == reference && second == reference;
        units = first.size();
        if (round < 2) continue;
        way.load.push_back(Ms(start - loadStart));
        way.first.push_back(Ms(between - start));
        way.second.push_back(Ms(end - between));
        way.ownCpu.push_back(cpu);
        way.browserCpu.push_back(browserCpu);
      }
    }
    std::printf("markup of an 800 KB sold result page (%zu code units), %d rounds\n", units,
                rounds);
    std::printf("%-36s %9s %19s %19s %12s %13s\n", "", "load", "read 1 after load",
                "read 2 at once", "CPU here", "CPU Chromium");
    std::printf("%-36s %9s %9s %9s %9s %9s %12s %13s\n", "", "median", "median", "p95", "median",
                "p95", "(1+2, ms)", "(1+2, mean)");
    for (const Way& way : ways) {
      std::printf("%-36s %9.1f %9.1f %9.1f %9.1f %9.1f %12.2f %13.1f\n", way.name, Median(way.load),
                  Median(way.first), P95(way.first), Median(way.second), P95(way.second),
                  Median(way.ownCpu), Mean(way.browserCpu));
    }
    std::printf("every way read the same markup on every page: %s\n", same ? "yes" : "NO");
    if (!same) return 1;
  }
  return 0;
}

}  // namespace
}  // namespace pelmora::bench

int main(int argc, char** argv) { return pelmora::bench::Run(argc, argv); }
