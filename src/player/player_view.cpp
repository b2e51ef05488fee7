/*
 * Draws a view into a host surface and keeps track of where its video lands. setPlayer subscribes
 * to the player's pictures and stores the latest one; draw then lets the content paint its part of
 * the surface, fills black when there is none, and blends the subviews' borders on top. Drawing,
 * snapshots and the video frame all take their placement from layout(). The state has no lock,
 * which relies on the calls coming from the main thread.
 */
#include "player/player_view.h"

#include <algorithm>

#include "platform/core_keys.h"
#include "platform/player_core.h"
#include "platform/saturate.h"

namespace brio {

void QzPlayerView::setPlayer(const std::shared_ptr<QzAVPlayer>& player) {
  // Ends the old subscription first, so that no picture of the previous player lands after the
  // switch.
  pictureSubscription_ = {};
  player_ = player;
  // Kept for comparison only: the weak pointer can no longer tell which player it was once that
  // player is gone.
  playerIdentity_ = player.get();
  picture_ = nullptr;
  if (!player) return;
  picture_ = player->videoOutput().get();
  // The view lives on the main thread, where the core sets its pictures; it never outlives the subscription.
  pictureSubscription_ = player->videoOutput().observe([this](const auto&, const std::shared_ptr<const Picture>& now) {
    if (renderPaused_) return;
    // The video frame depends on the picture's size, not its pixels, so it is recomputed only when
    // the size changes or a picture appears or goes.
    const bool resized = !picture_ || !now || picture_->width != now->width || picture_->height != now->height;
    picture_ = now;
    if (resized) updateVideoFrame();
  });
  updateVideoFrame();
}

bool QzPlayerView::needRemoveView(const QzAVPlayer* player) const {
  // Null counts as another player: while something is attached, asking with null gives true.
  return playerIdentity_ != nullptr && playerIdentity_ != player;
}

BrioPlayerView::~BrioPlayerView() = default;

namespace {

bool hasSize(Rect rect) { return rect.width >= 1 && rect.height >= 1; }
bool hasSize(Size size) { return size.width >= 1 && size.height >= 1; }

}  // namespace

Rect KRPView::areaIn(const Surface& target) const {
  const Rect own = frame();
  return hasSize(own) ? own : Rect{0, 0, static_cast<double>(target.width), static_cast<double>(target.height)};
}

namespace {

/// Blends `colour` over the pixels of `area` that lie inside `target`, at the colour's alpha.
void blendOver(const Surface& target, Rect area, const KRPView::Border& colour) {
  const Surface part = clippedSurface(target, area);
  if (!part.isValid()) return;
  const double alpha = std::clamp(colour.alpha, 0.0, 1.0);
  // Full red at alpha 0.5 over a byte of 100 gives 100 * 0.5 + 127.5 = 177.5, stored as 177. The
  // fourth byte of each pixel is left alone.
  const double over[3] = {colour.red * 255 * alpha, colour.green * 255 * alpha, colour.blue * 255 * alpha};
  for (int y = 0; y < part.height; ++y) {
    uint8_t* out = part.pixels + static_cast<ptrdiff_t>(y) * part.stride;
    for (int x = 0; x < part.width; ++x, out += 4) {
      for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(std::clamp(out[c] * (1 - alpha) + over[c], 0.0, 255.0));
    }
  }
}

}  // namespace

void KRPView::drawSubviews(const Surface& target, Rect area) const {
  for (const auto& subview : subviews_) {
    // A subview's frame is in this view's coordinates; one of no size covers all of it.
    const Rect own = subview->frame();
    const Rect placed = hasSize(own) ? Rect{area.x + own.x, area.y + own.y, own.width, own.height} : area;
    const Border& border = subview->border();
    // Half the smaller side at most, so opposite strips can meet but not overlap.
    const double width = std::min({border.width, placed.width / 2, placed.height / 2});
    if (width > 0 && border.alpha > 0) {
      blendOver(target, {placed.x, placed.y, placed.width, width}, border);
      blendOver(target, {placed.x, placed.y + placed.height - width, placed.width, width}, border);
      // The side strips leave out the corners, which would otherwise be blended twice: a border 2
      // wide on 100 by 50 has sides 46 high.
      blendOver(target, {placed.x, placed.y + width, width, placed.height - 2 * width}, border);
      blendOver(target, {placed.x + placed.width - width, placed.y + width, width, placed.height - 2 * width}, border);
    }
    subview->drawSubviews(target, placed);
  }
}

bool KRPView::draw(const Surface& target) const {
  Rect area = areaIn(target);
  // The content draws into the part of the target the view covers, and so never past the view.
  const Surface covered = clippedSurface(target, area);
  if (!covered.isValid()) return false;
  const bool drawn = drawContent(covered, area);
  if (!drawn) fillBlack(covered, area);
  drawSubviews(covered, area);
  return drawn;
}

void QzPlayerView::updateVideoFrame() {
  const Rect area = bounds();
  // Placed as drawing places it, but the whole picture rather than its crop; before the first picture, one of the
  // preset size.
  PictureLayout placement = layout();
  placement.crop = Rect::null();
  Rect placed;
  if (picture_) {
    placed = placePicture({area.width, area.height}, picture_->width, picture_->height, placement);
  } else if (hasSize(presetViewSize_)) {
    placed = placePicture({area.width, area.height}, saturate<int>(presetViewSize_.width),
                          saturate<int>(presetViewSize_.height), placement);
  }
  // With neither a picture nor a preset size, or when the placement comes out empty, the whole
  // bounds count as the video frame.
  videoFrame_ = placed.width > 0 && placed.height > 0 ? placed : area;
}

void QzPlayerView::setPresetViewSize(Size size) {
  presetViewSize_ = size;
  updateVideoFrame();
}

void QzPlayerView::setVideoWindowInPresetView() {
  // An existing size is never overridden here, and the origin stays in either case.
  if (hasSize(presetViewSize_) && !hasSize(frame())) {
    setFrame({frame().x, frame().y, presetViewSize_.width, presetViewSize_.height});
  }
  updateVideoFrame();
}

PictureLayout QzPlayerView::layout() const {
  PictureLayout layout;
  layout.scale = scaleForType(scaleType_);
  layout.alignment = alignmentForMode(alignMode_);
  // The mask wraps any value into 0 to 3 quarter turns: 5 becomes 1 and -1 becomes 3.
  layout.quarterTurns = static_cast<int>(innerViewRotateType_ & 3);
  layout.crop = cropAreaFrame_;
  const auto attached = player();
  layout.mirror = attached && attached->getIntValue(0, core_key::RenderMirror) != 0;
  return layout;
}

bool QzPlayerView::drawContent(const Surface& target, Rect area) const {
  return picture_ && drawPicture(*picture_, layout(), target, area);
}

std::optional<Image> QzPlayerView::snapshot() const {
  if (!picture_) return std::nullopt;
  const Rect area = bounds();
  if (hasSize(area)) {
    return snapshotPicture(*picture_, layout(), saturate<int>(area.width), saturate<int>(area.height));
  }
  return snapshotPicture(*picture_, layout(), picture_->width, picture_->height);
}

}  // namespace brio
