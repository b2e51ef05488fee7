#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/observable.h"

namespace brio {

/// A decoded picture as 8-bit planar 4:2:0 in video range. It borrows the decoder's memory, so making and copying
/// one costs nothing; pixels are converted only when someone asks for them. Immutable, and safe from any thread.
struct Picture {
  enum class Matrix { Bt601, Bt709 };

  int width = 0;
  int height = 0;
  /// Y, Cb and Cr. The last two measure (width + 1) / 2 by (height + 1) / 2.
  std::array<const uint8_t*, 3> planes{};
  std::array<int, 3> strides{};
  Matrix matrix = Matrix::Bt601;
  /// Keeps the planes alive.
  std::shared_ptr<const void> storage;
};

/// The picture that a player is showing; null before its first. Players set it and views observe it, both on the
/// main thread.
using VideoOutput = Observable<std::shared_ptr<const Picture>>;

}  // namespace brio
