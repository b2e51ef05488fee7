/*
 * Plays an item through a `Pipeline` and turns the pipeline's events into observed states,
 * notifications and callbacks. A start resolves the item's URL, picking one rendition if it is an
 * LLASH manifest, and shares `controls_` and `taps_` with the new pipeline. To change rendition, a
 * second pipeline is readied silently and replaces the first when its first picture arrives. A
 * stopped pipeline is kept as `lastPipeline_`, so its measurements can still be read. Listeners
 * may re-enter the player, so handlers compare `pipeline_` with the one they began with before
 * going on.
 */
#include "engine/engine_player.h"

#include <cmath>

#include <brio/notification_center.h>
#include <brio/pixel_buffer.h>
#include <brio/player_error.h>

#include "engine/picture_convert.h"
#include "platform/core_keys.h"
#include "platform/core_notifications.h"
#include "platform/value.h"

namespace brio::engine {
namespace {

/// Without a maximum cache set, the engine buffers this much ahead.
constexpr double kDefaultMaxCacheSeconds = 10;
/// How long a rendition must play without a stall before the engine, switching by itself, tries the next higher.
constexpr Seconds kStableSpell{20};

// The number under `key` as a `T`, or nothing when it was never set. The difference from a stored
// 0 matters to some callers; others level it with `value_or(0)`.
template <class T, class Map>
std::optional<T> find(const Map& map, int32_t key) {
  const auto found = map.find(key);
  if (found == map.end()) return std::nullopt;
  return static_cast<T>(found->second);
}

}  // namespace

EnginePlayer::EnginePlayer(std::shared_ptr<QzAVPlayerItem> item) : item_(std::move(item)) {}

EnginePlayer::~EnginePlayer() {
  // This works in a destructor because `stopPipeline` doesn't call `shared_from_this`, which would
  // throw once the last reference is gone. Keep it that way.
  stopPipeline(true);
  releaseTaps();
}

// ---------------------------------------------------------------------------------------------------------------
// Life cycle

PipelineConfig EnginePlayer::pipelineConfig(std::string url) const {
  // Used for the first start and for a rendition switch alike, so both pipelines get the same
  // headers, timeout, cache limit and certificates.
  PipelineConfig config;
  config.url = std::move(url);
  config.headers = headers_;
  config.timeout = std::chrono::microseconds(find<int64_t>(integers_, core_key::NetworkTimeout).value_or(0));
  const int64_t maxCache = find<int64_t>(integers_, core_key::MaxCache).value_or(0);
  config.maxCacheSeconds = maxCache > 0 ? static_cast<double>(maxCache) : kDefaultMaxCacheSeconds;
  // An unset key compares unequal to any number, so audio goes to a device unless `kNoAudioDevice`
  // was set explicitly.
  config.audioDevice = find<int64_t>(integers_, core_key::AudioRenderDeviceType) != core_key::kNoAudioDevice;
  config.trustedCertificates = trustedCertificates_;
  return config;
}

void EnginePlayer::startPipeline() {
  // A second call while a pipeline exists does nothing, which lets `prepare` and `play` both call
  // this in either order.
  if (pipeline_ || !item_ || !item_->url || item_->url->empty()) return;
  std::string url = *item_->url;
  // A manifest plays one rendition at a time: the one asked for before the start, else its default. Anything
  // else under "mem://" goes to the demuxer, which refuses it with its own code.
  llash_ = LLASHManifest::parse(url);
  // For an ordinary URL `llash_` stays empty, and the switching methods use that to do nothing.
  if (llash_) {
    const int64_t target = find<int64_t>(integers_, core_key::LLASHTargetBitrate).value_or(0);
    llashIndex_ = target > 0 ? llash_->indexForBitrate(target) : llash_->defaultIndex();
    url = llash_->representations()[llashIndex_].url;
  }
  // The old play's converted picture and measurements go before the new pipeline exists, so none
  // of them can be taken for the new play's.
  convertedPicture_.reset();
  convertedBuffer_.reset();
  lastPipeline_.reset();
  // The pipeline gets a weak reference, so it doesn't keep its player alive.
  pipeline_ = Pipeline::start(pipelineConfig(std::move(url)), weak_from_this(), taps_, controls_);
}

void EnginePlayer::stopPipeline(bool async) {
  // Ahead of the early return, so a rendition being readied and a pending step up end even when no
  // pipeline is playing.
  dropIncoming();
  stepUpTimer_.invalidate();
  if (!pipeline_) return;
  // Moved out before the stop and before the states change: a listener woken below already finds
  // no pipeline, and a handler further up the stack sees that its play is over.
  auto pipeline = std::move(pipeline_);
  pipeline->stop(async);
  lastPipeline_ = std::move(pipeline);
  if (stallReason_.get() != CoreStallReason::None) stallReason_.set(CoreStallReason::None);
  setLoadState(core_key::kLoadStateUnknown);
}

// A state equal to the present one isn't set again.
void EnginePlayer::setLoadState(int64_t state) {
  if (loadState_.get() != state) loadState_.set(state);
}

// ---------------------------------------------------------------------------------------------------------------
// Switching renditions

/// Carries the events of a pipeline that is being readied: until the cut-over only its first picture and its
/// failure matter; after it, the pipeline is the player's and everything goes through.
class EnginePlayer::IncomingRoute final : public PipelineEvents {
 public:
  // Weak, so a route doesn't keep the player alive; once the player is gone, events are dropped
  // and the two questions get their neutral answers.
  explicit IncomingRoute(std::weak_ptr<EnginePlayer> player) : player_(std::move(player)) {}

  // The pipeline's address is known only after `Pipeline::start` returns. An event before that
  // carries null, which `incomingFailed` and `incomingPicture` ignore. The pointer is there to be
  // compared, not followed.
  void bind(const Pipeline* pipeline) { pipeline_ = pipeline; }
  void promote() { promoted_ = true; }

  // A switch doesn't make the item ready a second time, so this stays empty even after the
  // cut-over.
  void pipelineOpened() override {}
  void pipelineFailed(int64_t code, const std::string& message) override {
    const auto player = player_.lock();
    if (!player) return;
    if (promoted_) return player->pipelineFailed(code, message);
    player->incomingFailed(pipeline_);
  }
  void pipelinePicture(std::shared_ptr<const Picture> picture, bool) override {
    const auto player = player_.lock();
    if (!player) return;
    // Passed on as not the first: `incomingPicture` has already handled this pipeline's first
    // picture, and the item's first-frame status belongs to the start of the play.
    if (promoted_) return player->pipelinePicture(std::move(picture), false);
    player->incomingPicture(pipeline_, std::move(picture));
  }
  void pipelineVideoSize(int width, int height) override {
    if (!promoted_) return;
    if (const auto player = player_.lock()) player->pipelineVideoSize(width, height);
  }
  // Sound was already reported as started by the play being replaced, so a switch doesn't post it
  // again.
  void pipelineAudioStarted() override {}
  void pipelineStall(bool stalled, int streamType, int64_t stallMs) override {
    if (!promoted_) return;
    if (const auto player = player_.lock()) player->pipelineStall(stalled, streamType, stallMs);
  }
  void pipelineDriedUp() override {
    if (!promoted_) return;
    if (const auto player = player_.lock()) player->pipelineDriedUp();
  }
  void pipelineResponseHeaders(const std::string& text) override {
    // Not held back until the cut-over, unlike the stall, packet and frame events.
    if (const auto player = player_.lock()) player->pipelineResponseHeaders(text);
  }
  void pipelinePacket(int32_t streamType, int64_t dts, int64_t pts, const Value& info) override {
    if (!promoted_) return;
    if (const auto player = player_.lock()) player->pipelinePacket(streamType, dts, pts, info);
  }
  void pipelineFrame(int32_t streamType, int64_t dts, int64_t pts, const Value& data) override {
    if (!promoted_) return;
    if (const auto player = player_.lock()) player->pipelineFrame(streamType, dts, pts, data);
  }
  void pipelineSei(int payloadType, const std::vector<uint8_t>& payload, bool immediately) override {
    if (!promoted_) return;
    if (const auto player = player_.lock()) player->pipelineSei(payloadType, payload, immediately);
  }
  int64_t pipelineChooseVariant(const Value& streamInfo) override {
    // These two questions need an answer while the stream is being opened, so they don't wait for
    // the cut-over either.
    const auto player = player_.lock();
    return player ? player->pipelineChooseVariant(streamInfo) : 0;
  }
  int32_t pipelineChooseRendition(int32_t variant) override {
    const auto player = player_.lock();
    return player ? player->pipelineChooseRendition(variant) : QzAVPlayerHLSChooseStreamProtocol::kNoChoice;
  }

 private:
  std::weak_ptr<EnginePlayer> player_;
  const Pipeline* pipeline_ = nullptr;
  bool promoted_ = false;
};

// Automatic switching needs `AbrEnabled` to be nonzero and `PlayerAbr` to be anything but 1. With
// 1 and unset the engine switches by itself; with 1 and 1 it leaves the choice to others.
bool EnginePlayer::switchesByItself() const {
  return find<int64_t>(integers_, core_key::AbrEnabled).value_or(0) != 0 &&
         find<int64_t>(integers_, core_key::PlayerAbr).value_or(0) != 1;
}

void EnginePlayer::postLLASHBitrate() const {
  if (!llash_) return;
  Value info = Value::object();
  // Reads `llashIndex_`, so a switch must update the index before calling this.
  info[core_notification::info::Bitrate] = llash_->representations()[llashIndex_].bitrate;
  post(core_notification::VideoBitrateChanged, std::move(info));
}

void EnginePlayer::switchLLASHToBitrate(int64_t bitrate, std::optional<int64_t> identifier) {
  // Without a running LLASH play there is nothing to switch. A target bitrate set earlier isn't
  // lost, since `startPipeline` reads the stored value.
  if (!llash_ || !pipeline_ || bitrate < 1) return;
  switchLLASH(llash_->indexForBitrate(bitrate), identifier);
}

void EnginePlayer::stepLLASH(int step) {
  if (!llash_ || !pipeline_) return;
  // Steps count from the rendition being readied, if there is one. With rendition 3 playing and 2
  // on its way, another step down aims at 1 instead of asking for 2 again. Where there is no
  // neighbour, nothing happens.
  const size_t from = incoming_ ? incomingIndex_ : llashIndex_;
  if (const auto next = llash_->neighbour(from, step)) switchLLASH(*next, std::nullopt);
}

void EnginePlayer::switchLLASH(size_t index, std::optional<int64_t> identifier) {
  // The rendition is already on its way, so its pipeline is kept. A new identifier replaces the
  // earlier one, and that alone is reported at the cut-over; a request without one leaves the
  // earlier in place.
  if (incoming_ && incomingIndex_ == index) {
    if (identifier) incomingIdentifier_ = identifier;
    return;
  }
  if (!incoming_ && index == llashIndex_) {
    // Already there: the request is done as soon as it is made.
    if (identifier)
      post(core_notification::LLASHSwitchPerformed, Value{{core_notification::info::Identifier, *identifier}});
    return;
  }
  // At most one rendition is readied at a time; a new target replaces the last, whose request is
  // then never reported as performed.
  dropIncoming();
  std::string url = llash_->representations()[index].url;
  // The extra parameters go on a switch's URL; the first rendition is opened with the URL from the
  // manifest.
  if (const auto params = strings_.find(core_key::LLASHRequestParams); params != strings_.end()) {
    url = withRequestParams(url, params->second);
  }
  // The new pipeline gets controls of its own, so it can be muted and kept from rendering while
  // the old one is still heard and seen. Sharing `controls_` would silence both.
  incomingControls_ = std::make_shared<PipelineControls>();
  incomingControls_->volume = controls_->volume.load();
  incomingControls_->muted = true;
  incomingControls_->paused = controls_->paused.load();
  incomingControls_->rendering = false;
  incomingRoute_ = std::make_shared<IncomingRoute>(weak_from_this());
  // Index and identifier are recorded before the start, so they already describe the new pipeline
  // when its events come.
  incomingIndex_ = index;
  incomingIdentifier_ = identifier;
  incoming_ = Pipeline::start(pipelineConfig(std::move(url)), incomingRoute_, taps_, incomingControls_);
  incomingRoute_->bind(incoming_.get());
}

void EnginePlayer::dropIncoming() {
  if (!incoming_) return;
  // Moved out before the stop, so an event the stop brings no longer matches `incoming_` and can't
  // cause a second drop.
  auto incoming = std::move(incoming_);
  incomingRoute_.reset();
  incomingControls_.reset();
  incomingIdentifier_.reset();
  incoming->stop(true);
}

void EnginePlayer::incomingFailed(const Pipeline* incoming) {
  // The rendition playing now goes on; the request stays unperformed.
  if (incoming && incoming == incoming_.get()) dropIncoming();
}

void EnginePlayer::incomingPicture(const Pipeline* incoming, std::shared_ptr<const Picture> picture) {
  // A picture from a pipeline that was dropped or replaced in the meantime no longer matches and
  // is ignored.
  if (!incoming || incoming != incoming_.get()) return;
  // Keeps the player alive while the listeners called below run.
  const auto self = shared_from_this();
  // The old play ends before the new one feeds the taps, so that their audio sessions never overlap.
  if (pipeline_) pipeline_->stop(false);
  pipeline_ = std::move(incoming_);
  // `setMuted`, `setVolume` and `updateCallbackFlags` write to `controls_` alone, so changes made
  // since the switch began are carried over here. The pause flag needs no copy, because `play` and
  // `pause` keep it current in both sets.
  incomingControls_->muted = controls_->muted.load();
  incomingControls_->volume = controls_->volume.load();
  incomingControls_->wantsPackets = controls_->wantsPackets.load();
  incomingControls_->wantsFrames = controls_->wantsFrames.load();
  incomingControls_->rendering = true;
  // From here on the setters act on the pipeline that has taken over. This must follow the copies
  // above, which still read the old controls.
  controls_ = std::move(incomingControls_);
  incomingRoute_->promote();
  incomingRoute_.reset();
  llashIndex_ = incomingIndex_;
  // Taken out before any listener runs, because a listener may request another switch, which would
  // overwrite the member.
  const auto identifier = std::exchange(incomingIdentifier_, std::nullopt);
  // The new pipeline is the reference for the checks below. Each call to a listener may stop or
  // replace the play, and the remaining steps would then report on one that is over.
  const Pipeline* current = pipeline_.get();

  // The size is announced only when it changes, and before the picture is shown: going from
  // 1280x720 to 1920x1080 posts it, while a switch between two 1280x720 renditions doesn't.
  const auto& shown = videoOutput_.get();
  if (!shown || shown->width != picture->width || shown->height != picture->height) {
    pipelineVideoSize(picture->width, picture->height);
  }
  if (pipeline_.get() != current) return;
  videoOutput_.set(std::move(picture));
  if (pipeline_.get() != current) return;
  postLLASHBitrate();
  if (pipeline_.get() != current) return;
  if (identifier)
    post(core_notification::LLASHSwitchPerformed, Value{{core_notification::info::Identifier, *identifier}});
  // The new rendition must prove itself for a full spell before the next step up.
  if (pipeline_.get() == current && switchesByItself()) scheduleStepUp();
}

// A one-shot timer of 20 seconds. When the step succeeds, `incomingPicture` schedules the next
// one, so the play climbs one rendition at a time; at the top `stepLLASH` finds no neighbour and
// the climb ends.
void EnginePlayer::scheduleStepUp() {
  stepUpTimer_ = Timer(kStableSpell, false, [this] { stepLLASH(1); });
  stepUpTimer_.schedule();
}

void EnginePlayer::prepare() {
  // A prepare before `play` opens the stream paused. With a pipeline already there, its controls
  // are left alone.
  if (!pipeline_) controls_->paused = !playing_;
  startPipeline();
}

void EnginePlayer::play() {
  playing_ = true;
  // Set before the pipeline is started or told of the change, so it finds the new value in the
  // shared controls.
  controls_->paused = false;
  // A rendition being readied follows along, so that the cut-over doesn't bring back an old pause
  // state.
  if (incoming_) {
    incomingControls_->paused = false;
    incoming_->controlsChanged();
  }
  if (pipeline_) {
    pipeline_->controlsChanged();
  } else {
    startPipeline();
  }
  playbackState_.set(PlaybackState::Playing);
}

// The pipelines stay open and are only told to pause; a later `play` goes on with them.
void EnginePlayer::pause() {
  playing_ = false;
  controls_->paused = true;
  if (pipeline_) pipeline_->controlsChanged();
  if (incoming_) {
    incomingControls_->paused = true;
    incoming_->controlsChanged();
  }
  playbackState_.set(PlaybackState::Paused);
}

void EnginePlayer::stop(bool async) {
  // Cleared so that a later `prepare` opens the stream paused.
  playing_ = false;
  stopPipeline(async);
  playbackState_.set(PlaybackState::Stopped);
}

void EnginePlayer::close(bool async) {
  // The pipeline is told to stop before its taps are released, and the last picture goes at the
  // end. After a plain `stop` that picture stays available.
  stop(async);
  releaseTaps();
  videoOutput_.set(nullptr);
}

// Leaves the wrappers, callbacks and last picture in place, so the player can be started again
// with the same set-up.
void EnginePlayer::closeWithoutRelease() { stop(true); }

void EnginePlayer::releaseTaps() {
  // The taps let go of the wrappers before their contexts are released below; the other way round,
  // a tap could still be holding a released context.
  taps_->clear();
  if (videoWrapper_ && videoWrapper_->release) videoWrapper_->release(videoWrapper_->context);
  if (audioWrapper_ && audioWrapper_->release) audioWrapper_->release(audioWrapper_->context);
  // Cleared so that a second call, as when the destructor follows `close`, doesn't release the
  // same context twice.
  videoWrapper_ = nullptr;
  audioWrapper_ = nullptr;
  liveCallback_.reset();
  pointers_.clear();
  // Comes last, when callbacks and trait are gone, so that both flags end up false.
  updateCallbackFlags();
}

// Ends the present play but starts no new one; that takes `prepare` or `play`. The old
// measurements are dropped as well, so they don't answer for the new item. The headers are
// replaced as a whole, not merged.
void EnginePlayer::replaceCurrentItemWithPlayerItem(std::shared_ptr<QzAVPlayerItem> item, const Headers& options) {
  stopPipeline(true);
  lastPipeline_.reset();
  item_ = std::move(item);
  headers_ = options;
}

void EnginePlayer::setHLSChooseStreamDelegate(std::weak_ptr<QzAVPlayerHLSChooseStreamProtocol> delegate) {
  hlsDelegate_ = std::move(delegate);
}

// ---------------------------------------------------------------------------------------------------------------
// Values

void EnginePlayer::setValue(int32_t value, int32_t key) {
  // Stored even when the key also acts at once: with no play running the switch below does
  // nothing, and the next start picks the bitrate up from here.
  integers_[key] = value;
  if (key == core_key::LLASHTargetBitrate) switchLLASHToBitrate(value, std::nullopt);
  // 1 steps down, 2 up.
  if (key == core_key::AbrSwitchAction && (value == 1 || value == 2)) stepLLASH(value == 1 ? -1 : 1);
}
void EnginePlayer::setFloatValue(float value, int32_t key) { floats_[key] = value; }
void EnginePlayer::setValueString(const std::string& value, int32_t key) { strings_[key] = value; }

void EnginePlayer::setValueVoidPTR(const OptionValue& value, int32_t key) {
  // Null when the option holds something other than a pointer. For the two wrapper keys that means
  // removing the wrapper.
  const auto* pointer = std::get_if<void*>(&value);
  switch (key) {
    case core_key::VideoWrapper: {
      auto* wrapper = pointer ? static_cast<KRPVideoWrapper*>(*pointer) : nullptr;
      // Setting the same wrapper again must not reach the release below, which would free the one
      // still in use.
      if (wrapper == videoWrapper_) return;
      // The tap changes over to the new wrapper before the old context is released. The player
      // owns a wrapper's context from here on: it releases it on replacement or in `releaseTaps`.
      taps_->setVideoWrapper(wrapper);
      if (videoWrapper_ && videoWrapper_->release) videoWrapper_->release(videoWrapper_->context);
      videoWrapper_ = wrapper;
      return;
    }
    case core_key::AudioWrapper: {
      auto* wrapper = pointer ? static_cast<KRPAudioWrapper*>(*pointer) : nullptr;
      if (wrapper == audioWrapper_) return;
      // The same order as for the video wrapper: change the tap, release the old context, then
      // keep the new pointer.
      taps_->setAudioWrapper(wrapper);
      if (audioWrapper_ && audioWrapper_->release) audioWrapper_->release(audioWrapper_->context);
      audioWrapper_ = wrapper;
      return;
    }
    default: break;
  }
  // A 64-bit number handed over by address is kept as a number.
  if (pointer && *pointer && (key == core_key::LLASHSwitchRequest)) {
    // The number is read during the call and the address isn't kept. With 2500000 in the high half
    // and 7 in the low one, the request is for bitrate 2500000 under identifier 7. A request of 0
    // is stored but switches nothing.
    const int64_t request = *static_cast<const int64_t*>(*pointer);
    integers_[key] = request;
    // The bitrate in the high half, the request's identifier in the low one.
    if (request != 0) switchLLASHToBitrate(request >> 32, request & 0xffffffff);
    return;
  }
  // A plain number joins those from `setValue`, so the integer getters find it whichever way it
  // was set.
  if (const auto* number = std::get_if<Value>(&value); number && isNumber(*number)) {
    integers_[key] = asInt64(*number).value_or(0);
    return;
  }
  // What is left, callbacks among it, is kept as given; `callback` checks the type when it is
  // read.
  pointers_[key] = value;
  updateCallbackFlags();
}

void EnginePlayer::setTraitObject(TraitType type, std::shared_ptr<QzAVTraitObject> object) {
  // An object of another type is ignored and the present one stays. A null object passes and
  // clears the slot.
  if (object && object->type() != type) return;
  switch (type) {
    case TraitType::DrawByPass: taps_->setDrawByPass(std::move(object)); break;
    case TraitType::ProxyAudio: taps_->setProxyAudio(std::move(object)); break;
    case TraitType::LiveCallback: liveCallback_ = std::move(object); break;
  }
  updateCallbackFlags();
}

// The callback under `key` if it has exactly this signature, else null; an empty function counts
// as none. The pointer leads into `pointers_`, so a caller must copy the function before calling
// it.
template <class Callback>
const Callback* EnginePlayer::callback(int32_t key) const {
  const auto found = pointers_.find(key);
  if (found == pointers_.end()) return nullptr;
  const auto* callback = std::get_if<CoreCallback>(&found->second);
  if (!callback) return nullptr;
  const auto* typed = std::get_if<Callback>(callback);
  return typed && *typed ? typed : nullptr;
}

void EnginePlayer::updateCallbackFlags() {
  // Both flags are worked out afresh from all their sources, so removing one callback doesn't
  // switch off delivery that another still needs. They live in the controls shared with the
  // playing pipeline.
  const auto* live = liveCallback_ ? static_cast<QzAVLiveCallback*>(&liveCallback_->trait()) : nullptr;
  controls_->wantsPackets = callback<PacketCallback>(core_key::PacketCallback) ||
                            callback<MediaInfoCallback>(core_key::PacketCallback) ||
                            callback<MediaInfoCallback>(core_key::PacketInfoCallback) ||
                            (live && live->isEnabled(QzAVLiveCallback::Method::Packet));
  controls_->wantsFrames = callback<MediaInfoCallback>(core_key::FrameCallback) ||
                           (live && live->isEnabled(QzAVLiveCallback::Method::Frame));
}

// What the current pipeline measured or, after a stop, the last one. Nothing means no pipeline yet
// or a key that isn't a measurement. A measured 0 is still an answer, and it hides a stored value.
// The container's frame rate is rounded here, so 29.97 reads as 30.
std::optional<int64_t> EnginePlayer::measured(int32_t key) const {
  const Pipeline* pipeline = pipeline_ ? pipeline_.get() : lastPipeline_.get();
  if (!pipeline) return std::nullopt;
  const PipelineStats& s = pipeline->stats();
  switch (key) {
    case core_key::VideoWidth: return s.width.load();
    case core_key::VideoHeight: return s.height.load();
    case core_key::BytesTransferred: return s.bytesTransferred.load();
    case core_key::BytesPlayed: return s.bytesPlayed.load();
    case core_key::DownloadSpeed: return pipeline->downloadSpeed();
    case core_key::DnsResolved: return s.dnsResolved.load();
    case core_key::TcpConnected: return s.tcpConnected.load();
    case core_key::FirstPacketArrived: return s.firstPacket.load();
    case core_key::FirstVideoPacket: return s.firstVideoPacket.load();
    case core_key::FirstAudioPacket: return s.firstAudioPacket.load();
    case core_key::FirstVideoFrameDecoded: return s.firstVideoDecoded.load();
    case core_key::FirstAudioFrameDecoded: return s.firstAudioDecoded.load();
    case core_key::FirstAudioFrameRendered: return s.firstAudioRendered.load();
    case core_key::AudioDeviceOpenStart: return s.audioDeviceOpenStarted.load();
    case core_key::AudioDeviceOpenEnd: return s.audioDeviceOpenEnded.load();
    case core_key::AudioCodec: return s.audioCodec.load();
    case core_key::VideoCodec: return s.videoCodec.load();
    case core_key::VideoBuffer: return s.videoBufferMs.load();
    case core_key::AudioBuffer: return s.audioBufferMs.load();
    case core_key::HasVideo: return s.hasVideo.load();
    case core_key::PlayerOpenInputStart: return s.openInputStarted.load();
    case core_key::HttpOpenStart: return s.httpOpenStarted.load();
    case core_key::TransportOpenStart: return s.transportOpenStarted.load();
    case core_key::StreamDnsAnalysisStart: return s.dnsStarted.load();
    case core_key::SocketCreateEnd: return s.socketCreated.load();
    case core_key::Redirected: return s.redirected.load();
    case core_key::HttpRequestSent: return s.requestSent.load();
    case core_key::HttpResponseReceived: return s.responseReceived.load();
    case core_key::StreamInfoFound: return s.streamInfoFound.load();
    case core_key::VideoFrameRendered: return s.videoFrameRendered.load();
    case core_key::AudioDecibel: return s.audioDecibel.load();
    case core_key::AudioSampleRate: return s.sampleRate.load();
    case core_key::AudioChannels: return s.channels.load();
    // Read as a whole number through the options as well as a float through its own getter.
    case core_key::ContainerFps: return std::lround(s.containerFps.load());
    default: return std::nullopt;
  }
}

int32_t EnginePlayer::getIntValue(int32_t fallback, int32_t key) const {
  // Values beyond 32 bits stop at the limit instead of wrapping: 3000000000 transferred bytes read
  // as 2147483647, not as a negative number.
  return static_cast<int32_t>(std::clamp<int64_t>(getInt64Value(fallback, key), INT32_MIN, INT32_MAX));
}

int64_t EnginePlayer::getInt64Value(int64_t fallback, int32_t key) const {
  // What the play measured wins over what the library stored under the same key: the library clears the redirect
  // time at every prepare, and that reset must not hide the redirect the next play makes.
  if (const auto value = measured(key)) return *value;
  // The order is measured, stored, fixed answer, then the caller's fallback. The fixed answers
  // below therefore apply only to keys that nobody has set.
  if (const auto set = find<int64_t>(integers_, key)) return *set;
  // Nothing here hides the first frame or reports a wait that never was.
  if (key == core_key::VideoDisabled || key == core_key::WaitedAfterFirstFrame) return 0;
  // Pictures are drawn into the player's own view: no video device is ever opened, and its times are never reached.
  if (key == core_key::VideoDeviceOpenStart || key == core_key::VideoDeviceOpenEnd) return 0;
  // Every stream is decoded in software: hardware decoding is neither used nor tried.
  if (key == core_key::HardwareDecoderState) return 0;
  // Spares a caller its own fallback when no device type was set.
  if (key == core_key::AudioRenderDeviceType) return 0;
  return fallback;
}

float EnginePlayer::getFloatValueForKey(int32_t key) const {
  if (key == core_key::PlaybackSpeed) return speed_;
  // Here a stored value wins over a measured one, the reverse of the integer getter.
  if (const auto set = find<float>(floats_, key)) return *set;
  const Pipeline* pipeline = pipeline_ ? pipeline_.get() : lastPipeline_.get();
  if (pipeline) {
    const PipelineStats& s = pipeline->stats();
    if (key == core_key::RenderFps) return s.renderFps.load();
    if (key == core_key::ContainerFps) return s.containerFps.load();
    // The measured speed times 8, so 500000 reads as 4000000.
    if (key == core_key::EstimatedBandwidth) return static_cast<float>(pipeline->downloadSpeed()) * 8;
  }
  return 0;
}

std::optional<std::string> EnginePlayer::getStringValueForKey(int32_t key) const {
  // A stored text wins, even an empty one. An empty text from the pipeline counts as not known yet
  // and gives nothing.
  if (const auto found = strings_.find(key); found != strings_.end()) return found->second;
  const Pipeline* pipeline = pipeline_ ? pipeline_.get() : lastPipeline_.get();
  if (!pipeline) return std::nullopt;
  std::string text;
  if (key == core_key::StreamMetaData) text = pipeline->stats().metaData.get();
  if (key == core_key::RedirectUrl) text = pipeline->stats().redirectUrl.get();
  if (text.empty()) return std::nullopt;
  return text;
}

// The engine keeps no values by type, so these two getters give their "no value" answers for
// whatever is asked.
int32_t EnginePlayer::getIntValueForKeyType(int32_t, int32_t) const { return kNoValue; }

std::optional<std::string> EnginePlayer::getStringValueForKeyType(int32_t, int32_t) const { return std::nullopt; }

std::optional<std::string> EnginePlayer::getIPAddress() const {
  const Pipeline* pipeline = pipeline_ ? pipeline_.get() : lastPipeline_.get();
  if (!pipeline) return std::nullopt;
  std::string address = pipeline->stats().peerAddress.get();
  if (address.empty()) return std::nullopt;
  return address;
}

int64_t EnginePlayer::currentTime() const {
  // After a stop this still gives the last position, until a new start or another item clears it;
  // before the first start it is 0.
  const Pipeline* pipeline = pipeline_ ? pipeline_.get() : lastPipeline_.get();
  return pipeline ? pipeline->stats().positionMs.load() : 0;
}

void EnginePlayer::setMuted(bool muted) { controls_->muted = muted; }
void EnginePlayer::setVolume(float volume) { controls_->volume = volume; }

// The engine writes no cache file, moves no camera and takes no effects; the values are kept as set.
void EnginePlayer::setCacheFile(const std::string& path, int32_t mode) {
  cacheFile_ = path;
  cacheFileMode_ = mode;
}
void EnginePlayer::rotateCamera(Point) {}
bool EnginePlayer::setEffect(const Value&) { return false; }

std::shared_ptr<PixelBuffer> EnginePlayer::copyPixelBuffer() const {
  const auto& picture = videoOutput_.get();
  if (!picture) return nullptr;
  // Converted once per picture: repeated calls while the same picture shows return the same
  // buffer. Holding the picture in `convertedPicture_` also keeps its address from being reused,
  // so comparing pointers is enough.
  if (picture != convertedPicture_) {
    convertedPicture_ = picture;
    convertedBuffer_ = pixelBufferFromPicture(*picture);
  }
  return convertedBuffer_;
}

// ---------------------------------------------------------------------------------------------------------------
// What the pipeline reports, on the main loop. A listener may stop, replace or release this player from inside any
// of these calls; `self` keeps it alive to the end of each, and `current` tells whether the play is still ours.

void EnginePlayer::post(const std::string& name, Value userInfo) const {
  // The sender is given as the base class pointer, whose address may differ from `this`. Observers
  // that filter by sender need the same pointer they hold.
  notification_center::post({name, static_cast<const QzAVPlayer*>(this), std::move(userInfo)});
}

void EnginePlayer::pipelineOpened() {
  const auto self = shared_from_this();
  const Pipeline* current = pipeline_.get();
  setLoadState(core_key::kLoadStatePlayable);
  if (pipeline_.get() != current) return;
  // The local copy keeps the item alive if a listener to its status replaces it in the player.
  if (const auto item = item_) item->status.set(ItemStatus::ReadyToPlay);
}

void EnginePlayer::pipelineFailed(int64_t code, const std::string& message) {
  const auto self = shared_from_this();
  // Stopped before the failure is announced, so a listener that starts again at once finds no
  // pipeline in the way.
  stopPipeline(true);
  if (const auto item = item_) {
    Value info = Value::object();
    info[kLocalizedDescriptionKey] = message;
    // The error is in place before the status changes, so a listener to the status can read it.
    item->error = Error{QzVideoLiveErrorDomainCore, code, std::move(info)};
    item->status.set(ItemStatus::Failed);
  }
}

void EnginePlayer::pipelinePicture(std::shared_ptr<const Picture> picture, bool first) {
  const auto self = shared_from_this();
  const Pipeline* current = pipeline_.get();
  // The picture is set before any state, so whoever hears of the first frame can already fetch it.
  // Each later step runs only if the listeners before it left the play as it was.
  videoOutput_.set(std::move(picture));
  if (first && pipeline_.get() == current) {
    setLoadState(core_key::kLoadStatePlayable | core_key::kLoadStatePlaythroughOK);
  }
  if (first && pipeline_.get() == current && item_) item_->status.set(ItemStatus::FirstFrameRendered);
  // For a play with renditions, the bitrate is announced at the first picture, and the first spell
  // towards a step up begins there as well.
  if (first && llash_ && pipeline_.get() == current) {
    postLLASHBitrate();
    if (pipeline_.get() == current && switchesByItself()) scheduleStepUp();
  }
}

void EnginePlayer::pipelineVideoSize(int width, int height) {
  Value info = Value::object();
  info[core_notification::info::Width] = static_cast<double>(width);
  info[core_notification::info::Height] = static_cast<double>(height);
  post(core_notification::VideoSizeChange, std::move(info));
}

void EnginePlayer::pipelineAudioStarted() {
  const auto self = shared_from_this();
  const Pipeline* current = pipeline_.get();
  // Sound playing is as good a sign as a picture that the buffer carries the play.
  if (!(loadState_.get() & core_key::kLoadStateStalled)) {
    setLoadState(core_key::kLoadStatePlayable | core_key::kLoadStatePlaythroughOK);
  }
  // Left out when a listener to the load state has ended or replaced the play.
  if (pipeline_.get() == current) post(core_notification::AudioRenderStart);
}

void EnginePlayer::pipelineStall(bool stalled, int streamType, int64_t stallMs) {
  const auto self = shared_from_this();
  const Pipeline* current = pipeline_.get();
  // The reason is set before the load state, so a listener to the load state can already read why
  // the play stalled.
  stallReason_.set(stalled ? CoreStallReason::Network : CoreStallReason::None);
  if (pipeline_.get() != current) return;
  setLoadState(core_key::kLoadStatePlayable |
               (stalled ? core_key::kLoadStateStalled : core_key::kLoadStatePlaythroughOK));
  if (pipeline_.get() != current) return;
  if (llash_ && switchesByItself()) {
    // One rule: a stall steps down at once; a spell without one steps up again.
    if (stalled) {
      // Cancelled first, so a step up that was due doesn't undo the step down. The next spell is
      // timed from the end of the stall.
      stepUpTimer_.invalidate();
      stepLLASH(-1);
    } else {
      scheduleStepUp();
    }
  }
  // One notification per stall, posted at its end together with its length; the beginning shows in
  // the two states alone.
  if (stalled || pipeline_.get() != current) return;
  // The notification numbers streams the other way round from the callbacks: 1 video, 0 audio.
  Value info = Value::object();
  info[core_notification::info::StreamType] = streamType;
  info[core_notification::info::StallTime] = stallMs;
  post(core_notification::RenderStall, std::move(info));
}

void EnginePlayer::pipelineDriedUp() {
  // Only the item's status changes; the pipeline isn't stopped here.
  if (const auto item = item_) item->status.set(ItemStatus::DriedUp);
}

void EnginePlayer::pipelineResponseHeaders(const std::string& text) {
  Value info = Value::object();
  info[core_notification::info::HeaderLines] = text;
  post(core_notification::ResponseHeadersDidGet, std::move(info));
}

void EnginePlayer::pipelinePacket(int32_t streamType, int64_t dts, int64_t pts, const Value& info) {
  const auto self = shared_from_this();
  const Pipeline* current = pipeline_.get();
  // Each packet reaches the library once: with its information where a callback takes that, else without.
  if (const auto* described = callback<MediaInfoCallback>(core_key::PacketInfoCallback)) {
    // Copied because the callback may clear or replace its own entry in `pointers_`, which would
    // destroy the function while it runs.
    const auto call = *described;
    call(streamType, dts, pts, info);
  } else if (const auto* plain = callback<PacketCallback>(core_key::PacketCallback)) {
    const auto call = *plain;
    call(streamType, dts, pts);
  }
  if (pipeline_.get() != current) return;
  // The local reference keeps the trait alive if its own callback removes it from the player.
  if (const auto live = liveCallback_) {
    auto& callback = static_cast<QzAVLiveCallback&>(live->trait());
    if (callback.isEnabled(QzAVLiveCallback::Method::Packet)) callback.packetDidReceive(streamType, dts, pts, info);
  }
}

void EnginePlayer::pipelineFrame(int32_t streamType, int64_t dts, int64_t pts, const Value& data) {
  const auto self = shared_from_this();
  const Pipeline* current = pipeline_.get();
  if (const auto* frame = callback<MediaInfoCallback>(core_key::FrameCallback)) {
    // Copied for the same reason as the packet callbacks. The live trait below is told as well,
    // unless this call has ended the play.
    const auto call = *frame;
    call(streamType, dts, pts, data);
  }
  if (pipeline_.get() != current) return;
  if (const auto live = liveCallback_) {
    auto& callback = static_cast<QzAVLiveCallback&>(live->trait());
    if (callback.isEnabled(QzAVLiveCallback::Method::Frame)) callback.frameWillRender(streamType, dts, pts, data);
  }
}

void EnginePlayer::pipelineSei(int payloadType, const std::vector<uint8_t>& payload, bool immediately) {
  const auto self = shared_from_this();
  const Pipeline* current = pipeline_.get();
  // Built from the whole range, so zero bytes inside the payload don't cut the text short.
  const std::string text(payload.begin(), payload.end());
  const auto live = liveCallback_;
  auto* liveCallback = live ? static_cast<QzAVLiveCallback*>(&live->trait()) : nullptr;
  // Each report takes one of two ways: an immediate one goes to the immediate callbacks alone, any
  // other to the notification and the binary callbacks.
  if (immediately) {
    if (const auto* seiCallback = callback<TextCallback>(core_key::SeiImmediatelyCallback)) {
      const auto call = *seiCallback;
      call(payloadType, text);
    }
    if (pipeline_.get() == current && liveCallback &&
        liveCallback->isEnabled(QzAVLiveCallback::Method::SeiImmediately)) {
      liveCallback->onSeiImmediatelyCallback(payloadType, text);
    }
    return;
  }
  Value info = Value::object();
  info[core_notification::info::Meta] = text;
  info[core_notification::info::SeiPayloadType] = payloadType;
  post(core_notification::VideoMetaInfo, std::move(info));
  if (pipeline_.get() != current) return;
  // Binary receivers get the payload's bytes, not the text made from them.
  if (const auto* binary = callback<BinarySeiCallback>(core_key::BinarySeiCallback)) {
    const auto call = *binary;
    call(payload);
  }
  if (pipeline_.get() == current && liveCallback && liveCallback->isEnabled(QzAVLiveCallback::Method::BinarySei)) {
    liveCallback->frameDidReceiveBinarySei(payload);
  }
}

int64_t EnginePlayer::pipelineChooseVariant(const Value& streamInfo) {
  const auto self = shared_from_this();
  const auto delegate = hlsDelegate_.lock();
  if (!delegate) return 0;
  // The delegate is shown the streams before it is asked to choose, so it can decide on what it
  // has just seen.
  delegate->hlsChooseStreamOnStreamInfo(streamInfo);
  const int32_t bandwidth = delegate->hlsStreamChooseVariantBandwidth();
  // The delegate's "no choice" becomes 0, the same answer as with no delegate.
  return bandwidth == QzAVPlayerHLSChooseStreamProtocol::kNoChoice ? 0 : bandwidth;
}

int32_t EnginePlayer::pipelineChooseRendition(int32_t variant) {
  const auto self = shared_from_this();
  // Locked for the length of the call; a delegate that is gone counts as making no choice.
  const auto delegate = hlsDelegate_.lock();
  return delegate ? delegate->hlsStreamChooseRenditionInfoIdForVariant(variant)
                  : QzAVPlayerHLSChooseStreamProtocol::kNoChoice;
}

}  // namespace brio::engine
