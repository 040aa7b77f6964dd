// What telling a row's own document costs the window's thread: the follower's steps of one row,
// with and without the rules on history steps and the keyword in the address, and the address
// check alone. No browser: the steps are the ones a form submission brings.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "links/cdp/waits.h"

namespace pelmora::cdp {
namespace {

const std::string kKeyword = "%E8%85%95%E6%99%82%E8%A8%88+%E8%87%AA%E5%8B%95%E5%B7%BB%E3%81%8D";
const std::string kSearch = "https://auctions.example/search/search?auccat=0&tab_ex=commerce&ei=UTF-8&p=" +
                            kKeyword + "&aq=-1&oq=&sc_i=&exflg=1";

std::vector<NavigationStep> RowSteps() {
  using Kind = NavigationStep::Kind;
  return {NavigationStep(Kind::Requested, kSearch, {}, "formSubmissionGet"),
          NavigationStep(Kind::Started, kSearch, "L1", {}, "differentDocument"),
          NavigationStep(Kind::Committed, kSearch, "L1", {}, "Navigation"),
          NavigationStep(Kind::Loaded, {}, "L1"),
          NavigationStep(Kind::Stopped)};
}

// A follower of the same steps that knows no field: the address is never looked at, so only the
// history rule is left (one comparison of a step's type).
void BM_FollowRowWithoutKeywordRule(benchmark::State& state) {
  const std::vector<NavigationStep> steps = RowSteps();
  for (auto _ : state) {
    NavigationFollower follower = NavigationFollower::Navigate(0, "L1");
    for (const NavigationStep& step : steps) follower.Take(step);
    benchmark::DoNotOptimize(follower.state());
  }
}
BENCHMARK(BM_FollowRowWithoutKeywordRule);

void BM_FollowRowWithEveryRule(benchmark::State& state) {
  const std::vector<NavigationStep> steps = RowSteps();
  for (auto _ : state) {
    NavigationFollower follower =
        NavigationFollower::Submission(0, "L0", "p", "腕時計 自動巻き");
    for (const NavigationStep& step : steps) follower.Take(step);
    benchmark::DoNotOptimize(follower.state());
  }
}
BENCHMARK(BM_FollowRowWithEveryRule);

void BM_AddressCheckAlone(benchmark::State& state) {
  const NavigationFollower follower =
      NavigationFollower::Submission(0, "L0", "p", "腕時計 自動巻き");
  for (auto _ : state) benchmark::DoNotOptimize(follower.AddressSaysOurs(kSearch));
}
BENCHMARK(BM_AddressCheckAlone);

}  // namespace
}  // namespace pelmora::cdp

BENCHMARK_MAIN();
