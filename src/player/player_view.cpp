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
  if (!picture_ || picture_->width <= 0 || picture_->height <= 0 || area.width <= 0 || area.height <= 0) {
    videoFrame_ = area;
    return;
  }
  const bool quarterTurn = innerViewRotateType_ == 1 || innerViewRotateType_ == 3;
  const double width = quarterTurn ? picture_->height : picture_->width;
  const double height = quarterTurn ? picture_->width : picture_->height;
  double scale = 1;
  switch (scaleType_) {
    case 0: scale = std::min(area.width / width, area.height / height); break;
    case 1: scale = std::max(area.width / width, area.height / height); break;
    default: videoFrame_ = area; return;
  }
  const double shownWidth = width * scale;
  const double shownHeight = height * scale;
  // Alignment 1 pins the picture to the top, 2 to the bottom; anything else centres it.
  double y = (area.height - shownHeight) / 2;
  if (alignMode_ == 1) y = 0;
  if (alignMode_ == 2) y = area.height - shownHeight;
  videoFrame_ = {(area.width - shownWidth) / 2, y, shownWidth, shownHeight};
}

void QzPlayerView::setVideoWindowInPresetView() {
  if (presetViewSize_.width > 0 && presetViewSize_.height > 0) {
    setFrame({frame().x, frame().y, presetViewSize_.width, presetViewSize_.height});
  }
  updateVideoFrame();
}

}  // namespace brio

namespace brio {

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
