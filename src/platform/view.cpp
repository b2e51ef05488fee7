/*
 * Turns planar pictures with half-size colour planes into opaque RGBA pixels, cropped, turned,
 * mirrored and scaled on the way. Drawing ends in the `drawPicture` that takes an area: it rounds
 * the area to whole pixels, has `placePicture` compute the frame and `visiblePictureArea` the
 * source window, then walks destination rows and maps pixel centres back into the picture. Three
 * `PlaneSampler`s read the planes at those positions, and one colour matrix converts the results.
 * Nothing is kept between calls, so the caller's surface is the sole output.
 */
#include "platform/view.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace brio {

namespace {

// C++ `%` keeps the sign of its left operand, hence the second step: -1 gives -1, then 3, which is
// three clockwise turns; 5 gives 1.
int normalisedTurns(int turns) { return ((turns % 4) + 4) % 4; }

bool hasPixels(const Picture& picture) {
  if (picture.width <= 0 || picture.height <= 0) return false;
  // Rounded up, so a picture 5 pixels wide needs 3 chroma columns; the last one serves a single
  // luma column.
  const int chromaWidth = (picture.width + 1) / 2;
  // Each stride has to cover a full row of its plane, which also turns away negative strides.
  return picture.planes[0] != nullptr && picture.planes[1] != nullptr && picture.planes[2] != nullptr &&
         picture.strides[0] >= picture.width && picture.strides[1] >= chromaWidth && picture.strides[2] >= chromaWidth;
}

/// Integer video-range conversion, coefficients scaled by 1 << 10.
struct Coefficients {
  int y, crToR, cbToG, crToG, cbToB;
};
// Luma 16 to 235 is stretched to 0 to 255: 255 / 219 is about 1.164, and times 1024 gives 1192.
// The green coefficients are negative, so `writePixel` adds every term.
constexpr Coefficients kBt601{1192, 1634, -401, -833, 2066};
constexpr Coefficients kBt709{1192, 1836, -218, -546, 2163};

uint8_t clampByte(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

/// One plane, with the window of it that sampling may touch. Positions are 16.16 fixed point, in plane pixels,
/// measured from the plane's first pixel; a position outside the window reads the nearest pixel inside it.
struct PlaneSampler {
  /// Where a sample at one coordinate reads: its two neighbours and the weight of the second, 0 to 256.
  struct Tap {
    int a;
    int b;
    int weight;
  };

  const uint8_t* base;
  int stride;
  // Inclusive bounds, index 0 for columns and 1 for rows. They follow the crop, so blending at its
  // edge doesn't pull in pixels the crop hides.
  int first[2];
  int last[2];

  static Tap tap(int64_t position, int first, int last) {
    // Pixel centres lie at half positions, so half a pixel is taken off first. Position 2.75
    // becomes 2.25: neighbours 2 and 3, weight 64 of 256 for the second.
    const int64_t shifted = position - (1 << 15);
    // The shift has to round down, not towards zero: position 0.25 becomes -0.25, giving -1 and
    // weight 192. With a window starting at 0, both neighbours then clamp to 0 and the edge pixel
    // is read unchanged.
    const int before = static_cast<int>(shifted >> 16);
    return {std::clamp(before, first, last), std::clamp(before + 1, first, last),
            static_cast<int>(shifted & 0xffff) >> 8};
  }
  Tap tapX(int64_t x) const { return tap(x, first[0], last[0]); }
  Tap tapY(int64_t y) const { return tap(y, first[1], last[1]); }
  const uint8_t* row(int y) const { return base + static_cast<ptrdiff_t>(y) * stride; }

  static int blend(const uint8_t* rowA, const uint8_t* rowB, Tap x, int weightY) {
    const int top = rowA[x.a] * (256 - x.weight) + rowA[x.b] * x.weight;
    const int bottom = rowB[x.a] * (256 - x.weight) + rowB[x.b] * x.weight;
    // The weights of each axis add up to 256, so the sum is scaled by 65536. Half of that is added
    // to round, and the largest sum, 255 * 65536 + 32768, fits an int.
    return (top * (256 - weightY) + bottom * weightY + (1 << 15)) >> 16;
  }
  /// The two rows of `down` blended, for the columns a sample may read, into `columns` (indexed by picture column).
  void blendRows(Tap down, std::vector<int>& columns) const {
    // Entries before `first[0]` hold nothing useful, but taps are clamped to the window and don't
    // reach them. The vector keeps its storage from row to row.
    columns.resize(static_cast<size_t>(last[0]) + 1);
    const uint8_t* rowA = row(down.a);
    const uint8_t* rowB = row(down.b);
    const int weightA = 256 - down.weight;
    // Left scaled by 256 and unrounded; `blendColumns` does the one rounding, which keeps its
    // result equal to that of `blend`.
    for (int x = first[0]; x <= last[0]; ++x) columns[x] = rowA[x] * weightA + rowB[x] * down.weight;
  }
  /// A sample from rows that `blendRows` blended.
  static int blendColumns(const std::vector<int>& columns, Tap across) {
    return (columns[across.a] * (256 - across.weight) + columns[across.b] * across.weight + (1 << 15)) >> 16;
  }
  int sample(int64_t x, int64_t y) const {
    const Tap across = tapX(x);
    const Tap down = tapY(y);
    return blend(row(down.a), row(down.b), across, down.weight);
  }
};

int64_t toFixed(double value) { return static_cast<int64_t>(std::llround(value * 65536.0)); }

void blacken(uint8_t* out, int pixels) {
  // Moves its own copy of the pointer, so callers advance theirs. A count of 0 writes nothing.
  for (int x = 0; x < pixels; ++x, out += 4) out[0] = out[1] = out[2] = 0, out[3] = 255;
}

/// An area of a surface in whole pixels: the area itself, which may reach past the surface, and the part of it
/// inside the surface. Right and bottom are exclusive.
struct PixelArea {
  int areaLeft, areaTop, areaRight, areaBottom;
  int left, top, right, bottom;
};

int roundedCoordinate(double value) {
  constexpr double kLimit = 1 << 30;
  // Clamped before the conversion, since a double beyond the range of int has no defined result
  // when cast. Infinities and NaN become 0.
  return std::isfinite(value) ? static_cast<int>(std::llround(std::clamp(value, -kLimit, kLimit))) : 0;
}

PixelArea pixelAreaOf(Rect area, const Surface& target) {
  PixelArea pixels{};
  pixels.areaLeft = roundedCoordinate(area.x);
  pixels.areaTop = roundedCoordinate(area.y);
  // The far edge is rounded, not the size, so areas that touch share an edge: x 10.4 and width 5.3
  // give columns 10 to 15, and a neighbour starting at 15.7 begins at 16. A negative width becomes
  // an empty area.
  pixels.areaRight = std::max(pixels.areaLeft, roundedCoordinate(area.x + area.width));
  pixels.areaBottom = std::max(pixels.areaTop, roundedCoordinate(area.y + area.height));
  pixels.left = std::clamp(pixels.areaLeft, 0, target.width);
  pixels.top = std::clamp(pixels.areaTop, 0, target.height);
  // The lower bound is the clamped left edge, so an area wholly outside the surface ends up empty
  // instead of reversed.
  pixels.right = std::clamp(pixels.areaRight, pixels.left, target.width);
  pixels.bottom = std::clamp(pixels.areaBottom, pixels.top, target.height);
  return pixels;
}

}  // namespace

Image::Image(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4) {}

PictureLayout::Scale scaleForType(int64_t scaleType) {
  switch (scaleType) {
    case 1: return PictureLayout::Scale::Fill;
    case 2: return PictureLayout::Scale::Stretch;
    // Type 0 and unknown values fit. `Centre` has no number here.
    default: return PictureLayout::Scale::Fit;
  }
}

PictureLayout::Alignment alignmentForMode(int64_t alignMode) {
  switch (alignMode) {
    case 1: return PictureLayout::Alignment::Top;
    case 2: return PictureLayout::Alignment::Bottom;
    default: return PictureLayout::Alignment::Centre;
  }
}

Rect visiblePictureArea(int pictureWidth, int pictureHeight, const PictureLayout& layout) {
  if (pictureWidth <= 0 || pictureHeight <= 0) return {};
  if (layout.crop.isNull()) return {0, 0, static_cast<double>(pictureWidth), static_cast<double>(pictureHeight)};
  const Rect& crop = layout.crop;
  // Written as negated comparisons so that a NaN size is rejected too. An infinite size passes and
  // is cut to the picture below.
  if (!std::isfinite(crop.x) || !std::isfinite(crop.y) || !(crop.width > 0) || !(crop.height > 0)) return {};
  // Edges round outwards, so partly covered pixels are shown whole: x 10.4 with width 5.2 gives
  // columns 10 to 15.
  const double left = std::max(0.0, std::floor(crop.x));
  const double top = std::max(0.0, std::floor(crop.y));
  const double right = std::min(static_cast<double>(pictureWidth), std::ceil(crop.x + crop.width));
  const double bottom = std::min(static_cast<double>(pictureHeight), std::ceil(crop.y + crop.height));
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

Rect placePicture(Size area, int pictureWidth, int pictureHeight, const PictureLayout& layout) {
  const Rect visible = visiblePictureArea(pictureWidth, pictureHeight, layout);
  if (visible.width <= 0 || visible.height <= 0 || !(area.width > 0) || !(area.height > 0)) return {};
  // An odd number of turns swaps the sides before scaling: a 1920 by 1080 picture is fitted as
  // 1080 by 1920.
  const bool quarterTurn = normalisedTurns(layout.quarterTurns) % 2 == 1;
  const double width = quarterTurn ? visible.height : visible.width;
  const double height = quarterTurn ? visible.width : visible.height;
  double scale = 1;
  switch (layout.scale) {
    // For 1920 by 1080 in a 1000 by 1000 area, the ratios are about 0.52 and 0.93. `Fit` takes the
    // smaller and shows 1000 by 562.5; `Fill` takes the larger and shows about 1778 by 1000, cut
    // at the sides.
    case PictureLayout::Scale::Fit: scale = std::min(area.width / width, area.height / height); break;
    case PictureLayout::Scale::Fill: scale = std::max(area.width / width, area.height / height); break;
    case PictureLayout::Scale::Stretch: return {0, 0, area.width, area.height};
    case PictureLayout::Scale::Centre: break;
  }
  const double shownWidth = width * scale;
  const double shownHeight = height * scale;
  // Negative when the picture is taller than the area. `Top` then cuts the lower part and `Bottom`
  // the upper part. `Stretch` has returned already, so alignment doesn't touch it.
  double y = (area.height - shownHeight) / 2;
  if (layout.alignment == PictureLayout::Alignment::Top) y = 0;
  if (layout.alignment == PictureLayout::Alignment::Bottom) y = area.height - shownHeight;
  return {(area.width - shownWidth) / 2, y, shownWidth, shownHeight};
}

bool drawPicture(const Picture& picture, const PictureLayout& layout, const Surface& target) {
  return drawPicture(picture, layout, target,
                     {0, 0, static_cast<double>(target.width), static_cast<double>(target.height)});
}

void fillBlack(const Surface& target, Rect area) {
  if (!target.isValid()) return;
  const PixelArea pixels = pixelAreaOf(area, target);
  for (int y = pixels.top; y < pixels.bottom; ++y) {
    uint8_t* out = target.pixels + static_cast<ptrdiff_t>(y) * target.stride + static_cast<ptrdiff_t>(pixels.left) * 4;
    blacken(out, pixels.right - pixels.left);
  }
}

Surface clippedSurface(const Surface& target, Rect& area) {
  if (!target.isValid()) return {};
  const PixelArea pixels = pixelAreaOf(area, target);
  // Moved by the clipped corner, not the area's own: an x of 30 becomes 0, but -20 stays -20, so a
  // picture drawn there is still placed as if its hidden left part existed.
  area.x -= pixels.left;
  area.y -= pixels.top;
  // Keeps the target's stride, because the next row is still that far away in the shared memory.
  return {target.pixels + static_cast<ptrdiff_t>(pixels.top) * target.stride + static_cast<ptrdiff_t>(pixels.left) * 4,
          target.stride, pixels.right - pixels.left, pixels.bottom - pixels.top};
}

bool drawPicture(const Picture& picture, const PictureLayout& layout, const Surface& target, Rect area) {
  if (!target.isValid() || !hasPixels(picture)) return false;
  const PixelArea pixels = pixelAreaOf(area, target);
  // Placed by the unclipped area, so a view partly off the surface shows a cut picture rather than
  // a smaller one.
  Rect frame = placePicture({static_cast<double>(pixels.areaRight - pixels.areaLeft),
                             static_cast<double>(pixels.areaBottom - pixels.areaTop)},
                            picture.width, picture.height, layout);
  frame.x += pixels.areaLeft;
  frame.y += pixels.areaTop;
  const Rect visible = visiblePictureArea(picture.width, picture.height, layout);

  // A destination pixel's centre, taken to the frame's unit square (u right, v down), is turned back through the
  // mirror and the rotation into the unit square of the visible area (s right, t down):
  //   s = su0 + su * u + sv * v,   t = tu0 + tu * u + tv * v.
  double s0 = 0, su = 1, sv = 0, t0 = 0, tu = 0, tv = 1;
  switch (normalisedTurns(layout.quarterTurns)) {
    // Check with a corner: the frame's top left, u = 0 and v = 0, gives s = 0 and t = 1, the
    // picture's bottom left, as a clockwise turn should.
    case 1: s0 = 0, su = 0, sv = 1, t0 = 1, tu = -1, tv = 0; break;
    case 2: s0 = 1, su = -1, sv = 0, t0 = 1, tu = 0, tv = -1; break;
    case 3: s0 = 1, su = 0, sv = -1, t0 = 0, tu = 1, tv = 0; break;
    default: break;
  }
  if (layout.mirror) {
    // u becomes 1 - u before the rotation is undone.
    s0 += su, t0 += tu;
    // Has to follow the additions, which need the old signs. Without rotation, `s0` becomes 1 and
    // `su` -1, so u = 0.25 reads s = 0.75.
    su = -su, tu = -tu;
  }

  const int chromaWidth = (picture.width + 1) / 2;
  const int chromaHeight = (picture.height + 1) / 2;
  const int left = static_cast<int>(visible.x);
  const int top = static_cast<int>(visible.y);
  const int right = left + static_cast<int>(visible.width) - 1;
  const int bottom = top + static_cast<int>(visible.height) - 1;
  const PlaneSampler luma{picture.planes[0], picture.strides[0], {left, top}, {right, bottom}};
  const PlaneSampler cb{picture.planes[1],
                        picture.strides[1],
                        {left / 2, top / 2},
                        {std::min(right / 2, chromaWidth - 1), std::min(bottom / 2, chromaHeight - 1)}};
  const PlaneSampler cr{picture.planes[2], picture.strides[2], {cb.first[0], cb.first[1]}, {cb.last[0], cb.last[1]}};
  const Coefficients& k = picture.matrix == Picture::Matrix::Bt709 ? kBt709 : kBt601;

  // Picture pixels per destination pixel, along the destination's rows and columns.
  const bool empty = !(frame.width > 0) || !(frame.height > 0);
  const double perU = empty ? 0 : 1 / frame.width;
  const double perV = empty ? 0 : 1 / frame.height;
  // A step right moves along picture rows after a quarter turn, hence a second component. Showing
  // 1920 pixels across 1000 gives 1.92, or 125829 in fixed point.
  const int64_t stepX[2] = {toFixed(su * perU * visible.width), toFixed(tu * perU * visible.height)};

  // Luma 16 with both chroma values at 128 gives 0, and 235 gives 255. Values beyond that range,
  // or strong colours, can leave 0 to 255 and are clamped.
  const auto writePixel = [&k](uint8_t* out, int y, int cbValue, int crValue) {
    const int luminance = (y - 16) * k.y;
    const int blue = cbValue - 128;
    const int red = crValue - 128;
    out[0] = clampByte((luminance + k.crToR * red + 512) >> 10);
    out[1] = clampByte((luminance + k.cbToG * blue + k.crToG * red + 512) >> 10);
    out[2] = clampByte((luminance + k.cbToB * blue + 512) >> 10);
    out[3] = 255;
  };
  // Upright or upside down, mirrored or not, a picture column is a function of the surface's column alone and a
  // picture row of its row alone.
  const bool upright = tu == 0 && sv == 0;
  struct ColumnTaps {
    PlaneSampler::Tap luma;
    PlaneSampler::Tap chroma;
  };
  std::vector<ColumnTaps> columnTaps;
  std::vector<int> lumaColumns, cbColumns, crColumns;

  for (int y = pixels.top; y < pixels.bottom; ++y) {
    uint8_t* out = target.pixels + static_cast<ptrdiff_t>(y) * target.stride + static_cast<ptrdiff_t>(pixels.left) * 4;
    const double v = (y + 0.5 - frame.y) * perV;
    // The range is half open, so a pixel centre lying exactly on the bottom edge is outside.
    const bool rowInside = !empty && v >= 0 && v < 1;
    // Columns whose centres fall inside the frame.
    int firstColumn = pixels.right;
    int endColumn = pixels.right;
    if (rowInside) {
      // Finds the first column whose centre is not left of the frame: for x 218.75 it is 219, as
      // the centre of 218 is at 218.5. The end works alike and is exclusive.
      firstColumn = std::clamp(static_cast<int>(std::ceil(frame.x - 0.5)), pixels.left, pixels.right);
      endColumn = std::clamp(static_cast<int>(std::ceil(frame.x + frame.width - 0.5)), firstColumn, pixels.right);
    }
    blacken(out, firstColumn - pixels.left);
    out += static_cast<ptrdiff_t>(firstColumn - pixels.left) * 4;
    if (firstColumn < endColumn) {
      const double u = (firstColumn + 0.5 - frame.x) * perU;
      const double s = s0 + su * u + sv * v;
      const double t = t0 + tu * u + tv * v;
      int64_t sx = toFixed(visible.x + s * visible.width);
      int64_t sy = toFixed(visible.y + t * visible.height);
      if (upright) {
        // Each column reads the same picture columns on every row: found once, for the first row.
        if (columnTaps.empty()) {
          for (int x = firstColumn; x < endColumn; ++x, sx += stepX[0]) {
            // Halving a luma position lands on the shared chroma pixel: 1.0, between columns 0 and
            // 1, becomes 0.5, the centre of chroma column 0.
            columnTaps.push_back({luma.tapX(sx), cb.tapX(sx / 2)});
          }
        }
        // Rows first, then columns: the same sums as a sample's, without rounding between, so the same pixels.
        luma.blendRows(luma.tapY(sy), lumaColumns);
        // One set of taps serves both chroma planes, as `cr` has the same window as `cb`.
        const PlaneSampler::Tap chromaRows = cb.tapY(sy / 2);
        cb.blendRows(chromaRows, cbColumns);
        cr.blendRows(chromaRows, crColumns);
        for (const ColumnTaps& column : columnTaps) {
          writePixel(out, PlaneSampler::blendColumns(lumaColumns, column.luma),
                     PlaneSampler::blendColumns(cbColumns, column.chroma),
                     PlaneSampler::blendColumns(crColumns, column.chroma));
          out += 4;
        }
      } else {
        // Turned on its side, the picture row changes with each surface column, so no blended rows
        // can be reused and each pixel is sampled in full.
        for (int x = firstColumn; x < endColumn; ++x, out += 4, sx += stepX[0], sy += stepX[1]) {
          const int64_t cx = sx / 2;
          const int64_t cy = sy / 2;
          writePixel(out, luma.sample(sx, sy), cb.sample(cx, cy), cr.sample(cx, cy));
        }
      }
    }
    // By now `out` stands at `endColumn` in every case. For a row outside the frame, that is the
    // right edge and the count is 0.
    blacken(out, pixels.right - endColumn);
  }
  return true;
}

std::optional<Image> snapshotPicture(const Picture& picture, const PictureLayout& layout, int width, int height) {
  // Checked here as well as in `drawPicture`, so that no image is allocated for a picture that
  // can't be drawn.
  if (width <= 0 || height <= 0 || !hasPixels(picture)) return std::nullopt;
  Image image(width, height);
  if (!drawPicture(picture, layout, image.surface())) return std::nullopt;
  return image;
}

}  // namespace brio
