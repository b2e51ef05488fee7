/*
 * Reduces a benchmark's samples to summary figures and writes each result as one tab-separated
 * line on standard output. A row carries its summary as an optional, so a measurement that
 * produced no samples passes from the first step to the second without a special case.
 */
#include "bench/table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string_view>

#include <fmt/format.h>

namespace brio::bench {

std::optional<Summary> summarize(std::vector<double> samples) {
  if (samples.empty()) return std::nullopt;
  std::ranges::sort(samples);
  const size_t count = samples.size();
  Summary summary;
  summary.runs = count;
  summary.min = samples.front();
  summary.max = samples.back();
  // Relies on the sort above. Samples 1, 2, 4, 10 give (2 + 4) / 2 = 3; three samples take index
  // 1.
  summary.median = count % 2 ? samples[count / 2] : (samples[count / 2 - 1] + samples[count / 2]) / 2;
  const double mean = std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(count);
  double squares = 0;
  for (const double sample : samples) squares += (sample - mean) * (sample - mean);
  // Divides by count - 1, so 1, 2, 3 give sqrt(2 / 2) = 1. A single sample would divide zero by
  // zero, hence the explicit 0.
  summary.stddev = count > 1 ? std::sqrt(squares / static_cast<double>(count - 1)) : 0;
  return summary;
}

void printRow(const Row& row) {
  std::string median = "absent";
  std::string spread = "-";
  std::string runs = "0";
  if (row.summary) {
    const Summary& summary = *row.summary;
    const int digits = row.digits;
    median = fmt::format("{:.{}f} {}", summary.median, digits, row.unit);
    spread =
        fmt::format("{:.{}f}-{:.{}f}, sd {:.{}f}", summary.min, digits, summary.max, digits, summary.stddev, digits);
    runs = fmt::format("{}", summary.runs);
  }
  // Three states: the outer test asks whether there is a verdict, the dereference reads it.
  const std::string_view met = !row.met ? "-" : *row.met ? "yes" : "NO";
  // Tabs and line breaks inside a field would break the row.
  auto clean = [](std::string_view text) {
    std::string out(text.empty() ? "-" : text);
    std::ranges::replace(out, '\t', ' ');
    std::ranges::replace(out, '\n', ' ');
    return out;
  };
  std::fputs(fmt::format("{}\t{}\t{}\t{}\t{}\t{}\t{}\n", clean(row.figure), median, spread, runs, clean(row.target),
                         met, clean(row.note))
                 .c_str(),
             stdout);
  std::fflush(stdout);
}

}  // namespace brio::bench
