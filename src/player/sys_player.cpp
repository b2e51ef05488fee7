/*
 * Plays a URL through the platform's system player, answers core-style keys and reports to the
 * facade behind controller_. replaceCurrentURLWithPlayURL stores the address, prepareToPlay makes
 * the item and, the first time, the player, and the item's observers then drive state changes,
 * size reports and errors. Most observer reports hop to the main loop through onMainForItem, which
 * drops those of an item no longer observed. held_ records that playback was paused, stopped or
 * finished, and a single watchdog timer reports an error when progress stops coming.
 */
#include "player/sys_player.h"

#include <atomic>
#include <cmath>
#include <utility>

#include <brio/notification_center.h>
#include <brio/run_loop.h>

#include "platform/core_keys.h"
#include "platform/core_notifications.h"
#include "platform/media_engine.h"
#include "player/key_loader.h"
#include "support/errors.h"

namespace brio {
namespace {

std::atomic<bool> playingFollowsTimeControlStatus{false};

}  // namespace

// The callbacks below rely on weak_from_this and shared_from_this, which need a shared pointer as
// the owner.
std::shared_ptr<KRPSysPlayer> KRPSysPlayer::create() { return std::shared_ptr<KRPSysPlayer>(new KRPSysPlayer()); }

// There is no screen to take the size of: the host gives the view its frame.
KRPSysPlayer::KRPSysPlayer() : showView_(std::make_shared<KRPSysPlayerView>()) {
  setPlaybackState(PlaybackState::NotStarted);
}

KRPSysPlayer::~KRPSysPlayer() {
  if (player_) player_->replaceCurrentItem(nullptr);
  removePlayItemKVO(playerItem_);
}

void KRPSysPlayer::setPlayingFollowsTimeControlStatus(bool follows) { playingFollowsTimeControlStatus = follows; }

// ---- Life cycle ---------------------------------------------------------------------------------------------------

void KRPSysPlayer::replaceCurrentURLWithPlayURL(const std::optional<Url>& url, const Headers& /*options*/) {
  std::optional<std::string> text;
  if (url) text = url->absoluteString();
  // reset() ends the observation and the watchdog, but the player keeps its old item until
  // prepareToPlay swaps it.
  if (text != contentURL_ && player_) reset();
  contentURL_ = std::move(text);
}

void KRPSysPlayer::prepareToPlay() {
  if (playerItem_) removePlayItemKVO(playerItem_);
  // A new item is meant to play: a pause or stop of the previous one no longer holds.
  held_ = false;

  playerItem_ = std::make_shared<SystemPlayerItem>(contentURL_.value_or(""));
  // The player, its layer and its time observer are made once and outlive the items; a later
  // prepare only swaps the item.
  if (player_) {
    player_->replaceCurrentItem(playerItem_);
  } else {
    loaderDelegate_ = std::make_shared<BrioPlayerFairPlayLoaderDelegate>(controller_);
    player_ = mediaEngine().systemPlayerWithItem(playerItem_);
    // Volume and mute may have been set before there was a player to take them.
    player_->setVolume(pendingVolume_);
    player_->setMuted(pendingMuted_);
    playerLayer_ = std::make_shared<KRPPlayerLayer>(player_);
    // Weak, so the player that this object owns doesn't keep it alive in turn.
    timeObserver_ = player_->addPeriodicTimeObserver(kProgressInterval, [weak = weak_from_this()] {
      if (const auto self = weak.lock()) self->timeObserverTick();
    });
    main_loop::post([weak = weak_from_this()] {
      if (const auto self = weak.lock()) self->showView_->addPlayerLayer(self->playerLayer_);
    });
  }
  addPlayItemKVO(player_->currentItem());
  // Gives loading its own deadline; the first progress tick replaces it with the progress timeout.
  checkPlayStatus(kStartTimeout);
  playerItem_->resourceLoaderDelegate = loaderDelegate_;
}

void KRPSysPlayer::play() {
  if (!player_) return;
  player_->play();
  const bool wasHeld = std::exchange(held_, false);
  // Resuming an item that is already playable is playing again; the item reports nothing new that would say so.
  const auto item = observedItem();
  if (wasHeld && item && item->status.get() == SystemPlayerItem::Status::ReadyToPlay) {
    setPlaybackState(PlaybackState::Playing);
  }
}

void KRPSysPlayer::pause() {
  if (player_) player_->pause();
  // From here until the next play or prepareToPlay, held_ keeps readiness from reporting Playing,
  // a refilled buffer from resuming playback and the watchdog from raising an error.
  held_ = true;
  setPlaybackState(PlaybackState::Paused);
  cancelCheckPlayStatus();
}

void KRPSysPlayer::stop() {
  if (player_) player_->pause();
  held_ = true;
  setPlaybackState(PlaybackState::Stopped);
  cancelCheckPlayStatus();
}

void KRPSysPlayer::reset() {
  if (player_) removePlayItemKVO(player_->currentItem());
  cancelCheckPlayStatus();
}

void KRPSysPlayer::close() {
  stop();
  reset();
  cancelCheckPlayStatus();
}

// The system player closes at once either way; an asynchronous close that did nothing would leave it playing.
void KRPSysPlayer::close(bool /*async*/) { close(); }

// ---- Emulated core keys -------------------------------------------------------------------------------------------

const SystemPlayerItem::Track* KRPSysPlayer::firstTrack(SystemPlayerItem::Track::Kind kind) const {
  if (!playerItem_) return nullptr;
  for (const auto& track : playerItem_->tracks) {
    // The pointer goes into the item's own track list, so it is good only while playerItem_ and
    // that list stay as they are.
    if (track.kind == kind) return &track;
  }
  return nullptr;
}

int32_t KRPSysPlayer::getIntValueForKey(int32_t key) {
  using Kind = SystemPlayerItem::Track::Kind;
  switch (key) {
    case core_key::VideoDisabled: return firstTrack(Kind::Audio) ? 0 : -1;
    // Answers 1 or -1, never 0, so a caller has to compare the value: -1 counts as true in a plain
    // condition.
    case core_key::HasVideo: return firstTrack(Kind::Video) ? 1 : -1;
    default: return -1;
  }
}

float KRPSysPlayer::getFloatValueForKey(int32_t key) {
  if (key != core_key::RenderFps) return 0;
  const auto* video = firstTrack(SystemPlayerItem::Track::Kind::Video);
  return video ? video->currentFrameRate : 0;
}

int64_t KRPSysPlayer::getInt64ValueForKey(int32_t key) {
  switch (key) {
    case core_key::DownloadSpeed: return bitrate();
    case core_key::VideoCodec:
      if (playerItem_) {
        for (const auto& track : playerItem_->tracks) {
          if (track.kind != SystemPlayerItem::Track::Kind::Video) continue;
          if (track.mediaSubtype == "avc1" || track.mediaSubtype == "zavc") return 0;
          if (track.mediaSubtype == "hvc1") return 1;
        }
      }
      return -1;
    // Every other key reads the cached duration in whole seconds, so 2.9 gives 2.
    default: return static_cast<int64_t>(videoCacheSeconds_);
  }
}

int64_t KRPSysPlayer::numberOfBytesPlayed() {
  const auto item = player_ ? player_->currentItem() : nullptr;
  if (!item) return 0;
  int64_t played = 0;
  for (const auto& event : item->accessLog) {
    const double watched = event.durationWatched.count();
    if (watched > 0 && event.indicatedBitrate != 0) {
      // An estimate from the indicated bitrate, with 0.125 turning bits into bytes: 2,000,000 bits
      // per second watched for 10 seconds adds 2,500,000 bytes. Events without watched time add
      // nothing.
      played = static_cast<int64_t>(static_cast<double>(played) + event.indicatedBitrate * 0.125 * watched);
    }
  }
  return played;
}

int64_t KRPSysPlayer::numberOfBytesTransferred() {
  const auto item = player_ ? player_->currentItem() : nullptr;
  if (!item) return 0;
  int64_t transferred = 0;
  for (const auto& event : item->accessLog) transferred += event.numberOfBytesTransferred;
  return transferred;
}

int64_t KRPSysPlayer::bitrate() {
  const auto item = player_ ? player_->currentItem() : nullptr;
  if (!item || item->accessLog.empty()) return 0;
  double bytes = 0;
  double seconds = 0;
  for (const auto& event : item->accessLog) {
    bytes += static_cast<double>(event.numberOfBytesTransferred);
    seconds += event.segmentsDownloadedDuration.count();
  }
  // Bytes per second of segmentsDownloadedDuration, summed over the whole log: 3,000,000 bytes
  // against 4 seconds give 750,000. A zero duration gives 0 instead of dividing by it.
  return seconds > 0 ? static_cast<int64_t>(bytes / seconds) : 0;
}

Value KRPSysPlayer::versionInfo() { return Value{{"player_sdk_version", "-1"}}; }

Value KRPSysPlayer::requestInfo() {
  return Value{{request_info::RequestURL, contentURL_.value_or("none")}, {request_info::HeadersHost, ""}};
}

bool KRPSysPlayer::isContainerOfPlayerCore(const void* object) {
  // Matches the pointer that setVideoSize sends as the sender, so a listener can tell whose player
  // a notification came from.
  return object && player_ && object == static_cast<const void*>(player_.get());
}

bool KRPSysPlayer::isPlaying() {
  if (!player_) return false;
  if (playingFollowsTimeControlStatus) {
    return player_->timeControlStatus() == SystemPlayer::TimeControlStatus::Playing;
  }
  // The absolute value lets reverse playback count, and the threshold treats a rate of almost
  // nothing as stopped.
  return std::fabs(player_->rate()) >= 0.00001F;
}

// ---- Sound and view -----------------------------------------------------------------------------------------------

void KRPSysPlayer::setVolume(float volume) {
  pendingVolume_ = volume;
  if (player_) player_->setVolume(volume);
}

float KRPSysPlayer::volume() { return player_ ? player_->volume() : pendingVolume_; }

void KRPSysPlayer::setMuted(bool muted) {
  pendingMuted_ = muted;
  if (player_) player_->setMuted(muted);
}

bool KRPSysPlayer::isMuted() { return player_ ? player_->isMuted() : pendingMuted_; }

void KRPSysPlayer::setPlayerViewScaleMode(int64_t mode) { showView_->setFillMode(mode); }

void KRPSysPlayer::setInnerViewRotateType(int64_t degrees) { showView_->setInnerViewRotateType(degrees); }

// ---- Events -------------------------------------------------------------------------------------------------------

void KRPSysPlayer::setVideoSize(Size size) {
  // Every progress tick with a video track calls this, so only a change goes on. The new size is
  // stored before anyone is told, which makes a nested call with the same size return here.
  if (size == videoSize_) return;
  videoSize_ = size;
  // The facade may let go of this backend from inside its handler.
  const auto self = shared_from_this();
  const void* sender = player_.get();
  if (const auto controller = this->controller()) controller->playerVideoSizeDidChange(sender, size);
  notification_center::post(
      {core_notification::VideoSizeChange, sender,
       Value{{core_notification::info::Width, size.width}, {core_notification::info::Height, size.height}}});
}

void KRPSysPlayer::timeObserverTick() {
  if (const auto* video = firstTrack(SystemPlayerItem::Track::Kind::Video)) setVideoSize(video->naturalSize);
  // A tick is the sign of progress: it replaces the watchdog, which fires only when ticks stay
  // away for the whole timeout.
  checkPlayStatus();
}

void KRPSysPlayer::checkPlayStatus() { checkPlayStatus(kProgressTimeout); }

void KRPSysPlayer::checkPlayStatus(Seconds delay) {
  if (!main_loop::isCurrent()) {
    main_loop::post([weak = weak_from_this(), delay] {
      if (const auto self = weak.lock()) self->checkPlayStatus(delay);
    });
    return;
  }
  cancelCheckPlayStatus();
  watchdog_ = Timer(delay, false, [this] { handlePlayerStatusStop(); });
  watchdog_.schedule();
}

void KRPSysPlayer::cancelCheckPlayStatus() { watchdog_.invalidate(); }

// A tick that comes after a pause arms the watchdog again, so cancelling it there isn't enough and
// held_ is checked when it fires.
void KRPSysPlayer::handlePlayerStatusStop() {
  // Only a stop since the latest prepare counts: a retry after `stop` that never starts is reported too.
  if (held_) return;
  relayErrorOnMain(errorWithCode(kPlaybackStalledCode, Value::object()));
}

void KRPSysPlayer::relayErrorOnMain(Error error) {
  // Carries the weak facade rather than this backend, so the error still arrives when the backend
  // is gone by then.
  main_loop::post([controller = controller_, error = std::move(error)] {
    if (const auto facade = controller.lock()) facade->recieveError(error);
  });
}

void KRPSysPlayer::receivePlayError(const Error& error) { relayErrorOnMain(error); }

void KRPSysPlayer::playerFinished() {
  // Keeps a late buffer report from starting the finished item again; a later play() then counts
  // as a resume.
  held_ = true;
  setPlaybackState(PlaybackState::Stopped);
}

void KRPSysPlayer::onMainForItem(const std::shared_ptr<SystemPlayerItem>& item,
                                 std::function<void(KRPSysPlayer&)> handler) {
  // Both pointers are weak, so a queued change keeps neither alive. The item is compared again on
  // delivery because prepareToPlay may have replaced it in the meantime.
  main_loop::post([weak = weak_from_this(), weakItem = std::weak_ptr(item), handler = std::move(handler)] {
    const auto self = weak.lock();
    const auto item = weakItem.lock();
    // A change of an item that is no longer observed, or of a backend that is gone, is dropped.
    if (!self || !item || self->observedItem() != item) return;
    handler(*self);
  });
}

void KRPSysPlayer::addPlayItemKVO(const std::shared_ptr<SystemPlayerItem>& item) {
  if (!item || observedItem() == item) return;
  if (const auto previous = observedItem()) removePlayItemKVO(previous);
  // Set before subscribing, because the handlers find the item through observedItem().
  observedItem_ = item;
  // Raw, so that the item's own observer doesn't hold a reference to it; onMainForItem locks the
  // item for as long as the handler runs.
  SystemPlayerItem* observed = item.get();

  itemObservations_.push_back(item->status.observe([this, item = observed](auto, auto status) {
    onMainForItem(observedItem(), [item, status](KRPSysPlayer& self) { self.itemStatusDidChange(*item, status); });
  }));
  itemObservations_.push_back(item->playbackBufferEmpty.observe([this](bool, bool empty) {
    onMainForItem(observedItem(), [empty](KRPSysPlayer& self) {
      const auto controller = self.controller();
      if (!controller) return;
      // The system player says nothing of why; a buffer that ran dry is the network's doing.
      if (empty) {
        controller->playerDidStartStallingWithReason(&self, 0);
      } else {
        controller->playerDidStopStalling(&self);
      }
    });
  }));
  itemObservations_.push_back(item->loadedTimeRanges.observe([this](const auto&, const auto& ranges) {
    // Only the first range counts: ranges of 6 and 10 seconds give 6.
    const double seconds = ranges.empty() ? 0 : static_cast<float>(ranges.front().duration.count());
    onMainForItem(observedItem(), [seconds](KRPSysPlayer& self) { self.videoCacheSeconds_ = seconds; });
  }));
  itemObservations_.push_back(item->playbackLikelyToKeepUp.observe([this](bool, bool) {
    onMainForItem(observedItem(), [](KRPSysPlayer& self) {
      // Only a player that is meant to be playing goes on: one that was paused or stopped stays so.
      if (self.player_ && !self.held_) self.player_->play();
    });
  }));
  itemObservations_.push_back(
      item->failedToPlayToEnd.subscribe([this](const Error& error) { receivePlayError(error); }));
  itemObservations_.push_back(item->didPlayToEnd.subscribe([this] { playerFinished(); }));
}

void KRPSysPlayer::removePlayItemKVO(const std::shared_ptr<SystemPlayerItem>& item) {
  // An item that isn't the observed one is ignored, so callers can pass a stale or null item
  // without ending the current observation.
  if (!item || observedItem() != item) return;
  itemObservations_.clear();
  observedItem_.reset();
}

void KRPSysPlayer::itemStatusDidChange(SystemPlayerItem& item, SystemPlayerItem::Status status) {
  // A listener may let go of this backend from inside any of the calls below.
  const auto self = shared_from_this();
  switch (status) {
    case SystemPlayerItem::Status::ReadyToPlay: {
      fillModeTimer_ = Timer(Seconds(0.1), false, [this] { showView_->resetFillMode(); });
      fillModeTimer_.schedule();
      if (const auto controller = this->controller()) {
        controller->playerItemStatusDidChange(this, static_cast<int64_t>(ItemStatus::ReadyToPlay));
      }
      // A copy, since a listener called in the loop may change the item's tracks.
      const auto tracks = item.tracks;
      for (const auto& track : tracks) {
        if (track.kind == SystemPlayerItem::Track::Kind::Video) {
          if (const auto controller = this->controller()) controller->startVideoRender();
          setVideoSize(track.naturalSize);
        } else {
          if (const auto controller = this->controller()) controller->startAudioRender();
        }
      }
      // A pause or stop that came before the item was ready stands.
      if (!held_) setPlaybackState(PlaybackState::Playing);
      break;
    }
    case SystemPlayerItem::Status::Failed:
      // The error is queued while the state is set right away, so Failed is in place before the
      // facade receives the error.
      if (item.error) relayErrorOnMain(*item.error);
      setPlaybackState(PlaybackState::Failed);
      break;
    case SystemPlayerItem::Status::Unknown: break;
  }
}

}  // namespace brio
