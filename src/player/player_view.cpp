#include "player/player_view.h"

#include <algorithm>

#include "platform/core_keys.h"
#include "platform/player_core.h"
#include "platform/saturate.h"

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

BrioPlayerView::~BrioPlayerView() = default;

namespace {

bool hasSize(Rect rect) { return rect.width >= 1 && rect.height >= 1; }
bool hasSize(Size size) { return size.width >= 1 && size.height >= 1; }

}  // namespace

Rect KRPView::areaIn(const Surface& target) const {
  const Rect own = frame();
  return hasSize(own) ? own : Rect{0, 0, static_cast<double>(target.width), static_cast<double>(target.height)};
}

bool KRPView::draw(const Surface& target) const {
  Rect area = areaIn(target);
  // The content draws into the part of the target the view covers, and so never past the view.
  const Surface covered = clippedSurface(target, area);
  if (!covered.isValid()) return false;
  if (drawContent(covered, area)) return true;
  fillBlack(covered, area);
  return false;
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
  videoFrame_ = placed.width > 0 && placed.height > 0 ? placed : area;
}

void QzPlayerView::setPresetViewSize(Size size) {
  presetViewSize_ = size;
  updateVideoFrame();
}

void QzPlayerView::setVideoWindowInPresetView() {
  if (hasSize(presetViewSize_) && !hasSize(frame())) {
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
