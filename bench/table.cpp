#include "bench/table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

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
  summary.median = count % 2 ? samples[count / 2] : (samples[count / 2 - 1] + samples[count / 2]) / 2;
  const double mean = std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(count);
  double squares = 0;
  for (const double sample : samples) squares += (sample - mean) * (sample - mean);
  summary.stddev = count > 1 ? std::sqrt(squares / static_cast<double>(count - 1)) : 0;
  return summary;
}

void printRow(std::string_view figure, const std::optional<Summary>& summary, std::string_view unit, int digits,
              std::string_view note) {
  std::string median = "absent";
  std::string spread = "-";
  std::string runs = "0";
  if (summary) {
    median = fmt::format("{:.{}f} {}", summary->median, digits, unit);
    spread =
        fmt::format("{:.{}f}-{:.{}f}, sd {:.{}f}", summary->min, digits, summary->max, digits, summary->stddev, digits);
    runs = fmt::format("{}", summary->runs);
  }
  // Tabs and line breaks inside a field would break the row.
  auto clean = [](std::string_view text) {
    std::string out(text);
    std::ranges::replace(out, '\t', ' ');
    std::ranges::replace(out, '\n', ' ');
    return out;
  };
  std::fputs(fmt::format("{}\t{}\t{}\t{}\t{}\n", clean(figure), median, spread, runs, clean(note)).c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace brio::bench
