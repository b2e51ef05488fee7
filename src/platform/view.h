#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <brio/geometry.h>
#include <brio/player_view.h>

#include "platform/picture.h"

namespace brio {

/// An RGBA image that owns its pixels, rows packed. What a snapshot answers.
class Image {
 public:
  Image(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return width_ * 4; }
  const uint8_t* pixels() const { return pixels_.data(); }
  /// The four bytes of one pixel; the point must lie inside the image.
  const uint8_t* pixel(int x, int y) const { return pixels_.data() + (static_cast<size_t>(y) * width_ + x) * 4; }
  Surface surface() { return {pixels_.data(), stride(), width_, height_}; }

 private:
  int width_;
  int height_;
  std::vector<uint8_t> pixels_;
};

/// How a picture is placed in a view. The steps apply in this order: crop, rotate, mirror, scale, align.
struct PictureLayout {
  enum class Scale {
    /// All of the picture, keeping its aspect; bars on two sides.
    Fit,
    /// All of the view, keeping the picture's aspect; the picture's edges are cut.
    Fill,
    /// All of the view and all of the picture; the aspect follows the view.
    Stretch,
    /// Unscaled, one picture pixel a view pixel.
    Centre,
  };
  enum class Alignment { Centre, Top, Bottom };

  Scale scale = Scale::Fit;
  /// Where a picture shorter than the view sits; its horizontal place is always the centre.
  Alignment alignment = Alignment::Centre;
  /// Clockwise quarter turns, 0 to 3; other values count modulo 4.
  int quarterTurns = 0;
  /// Left and right swapped, as seen after the rotation.
  bool mirror = false;
  /// The part of the picture to show, in picture pixels before rotation; null for all of it. Clipped to the
  /// picture; a crop that leaves nothing shows nothing.
  Rect crop = Rect::null();
};

/// The scale types of the core's view (0 fit, 1 fill, 2 stretch) and its alignment modes (1 top, 2 bottom, others
/// centre), as a layout.
PictureLayout::Scale scaleForType(int64_t scaleType);
PictureLayout::Alignment alignmentForMode(int64_t alignMode);

/// The part of the picture that `layout` shows, in picture pixels: the crop clipped to the picture, or all of it.
/// Empty when nothing remains.
Rect visiblePictureArea(int pictureWidth, int pictureHeight, const PictureLayout& layout);

/// Where the shown part of a picture lands in an area of `area` size, in that area's coordinates. It may reach past
/// the area (fill, centre). Empty when there is nothing to show.
Rect placePicture(Size area, int pictureWidth, int pictureHeight, const PictureLayout& layout);

/// Draws `picture` into `target` as `layout` places it, converting and scaling it bilinearly; what the picture
/// doesn't cover becomes opaque black. Reads only inside the picture's planes and writes only inside the target.
/// False, and the target untouched, when the target is not valid or the picture has no pixels.
bool drawPicture(const Picture& picture, const PictureLayout& layout, const Surface& target);
/// The same within `area` of `target`, in the target's pixels, rounded to whole ones: the picture is placed in the
/// area, and only the pixels of the area that lie inside the target are written.
bool drawPicture(const Picture& picture, const PictureLayout& layout, const Surface& target, Rect area);
/// Makes the pixels of `area` that lie inside `target` opaque black. Nothing when the target is not valid.
void fillBlack(const Surface& target, Rect area);
/// The pixels of `target` within `area` (rounded to whole pixels), as a surface that shares them, so that drawing
/// into it can't reach past the area; `area` is moved to that surface's coordinates. Not valid when the area covers
/// none of the target.
Surface clippedSurface(const Surface& target, Rect& area);

/// The picture drawn into a new `width` by `height` image; none when either is 0 or less or the picture has no
/// pixels.
std::optional<Image> snapshotPicture(const Picture& picture, const PictureLayout& layout, int width, int height);

}  // namespace brio
