#pragma once

#include <limits>

namespace brio {

struct Point {
  double x = 0;
  double y = 0;

  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;

  friend bool operator==(const Size&, const Size&) = default;
};

/// The origin is the top left corner.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  /// "No rectangle", as opposed to an empty one at some place.
  static constexpr Rect null() {
    return {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), 0, 0};
  }
  constexpr bool isNull() const { return x == null().x || y == null().y; }

  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace brio
