/*
 * Keeps the latest picture of a system player and draws it into a host view. The layer receives
 * pictures through a subscription and turns its gravity and rotation into a `PictureLayout` at
 * draw time, so a changed setting shows at the next draw. The view hosts at most one layer, stores
 * the fill mode and rotation as numbers, and translates them into the layer's gravity and radians.
 */
#include "player/sys_player_view.h"

#include <cmath>
#include <numbers>

#include "platform/system_player.h"

namespace brio {

KRPPlayerLayer::KRPPlayerLayer(const std::shared_ptr<SystemPlayer>& player) : player_(player) {
  if (!player) return;
  // Takes the picture the player already has, so the layer can draw before the next change
  // arrives.
  picture_ = player->videoOutput().get();
  // The player outlives no layer that matters: the subscription may outlive the player, which then drops it.
  pictureSubscription_ =
      player->videoOutput().observe([this](const std::shared_ptr<const Picture>&,
                                           const std::shared_ptr<const Picture>& current) { picture_ = current; });
}

PictureLayout KRPPlayerLayer::layout() const {
  PictureLayout layout;
  switch (gravity_) {
    case Gravity::ResizeAspect: layout.scale = PictureLayout::Scale::Fit; break;
    case Gravity::ResizeAspectFill: layout.scale = PictureLayout::Scale::Fill; break;
    case Gravity::Resize: layout.scale = PictureLayout::Scale::Stretch; break;
  }
  // Rounds because the division may land just beside a whole number: 3π/2 gives 3 quarter turns,
  // and a full 2π gives 4, which wraps to 0.
  layout.quarterTurns = static_cast<int>(std::lround(rotation_ / (std::numbers::pi / 2))) % 4;
  return layout;
}

bool KRPPlayerLayer::draw(const Surface& target) const { return picture_ && drawPicture(*picture_, layout(), target); }

bool KRPPlayerLayer::draw(const Surface& target, Rect area) const {
  return picture_ && drawPicture(*picture_, layout(), target, area);
}

bool KRPSysPlayerView::drawContent(const Surface& target, Rect area) const {
  // Returns before the black fill, so a view without a picture paints nothing at all.
  if (!playerLayer_ || !playerLayer_->picture()) return false;
  const Rect layer = playerLayer_->frame();
  // A frame under one unit in either direction counts as having no size, and the picture is then
  // laid out in the whole area.
  if (layer.width < 1 || layer.height < 1) return playerLayer_->draw(target, area);
  fillBlack(target, area);
  // The layer's frame is relative to the view: with the area at (100, 50) and the layer at (10,
  // 0), drawing starts at (110, 50).
  return playerLayer_->draw(target, {area.x + layer.x, area.y + layer.y, layer.width, layer.height});
}

void KRPSysPlayerView::addPlayerLayer(std::shared_ptr<KRPPlayerLayer> layer) {
  if (playerLayer_) playerLayer_->removeFromSuperlayer();
  if (layer) {
    // A new layer starts aspect-fitted whatever fill mode is stored; `resetFillMode` applies the
    // stored one, since `setFillMode` ignores an unchanged value.
    layer->setVideoGravity(KRPPlayerLayer::Gravity::ResizeAspect);
    layer->setSuperlayer(this);
    layer->setFrame(bounds());
    // A rotation set before the first play, when there was no layer yet, turns the layer that comes.
    layer->setRotation(getAngle(innerViewRotateType_));
  }
  playerLayer_ = std::move(layer);
}

void KRPSysPlayerView::setFillMode(int64_t mode) {
  if (mode == fillMode_) return;
  fillMode_ = mode;
  applyFillMode();
}

void KRPSysPlayerView::resetFillMode() { applyFillMode(); }

void KRPSysPlayerView::applyFillMode() {
  if (!playerLayer_) return;
  switch (fillMode_) {
    case 1: playerLayer_->setVideoGravity(KRPPlayerLayer::Gravity::ResizeAspect); break;
    case 2: playerLayer_->setVideoGravity(KRPPlayerLayer::Gravity::ResizeAspectFill); break;
    case 3: playerLayer_->setVideoGravity(KRPPlayerLayer::Gravity::Resize); break;
    default: break;
  }
}

double KRPSysPlayerView::getAngle(int64_t degrees) {
  switch (degrees) {
    case 90: return std::numbers::pi / 2;
    case 180: return std::numbers::pi;
    case 270: return 3 * std::numbers::pi / 2;
    default: return 0;
  }
}

void KRPSysPlayerView::setInnerViewRotateType(int64_t degrees) {
  if (degrees == innerViewRotateType_) return;
  if (playerLayer_) {
    // The rotation turns the picture within the frame the layer had; a quarter turn starts it at the origin.
    Rect frame = playerLayer_->frame();
    playerLayer_->setRotation(getAngle(degrees));
    if (degrees == 90 || degrees == 270) {
      frame.x = 0;
      frame.y = 0;
    }
    playerLayer_->setFrame(frame);
  }
  // Stored even without a layer, because `addPlayerLayer` reads it for the next one.
  innerViewRotateType_ = degrees;
}

}  // namespace brio
