// The core backend's half that listens to the core: observation of the core player and its item, the handlers
// that turn the core's events into calls on the facade, and what acts on the view, the pixels and the effects.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include <brio/pixel_buffer.h>

#include "platform/core_keys.h"
#include "platform/core_notifications.h"
#include "platform/value.h"
#include "player/option_numbers.h"
#include "player/own_player.h"
#include "settings/settings_manager.h"
#include "support/errors.h"
#include "support/log.h"
#include "support/tool.h"

namespace brio {
namespace {

// Passed to the facade's onStreamDryup when the item reports DriedUp, together with a localized
// description.
constexpr int64_t kStreamDryUpCode = -100009;

}  // namespace

// Every handler holds the backend, the core and the controller for its whole run: the controller may close the
// player, replace its item or drop the last reference to the facade before it returns.

void KRPOwnPlayer::addPlayerKVO(const std::shared_ptr<QzAVPlayer>& player) {
  // The handlers capture the backend weakly because their subscriptions are stored in the backend
  // itself, so a strong capture could keep it alive through its own members. weak_from_this needs
  // an owning shared_ptr: called from the constructor it would give an empty pointer, and the
  // handlers would silently drop their events.
  const std::weak_ptr<KRPOwnPlayer> weak = weak_from_this();
  // Adapts a member function to a notification callback. The lock is taken per call, so a
  // notification that arrives after the backend has gone does nothing.
  const auto on = [weak](auto handler) {
    return [weak, handler](const auto&... arguments) {
      if (const auto self = weak.lock()) ((*self).*handler)(arguments...);
    };
  };
  // Covers a core that already carries an item. An item installed later needs its own
  // observeItemStatus call, since nothing here watches for a change of item.
  if (const auto item = player->currentItem()) observeItemStatus(item);
  playerObservations_.push_back(player->stallReason().observe([weak](CoreStallReason, CoreStallReason current) {
    if (const auto self = weak.lock()) self->playerStallReasonDidChange(current);
  }));
  playerObservations_.push_back(player->playbackState().observe([weak](PlaybackState, PlaybackState current) {
    if (const auto self = weak.lock()) self->playerPlaybackStateDidChange(current);
  }));
  playerObservations_.push_back(player->loadState().observe([weak](int64_t previous, int64_t current) {
    if (const auto self = weak.lock()) self->playerLoadStateDidChange(previous, current);
  }));
  // The address serves as the identity of the sender and holds no reference to the core.
  const void* sender = player.get();
  playerObservations_.push_back(notification_center::observe(core_notification::VideoMetaInfo, sender,
                                                             on(&KRPOwnPlayer::handleVideoMetaInfoNotification)));
  playerObservations_.push_back(notification_center::observe(core_notification::VideoSizeChange, sender,
                                                             on(&KRPOwnPlayer::handleVideoSizeChangeNotification)));
  playerObservations_.push_back(notification_center::observe(core_notification::AudioRenderStart, sender,
                                                             on(&KRPOwnPlayer::handleAudioRenderStartNotification)));
  playerObservations_.push_back(notification_center::observe(core_notification::RenderStall, sender,
                                                             on(&KRPOwnPlayer::handleRenderStallNotification)));
}

// Must run before another core is observed: addPlayerKVO appends to the list, so without this the
// former core's events would still reach these handlers. The item's subscription is dropped
// separately because it is kept outside that list.
void KRPOwnPlayer::removePlayerKVO() {
  itemStatusObservation_ = {};
  playerObservations_.clear();
}

// Assigning over the former subscription keeps one item observed at a time, so a replaced item
// stops driving the status handler. The item is captured weakly because its own status holds the
// callback; a strong capture could make the item keep itself alive.
void KRPOwnPlayer::observeItemStatus(const std::shared_ptr<QzAVPlayerItem>& item) {
  itemStatusObservation_ =
      item->status.observe([weak = weak_from_this(), item = std::weak_ptr(item)](ItemStatus, ItemStatus current) {
        const auto self = weak.lock();
        const auto observed = item.lock();
        if (self && observed) self->playerItemStatusDidChange(observed, current);
      });
}

// Works in two stages: first the step that belongs to the particular status, then the general
// playerItemStatusDidChange call, which the facade gets for each status, including those the
// switch ignores. A first frame, for example, gives startVideoRender and then the general call.
void KRPOwnPlayer::playerItemStatusDidChange(const std::shared_ptr<QzAVPlayerItem>& item, ItemStatus status) {
  const auto self = shared_from_this();
  const auto core = player_;
  const auto facade = controller();
  auto& settings = KRPSettingsManager::defaultManager();
  switch (status) {
    case ItemStatus::ReadyToPlay:
      // With the view set up in advance, the preset window is put in use and rendering is resumed.
      // Otherwise the view is attached to the core now, with old subviews cleared first so that
      // the clearing can't remove what attaching adds.
      if (playerSetupViewInAdvanced_) {
        setVideoWindowInPresetView();
        setRenderPaused(false);
      } else if (core) {
        if (showView_->needRemoveView(core.get())) showView_->removeAllSubviews();
        showView_->setPlayer(core);
      }
      // The replay is requested before onReadyToPlay, so values the controller sets in that
      // callback come after it. The setting turns off this second application.
      if (!settings.isAvoidUnnecessarySettingsConfigureEnabled()) {
        configurePlayerWithConfiguration(configuration_, settings.shouldConfigPlayerAsynchronously());
      }
      if (facade) {
        facade->onReadyToPlay(this, getIntValueForKey(core_key::VideoCodec), getIntValueForKey(core_key::AudioCodec));
      }
      break;
    case ItemStatus::FirstFrameRendered: startRenderWithUserInfo(); break;
    // A failure without an error object skips recieveError, but the facade still learns of it from
    // the general status call below.
    case ItemStatus::Failed:
      if (facade && item->error) facade->recieveError(*item->error);
      break;
    case ItemStatus::DriedUp:
      if (facade)
        facade->onStreamDryup(errorWithCode(kStreamDryUpCode, {{kLocalizedDescriptionKey, "Stream dry up."}}));
      break;
    default: break;
  }
  const auto value = static_cast<int64_t>(status);
  log::info("Status did change to {}", value);
  // This is the facade taken at the start, so the one that got the specific call also gets the
  // general one, even if the controller was replaced in between.
  if (!facade) return;
  // A standard exception from this last call is logged and dropped, so it doesn't unwind into the
  // core's event delivery. The calls in the switch are outside this guard.
  try {
    facade->playerItemStatusDidChange(this, value);
  } catch (const std::exception& exception) {
    log::warning("Controller dealloced incorrectly, exception: {}", exception.what());
  }
}

void KRPOwnPlayer::startRenderWithUserInfo() {
  if (const auto facade = controller()) facade->startVideoRender();
}

// Turns the core's reason into the facade's start and stop calls: None ends a stall, Network
// starts one with reason 0 and Decode one with reason 1. There is no default branch, so another
// value would make no call.
void KRPOwnPlayer::playerStallReasonDidChange(CoreStallReason reason) {
  const auto self = shared_from_this();
  const auto facade = controller();
  if (!facade) return;
  switch (reason) {
    case CoreStallReason::None: facade->playerDidStopStalling(this); break;
    case CoreStallReason::Network: facade->playerDidStartStallingWithReason(this, 0); break;
    case CoreStallReason::Decode: facade->playerDidStartStallingWithReason(this, 1); break;
  }
}

// Setting the same state again is not a change, so it is neither logged nor passed on.
void KRPOwnPlayer::playerLoadStateDidChange(int64_t previous, int64_t current) {
  if (previous == current) return;
  const auto self = shared_from_this();
  log::info("Load state did change to {}", current);
  if (const auto facade = controller()) facade->loadStateChanged(current);
}

// Makes no controller call of its own: the state is stored as a plain integer in the observable
// that playbackState() exposes, and watchers learn of it there.
void KRPOwnPlayer::playerPlaybackStateDidChange(PlaybackState state) {
  const auto self = shared_from_this();
  const auto value = static_cast<int64_t>(state);
  log::info("Playback state did change to {}", value);
  setPlaybackState(value);
}

void KRPOwnPlayer::handleVideoMetaInfoNotification(const Notification& notification) {
  if (!notification.userInfo.is_object()) return;
  const auto text = textAt(notification.userInfo, core_notification::info::Meta);
  if (!text) return;
  // Declared before the lock so that it is destroyed after it: if the controller drops the last
  // other reference, monitor_ is released before the backend that contains it goes away.
  const auto self = shared_from_this();
  // One message at a time, relayed and parsed in the order the core posted them.
  std::lock_guard lock(monitor_);
  const int32_t payloadType =
      int32At(notification.userInfo, core_notification::info::SeiPayloadType).value_or(SeiMessage::kDefaultPayloadType);
  // Binary payloads are not relayed as text, but they still go through the parser below and can be
  // published with their payload type. The facade is called with monitor_ held; the mutex is
  // recursive, so a callback on this thread may take it again.
  if (payloadType != kSeiBinaryPayloadType) {
    if (const auto facade = controller()) facade->onReceiveSeiMessage(*text);
  }
  Value parsed = KRPTool::parse_SEI(*text);
  // Text that doesn't parse to an object leaves the previously published message in place.
  if (parsed.is_object()) setSEI(SeiMessage(std::move(parsed), payloadType));
}

void KRPOwnPlayer::handleVideoSizeChangeNotification(const Notification& notification) {
  const auto self = shared_from_this();
  const Size size{doubleValue(member(notification.userInfo, core_notification::info::Width)),
                  doubleValue(member(notification.userInfo, core_notification::info::Height))};
  // Passes on the notification's sender, the core, where the status and stall calls pass this
  // backend.
  if (const auto facade = controller()) facade->playerVideoSizeDidChange(notification.sender, size);
}

void KRPOwnPlayer::handleAudioRenderStartNotification(const Notification& /*notification*/) {
  const auto self = shared_from_this();
  if (const auto facade = controller()) facade->startAudioRender();
}

void KRPOwnPlayer::handleRenderStallNotification(const Notification& notification) {
  const auto self = shared_from_this();
  if (const auto facade = controller()) facade->handleRenderStall(notification);
}

// ---- View and geometry -----------------------------------------------------------------------------------------

int64_t KRPOwnPlayer::playerViewAlignMode() { return showView_->alignMode(); }

// The mode is stored before the frame is updated, so the update works with the new alignment.
void KRPOwnPlayer::setPlayerViewAlignMode(int64_t mode) {
  showView_->setAlignMode(mode);
  showView_->updateVideoFrame();
}

int64_t KRPOwnPlayer::playerViewRotateType() { return showView_->innerViewRotateType(); }

void KRPOwnPlayer::setPlayerViewRotateType(int64_t type) { showView_->setInnerViewRotateType(type); }

// Without a core the movement is dropped; it is not kept for a later one.
void KRPOwnPlayer::rotateCamera(Point point) {
  if (player_) player_->rotateCamera(point);
}

// With a scale type other than 0 the video area is taken to be the whole view. For 0 the core
// supplies a packed rectangle: fields 0x0000, 0x000A, 0x0140, 0x00B4 from the top mean x 0, y 10,
// width 320, height 180. Without a core the pattern is 0, which gives an empty rectangle at the
// origin.
Rect KRPOwnPlayer::videoAreaFrame() {
  if (showView_->scaleType() != 0) return showView_->bounds();
  return rectWithFramePattern(player_ ? player_->getInt64Value(0, coreKeyOf(option::PackedVideoArea)) : 0);
}

Rect KRPOwnPlayer::videoCropAreaFrame() {
  return rectWithFramePattern(player_ ? player_->getInt64Value(0, coreKeyOf(option::PackedVideoCropArea)) : 0);
}

// The option and the view get the same frame and must be changed together. videoCropAreaFrame
// reads the core's packed value rather than this frame, so before a core exists it still returns
// the zero rectangle.
void KRPOwnPlayer::setVideoCropAreaFrame(Rect frame) {
  setOptionValue(frame, option::VideoCropArea);
  showView_->setCropAreaFrame(frame);
}

// The origin is 0, 0 rather than that of the bounds, because a subview is placed in its parent's
// coordinates. The size is the one the view has at the time of the call.
void KRPOwnPlayer::drawBorderViewForTest() {
  const Rect bounds = showView_->bounds();
  auto border = std::make_shared<KRPView>(Rect{0, 0, bounds.width, bounds.height});
  border->setBackgroundAlpha(0);
  border->setBorder({.width = 10, .red = 1, .green = 0, .blue = 0, .alpha = 0.8});
  showView_->addSubview(std::move(border));
}

// ---- Pixels ----------------------------------------------------------------------------------------------------

std::shared_ptr<PixelBuffer> KRPOwnPlayer::copyPixelBuffer() { return player_ ? player_->copyPixelBuffer() : nullptr; }

// Copies a rectangle given in fractions of the source. For 1920x1080 and 0.25, 0.25, 0.5, 0.5 the
// result is 960x540, taken from column 480 and row 270. Returns null for a bad rectangle, a
// missing source, another pixel format or a failed allocation.
std::shared_ptr<PixelBuffer> KRPOwnPlayer::cropCopyPixelBuffer(float topLeftX, float topLeftY, float cropW,
                                                               float cropH) {
  // Written as a positive range test so that NaN, which fails both comparisons, is rejected too.
  const auto fraction = [](float value) { return value >= 0 && value <= 1; };
  if (!fraction(topLeftX) || !fraction(topLeftY) || !fraction(cropW) || !fraction(cropH)) return nullptr;
  if (topLeftX + cropW > 1 || topLeftY + cropH > 1) return nullptr;
  const auto source = copyPixelBuffer();
  if (!source || source->format() != PixelBuffer::Format::NV12VideoRange) return nullptr;

  const int sourceWidth = source->width();
  const int sourceHeight = source->height();
  // NV12 shares one chroma sample between two columns and two rows, so odd sizes or offsets would
  // split a pair. 237.6 is floored to 237 and raised to 238, while 236.9 becomes 236.
  const auto even = [](double value) {
    const int floored = static_cast<int>(std::floor(value));
    return floored % 2 != 0 ? floored + 1 : floored;
  };
  const int width = even(sourceWidth * static_cast<double>(cropW));
  const int height = even(sourceHeight * static_cast<double>(cropH));
  const int firstRow = even(sourceHeight * static_cast<double>(topLeftY));
  const int firstColumn = even(sourceWidth * static_cast<double>(topLeftX));
  auto destination = PixelBuffer::create(PixelBuffer::Format::NV12VideoRange, width, height);
  if (!destination) return nullptr;

  // Rounding up to even sizes may reach past the source's right edge: copy only what lies inside both buffers.
  const auto clamp = [](int available, int wanted) { return std::max(0, std::min(available, wanted)); };
  // The clamp to zero comes before the cast: a negative difference turned into size_t would become
  // a huge copy length.
  const size_t lumaBytes = static_cast<size_t>(clamp(source->rowBytes(0) - firstColumn, destination->rowBytes(0)));
  // The chroma plane interleaves two bytes for each pair of columns, so the luma column is also
  // the chroma byte offset: column 480 is pair 240, which starts at byte 480. This holds because
  // firstColumn is even.
  const size_t chromaBytes = static_cast<size_t>(clamp(source->rowBytes(1) - firstColumn, destination->rowBytes(1)));
  int chromaRow = 0;
  // Stops at the source's last row as well, since the rounded height can reach past it. Rows are
  // stepped by bytesPerRow, which may include padding, while the copied length comes from
  // rowBytes.
  for (int row = firstRow, copied = 0; copied < height && row < sourceHeight; ++row, ++copied) {
    std::memcpy(destination->baseAddress(0) + static_cast<ptrdiff_t>(copied) * destination->bytesPerRow(0),
                source->baseAddress(0) + static_cast<ptrdiff_t>(row) * source->bytesPerRow(0) + firstColumn, lumaBytes);
    // One chroma row serves two luma rows, so it is copied on even source rows. With firstRow 270,
    // row 270 copies chroma row 135 to row 0, and row 272 copies 136 to row 1.
    if (row % 2 == 0 && row / 2 < source->planeHeight(1) && chromaRow < destination->planeHeight(1)) {
      std::memcpy(destination->baseAddress(1) + static_cast<ptrdiff_t>(chromaRow) * destination->bytesPerRow(1),
                  source->baseAddress(1) + static_cast<ptrdiff_t>(row / 2) * source->bytesPerRow(1) + firstColumn,
                  chromaBytes);
      ++chromaRow;
    }
  }
  return destination;
}

void KRPOwnPlayer::takeScreenShot(ScreenShotCompletion /*completion*/) { log::info("taskScreenShot has not complied"); }

// ---- Effects ---------------------------------------------------------------------------------------------------

void KRPOwnPlayer::setEffect(const Value& effect) {
  const auto shouldCache = asBool(member(effect, "ShouldCacheEffectParam"));
  setEffect(effect, shouldCache.value_or(true));
}

void KRPOwnPlayer::setEffect(const Value& effect, bool shouldCache) {
  if (effect.is_null()) return;
  // An effect that the core can't take is neither applied nor kept; before there is a core it is kept, for the
  // replay on the first item.
  if (player_ && !player_->setEffect(effect)) return;
  if (!shouldCache) return;
  std::lock_guard lock(effectsLock_);
  // A missing action or type reads as 0. For the action that is one of the merging values, so an
  // effect of type 7 or 15 without an action is still merged.
  const auto action = int64At(effect, "kProcessorAction").value_or(0);
  const auto type = int64At(effect, "kProcessorEffectType").value_or(0);
  // These effects update what is cached instead of piling up. With an entry of action 2 cached,
  // another effect of action 2 and type 7 is merged into it and the list keeps its length; with
  // action 5 it would be appended.
  const bool merges = (action == 0 || action == 2 || action == 11) && (type == 7 || type == 15);
  bool replaced = false;
  if (merges) {
    for (auto& cached : effectParamsArray_) {
      if (int64At(cached, "kProcessorAction").value_or(0) != action) continue;
      mergeInto(cached, effect);
      replaced = true;
    }
  }
  // Also reached by a merging effect that found no entry with its action, which then becomes the
  // entry that later ones merge into.
  if (!replaced) effectParamsArray_.push_back(effect);
}

// Empties the replay list without touching the core, so effects already applied to the current
// item are not undone here.
void KRPOwnPlayer::removeAllCachedParams() {
  std::lock_guard lock(effectsLock_);
  effectParamsArray_.clear();
}

void KRPOwnPlayer::setupEffectWithCachedParams() {
  std::lock_guard lock(effectsLock_);
  // A copy: replaying with caching off leaves the cache alone, but the core may call back in.
  const auto effects = effectParamsArray_;
  // Replays in cached order. Caching must be off here, or each replay would append or merge the
  // effect into the list again. Without a core the loop has no effect.
  for (const auto& effect : effects) setEffect(effect, false);
}

// Returns a copy made under the lock, so the caller can go through it while the cache changes.
std::vector<Value> KRPOwnPlayer::effectParamsArray() const {
  std::lock_guard lock(effectsLock_);
  return effectParamsArray_;
}

}  // namespace brio
