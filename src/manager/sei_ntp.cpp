/*
 * Turns the supplemental information (SEI) of a stream into player actions: crop area changes,
 * listener calls, loudness options and an NTP client start. Parsed SEI, binary payloads, packets
 * and frames enter separately, and each path reads the player's current state through
 * `internalsOf(manager_)`. Loudness runs per rendered frame: the item's and variant's flags decide
 * what may be configured, and are changed afterwards so that the set-up happens once. Crop changes
 * and NTP offsets are posted to the main loop, holding the player or its facade weakly. Paths that
 * call out to listeners first take a strong reference to the manager, because a listener may drop
 * the last one.
 */
#include "manager/sei_ntp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <brio/run_loop.h>

#include "manager/manager_internals.h"
#include "net/ntp_manager.h"
#include "platform/core_keys.h"
#include "platform/core_taps.h"
#include "platform/saturate.h"
#include "platform/value.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "quality/access_log.h"
#include "quality/stall_accounting.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/dictionary_accessors.h"
#include "support/log.h"
#include "support/tool.h"

namespace brio {

namespace {

// Stands for "no DTS seen yet": a previous DTS with this value takes no part in the rollback
// tests.
constexpr int64_t kNoDTS = std::numeric_limits<int64_t>::min();
constexpr int32_t kAudioStreamType = 1;
/// What the loudness blocks say for a figure the pusher doesn't know.
constexpr float kUnknownLoudness = -1.0f;
/// The largest difference between the stride's and the video's aspect ratios that still counts as the same shape.
constexpr double kAspectTolerance = 0.001;
/// The text a push source of the library's own family carries in its SEI source.
constexpr std::string_view kOwnPushSDK = "QzLiveSDK";
constexpr std::string_view kAlgoSeiPrefix = "ALGO";

/// The NTP client's delegate. Holds the facade weakly, so a client still running never keeps a player's facade.
class NtpOffsetSink final : public ZyNTPManagerDelegate {
 public:
  explicit NtpOffsetSink(std::weak_ptr<KRPPlayer> facade) : facade_(std::move(facade)) {}

  /// On the client's queue "NTP_TASK": the offset goes to the facade on the main loop, where the facade lives and is
  /// read; nothing when the facade has gone by then.
  void manager(ZyNTPManager& /*manager*/, int32_t ntpTimeUpdate) override {
    // The task copies the weak pointer instead of capturing `this`, so the sink may be destroyed
    // before the task runs.
    main_loop::post([facade = facade_, ntpTimeUpdate] {
      if (const auto player = facade.lock()) player->setAppNTPTimeDiff(static_cast<float>(ntpTimeUpdate));
    });
  }

 private:
  std::weak_ptr<KRPPlayer> facade_;
};

/// A float of a loudness block; nothing when it is missing, no number, or says "unknown".
std::optional<float> knownLoudness(const Value& block, std::string_view key) {
  // The comparison is exact, so -1 reads as unknown while -1.5 is a real figure. A caller can't
  // tell a missing figure from an unknown one, and needn't: both mean that the block is
  // incomplete.
  const auto figure = floatAt(block, key);
  if (!figure || *figure == kUnknownLoudness) return std::nullopt;
  return figure;
}

}  // namespace

// The port is read when the client is created, so `setNtpPort` has an effect only before
// `startNtpServer` gets that far.
KRPManagerSEI::KRPManagerSEI(KRPManager& manager) : manager_(manager), ntpPort_(kNtpPort) {}

// The client polls once a second for as long as it runs; a player that goes must not leave it running.
KRPManagerSEI::~KRPManagerSEI() { stopNtpServer(); }

// ---- SEI ----------------------------------------------------------------------------------------------------------

void KRPManagerSEI::SEIDidUpdateFrom(const std::optional<SeiMessage>& previous,
                                     const std::optional<SeiMessage>& current) {
  // Keeps the manager, and this object with it, alive to the end of the call even if a listener
  // releases the player.
  const auto keep = manager_.weak_from_this().lock();
  auto& internals = internalsOf(manager_);
  internals.session.willUpdateSEI(previous ? previous->dictionary() : Value(),
                                  current ? current->dictionary() : Value());
  didReceiveSEI(current);
}

void KRPManagerSEI::didReceiveSEI(const std::optional<SeiMessage>& sei) {
  const auto keep = manager_.weak_from_this().lock();
  // Reached at each SEI that has a time stamp; once a client exists, `startNtpServer` returns
  // without doing anything.
  if (sei && sei->hasTSValue()) startNtpServer();
  if (!sei) return;
  autoUpdateCropAreaIfNeededWithSEI(*sei);
  // Tested after the NTP and crop steps, so the newer kind still drives both and only the delegate
  // call is left out.
  if (sei->seiPayLoadType() == kNewSeiPayloadType) return;
  if (const auto delegate = internalsOf(manager_).delegate.lock())
    delegate->managerDidReceiveSEI(manager_, sei->dictionary());
}

std::optional<Rect> KRPManagerSEI::cropAreaForSEI(const SeiMessage& sei, int32_t width, int32_t height) {
  const Value& crop = sei.liveCrop();
  const Value* figures[] = {&live_crop::cropX(crop), &live_crop::cropY(crop),   &live_crop::cropW(crop),
                            &live_crop::cropH(crop), &live_crop::strideW(crop), &live_crop::strideH(crop)};
  // All six figures are needed: a single null one means that no crop is asked for.
  if (std::any_of(std::begin(figures), std::end(figures), [](const Value* figure) { return figure->is_null(); })) {
    return std::nullopt;
  }
  // Read as 32-bit integers, saturating; everything after is in double precision, so no figure from the stream
  // can overflow the arithmetic.
  const int32_t strideW = intValue(live_crop::strideW(crop));
  const int32_t strideH = intValue(live_crop::strideH(crop));
  // Each of these is a divisor or makes a ratio meaningless, so a zero ends here. This also covers
  // a video whose size is still reported as 0.
  if (width == 0 || height == 0 || strideW == 0 || strideH == 0) return std::nullopt;
  const double strideRatio = static_cast<double>(strideW) / strideH;
  const double videoRatio = static_cast<double>(width) / height;
  // With equal shapes one scale serves both axes. A 1280x720 video with a 1920x1080 stride gives
  // 1.7778 twice and a scale of 2/3, so cropX 300 becomes 200 and cropW 960 becomes 640. A
  // 1920x1088 stride gives 1.7647, which is 0.013 off, and is refused.
  if (std::fabs(strideRatio - videoRatio) >= kAspectTolerance) return std::nullopt;
  const double scale = static_cast<double>(width) / strideW;
  return Rect{scale * intValue(live_crop::cropX(crop)), scale * intValue(live_crop::cropY(crop)),
              scale * intValue(live_crop::cropW(crop)), scale * intValue(live_crop::cropH(crop))};
}

void KRPManagerSEI::autoUpdateCropAreaIfNeededWithSEI(const SeiMessage& sei) {
  if (!allowsVideoAutoCrop) return;
  auto& internals = internalsOf(manager_);
  const auto facade = internals.player();
  if (!facade || !sei.liveCrop().is_object()) return;
  const auto width = saturate<int32_t>(facade->getInt64ValueForKey(core_key::VideoWidth));
  const auto height = saturate<int32_t>(facade->getInt64ValueForKey(core_key::VideoHeight));
  const auto area = cropAreaForSEI(sei, width, height);
  // Compares with the area still waiting to be applied, if there is one, else with the applied
  // one. If A is applied and B is waiting, another B is dropped, but a new A is posted, since the
  // player would otherwise end up with B.
  if (!area || *area == pendingCropArea_.value_or(internals.options.videoCropAreaFrame())) return;
  pendingCropArea_ = area;
  // Applied in arrival order on the main loop, after the SEI's own handling has returned.
  main_loop::post([weak = manager_.weak_from_this(), area = *area] {
    // The weak pointer lets the player go while the task waits; once locked, it holds the player
    // through the delegate call.
    const auto manager = weak.lock();
    if (!manager) return;
    auto& internals = internalsOf(*manager);
    // If a different area was posted meanwhile, it stays pending: with A then B queued, A's task
    // leaves B in place and B's own task clears it.
    if (internals.sei.pendingCropArea_ == area) internals.sei.pendingCropArea_.reset();
    internals.options.setVideoCropAreaFrame(area);
    if (const auto delegate = internals.delegate.lock()) {
      delegate->managerVideoCropAreaDidAutomaticallyChange(*manager, internals.options.videoCropAreaFrame());
    }
  });
}

bool KRPManagerSEI::isAlgoSei(std::span<const uint8_t> payload) {
  // The size test must come first: the prefix is four bytes long, and `memcmp` would read past a
  // shorter payload.
  return payload.size() > 3 && std::memcmp(payload.data(), kAlgoSeiPrefix.data(), kAlgoSeiPrefix.size()) == 0;
}

void KRPManagerSEI::krpManagerDidReceiveBinarySei(std::span<const uint8_t> payload) {
  const auto keep = manager_.weak_from_this().lock();
  auto& internals = internalsOf(manager_);

  // The text ends at the first zero byte; a payload that isn't JSON has no category.
  const auto* bytes = reinterpret_cast<const char*>(payload.data());
  // The search is bounded by the payload size, so a payload without a zero byte is taken whole.
  const std::string_view text(bytes, std::find(bytes, bytes + payload.size(), '\0'));
  const Value json = krp_JSONObject(text);
  // The first match wins: a numeric category ends the handling here, before the algorithm test and
  // the listeners. A category of another type is ignored and the payload goes on.
  if (const Value& category = member(json, "cae_category"); isNumber(category)) {
    internals.modules.hooking_handleCAECategory(integerValue(category));
    return;
  }

  // The listeners' interfaces take a 32-bit length; a larger size is capped, and the observer's
  // copy is cut to the same length.
  const auto length = saturate<int32_t>(payload.size());
  if (isAlgoSei(payload)) {
    internals.modules.hooking_handleAlgorithmSEI(bytes, length);
    // The hook runs for every algorithm payload; this switch governs only the access log. Neither
    // listener hears such a payload.
    if (internals.enableReportAlgoSei != 0) {
      if (const auto log = internals.accessLog()) log->streamInputs().updateBinarySei(payload);
    }
    return;
  }

  // Only the observer depends on this setting. It gets a copy of the bytes, while the delegate
  // gets a pointer into the payload itself.
  if (internals.configuration.enableBinarySei) {
    if (const auto observer = internals.observer.lock()) {
      observer->onReceiveBinarySeiMessage(manager_, std::vector<uint8_t>(payload.begin(), payload.begin() + length));
    }
  }
  if (const auto delegate = internals.delegate.lock()) {
    delegate->managerDidReceiveBinarySei(manager_, payload.data(), length);
  }
}

void KRPManagerSEI::krpManagerSeiImmediatlyCallback(int64_t /*kind*/, std::string_view content) {
  const auto keep = manager_.weak_from_this().lock();
  const Value sei = KRPTool::parse_SEI(content);
  if (!sei.is_object()) return;
  if (const auto delegate = internalsOf(manager_).delegate.lock())
    delegate->managerDidReceiveImmidiatlySei(manager_, sei);
}

void KRPManagerSEI::krpManagerAbrDecisionInfo(uint64_t offsetTime, std::string_view content) {
  const auto log = internalsOf(manager_).accessLog();
  // Tested before parsing, so without an access log the text isn't parsed at all.
  if (!log) return;
  Value info = krp_JSONObject(content);
  if (!info.is_object()) return;
  info["offset_time"] = offsetTime;
  log->stalls().logAbrDecisionInfo(info);
}

// ---- Packets and frames -------------------------------------------------------------------------------------------

void KRPManagerSEI::playerDidReceivePacketWithStreamType(int32_t streamType, int64_t DTS, int64_t PTS,
                                                         const Value& packetInfo) {
  auto& internals = internalsOf(manager_);
  internals.session.willReceivePacket(streamType, DTS, PTS, packetInfo);
  if (streamType != kAudioStreamType) return;
  // Only a strictly smaller DTS is a rollback. For 1000, 1040, 1040, 900, 940 the hook runs once,
  // with 1040 and 900; 900 then becomes the reference, so 940 counts as progress.
  if (internals.previousAudioPacketDTS != kNoDTS && DTS < internals.previousAudioPacketDTS) {
    audioPacketDTSDidRollbackWithPreviousDTS(internals.previousAudioPacketDTS, DTS);
  }
  internals.previousAudioPacketDTS = DTS;
}

void KRPManagerSEI::playerWillRenderFrameWithStreamType(int32_t streamType, int64_t DTS, int64_t PTS,
                                                        const Value& frameData) {
  const auto keep = manager_.weak_from_this().lock();
  auto& internals = internalsOf(manager_);
  internals.session.willRenderFrame(streamType, DTS, PTS, frameData);
  if (streamType == kAudioStreamType) {
    if (internals.previousRenderingAudioFrameDTS != kNoDTS && DTS < internals.previousRenderingAudioFrameDTS) {
      renderingAudioFrameDTSDidRollbackWithPreviousDTS(internals.previousRenderingAudioFrameDTS, DTS);
    }
    internals.previousRenderingAudioFrameDTS = DTS;
    // The controller learns the DTS of each audio frame about to be rendered; frames of other
    // stream types leave it alone.
    internals.controller->frameDroppingTerminatedDTS = DTS;
  }
  // From here on the stream type no longer matters: a frame of any type whose information carries
  // SEI text feeds the loudness steps.
  if (!frameData.is_object()) return;
  const auto sei = textAt(frameData, core_frame_info::StreamExternInfo);
  if (!sei) return;
  const Value& type = member(frameData, core_frame_info::SeiPayloadType);
  const int32_t payloadType = isNumber(type) ? intValue(type) : SeiMessage::kDefaultPayloadType;
  // The order counts, since the steps write some of the same options. The third-publish step runs
  // last, so its source loudness and peak replace those of the step before when both apply to one
  // frame.
  setupAudioBalanceLoudnessStrategy3BySei(*sei, payloadType);
  setupAudioBalanceBySei(*sei, payloadType);
  setupThirdPublishAudioBalanceBySei(*sei, payloadType);
}

void KRPManagerSEI::renderingAudioFrameDTSDidRollbackWithPreviousDTS(int64_t /*previousDTS*/, int64_t /*latestDTS*/) {}

void KRPManagerSEI::audioPacketDTSDidRollbackWithPreviousDTS(int64_t /*previousDTS*/, int64_t /*latestDTS*/) {}

// ---- Loudness -----------------------------------------------------------------------------------------------------

bool KRPManagerSEI::acceptsPayloadType(int32_t payloadType) const {
  // Other payload types pass without asking the variant. The newer type is refused when there is
  // no current variant.
  if (payloadType != kNewSeiPayloadType) return true;
  const auto preferences = internalsOf(manager_).preferences();
  return preferences && preferences->enableUseNewSeiInLoudness;
}

void KRPManagerSEI::setOption(const Value& value, int64_t identifier) {
  internalsOf(manager_).options.setOptionValue(OptionValue(value), identifier);
}

void KRPManagerSEI::tellLoudnessObserver(float sourceLufs, float sourcePeak, float targetLufs, bool externalTarget) {
  if (const auto observer = internalsOf(manager_).loudnessObserver.lock()) {
    observer->onLoudness(sourceLufs, sourcePeak, targetLufs, externalTarget);
  }
}

void KRPManagerSEI::setupAudioBalanceBySei(const std::string& sei, int32_t payloadType) {
  setupAudioBalance(sei, payloadType, /*third=*/false);
}

void KRPManagerSEI::setupThirdPublishAudioBalanceBySei(const std::string& sei, int32_t payloadType) {
  setupAudioBalance(sei, payloadType, /*third=*/true);
}

// Works in three steps: write the skip option, configure the normalisation if its flag is still
// set, then follow changes of the push source. The first step comes before parsing, so it also
// happens for text that isn't valid SEI.
void KRPManagerSEI::setupAudioBalance(const std::string& sei, int32_t payloadType, bool third) {
  if (!acceptsPayloadType(payloadType)) return;
  auto& internals = internalsOf(manager_);
  const auto item = internals.currentItem();
  const auto preferences = internals.preferences();
  const bool phase2 = item ? item->enableAudioVolumeBalancePhase2 : false;
  // While the skip-loudnorm rule holds normalisation off for another push source, the per-frame write keeps it so;
  // otherwise the second strategy would undo, at every frame, what the first one's rule has just set.
  const bool skipping = item && item->enableSkipLoudnorm && roomStatusForAudioBalance == 1;
  // 1 turns normalisation off. Only an item with phase 2 enabled and no skip in force gives 0;
  // without an item the value is 1.
  setOption(Value(phase2 && !skipping ? 0 : 1), option::SkipLoudnorm);

  const Value message = KRPTool::parse_SEI(sei);
  if (!message.is_object() || !item) return;

  // The flag is also the once-only latch: it is cleared after a successful set-up. An incomplete
  // block leaves it set, so a later SEI tries again.
  const bool enabled = third ? item->enableThirdPublishAudioBalanceBySei : item->enableAudioBalanceBySei;
  const bool newBalanceOpen = preferences ? preferences->didOpenLumoCoreNewBalance : false;
  if (enabled && !newBalanceOpen) {
    log::info("{}:{} info:{}", third ? "audio loudness use sei type" : "loudness use sei type", payloadType, sei);
    const Value* block = nullptr;
    if (third) {
      block = &member(message, "audio_loudness");
    } else if (item->enableUseMixLoudnessInfo && hasMember(message, "mixloudness")) {
      block = &member(message, "mixloudness");
    } else {
      block = &member(message, "loudness");
    }
    const auto loudness = knownLoudness(*block, third ? "integrated_source_loudness" : "sourceLuft");
    const auto peakDB = knownLoudness(*block, third ? "integrated_source_peak" : "sourcePeak");
    if (block->is_object() && loudness && peakDB) {
      // Converts decibels to linear amplitude: 0 dB gives 1.0, -6 dB about 0.501 and -20 dB 0.1.
      // The option, the observer and the log all get the linear value.
      const auto peak = static_cast<float>(std::pow(10.0, static_cast<double>(*peakDB) / 20.0));
      setOption(Value(*loudness), option::SourceLoudness);
      setOption(Value(peak), option::SourcePeak);
      if (const auto facade = internals.player()) {
        facade->setOptionValue(Value(item->audioBalanceTargetLuft), option::AudioBalanceTargetLufs);
      }
      // Exactly one of these two options is written, depending on the item.
      if (item->enableOnlyLoudnormBySei) {
        setOption(Value(3), option::AudioBalanceType);
      } else {
        setOption(Value(1), option::LoudnormBySei);
      }
      // Each form clears only its own flag, so setting up one doesn't stop the other from being
      // set up later.
      if (third) {
        item->enableThirdPublishAudioBalanceBySei = false;
        item->didOpenThirdPublishAudioBalanceBySei = true;
        log::info("audio loudness config success");
      } else {
        item->enableAudioBalanceBySei = false;
        item->didOpenAudioBalanceBySei = true;
        log::info("loudness config success");
      }
      tellLoudnessObserver(*loudness, peak, item->audioBalanceTargetLuft, item->enableUseExternalAeTargetLufts);
      if (const auto log = item->accessLog()) log->setLoundnessInof(*loudness, peak);
    }
  }

  if (!item->enableSkipLoudnorm) return;
  // Loudness normalisation stays off while a stream pushed by other software plays.
  const SeiMessage parsed(message);
  const auto source = parsed.SEISource();
  const bool fromOwnPushSDK = source && source->find(kOwnPushSDK) != std::string::npos;
  // A missing source counts as foreign, but only along with "app_data"; without that the state
  // stays as it is. For example, "app_data" with another source moves -1 to 1, later SEI without a
  // source changes nothing, and the library's own source moves 1 back to -1. The option is written
  // here only on such a change.
  if (hasMember(message, "app_data") && !fromOwnPushSDK && roomStatusForAudioBalance == -1) {
    setOption(Value(1), option::SkipLoudnorm);
    roomStatusForAudioBalance = 1;
  } else if (fromOwnPushSDK && roomStatusForAudioBalance == 1) {
    setOption(Value(0), option::SkipLoudnorm);
    roomStatusForAudioBalance = -1;
  }
}

void KRPManagerSEI::setupAudioBalanceLoudnessStrategy3BySei(const std::string& sei, int32_t payloadType) {
  if (!acceptsPayloadType(payloadType)) return;
  auto& internals = internalsOf(manager_);
  const auto item = internals.currentItem();
  const Value message = KRPTool::parse_SEI(sei);
  if (!message.is_object() || !item || !item->enableAudioLoudnessStrategy3) return;

  const Value* block = &objectAt(message, "loudness");
  // Falls back when "loudness" is missing or no object, so both kinds of push source are served by
  // this one method.
  if (!block->is_object()) block = &objectAt(message, "audio_loudness");
  if (!block->is_object()) return;
  const auto shortTerm = knownLoudness(*block, "shorttermLoudness");
  const auto momentary = knownLoudness(*block, "momentaryLoudness");
  const auto window = knownLoudness(*block, "windowLoudness");
  const auto windowPeak = knownLoudness(*block, "windowPeak");
  // All four or none: a partial block must not leave the core with a mix of new and old figures.
  if (!shortTerm || !momentary || !window || !windowPeak) return;

  setOption(Value(*shortTerm), option::ShortTermLoudness);
  setOption(Value(*momentary), option::MomentaryLoudness);
  setOption(Value(*window), option::WindowLoudness);
  setOption(Value(*windowPeak), option::WindowPeak);

  const auto preferences = internals.preferences();
  // The latch lives in the variant's preferences, so a change of variant sets the target and the
  // switch again, while the four figures above are written at each complete SEI.
  if (preferences && !preferences->didOpenAudioLoudnessStrategy3) {
    if (const auto facade = internals.player()) {
      facade->setOptionValue(Value(item->audioBalanceTargetLuft), option::AudioBalanceTargetLufs);
    }
    setOption(Value(1), option::AudioLoudnessStrategy3);
    preferences->didOpenAudioLoudnessStrategy3 = true;
    log::info("AudioBalanceLoudnessStrategy3 loudness config success");
  }
  // Of the four figures, the observer and the log get only the two window ones.
  tellLoudnessObserver(*window, *windowPeak, item->audioBalanceTargetLuft, item->enableUseExternalAeTargetLufts);
  if (const auto log = item->accessLog()) log->setLoundnessInof(*window, *windowPeak);
}

// ---- NTP ----------------------------------------------------------------------------------------------------------

void KRPManagerSEI::startNtpServer() {
  const auto facade = internalsOf(manager_).player();
  // The facade's switch only says that an offset goes into the SEI delay; whether the app measures it is the app's
  // own switch.
  if (!facade || appNTPEnabled || !sdkNTPEnabled || ntpManager_) return;
  if (!sdkNTPServerURL || sdkNTPServerURL->empty()) return;
  ntpManager_ = ZyNTPManager::create(ntpPort_);
  ntpDelegate_ = std::make_shared<NtpOffsetSink>(facade);
  ntpManager_->startWithServerList(*sdkNTPServerURL, ntpDelegate_);
}

// Also called from the destructor, so it can run again on a client that has already been told to
// stop.
void KRPManagerSEI::stopNtpServer() {
  if (ntpManager_) ntpManager_->stop();
}

void KRPManagerSEI::setAppNTPEnabled(bool enabled) {
  // Stored even without a facade, because `startNtpServer` reads it. It only prevents a start: a
  // client that already runs isn't stopped here, so the app should set it before the first SEI
  // with a time stamp.
  appNTPEnabled = enabled;
  if (const auto facade = internalsOf(manager_).player()) facade->setNtpEnabled(enabled);
}

bool KRPManagerSEI::isAppNTPEnabled() const { return appNTPEnabled; }

void KRPManagerSEI::setNtpTimeDiffByApp(float milliseconds) {
  ntpTimeDiffByUserSet = milliseconds;
  const auto facade = internalsOf(manager_).player();
  if (!facade) return;
  // The offset is set before its use is forced, so the facade is never forced onto an older value.
  // Without a facade only the field above keeps the offset.
  facade->setAppNTPTimeDiff(milliseconds);
  facade->setForceUseNTPTimeDiff(true);
}

float KRPManagerSEI::ntpTimeDiffByApp() const {
  const auto facade = internalsOf(manager_).player();
  // Reads the facade's offset in use, not `ntpTimeDiffByUserSet`, so it can also be one that the
  // NTP client measured. 0 means either no facade or no difference.
  return facade ? facade->appNTPTimeDiff() : 0.0f;
}

}  // namespace brio
