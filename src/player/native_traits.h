#pragma once

#include <cstdint>
#include <memory>

#include <brio/player_frame.h>

#include "platform/core_taps.h"

// The native traits through which a player core hands decoded audio and video to a player: wrapped in a
// `QzAVTraitObject` and set as the proxy-audio or draw-by-pass trait option, after which the core owns them.
//
// Both are called on the core's decoding and rendering threads. They read the host's switches on every call, so
// turning a tap off in the host changes what a trait does without removing it. The core guarantees that once the
// option is cleared no call into the trait is in flight; a trait then goes with the core's last reference to it.

namespace brio {

/// What the traits need of the player they feed: its audio and frame switches, the audio format it keeps, and the
/// places frames go. The player's taps implement it.
///
/// Every operation is called on the core's threads, concurrently with the player's own thread: the switches and
/// formats are read from atomics, and the others must not block on anything the player's thread holds while it
/// clears a trait option.
class KRPTraitHost {
 public:
  virtual ~KRPTraitHost() = default;

  /// Audio samples go to the delegate.
  virtual bool shouldReportAudioFrame() const = 0;
  /// Audio samples go to the delegate's audio-record operations.
  virtual bool shouldReportAudioFrameToAudioRecord() const = 0;
  /// The app observes audio frames, or video frames.
  virtual bool enableAudioFrameObserver() const = 0;
  virtual bool enableVideoFrameObserver() const = 0;
  /// How the app asked for video frames.
  virtual int64_t videoFormatBufferType() const = 0;
  virtual int64_t videoFormatPixelFormat() const = 0;

  /// The format of the audio frames made for the app.
  virtual int32_t audioDataSampleRate() const = 0;
  virtual int32_t audioDataChannels() const = 0;
  virtual void setAudioDataSampleRate(int32_t sampleRate) = 0;
  virtual void setAudioDataChannels(int32_t channels) = 0;
  /// The audio format the core opened last.
  virtual void setAudioProcessSampleRate(int32_t sampleRate) = 0;
  virtual void setAudioProcessChannels(int32_t channels) = 0;
  virtual void setAudioProcessDuration(int32_t duration) = 0;

  // The delegate's audio operations. The player passes each to its delegate when the delegate has it.

  virtual void willOpenAudioRender(int32_t sampleRate, int32_t channels, int32_t duration) = 0;
  virtual void willOpenAudioProcessInAudioRecord(int32_t sampleRate, int32_t channels, int32_t duration) = 0;
  /// `channels` holds one pointer to `samples` planar floats for each channel of the opened format.
  virtual void willProcessAudioFrame(float** channels, int32_t samples, int64_t timeStamp) = 0;
  virtual void willProcessAudioFrameInAudioRecord(float** channels, int32_t samples, int64_t timeStamp) = 0;

  /// Each picture, before it is drawn, for an external renderer that an optional module installs.
  virtual void hooking_updateExternalRenderVideoFrame(const std::shared_ptr<PixelBuffer>& buffer) = 0;
  /// Hand a frame to the app's observer.
  virtual void processVideoFrame(std::shared_ptr<BrioPlayerVideoFrame> frame) = 0;
  virtual void processAudioFrame(std::shared_ptr<BrioPlayerAudioFrame> frame) = 0;
};

/// Decoded audio, trait type 3. Keeps its host alive for as long as the core keeps the trait, so the host must not
/// own the core that holds it.
class KRPPlayerProxyAudioNativeTrait final : public ProxyAudioTrait {
 public:
  explicit KRPPlayerProxyAudioNativeTrait(std::shared_ptr<KRPTraitHost> host);

  /// Stores the format in the host and passes it to the delegate where asked.
  void audioOpen(const QzAudioMediaInfo& info) override;
  /// Passes the samples to the delegate and, while the app observes audio, to the app as a frame.
  void audioWrite(const QzAudioFrameInfo& frame) override;
  void audioClose() override;

 private:
  std::shared_ptr<KRPTraitHost> host_;
};

/// Each video picture before it is drawn, trait type 2. Never keeps its host alive: a picture that arrives once the
/// host has gone is dropped. A call holds the host for its length, so the host's last reference may go on the
/// core's rendering thread.
class KRPPlayerDrawByPassNativeTrait final : public DrawByPassTrait {
 public:
  explicit KRPPlayerDrawByPassNativeTrait(std::weak_ptr<KRPTraitHost> host);

  /// Does nothing for a null buffer.
  void onDraw(const std::shared_ptr<PixelBuffer>& buffer, int64_t pts) override;

 private:
  std::weak_ptr<KRPTraitHost> host_;
};

}  // namespace brio
