#pragma once

#include <cstdint>

#include <brio/export.h>
#include <brio/geometry.h>

// The render view: where a player shows its pictures, and what a host draws into its own window.

namespace brio {

/// 8-bit RGBA pixels that a host owns (a window's back buffer, a texture's memory), red first, alpha last. Rows are
/// `stride` bytes apart; `stride` is at least `width * 4`. A drawing writes only the `width` by `height` pixels it
/// names.
struct Surface {
  uint8_t* pixels = nullptr;
  int stride = 0;
  int width = 0;
  int height = 0;

  bool isValid() const { return pixels != nullptr && width > 0 && height > 0 && stride >= width * 4; }
};

/// A player's render view (`KRPManager::playerView()`). The player makes it with itself and keeps it for its whole
/// life, across every stop and play; the host holds a reference for as long as it shows it, and places it in its
/// own window by its frame.
///
/// The view keeps the picture the player shows now and how the player places it: the render fill mode, rotation
/// and mirror, the crop area, the align mode and the preset size (the system player's view: the fill mode and the
/// rotation, as that player offers no more). Nothing is drawn until the host asks: `draw`
/// converts the current picture into the host's pixels, at the host's pace (once for each of its own frames, or
/// only when it repaints), on the main thread.
///
/// Main thread only, where the player lays the view out and replaces its picture.
class BRIO_EXPORT BrioPlayerView {
 public:
  virtual ~BrioPlayerView();
  BrioPlayerView(const BrioPlayerView&) = delete;
  BrioPlayerView& operator=(const BrioPlayerView&) = delete;

  /// Where the view sits in the surfaces the host draws it into, in their pixels, the origin at the top left. A
  /// view the host hasn't placed (a frame of no size, as it starts) covers the whole of each surface.
  Rect frame() const { return frame_; }
  void setFrame(Rect frame) { frame_ = frame; }
  /// The frame moved to the origin: the area that the player places pictures in.
  Rect bounds() const { return {0, 0, frame_.width, frame_.height}; }

  /// Draws the view into `target`: within the view's frame (all of `target` while the view has no size), the
  /// current picture as the player places it, and opaque black around it, or all black before a first picture.
  /// Pixels of `target` outside the frame are left as they were. Answers whether a picture was drawn; false, and
  /// `target` untouched, when `target` is not valid or the frame lies wholly outside it.
  virtual bool draw(const Surface& target) const = 0;

 protected:
  BrioPlayerView() = default;

 private:
  Rect frame_;
};

}  // namespace brio
