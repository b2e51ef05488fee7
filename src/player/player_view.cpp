#include "player/player_view.h"

#include <algorithm>

#include "platform/core_keys.h"
#include "platform/player_core.h"

namespace brio {

void QzPlayerView::setPlayer(const std::shared_ptr<QzAVPlayer>& player) {
  pictureSubscription_ = {};
  player_ = player;
  playerIdentity_ = player.get();
  picture_ = nullptr;
  if (!player) return;
  picture_ = player->videoOutput().get();
  // The view lives on the main thread, where the core sets its pictures; it never outlives the subscription.
  pictureSubscription_ = player->videoOutput().observe([this](const auto&, const std::shared_ptr<const Picture>& now) {
    if (renderPaused_) return;
    const bool resized = !picture_ || !now || picture_->width != now->width || picture_->height != now->height;
    picture_ = now;
    if (resized) updateVideoFrame();
  });
  updateVideoFrame();
}

bool QzPlayerView::needRemoveView(const QzAVPlayer* player) const {
  return playerIdentity_ != nullptr && playerIdentity_ != player;
}

void QzPlayerView::updateVideoFrame() {
  const Rect area = bounds();
  // Placed as drawing places it, but the whole picture rather than its crop.
  PictureLayout placement = layout();
  placement.crop = Rect::null();
  const Rect placed =
      picture_ ? placePicture({area.width, area.height}, picture_->width, picture_->height, placement) : Rect{};
  videoFrame_ = placed.width > 0 && placed.height > 0 ? placed : area;
}

void QzPlayerView::setVideoWindowInPresetView() {
  if (presetViewSize_.width > 0 && presetViewSize_.height > 0) {
    setFrame({frame().x, frame().y, presetViewSize_.width, presetViewSize_.height});
  }
  updateVideoFrame();
}

PictureLayout QzPlayerView::layout() const {
  PictureLayout layout;
  layout.scale = scaleForType(scaleType_);
  layout.alignment = alignmentForMode(alignMode_);
  layout.quarterTurns = static_cast<int>(innerViewRotateType_ & 3);
  layout.crop = cropAreaFrame_;
  const auto attached = player();
  layout.mirror = attached && attached->getIntValue(0, core_key::RenderMirror) != 0;
  return layout;
}

bool QzPlayerView::draw(const Surface& target) const { return picture_ && drawPicture(*picture_, layout(), target); }

std::optional<Image> QzPlayerView::snapshot() const {
  if (!picture_) return std::nullopt;
  const Rect area = bounds();
  if (area.width >= 1 && area.height >= 1) {
    return snapshotPicture(*picture_, layout(), static_cast<int>(area.width), static_cast<int>(area.height));
  }
  return snapshotPicture(*picture_, layout(), picture_->width, picture_->height);
}

}  // namespace brio
