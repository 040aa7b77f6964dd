// Throughput of the page readers against one plain std::u16string::find pass over the same page.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "scrape/readers.h"
#include "scrape/refusals.h"
#include "scrape/scan.h"
#include "common/utf.h"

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
        u"<li class=\"Product\"><a href=\"/item/x\">商品の説明 テキスト "
        u"1,000</a><span>送料</span></li>\n";
    while (filler.size() * 2 < 1'000'000) filler += item;
    return filler + u"<p>キーワード 約1,234件</p> すべて <th>出品者</th>" +
           u"<span class=\"Product__priceValue u-textRed\">2,980円</span> 即決 3,500円 " +
           u"<h2>過去120日間に落札された商品</h2><p>833件</p> 最安 >343円 平均 >27,651円 最高 "
           u">600,000円";
  }();
  return page;
}

// The same size in the site's current layout: the tab, the first items and the embedded data
// stand after the filler, and the data's search result after a long list of items, so the
// scanning of tags and of the data runs over nearly all of it.
const std::u16string& MadeUpCurrentPage() {
  static const std::u16string page = [] {
    const std::u16string item =
        u"<li class=\"Product\"><a class=\"Product__titleLink\" href=\"/item/x\">商品の説明"
        u"</a><span class=\"Product__postage\">送料 1,000円</span></li>\n";
    const std::u16string dataItem =
        u"{\"title\":\"商品の説明 \\\"テキスト\\\"\",\"price\":1000,\"bids\":[1,2,3],\"seller\":"
        u"{\"id\":\"x\",\"rating\":99.5}},";
    std::u16string html, data;
    while (data.size() * 2 < 400'000) data += dataItem;
    data.pop_back();
    while ((html.size() + data.size()) * 2 < 1'000'000) html += item;
    return html +
           u"<ul><li class=\"Tab__item Tab__item--current\"><span class=\"Tab__text\">すべて</span>"
           u"<span class=\"Tab__subText\">1,234件</span></li></ul><ul><li class=\"Product\">"
           u"<span class=\"Product__price\"><span class=\"Product__label\">現在</span>\n"
           u"        <span class=\"Product__priceValue u-textRed\">2,980円</span></span>"
           u"<span class=\"Product__price\"><span class=\"Product__label\">即決</span>\n"
           u"        <span class=\"Product__priceValue\">3,500円</span></span></li></ul>"
           u"<script id=\"__NEXT_DATA__\" type=\"application/json\">{\"props\":{\"search\":"
           u"{\"listing\":{\"items\":[" +
           data +
           u"],\"totalResultsAvailable\":833,\"metadata\":{\"statistics\":{\"avgPrice\":27651,"
           u"\"maxPrice\":600000,\"minPrice\":343}}}}}}</script>";
  }();
  return page;
}

// Both captures are of the current layout; the made-up pages give one page of each layout.
const std::u16string& Page(int which) {
  static const std::u16string listing = Load("yahoo_search_ok.html");
  static const std::u16string closed = Load("yahoo_closed_ok.html");
  const std::u16string* pages[] = {&listing, &closed, &MadeUpPage(), &MadeUpCurrentPage()};
  return *pages[which];
}

const char* PageName(int which) {
  constexpr const char* kNames[] = {"real listing page", "real closed-search page",
                                    "made-up 1 MB, original layout",
                                    "made-up 1 MB, current layout"};
  return kNames[which];
}

void Finish(benchmark::State& state, const std::u16string& page) {
  // MB (10^6 bytes) of UTF-16 text per second.
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(page.size() * sizeof(char16_t)) / 1e6,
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

// A sold row as a run reads it when both fetches give the same text: the page read once, then
// compared with the second fetch's copy.
void BM_SoldRowReadOnce(benchmark::State& state) {
  const std::u16string& page = Page(static_cast<int>(state.range(0)));
  const std::u16string second = page;
  for (auto _ : state) {
    try {
      const SoldPageReading once = ReadSoldPageWhole(page);
      if (second == page) benchmark::DoNotOptimize(SoldRowOfSamePage(once, second));
    } catch (const MarkerMissing&) {
      // As above.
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
      // A listing page has no sold figures: the reader scans it and reports what it lacks.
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

// The same pass with the readers' own search.
void BM_OneFindUnitsPass(benchmark::State& state) {
  const std::u16string& page = Page(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(FindUnits(page, u"過去120日間に落札された商品X"));
  Finish(state, page);
}

// What a run's row looks through before it reads the page: the refusal rules on a page served
// with 200; beside them, their two parts: every sign looked for (each a whole pass on a page
// without one), and the result blocks that a page bearing a sign is then looked through for.
void BM_RefusalOf(benchmark::State& state) {
  const std::u16string& page = Page(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(RefusalOf(page, 200, u""));
  Finish(state, page);
}

void BM_EverySign(benchmark::State& state) {
  const std::u16string& page = Page(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(RefusalSignOf(page));
  Finish(state, page);
}

void BM_ResultBlocks(benchmark::State& state) {
  const std::u16string& page = Page(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(BearsResultMarkers(page));
  Finish(state, page);
}

BENCHMARK(BM_ReadListingPage)->DenseRange(0, 3);
BENCHMARK(BM_ReadSoldPageAndHighest)->DenseRange(0, 3);
BENCHMARK(BM_SoldRowReadOnce)->DenseRange(0, 3);
BENCHMARK(BM_OneFindPass)->DenseRange(0, 3);
BENCHMARK(BM_OneFindUnitsPass)->DenseRange(0, 3);
BENCHMARK(BM_RefusalOf)->DenseRange(0, 3);
BENCHMARK(BM_EverySign)->DenseRange(0, 3);
BENCHMARK(BM_ResultBlocks)->DenseRange(0, 3);

}  // namespace

BENCHMARK_MAIN();
