#pragma once

#include <optional>
#include <string>
#include <vector>

// The rows that scripts/bench gathers from every benchmark program into one table. A row is one line of seven
// tab-separated fields: figure, median, spread, runs, what it must reach, whether it did, note. A figure that could
// not be measured has "absent" as its median and says why in its note; a row without a target has "-" in both of
// those fields.

namespace brio::bench {

struct Summary {
  double median = 0;
  double min = 0;
  double max = 0;
  double stddev = 0;
  size_t runs = 0;
};

/// Nothing for no samples.
std::optional<Summary> summarize(std::vector<double> samples);

struct Row {
  std::string figure;
  std::optional<Summary> summary;
  /// Follows each number.
  std::string unit;
  /// Digits after the point.
  int digits = 1;
  /// What the figure must reach, as a reader would say it; empty for a row that has no target.
  std::string target;
  /// Whether the median reached it; nothing when there is no target or nothing to judge it by.
  std::optional<bool> met;
  std::string note;
};

/// Writes `row` to standard output and flushes it.
void printRow(const Row& row);

}  // namespace brio::bench
