#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <brio/notification_center.h>
#include <brio/option_value.h>
#include <brio/value.h>

#include "platform/timer.h"

namespace brio {

class KRPManager;
class KRPManagerTapAnchor;
struct KRPAudioRecord;
struct KRPVideoRecord;

/// What the taps read on the core's threads: the switches and formats of the player's frame and audio taps. Shared
/// by the player's taps concern and every tap it hands to the core, which may outlive the player.
struct KRPTapState {
  std::atomic<bool> shouldReportAudioFrame{false};
  std::atomic<bool> shouldReportAudioFrameToAudioRecord{false};
  std::atomic<bool> enableVideoFrameObserver{false};
  std::atomic<bool> enableAudioFrameObserver{false};
  /// Video frames reach the observer from a queue rather than on the render thread.
  std::atomic<bool> enablePopVideoAsync{true};
  std::atomic<int64_t> videoFormatBufferType{0};
  std::atomic<int64_t> videoFormatPixelFormat{0};
  /// The audio format the core opened last; -1 until the first open and again after every stop.
  std::atomic<int32_t> audioProcessSampleRate{-1};
  std::atomic<int32_t> audioProcessChannels{-1};
  std::atomic<int32_t> audioProcessDuration{-1};
  /// The format of the public audio frames.
  std::atomic<int32_t> audioDataSampleRate{0};
  std::atomic<int32_t> audioDataChannels{0};
};

/// The core's callbacks, the video and audio frame taps and the trait objects that carry them, the audio and video
/// rendering switches, mute, the audio-device notification and the audio-metric timer.
///
/// The core reaches the player four ways: callback closures (options 16, 127, 17, 257, 290, 315, 331), one
/// live-callback object, function records handed over as pointers (video option 281, audio 217) and native traits
/// (373, 374). None of them keeps the player alive: each holds the player's tap anchor, which refers to the player
/// weakly and carries the switches the taps read on the core's threads. A call from a core thread holds the player
/// for its length and lets the last reference go on the main loop, never inside the core's tap.
///
/// One of the concerns a player is split into; owned by the player's internals and used on the main loop, except
/// the switches marked "any thread".
class KRPManagerTaps {
 public:
  explicit KRPManagerTaps(KRPManager& manager);
  ~KRPManagerTaps();
  KRPManagerTaps(const KRPManagerTaps&) = delete;
  KRPManagerTaps& operator=(const KRPManagerTaps&) = delete;

  // ---- Callback closures; each holds the player weakly ------------------------------------------------------------

  PacketCallback playerDidReceivePacketCallback();
  MediaInfoCallback playerDidReceivePacketWithPacketInfoCallback();
  MediaInfoCallback playerWillRenderFrameCallback();
  BinarySeiCallback playerDidReceiveBinarySeiCallback();
  TextCallback playerAbrDecisionInfoCallback();
  StrategyParamsCallback playerLiveStrategyParamsCallback();
  TextCallback playerSeiImmediatlyCallback();

  // ---- Trait objects --------------------------------------------------------------------------------------------

  /// Installs a trait of `type` (4 live callback, 3 audio, 2 video); does nothing when `enabled` is false or for
  /// any other type. A trait is never removed this way: turning a tap off changes the switches it reads.
  void setTraitObjectWithType(int64_t type, bool enabled, bool shouldCache);

  // ---- Video tap ------------------------------------------------------------------------------------------------

  void setShouldReportVideoFrame(bool report);
  bool shouldReportVideoFrame() const { return shouldReportVideoFrame_; }
  /// Installs or removes the video record to match `shouldReportVideoFrame`.
  void initVideoWrapper();
  void releaseVideoWrapper();
  void setShouldUseVideoFrameInViceView(bool use);
  bool shouldUseVideoFrameInViceView() const { return shouldUseVideoFrameInViceView_; }

  // ---- Audio tap ------------------------------------------------------------------------------------------------

  void setShouldReportAudioFrame(bool report);
  bool shouldReportAudioFrame() const { return state_->shouldReportAudioFrame; }
  void enableAudioWrapper(bool enable);
  void enableAudioWrapperInternal(bool enable);
  void enableAudioWrapperTraitObject(bool enable);
  void releaseAudioWrapper();
  void releaseAudioWrapperInternal();
  void setEnableAudioProcessorInPlaying(bool enable);
  void setEnableAudioRecording(bool enable);
  bool shouldReportAudioFrameToAudioRecord() const { return state_->shouldReportAudioFrameToAudioRecord; }
  bool didEnableAudioWrapper() const { return didEnableAudioWrapper_; }
  bool hasVideoWrapper() const { return videoRecord_ != nullptr; }
  bool hasAudioWrapper() const { return audioRecord_ != nullptr; }

  /// The audio format back to "not opened yet"; at every stop.
  void resetAudioProcessFormat();

  // ---- Rendering and mute ---------------------------------------------------------------------------------------

  void setAllowsAudioRendering(bool allows);
  void setAllowsVideoRendering(bool allows);
  void setMuted(bool muted);
  /// "QzVideoLiveAudioDeviceNotification" from any player: "type" 1 turns audio rendering off, anything else on.
  void handleAudioDevice(const Notification& notification);

  // ---- Audio metric ---------------------------------------------------------------------------------------------

  /// At audio render start, when the variant asks for it: sets option 425 after a delay, then at every interval.
  /// The firings pass through `get_audio_metric_detect_queue`, so the option is set a little after each tick.
  void startAudioMetricDetect();
  /// At stop, when the variant asks for audio-metric detection.
  void stopAudioMetricDetect();
  bool isAudioMetricDetecting() const { return audioMetricTimer_.isValid(); }

  // ---- State ----------------------------------------------------------------------------------------------------

 private:
  // Made first: the references below point into it.
  const std::shared_ptr<KRPTapState> state_ = std::make_shared<KRPTapState>();

 public:
  // The public frame observers' choices and the audio formats, as the taps read them; any thread.
  std::atomic<bool>& enableVideoFrameObserver = state_->enableVideoFrameObserver;
  std::atomic<bool>& enableAudioFrameObserver = state_->enableAudioFrameObserver;
  std::atomic<bool>& enablePopVideoAsync = state_->enablePopVideoAsync;
  std::atomic<int64_t>& videoFormatBufferType = state_->videoFormatBufferType;
  std::atomic<int64_t>& videoFormatPixelFormat = state_->videoFormatPixelFormat;
  const std::atomic<int32_t>& audioProcessSampleRate = state_->audioProcessSampleRate;
  const std::atomic<int32_t>& audioProcessChannels = state_->audioProcessChannels;
  const std::atomic<int32_t>& audioProcessDuration = state_->audioProcessDuration;
  const std::atomic<int32_t>& audioDataSampleRate = state_->audioDataSampleRate;
  const std::atomic<int32_t>& audioDataChannels = state_->audioDataChannels;

  /// While playing, turning the video tap off resets the option but keeps the record.
  bool allowsReleaseVideoWrapperInCallback = false;

 private:
  /// Made on first use, once the player is shared.
  const std::shared_ptr<KRPManagerTapAnchor>& anchor();
  void setOption(const OptionValue& value, int64_t identifier, bool shouldCache = true);
  /// Installs a trait of `type` cached unless the settings install traits before play, and again uncached when
  /// the settings ask for that.
  void installTraitObject(int64_t type, bool enabled);
  bool usesTraitObjectInVideo() const;
  bool usesTraitObjectInAudio() const;
  bool releasesAudioWrapperInStop() const;

  KRPManager& manager_;
  /// Shared with every tap handed to the core; refers to the player weakly.
  std::shared_ptr<KRPManagerTapAnchor> anchor_;
  KRPVideoRecord* videoRecord_ = nullptr;
  KRPAudioRecord* audioRecord_ = nullptr;
  bool didEnableAudioWrapper_ = false;
  bool shouldReportVideoFrame_ = false;
  bool shouldUseVideoFrameInViceView_ = false;
  /// Sets the audio-metric option at every interval, through the audio-metric queue; main loop.
  Timer audioMetricTimer_;
  /// Lives as long as the timer's run: a firing that comes back to the main loop after a stop finds it gone.
  std::shared_ptr<char> audioMetricRun_;
};

}  // namespace brio
