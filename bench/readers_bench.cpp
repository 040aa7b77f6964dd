// Throughput of the page readers against one plain std::u16string::find pass over the same page.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "scrape/readers.h"
#include "scrape/utf.h"

namespace {

using namespace pelmora;

std::u16string Load(const char* name) {
  std::ifstream in(std::filesystem::path(PELMORA_REAL_PAGES) / name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return Utf8ToUtf16(bytes.str());
}

// About 1 MB of UTF-16 markup whose markers stand near its end, so every search runs far.
const std::u16string& MadeUpPage() {
  static const std::u16string page = [] {
    std::u16string filler;
    const std::u16string item =
        u"<li class=\"Product\"><a href=\"/item/x\">商品の説明 テキスト 1,000</a><span>送料</span></li>\n";
    while (filler.size() * 2 < 1'000'000) filler += item;
    return filler + u"<p>キーワード 約1,234件</p> すべて <th>出品者</th>" +
           u"<span class=\"Product__priceValue u-textRed\">2,980円</span> 即決 3,500円 " +
           u"<h2>過去120日間に落札された商品</h2><p>833件</p> 最安 >343円 平均 >27,651円 最高 "
           u">600,000円";
  }();
  return page;
}

const std::u16string& Page(int which) {
  static const std::u16string listing = Load("yahoo_search_ok.html");
  static const std::u16string closed = Load("yahoo_closed_ok.html");
  return which == 0 ? listing : which == 1 ? closed : MadeUpPage();
}

const char* PageName(int which) {
  return which == 0 ? "real listing page" : which == 1 ? "real closed-search page" : "made-up 1 MB";
}

void Finish(benchmark::State& state, const std::u16string& page) {
  // MB (10^6 bytes) of UTF-16 text per second.
  state.counters["MB/s"] = benchmark::Counter(
      static_cast<double>(page.size() * sizeof(char16_t)) / 1e6,
      benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(PageName(static_cast<int>(state.range(0))));
}

void BM_ReadListingPage(benchmark::State& state) {
  const std::u16string& page = Page(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(ReadListingPage(page, u"遊戯王 psa 初期"));
    } catch (const MarkerMissing&) {
    }
  }
  Finish(state, page);
}

void BM_ReadSoldPageAndHighest(benchmark::State& state) {
  const std::u16string& page = Page(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(ReadSoldPage(page));
      benchmark::DoNotOptimize(ReadSoldHighest(page));
    } catch (const MarkerMissing&) {
      // Today's closed-search page lacks the heading: the reader scans it all and reports it.
    }
  }
  Finish(state, page);
}

// The yardstick: one search for a text that is not there, so it runs the whole page once.
void BM_OneFindPass(benchmark::State& state) {
  const std::u16string& page = Page(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(page.find(u"過去120日間に落札された商品X"));
  Finish(state, page);
}

BENCHMARK(BM_ReadListingPage)->DenseRange(0, 2);
BENCHMARK(BM_ReadSoldPageAndHighest)->DenseRange(0, 2);
BENCHMARK(BM_OneFindPass)->DenseRange(0, 2);

}  // namespace

BENCHMARK_MAIN();
