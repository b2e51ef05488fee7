#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <brio/export.h>

namespace brio {

/// A picture in memory, as a player core hands it to taps and `copyPixelBuffer`: "420v" (8-bit 4:2:0, luma plane
/// then interleaved Cb/Cr plane, video range) or "BGRA" (one packed plane). Plane sizes round up for odd widths and
/// heights. Whoever holds a reference may read and write the pixels; the buffer never changes size.
class BRIO_EXPORT PixelBuffer {
 public:
  enum class Format : uint32_t {
    NV12VideoRange = 0x34323076,  // '420v'
    BGRA = 0x42475241,            // 'BGRA'
  };

  /// A zeroed buffer whose rows start at multiples of `alignment` bytes. Null for a size of 0 or less.
  static std::shared_ptr<PixelBuffer> create(Format format, int width, int height, int alignment = 64) {
    if (width <= 0 || height <= 0 || alignment <= 0) return nullptr;
    return std::shared_ptr<PixelBuffer>(new PixelBuffer(format, width, height, alignment));
  }

  Format format() const { return format_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int planeCount() const { return format_ == Format::BGRA ? 1 : 2; }

  /// Samples a row, counting an interleaved Cb/Cr pair as one.
  int planeWidth(int plane) const { return plane == 0 ? width_ : (width_ + 1) / 2; }
  int planeHeight(int plane) const { return plane == 0 ? height_ : (height_ + 1) / 2; }
  /// The bytes of one row that hold pixels.
  int rowBytes(int plane) const {
    if (format_ == Format::BGRA) return width_ * 4;
    return plane == 0 ? width_ : planeWidth(1) * 2;
  }
  int bytesPerRow(int plane) const { return strides_[static_cast<size_t>(plane)]; }
  uint8_t* baseAddress(int plane) { return data_.data() + offsets_[static_cast<size_t>(plane)]; }
  const uint8_t* baseAddress(int plane) const { return data_.data() + offsets_[static_cast<size_t>(plane)]; }

  /// A buffer of the same format and size with the same pixels, each plane copied row by row.
  std::shared_ptr<PixelBuffer> copy(int alignment = 64) const {
    auto result = create(format_, width_, height_, alignment);
    for (int plane = 0; plane < planeCount(); ++plane) {
      const size_t bytes = static_cast<size_t>(std::min(bytesPerRow(plane), result->bytesPerRow(plane)));
      for (int row = 0; row < planeHeight(plane); ++row) {
        std::memcpy(result->baseAddress(plane) + static_cast<ptrdiff_t>(row) * result->bytesPerRow(plane),
                    baseAddress(plane) + static_cast<ptrdiff_t>(row) * bytesPerRow(plane), bytes);
      }
    }
    return result;
  }

 private:
  PixelBuffer(Format format, int width, int height, int alignment) : format_(format), width_(width), height_(height) {
    size_t size = 0;
    for (int plane = 0; plane < planeCount(); ++plane) {
      const int stride = (rowBytes(plane) + alignment - 1) / alignment * alignment;
      strides_[static_cast<size_t>(plane)] = stride;
      offsets_[static_cast<size_t>(plane)] = size;
      size += static_cast<size_t>(stride) * static_cast<size_t>(planeHeight(plane));
    }
    data_.assign(size, 0);
  }

  Format format_;
  int width_;
  int height_;
  std::array<int, 2> strides_{};
  std::array<size_t, 2> offsets_{};
  std::vector<uint8_t> data_;
};

}  // namespace brio
