// Small figures of a series of measurements, as the benchmarks print them.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace pelmora::bench {

inline double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The value at quantile q (0..1) by nearest rank; 0 for no values.
inline double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t rank = static_cast<size_t>(q * (values.size() - 1) + 0.5);
  return values[std::min(rank, values.size() - 1)];
}
inline double Median(const std::vector<double>& values) { return Quantile(values, 0.5); }
inline double P95(const std::vector<double>& values) { return Quantile(values, 0.95); }

struct Summary {
  double median = 0;
  double p95 = 0;
};
inline Summary Summarize(const std::vector<double>& values) {
  return {Median(values), P95(values)};
}

inline double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (const double v : values) sum += v;
  return values.empty() ? 0 : sum / values.size();
}

}  // namespace pelmora::bench
