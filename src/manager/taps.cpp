#include "manager/taps.h"

#include <brio/run_loop.h>
#include <brio/services.h>

#include "manager/manager_internals.h"
#include "manager/public_api.h"
#include "platform/core_notifications.h"
#include "platform/core_taps.h"
#include "platform/value.h"
#include "player/native_traits.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "settings/settings_manager.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/log.h"

namespace brio {

namespace {

constexpr int64_t kPlaying = 2;
/// The audio output device that plays nothing.
constexpr uint64_t kNoAudioDevice = 10;
/// The facade's global value that says whether the process's audio is muted: 1 muted.
constexpr int32_t kGlobalMuteValue = 5;
/// The public audio frames carry 32-bit float samples.
constexpr int32_t kAudioFrameBitDepth = 32;
constexpr int32_t kLiveCallbackVersion = 0;

KRPSettingsManager& settingsStore() { return KRPSettingsManager::defaultManager(); }

/// A strong reference taken on a core thread may turn out to be the player's last. Its tear-down clears the taps,
/// which waits for the core's tap in progress, so it must not run inside one: it goes to the main loop instead.
void releaseOnMainLoop(std::shared_ptr<KRPManager> manager) {
  if (!manager || main_loop::isCurrent()) return;
  main_loop::post([manager = std::move(manager)] {});
}

/// The player for the length of one call from the core. Released on the main loop, unless a hold further out on the
/// same thread keeps the same player: then this one can't be the last, and nothing needs posting.
class HeldManager {
 public:
  explicit HeldManager(const std::weak_ptr<KRPManager>& manager) : manager_(manager.lock()), outer_(tHeld) {
    if (manager_) tHeld = manager_.get();
  }
  ~HeldManager() {
    tHeld = outer_;
    if (outer_ != manager_.get()) releaseOnMainLoop(std::move(manager_));
  }
  HeldManager(const HeldManager&) = delete;
  HeldManager& operator=(const HeldManager&) = delete;

  explicit operator bool() const { return manager_ != nullptr; }
  KRPManager& operator*() const { return *manager_; }

 private:
  /// The player the innermost hold of this thread keeps.
  static thread_local const KRPManager* tHeld;

  std::shared_ptr<KRPManager> manager_;
  const KRPManager* const outer_;
};

thread_local const KRPManager* HeldManager::tHeld = nullptr;

}  // namespace

// ---- The anchor -----------------------------------------------------------------------------------------------------

/// What every tap handed to the core holds in place of the player: the player, weakly, and the switches the taps
/// read. So the core may keep a tap as long as it likes without keeping the player, and a tap called while the
/// player goes finds it gone and does nothing.
///
/// The trait host's operations run on the core's threads; the switches are atomics, and each operation that
/// reaches the player holds it for its length.
class KRPManagerTapAnchor final : public KRPTraitHost {
 public:
  KRPManagerTapAnchor(std::weak_ptr<KRPManager> manager, std::shared_ptr<KRPTapState> state)
      : manager_(std::move(manager)), state_(std::move(state)) {}

  const std::weak_ptr<KRPManager>& manager() const { return manager_; }
  KRPTapState& state() const { return *state_; }

  bool shouldReportAudioFrame() const override { return state_->shouldReportAudioFrame; }
  bool shouldReportAudioFrameToAudioRecord() const override { return state_->shouldReportAudioFrameToAudioRecord; }
  bool enableAudioFrameObserver() const override { return state_->enableAudioFrameObserver; }
  bool enableVideoFrameObserver() const override { return state_->enableVideoFrameObserver; }
  int64_t videoFormatBufferType() const override { return state_->videoFormatBufferType; }
  int64_t videoFormatPixelFormat() const override { return state_->videoFormatPixelFormat; }
  int32_t audioDataSampleRate() const override { return state_->audioDataSampleRate; }
  int32_t audioDataChannels() const override { return state_->audioDataChannels; }
  void setAudioDataSampleRate(int32_t sampleRate) override { state_->audioDataSampleRate = sampleRate; }
  void setAudioDataChannels(int32_t channels) override { state_->audioDataChannels = channels; }
  void setAudioProcessSampleRate(int32_t sampleRate) override { state_->audioProcessSampleRate = sampleRate; }
  void setAudioProcessChannels(int32_t channels) override { state_->audioProcessChannels = channels; }
  void setAudioProcessDuration(int32_t duration) override { state_->audioProcessDuration = duration; }

  void willOpenAudioRender(int32_t sampleRate, int32_t channels, int32_t duration) override {
    withDelegate([&](KRPManager& manager, KRPDelegate& delegate) {
      delegate.managerWillOpenAudioRender(manager, sampleRate, channels, duration);
    });
  }
  void willOpenAudioProcessInAudioRecord(int32_t sampleRate, int32_t channels, int32_t duration) override {
    withDelegate([&](KRPManager& manager, KRPDelegate& delegate) {
      delegate.managerWillOpenAudioProcessInAudioRecord(manager, sampleRate, channels, duration);
    });
  }
  void willProcessAudioFrame(float** channels, int32_t samples, int64_t timeStamp) override {
    withDelegate([&](KRPManager& manager, KRPDelegate& delegate) {
      delegate.managerWillProcessAudioFrame(manager, channels, samples, timeStamp);
    });
  }
  void willProcessAudioFrameInAudioRecord(float** channels, int32_t samples, int64_t timeStamp) override {
    withDelegate([&](KRPManager& manager, KRPDelegate& delegate) {
      delegate.managerWillProcessAudioFrameInAudioRecord(manager, channels, samples, timeStamp);
    });
  }

  void hooking_updateExternalRenderVideoFrame(const std::shared_ptr<PixelBuffer>& buffer) override {
    if (const HeldManager manager(manager_); manager) {
      internalsOf(*manager).modules.hooking_updateExternalRenderVideoFrame(buffer);
    }
  }
  void processVideoFrame(std::shared_ptr<BrioPlayerVideoFrame> frame) override {
    if (const HeldManager manager(manager_); manager) public_api::processVideoFrame(*manager, std::move(frame));
  }
  void processAudioFrame(std::shared_ptr<BrioPlayerAudioFrame> frame) override {
    if (const HeldManager manager(manager_); manager) public_api::processAudioFrame(*manager, std::move(frame));
  }

  /// The audio format the core opens: kept, and told to the delegate where asked. The audio record's open.
  void openAudio(int32_t sampleRate, int32_t channels, int32_t duration) {
    const HeldManager manager(manager_);
    if (!manager) return;
    setAudioProcessSampleRate(sampleRate);
    setAudioProcessChannels(channels);
    setAudioProcessDuration(duration);
    if (shouldReportAudioFrame()) willOpenAudioRender(sampleRate, channels, duration);
    if (shouldReportAudioFrameToAudioRecord()) willOpenAudioProcessInAudioRecord(sampleRate, channels, duration);
    setAudioDataChannels(channels);
    setAudioDataSampleRate(sampleRate);
  }

  /// Samples the core plays: to the delegate and the app's observer where asked. The audio record's process.
  void writeAudio(float** channels, int32_t samples, int64_t pts) {
    if (!shouldReportAudioFrame() && !shouldReportAudioFrameToAudioRecord() && !enableAudioFrameObserver()) return;
    const HeldManager manager(manager_);
    if (!manager) return;
    if (shouldReportAudioFrame()) willProcessAudioFrame(channels, samples, pts);
    if (shouldReportAudioFrameToAudioRecord()) willProcessAudioFrameInAudioRecord(channels, samples, pts);
    if (enableAudioFrameObserver()) {
      processAudioFrame(std::make_shared<BrioPlayerAudioFrame>(channels, audioDataSampleRate(), audioDataChannels(),
                                                               samples, kAudioFrameBitDepth, pts));
    }
  }

  /// A picture before it is drawn: to the external renderer, and to the app's observer where asked.
  void drawVideo(const std::shared_ptr<PixelBuffer>& buffer, int64_t pts) {
    const HeldManager manager(manager_);
    if (!manager) return;
    hooking_updateExternalRenderVideoFrame(buffer);
    if (enableVideoFrameObserver()) {
      processVideoFrame(
          std::make_shared<BrioPlayerVideoFrame>(buffer, videoFormatBufferType(), videoFormatPixelFormat(), pts));
    }
  }

 private:
  template <class Call>
  void withDelegate(const Call& call) {
    const HeldManager manager(manager_);
    if (!manager) return;
    if (const auto delegate = internalsOf(*manager).delegate.lock()) call(*manager, *delegate);
  }

  const std::weak_ptr<KRPManager> manager_;
  const std::shared_ptr<KRPTapState> state_;
};

// ---- Function records -----------------------------------------------------------------------------------------------

// The records the core gets by address. Each holds the anchor, never the player, and is freed only once the option
// that carried it is a null pointer again, after which the core is inside none of its functions.

struct KRPVideoRecord {
  explicit KRPVideoRecord(std::shared_ptr<KRPManagerTapAnchor> owner) : anchor(std::move(owner)) {
    wrapper.process = &process;
    wrapper.release = &release;
    wrapper.context = this;
  }

  /// The render thread.
  static void process(void* context, const std::shared_ptr<PixelBuffer>& buffer, int64_t pts) {
    if (!context || !buffer) return;
    // A listener on this thread may turn the tap off and so free the record; the anchor outlives the call.
    const auto anchor = static_cast<KRPVideoRecord*>(context)->anchor;
    anchor->drawVideo(buffer, pts);
  }
  static void release(void* /*context*/) {}

  KRPVideoWrapper wrapper;
  const std::shared_ptr<KRPManagerTapAnchor> anchor;
  /// Option 281 points at it now.
  bool installed = false;
};

struct KRPAudioRecord {
  explicit KRPAudioRecord(std::shared_ptr<KRPManagerTapAnchor> owner) : anchor(std::move(owner)) {
    wrapper.open = &open;
    wrapper.process = &process;
    wrapper.close = &close;
    wrapper.release = &release;
    wrapper.context = this;
  }

  /// The audio thread.
  static void open(void* context, int32_t sampleRate, int32_t channels, int32_t duration) {
    if (!context) return;
    log::info("KRPManager + audio_open");
    static_cast<KRPAudioRecord*>(context)->anchor->openAudio(sampleRate, channels, duration);
  }
  /// The audio thread.
  static void process(void* context, float** channels, int32_t samples, int64_t pts) {
    if (!context) return;
    static_cast<KRPAudioRecord*>(context)->anchor->writeAudio(channels, samples, pts);
  }
  static void close(void* /*context*/) {}
  /// The core is done with the record; the main loop.
  static void release(void* context) {
    if (!context) return;
    if (const HeldManager manager(static_cast<KRPAudioRecord*>(context)->anchor->manager()); manager) {
      internalsOf(*manager).taps.releaseAudioWrapper();
    }
  }

  KRPAudioWrapper wrapper;
  const std::shared_ptr<KRPManagerTapAnchor> anchor;
};

// ---- The live callback ----------------------------------------------------------------------------------------------

/// The core's packet, frame and SEI callbacks as one object, which the core calls on the main loop. Holds the
/// anchor, so a core that keeps it keeps no player.
class KRPLiveCallback final : public QzAVLiveCallback {
 public:
  KRPLiveCallback(std::shared_ptr<KRPManagerTapAnchor> anchor, int32_t version, bool packets, bool frames)
      : QzAVLiveCallback(version), anchor_(std::move(anchor)) {
    enableMethod(Method::BinarySei);
    enableMethod(Method::SeiImmediately);
    if (packets) enableMethod(Method::Packet);
    if (frames) enableMethod(Method::Frame);
  }

  std::weak_ptr<KRPManager> manager() const { return anchor_->manager(); }

  void frameDidReceiveBinarySei(std::span<const uint8_t> payload) override {
    if (const HeldManager manager(anchor_->manager()); manager) {
      internalsOf(*manager).sei.krpManagerDidReceiveBinarySei(payload);
    }
  }
  void packetDidReceive(int32_t streamType, int64_t dts, int64_t pts, const Value& info) override {
    if (const HeldManager manager(anchor_->manager()); manager) {
      internalsOf(*manager).sei.playerDidReceivePacketWithStreamType(streamType, dts, pts, info);
    }
  }
  void frameWillRender(int32_t streamType, int64_t dts, int64_t pts, const Value& data) override {
    if (const HeldManager manager(anchor_->manager()); manager) {
      internalsOf(*manager).sei.playerWillRenderFrameWithStreamType(streamType, dts, pts, data);
    }
  }
  void onSeiImmediatelyCallback(int32_t kind, std::string_view content) override {
    if (const HeldManager manager(anchor_->manager()); manager) {
      internalsOf(*manager).sei.krpManagerSeiImmediatlyCallback(kind, content);
    }
  }

 private:
  const std::shared_ptr<KRPManagerTapAnchor> anchor_;
};

// ---- The concern ----------------------------------------------------------------------------------------------------

KRPManagerTaps::KRPManagerTaps(KRPManager& manager) : manager_(manager) {}

KRPManagerTaps::~KRPManagerTaps() {
  // Tear-down has normally taken both records back. One still handed over is taken back here, through the facade,
  // which outlives this concern: the core must never call into, or release, a freed record.
  if (!videoRecord_ && !audioRecord_) return;
  const auto facade = internalsOf(manager_).player();
  if (videoRecord_ && facade) facade->setOptionValue(static_cast<void*>(nullptr), option::VideoWrapper);
  if (audioRecord_ && facade) facade->setOptionValue(static_cast<void*>(nullptr), option::AudioWrapper);
  delete videoRecord_;
  delete audioRecord_;
}

const std::shared_ptr<KRPManagerTapAnchor>& KRPManagerTaps::anchor() {
  // Made on first use: the player is shared only once it has been constructed.
  if (!anchor_) anchor_ = std::make_shared<KRPManagerTapAnchor>(manager_.weak_from_this(), state_);
  return anchor_;
}

void KRPManagerTaps::setOption(const OptionValue& value, int64_t identifier, bool shouldCache) {
  internalsOf(manager_).options.setOptionValue(value, identifier, shouldCache);
}

// ---- Callback closures ----------------------------------------------------------------------------------------------

PacketCallback KRPManagerTaps::playerDidReceivePacketCallback() {
  return [weak = manager_.weak_from_this()](int32_t streamType, int64_t dts, int64_t pts) {
    if (const HeldManager manager(weak); manager) {
      internalsOf(*manager).sei.playerDidReceivePacketWithStreamType(streamType, dts, pts, Value());
    }
  };
}

MediaInfoCallback KRPManagerTaps::playerDidReceivePacketWithPacketInfoCallback() {
  return [weak = manager_.weak_from_this()](int32_t streamType, int64_t dts, int64_t pts, const Value& info) {
    if (const HeldManager manager(weak); manager) {
      internalsOf(*manager).sei.playerDidReceivePacketWithStreamType(streamType, dts, pts, info);
    }
  };
}

MediaInfoCallback KRPManagerTaps::playerWillRenderFrameCallback() {
  return [weak = manager_.weak_from_this()](int32_t streamType, int64_t dts, int64_t pts, const Value& data) {
    if (const HeldManager manager(weak); manager) {
      internalsOf(*manager).sei.playerWillRenderFrameWithStreamType(streamType, dts, pts, data);
    }
  };
}

BinarySeiCallback KRPManagerTaps::playerDidReceiveBinarySeiCallback() {
  return [weak = manager_.weak_from_this()](std::span<const uint8_t> payload) {
    if (const HeldManager manager(weak); manager) internalsOf(*manager).sei.krpManagerDidReceiveBinarySei(payload);
  };
}

TextCallback KRPManagerTaps::playerAbrDecisionInfoCallback() {
  return [weak = manager_.weak_from_this()](int64_t kind, std::string_view text) {
    if (const HeldManager manager(weak); manager) {
      internalsOf(*manager).sei.krpManagerAbrDecisionInfo(static_cast<uint64_t>(kind), text);
    }
  };
}

StrategyParamsCallback KRPManagerTaps::playerLiveStrategyParamsCallback() {
  return [weak = manager_.weak_from_this()](std::string_view key) -> std::optional<std::string> {
    const HeldManager manager(weak);
    if (!manager) return std::nullopt;
    return internalsOf(*manager).modules.krpManagerLiveStrategyParams(key);
  };
}

TextCallback KRPManagerTaps::playerSeiImmediatlyCallback() {
  return [weak = manager_.weak_from_this()](int64_t kind, std::string_view text) {
    if (const HeldManager manager(weak); manager) internalsOf(*manager).sei.krpManagerSeiImmediatlyCallback(kind, text);
  };
}

// ---- Trait objects --------------------------------------------------------------------------------------------------

void KRPManagerTaps::setTraitObjectWithType(int64_t type, bool enabled, bool shouldCache) {
  if (!enabled) return;
  std::shared_ptr<QzAVTraitObject> object;
  OptionId identifier = 0;
  switch (type) {
    case static_cast<int64_t>(TraitType::LiveCallback): {
      const bool frames =
          internalsOf(manager_).sei.allowsVideoAutoCrop || internalsOf(manager_).configure.allowsRenderFrameCallback;
      object = std::make_shared<QzAVTraitObject>(std::make_unique<KRPLiveCallback>(
          anchor(), kLiveCallbackVersion, internalsOf(manager_).configure.allowsReceivePacketCallback, frames));
      identifier = option::LiveCallback;
      break;
    }
    case static_cast<int64_t>(TraitType::ProxyAudio):
      object = std::make_shared<QzAVTraitObject>(std::make_unique<KRPPlayerProxyAudioNativeTrait>(anchor()));
      identifier = option::ProxyAudioTrait;
      break;
    case static_cast<int64_t>(TraitType::DrawByPass):
      object = std::make_shared<QzAVTraitObject>(std::make_unique<KRPPlayerDrawByPassNativeTrait>(anchor()));
      identifier = option::DrawByPassTrait;
      break;
    default: return;
  }
  log::info("set trait object with type: {} enabled: {} should cache: {}", type, 1, shouldCache ? 1 : 0);
  if (const auto facade = internalsOf(manager_).player()) facade->setOptionValue(object, identifier, shouldCache);
}

void KRPManagerTaps::installTraitObject(int64_t type, bool enabled) {
  if (!settingsStore().updateTraitObjectOptionsBeforePlay()) setTraitObjectWithType(type, enabled, true);
  if (settingsStore().updateTraitObjectOptionsWithoutCache()) setTraitObjectWithType(type, enabled, false);
}

bool KRPManagerTaps::usesTraitObjectInVideo() const {
  const auto preferences = internalsOf(manager_).preferences();
  return (preferences && preferences->enableUseTraitObjectInVideoWrapper) ||
         settingsStore().shouldUseTraitObjectInVideo();
}

bool KRPManagerTaps::usesTraitObjectInAudio() const {
  const auto preferences = internalsOf(manager_).preferences();
  return (preferences && preferences->enableUseTraitObjectInAudioWrapper) ||
         settingsStore().shouldUseTraitObjectInAudio();
}

bool KRPManagerTaps::releasesAudioWrapperInStop() const {
  const auto preferences = internalsOf(manager_).preferences();
  return preferences && preferences->enableReleaseAudioWrapperInStop;
}

// ---- Video tap ------------------------------------------------------------------------------------------------------

void KRPManagerTaps::setShouldReportVideoFrame(bool report) {
  if (report == shouldReportVideoFrame_) return;
  shouldReportVideoFrame_ = report;
  if (usesTraitObjectInVideo()) {
    installTraitObject(static_cast<int64_t>(TraitType::DrawByPass), report);
  } else {
    initVideoWrapper();
  }
}

void KRPManagerTaps::initVideoWrapper() {
  if (shouldReportVideoFrame_) {
    if (!videoRecord_) videoRecord_ = new KRPVideoRecord(anchor());
    // A record kept allocated while playing goes back to the core when the tap is wanted again.
    if (!videoRecord_->installed) {
      setOption(static_cast<void*>(&videoRecord_->wrapper), option::VideoWrapper);
      videoRecord_->installed = true;
    }
    return;
  }
  if (!videoRecord_ || !videoRecord_->installed) return;
  setOption(static_cast<void*>(nullptr), option::VideoWrapper);
  videoRecord_->installed = false;
  if (allowsReleaseVideoWrapperInCallback && internalsOf(manager_).playbackState == kPlaying) return;
  delete std::exchange(videoRecord_, nullptr);
}

void KRPManagerTaps::releaseVideoWrapper() {
  if (!videoRecord_) return;
  setOption(static_cast<void*>(nullptr), option::VideoWrapper);
  delete std::exchange(videoRecord_, nullptr);
}

void KRPManagerTaps::setShouldUseVideoFrameInViceView(bool use) {
  shouldUseVideoFrameInViceView_ = use;
  setShouldReportVideoFrame(use);
}

// ---- Audio tap ------------------------------------------------------------------------------------------------------

void KRPManagerTaps::setShouldReportAudioFrame(bool report) {
  if (report && !state_->shouldReportAudioFrame && didEnableAudioWrapper_ && state_->audioProcessSampleRate != -1) {
    const HeldManager manager(manager_.weak_from_this());
    if (const auto delegate = internalsOf(manager_).delegate.lock()) {
      delegate->managerWillOpenAudioRender(manager_, state_->audioProcessSampleRate, state_->audioProcessChannels,
                                           state_->audioProcessDuration);
    }
  }
  enableAudioWrapper(report);
  state_->shouldReportAudioFrame = report;
}

void KRPManagerTaps::enableAudioWrapper(bool enable) {
  if (usesTraitObjectInAudio()) {
    enableAudioWrapperTraitObject(enable);
  } else {
    enableAudioWrapperInternal(enable);
  }
}

void KRPManagerTaps::enableAudioWrapperInternal(bool enable) {
  if (enable) {
    if (didEnableAudioWrapper_) return;
    audioRecord_ = new KRPAudioRecord(anchor());
    setOption(static_cast<void*>(&audioRecord_->wrapper), option::AudioWrapper);
    didEnableAudioWrapper_ = true;
    return;
  }
  if (internalsOf(manager_).playbackState == kPlaying || releasesAudioWrapperInStop()) return;
  releaseAudioWrapper();
}

void KRPManagerTaps::enableAudioWrapperTraitObject(bool enable) {
  if (enable == didEnableAudioWrapper_) return;
  didEnableAudioWrapper_ = enable;
  installTraitObject(static_cast<int64_t>(TraitType::ProxyAudio), enable);
}

void KRPManagerTaps::releaseAudioWrapper() {
  if (usesTraitObjectInAudio()) {
    enableAudioWrapperTraitObject(false);
  } else {
    releaseAudioWrapperInternal();
  }
}

void KRPManagerTaps::releaseAudioWrapperInternal() {
  if (!didEnableAudioWrapper_ || !audioRecord_) return;
  // Forgotten before the option is cleared: the core answers a cleared record with its release function, which
  // comes back here and must find nothing left to release.
  KRPAudioRecord* record = std::exchange(audioRecord_, nullptr);
  didEnableAudioWrapper_ = false;
  setOption(static_cast<void*>(nullptr), option::AudioWrapper);
  delete record;
}

void KRPManagerTaps::setEnableAudioProcessorInPlaying(bool enable) {
  if (usesTraitObjectInAudio()) return setShouldReportAudioFrame(enable);
  if (enable) {
    setOption(Value(true), option::AudioProcessorInPlaying);
    setOption(Value(false), option::AudioProcessorSuspended);
    setShouldReportAudioFrame(true);
    return;
  }
  if (!state_->shouldReportAudioFrame || !audioRecord_) return;
  state_->shouldReportAudioFrame = false;
  if (!releasesAudioWrapperInStop()) setOption(Value(true), option::AudioProcessorSuspended);
}

void KRPManagerTaps::setEnableAudioRecording(bool enable) {
  const auto preferences = internalsOf(manager_).preferences();
  if (!preferences || !preferences->enableUseAudioRecordInAudioWrapper) return;
  if (enable) {
    if (!didEnableAudioWrapper_) {
      enableAudioWrapper(true);
    } else if (!state_->shouldReportAudioFrameToAudioRecord && state_->audioProcessSampleRate != -1) {
      const HeldManager manager(manager_.weak_from_this());
      if (const auto delegate = internalsOf(manager_).delegate.lock()) {
        delegate->managerWillOpenAudioProcessInAudioRecord(manager_, state_->audioProcessSampleRate,
                                                           state_->audioProcessChannels, state_->audioProcessDuration);
      }
    }
  }
  state_->shouldReportAudioFrameToAudioRecord = enable;
}

void KRPManagerTaps::resetAudioProcessFormat() {
  state_->audioProcessSampleRate = -1;
  state_->audioProcessChannels = -1;
  state_->audioProcessDuration = -1;
}

// ---- Rendering and mute ---------------------------------------------------------------------------------------------

void KRPManagerTaps::setAllowsAudioRendering(bool allows) {
  auto& internals = internalsOf(manager_);
  const auto facade = internals.player();
  auto& remembered = internals.options.audioRenderDeviceType;
  const uint64_t current = facade ? facade->audioRenderDeviceType() : 0;

  if (allows) {
    if (KRPManagerOptions::isGlobalDummyVoiceEnabled()) {
      internals.allowsAudioRendering = true;
      return;
    }
    if (remembered == kNoAudioDevice) {
      uint64_t device = static_cast<uint64_t>(settingsStore().audioRenderDeviceType());
      const auto preferences = internals.preferences();
      if (const Value& chosen = preferences ? member(preferences->options, "AudioRenderDeviceType") : member({}, "");
          isNumber(chosen)) {
        device = static_cast<uint64_t>(integerValue(chosen));
      }
      remembered = device;
    } else if (current != kNoAudioDevice && current != remembered) {
      remembered = current;
    }
    if (facade) facade->setAudioRenderDeviceType(remembered);
    internals.allowsAudioRendering = true;
    return;
  }

  if (!internals.allowsAudioRendering && current == kNoAudioDevice) {
    internals.allowsAudioRendering = false;
    return;
  }
  remembered = current;
  if (facade) facade->setAudioRenderDeviceType(kNoAudioDevice);
  internals.allowsAudioRendering = false;
}

void KRPManagerTaps::setAllowsVideoRendering(bool allows) {
  auto& internals = internalsOf(manager_);
  internals.allowsVideoRendering = allows;
  setOption(Value(allows ? 0 : 1), option::VideoRenderingDisabled);
  internals.modules.hooking_setEventInfoTZN(Value{{"event_key", "video_rendering"}});
}

void KRPManagerTaps::setMuted(bool muted) {
  auto& internals = internalsOf(manager_);
  if (state_->shouldReportAudioFrame) {
    // Samples still go to the delegate, so the core keeps decoding; only the output goes.
    if (muted) {
      setOption(Value(0), option::AudioOutput);
      setAllowsAudioRendering(false);
    }
    return;
  }
  if (!muted) {
    const auto facade = internals.player();
    const Value globalMute = facade ? facade->getGlobalValue(kGlobalMuteValue) : Value();
    if (isNumber(globalMute) && integerValue(globalMute) != 1) {
      setOption(Value(1), option::AudioOutput);
      setAllowsAudioRendering(true);
    }
  }
  internals.controller->setMuted(muted);
}

void KRPManagerTaps::handleAudioDevice(const Notification& notification) {
  const auto type = int64At(notification.userInfo, core_notification::info::DeviceType);
  setAllowsAudioRendering(type != 1);
}

// ---- Audio metric ---------------------------------------------------------------------------------------------------

DispatchQueue& get_audio_metric_detect_queue() {
  // Never destroyed: a firing may still be queued while the process exits.
  static auto* const queue = new DispatchQueue("com.xv.qzm.audiometricdetect");
  return *queue;
}

void KRPManagerTaps::startAudioMetricDetect() {
  const auto preferences = internalsOf(manager_).preferences();
  if (!preferences || !preferences->enableAudioMetricDetect || audioMetricTimer_.isValid()) return;
  // Each firing is handed to the audio-metric queue. What it sets is the player's option, which belongs to the main
  // loop, so from there it is posted back; it finds the player, and this run of the timer, still there or does
  // nothing. The player is only ever locked on the main loop, so its last reference never goes on the queue.
  audioMetricRun_ = std::make_shared<char>();
  audioMetricTimer_ = Timer(Seconds(preferences->audioMetricDetectInterval), /*repeats=*/true,
                            [weak = manager_.weak_from_this(), run = std::weak_ptr<char>(audioMetricRun_)] {
                              get_audio_metric_detect_queue().async([weak, run] {
                                main_loop::post([weak, run] {
                                  const auto manager = weak.lock();
                                  if (!manager || run.expired()) return;
                                  internalsOf(*manager).options.setOptionValue(Value(1), option::AudioMetricDetect);
                                });
                              });
                            });
  audioMetricTimer_.schedule(Seconds(preferences->audioMetricDetectDelayTime));
}

void KRPManagerTaps::stopAudioMetricDetect() {
  const auto preferences = internalsOf(manager_).preferences();
  if (!preferences || !preferences->enableAudioMetricDetect) return;
  audioMetricTimer_.invalidate();
  audioMetricRun_.reset();
}

}  // namespace brio
