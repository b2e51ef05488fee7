/*
 * Clamps conversions and 64-bit sums, differences and products to the limits of the result type,
 * where plain arithmetic would wrap or be undefined.
 */
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <utility>

// Arithmetic for numbers that come from outside: a result that doesn't fit is the nearest one that does.

namespace brio {

template <std::integral To, std::integral From>
constexpr To saturate(From number) {
  // Compares by value across signedness: -1 to uint32_t gives 0, where a plain < would turn -1
  // into a huge number.
  if (std::cmp_less(number, std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
  if (std::cmp_greater(number, std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
  return static_cast<To>(number);
}

/// Truncates toward zero. Not-a-number gives 0.
template <std::integral To, std::floating_point From>
constexpr To saturate(From number) {
  if (std::isnan(number)) return 0;
  if (number <= static_cast<From>(std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
  // INT32_MAX as a float rounds up to 2147483648, which int32_t can't hold, so equality must be
  // caught too.
  if (number >= static_cast<From>(std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
  return static_cast<To>(number);
}

constexpr int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // A sum overflows only when both signs agree, so the sign of b tells the direction.
  return b > 0 ? INT64_MAX : INT64_MIN;
}

constexpr int64_t saturatingSub(int64_t a, int64_t b) {
  int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? INT64_MAX : INT64_MIN;
}

constexpr int64_t saturatingMul(int64_t a, int64_t b) {
  int64_t product = 0;
  if (!__builtin_mul_overflow(a, b, &product)) return product;
  // Neither factor is 0 here, so equal signs mean too large: INT64_MIN times -1 gives INT64_MAX.
  return (a < 0) == (b < 0) ? INT64_MAX : INT64_MIN;
}

}  // namespace brio
