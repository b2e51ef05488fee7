#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <brio/geometry.h>
#include <brio/option_value.h>
#include <brio/player_view.h>
#include <brio/subscription.h>

#include "platform/picture.h"
#include "platform/view.h"

namespace brio {

class QzAVPlayer;

/// A rectangle of the host's window that a backend shows pictures in: the render view that the app reaches. It
/// keeps its own geometry and its subviews; the host draws it into its own surfaces. Main thread only.
class KRPView : public BrioPlayerView {
 public:
  struct Border {
    double width = 0;
    /// Red, green, blue and alpha, each 0 to 1.
    double red = 0, green = 0, blue = 0, alpha = 0;
  };

  explicit KRPView(Rect frame = {}) { setFrame(frame); }

  /// Black within the view's area, the content of the backend's view over it, and the borders of its subviews
  /// over that.
  bool draw(const Surface& target) const final;
  /// Where the view lies in `target`: its frame, or all of `target` while the view has no size.
  Rect areaIn(const Surface& target) const;

  /// 1 scales the content to fit the bounds keeping its aspect, 2 fills them keeping it, 0 stretches it, 4 centres
  /// it unscaled.
  int64_t contentMode() const { return contentMode_; }
  void setContentMode(int64_t mode) { contentMode_ = mode; }
  bool clipsToBounds() const { return clipsToBounds_; }
  void setClipsToBounds(bool clips) { clipsToBounds_ = clips; }
  double backgroundAlpha() const { return backgroundAlpha_; }
  void setBackgroundAlpha(double alpha) { backgroundAlpha_ = alpha; }
  const Border& border() const { return border_; }
  void setBorder(const Border& border) { border_ = border; }

  const std::vector<std::shared_ptr<KRPView>>& subviews() const { return subviews_; }
  void addSubview(std::shared_ptr<KRPView> view) { subviews_.push_back(std::move(view)); }
  void removeAllSubviews() { subviews_.clear(); }

 protected:
  /// Draws the view's content into `area` of `target` (a valid surface), black where no picture lands. False, with
  /// nothing written, when there is no content to draw. A plain view has none.
  virtual bool drawContent(const Surface& /*target*/, Rect /*area*/) const { return false; }
  /// The borders of the subviews, and of theirs, over `area` of `target`, where this view lies.
  void drawSubviews(const Surface& target, Rect area) const;

 private:
  int64_t contentMode_ = 0;
  bool clipsToBounds_ = false;
  double backgroundAlpha_ = 1;
  Border border_;
  std::vector<std::shared_ptr<KRPView>> subviews_;
};

/// The view of the core backend: it shows the pictures of the core player attached to it and keeps how they are
/// placed (scale type, alignment, rotation, crop). It holds the latest picture; turning that into pixels on a
/// screen is the host's. Main thread only.
class QzPlayerView : public KRPView {
 public:
  using KRPView::KRPView;

  /// Attaches a core player, whose pictures the view then keeps; null detaches it. Holds the player weakly.
  void setPlayer(const std::shared_ptr<QzAVPlayer>& player);
  std::shared_ptr<QzAVPlayer> player() const { return player_.lock(); }
  /// True when content of another player is attached, which must go before `player` is attached.
  bool needRemoveView(const QzAVPlayer* player) const;
  /// The latest picture of the attached player, or null.
  const std::shared_ptr<const Picture>& picture() const { return picture_; }

  /// 0 fits the picture into the view, 1 fills the view, 2 stretches the picture.
  int64_t scaleType() const { return scaleType_; }
  void setScaleType(int64_t type) { scaleType_ = type; }
  /// 0 none, 1 a quarter turn, 2 a half turn, 3 three quarters.
  int64_t innerViewRotateType() const { return innerViewRotateType_; }
  void setInnerViewRotateType(int64_t type) { innerViewRotateType_ = type; }
  int64_t alignMode() const { return alignMode_; }
  void setAlignMode(int64_t mode) { alignMode_ = mode; }
  /// The drawing the view was asked for (-1 none chosen, 0 the default, 1 Metal). Kept and reported; the engine
  /// draws the one way it has whatever it says.
  int64_t renderType() const { return renderType_; }
  void setRenderType(int64_t type) { renderType_ = type; }
  /// Where the picture lands within the bounds, from the scale type, the alignment and the picture's size.
  Rect videoFrame() const { return videoFrame_; }
  void updateVideoFrame();
  /// The part of the picture to show; null for all of it.
  Rect cropAreaFrame() const { return cropAreaFrame_; }
  void setCropAreaFrame(Rect frame) { cropAreaFrame_ = frame; }
  /// View options by key (0 and 1 are the core's HDR and background options).
  void setOptionForKey(int64_t key, const OptionValue& value) { options_[key] = value; }
  const std::map<int64_t, OptionValue>& options() const { return options_; }

  /// While paused, the picture stays as it is.
  void setRenderPaused(bool paused) { renderPaused_ = paused; }
  bool isRenderPaused() const { return renderPaused_; }
  /// The size of the pictures to come (the stream's pushed size): until the first picture, the video frame is
  /// where a picture of that size would land. A view placed in advance takes it as its own size.
  void setPresetViewSize(Size size);
  Size presetViewSize() const { return presetViewSize_; }
  /// Places the video within the preset size: a view that the host hasn't given a size yet takes the preset one.
  void setVideoWindowInPresetView();

  /// How the latest picture is placed: the scale type, the alignment, the rotation, the crop, and the mirror that
  /// the attached player was told to show.
  PictureLayout layout() const;
  /// The latest picture drawn at the view's size, or at the picture's own size while the view has none.
  std::optional<Image> snapshot() const;

 protected:
  bool drawContent(const Surface& target, Rect area) const override;

 private:
  std::weak_ptr<QzAVPlayer> player_;
  const QzAVPlayer* playerIdentity_ = nullptr;
  Subscription pictureSubscription_;
  std::shared_ptr<const Picture> picture_;
  int64_t scaleType_ = 0;
  int64_t innerViewRotateType_ = 0;
  int64_t alignMode_ = 0;
  int64_t renderType_ = 0;
  Rect videoFrame_;
  Rect cropAreaFrame_ = Rect::null();
  std::map<int64_t, OptionValue> options_;
  bool renderPaused_ = false;
  Size presetViewSize_;
};

}  // namespace brio
