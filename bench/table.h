#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The rows that scripts/bench gathers from every benchmark program into one table. A row is one line of five
// tab-separated fields: figure, median, spread, runs, note. A figure that could not be measured has "absent" as its
// median and says why in its note.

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

/// `unit` follows each number; `digits` after the point.
void printRow(std::string_view figure, const std::optional<Summary>& summary, std::string_view unit, int digits,
              std::string_view note);

}  // namespace brio::bench
