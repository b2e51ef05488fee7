#pragma once

#include <cstdint>
#include <memory>

#include <brio/geometry.h>
#include <brio/subscription.h>

#include "platform/picture.h"
#include "platform/view.h"
#include "player/player_view.h"

namespace brio {

class SystemPlayer;

/// Shows the pictures of one system player: it keeps the latest, and how it is placed in its host view. Main
/// thread only.
class KRPPlayerLayer {
 public:
  /// How the picture fills the layer's frame.
  enum class Gravity { ResizeAspect, ResizeAspectFill, Resize };

  /// Holds `player` weakly and keeps its latest picture.
  explicit KRPPlayerLayer(const std::shared_ptr<SystemPlayer>& player);
  KRPPlayerLayer(const KRPPlayerLayer&) = delete;
  KRPPlayerLayer& operator=(const KRPPlayerLayer&) = delete;

  std::shared_ptr<SystemPlayer> player() const { return player_.lock(); }
  /// The latest picture of the player, or null.
  const std::shared_ptr<const Picture>& picture() const { return picture_; }

  Gravity videoGravity() const { return gravity_; }
  void setVideoGravity(Gravity gravity) { gravity_ = gravity; }
  Rect frame() const { return frame_; }
  void setFrame(Rect frame) { frame_ = frame; }
  /// The rotation applied to the picture, in radians.
  double rotation() const { return rotation_; }
  void setRotation(double radians) { rotation_ = radians; }
  /// The view that hosts the layer, or null.
  const KRPView* superlayer() const { return superlayer_; }
  void setSuperlayer(const KRPView* view) { superlayer_ = view; }
  void removeFromSuperlayer() { superlayer_ = nullptr; }

  /// How the picture is placed, from the gravity and the rotation.
  PictureLayout layout() const;
  /// Draws the latest picture into `target` as the layer places it. False without a picture or a valid target.
  bool draw(const Surface& target) const;
  /// The same within `area` of `target`, in the target's pixels.
  bool draw(const Surface& target, Rect area) const;

 private:
  std::weak_ptr<SystemPlayer> player_;
  Subscription pictureSubscription_;
  std::shared_ptr<const Picture> picture_;
  Gravity gravity_ = Gravity::ResizeAspect;
  Rect frame_;
  double rotation_ = 0;
  const KRPView* superlayer_ = nullptr;
};

/// The view of the system-player backend: it hosts the layer of the system player. Main thread only.
class KRPSysPlayerView : public KRPView {
 public:
  using KRPView::KRPView;

  /// Stored for the manager's render-type choice; nothing here reads it.
  int64_t renderType() const { return renderType_; }
  void setRenderType(int64_t type) { renderType_ = type; }

  /// Hosts `layer` in place of the previous one, fitted to the view's bounds, keeping the picture's aspect.
  void addPlayerLayer(std::shared_ptr<KRPPlayerLayer> layer);
  const std::shared_ptr<KRPPlayerLayer>& playerLayer() const { return playerLayer_; }

  /// 1 fits the picture keeping its aspect, 2 fills the view keeping it, 3 stretches it; any other value leaves
  /// the layer as it is.
  int64_t fillMode() const { return fillMode_; }
  void setFillMode(int64_t mode);
  /// Applies the stored fill mode again.
  void resetFillMode();

  /// Degrees: 0, 90, 180 or 270.
  int64_t innerViewRotateType() const { return innerViewRotateType_; }
  void setInnerViewRotateType(int64_t degrees);
  /// The rotation of a rotate type, in radians: 0 for anything but 90, 180 and 270.
  static double getAngle(int64_t degrees);

 protected:
  /// The hosted layer's picture, within the layer's frame in the view (all of the view while the layer has no
  /// size), and black in the rest of the view.
  bool drawContent(const Surface& target, Rect area) const override;

 private:
  void applyFillMode();

  int64_t renderType_ = 0;
  int64_t fillMode_ = 0;
  int64_t innerViewRotateType_ = 0;
  std::shared_ptr<KRPPlayerLayer> playerLayer_;
};

}  // namespace brio
