#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <brio/option_value.h>

#include "platform/core_taps.h"
#include "platform/guarded.h"
#include "platform/picture.h"
#include "platform/url.h"

// One play of one URL: a demuxing thread, a video thread and an audio thread, from `start` until `stop`.
//
// The threads talk to the player only through `PipelineEvents`, whose calls the pipeline posts to the main loop;
// decoded-media taps alone are called on the pipeline's threads. What it measures it keeps in `PipelineStats`,
// which any thread may read.

namespace brio::engine {

/// What one play measured. Written by the pipeline's threads, read by any. Dates are milliseconds since 1970 on the
/// library's clock, 0 until reached; -1 marks a figure that does not apply.
struct PipelineStats {
  std::atomic<int32_t> width{0};
  std::atomic<int32_t> height{0};
  std::atomic<int64_t> bytesTransferred{0};
  std::atomic<int64_t> bytesPlayed{0};
  /// Bytes a second, as last measured; `Pipeline::downloadSpeed` answers the rate now.
  std::atomic<int64_t> downloadSpeed{0};
  std::atomic<int32_t> videoCodec{-1};
  std::atomic<int32_t> audioCodec{-1};
  std::atomic<int32_t> hasVideo{-1};
  std::atomic<float> renderFps{0};
  std::atomic<float> containerFps{0};
  std::atomic<int64_t> videoBufferMs{0};
  std::atomic<int64_t> audioBufferMs{0};
  std::atomic<int32_t> sampleRate{0};
  std::atomic<int32_t> channels{0};
  std::atomic<int32_t> audioDecibel{0};
  std::atomic<int64_t> positionMs{0};

  std::atomic<int64_t> openInputStarted{0};
  std::atomic<int64_t> httpOpenStarted{0};
  std::atomic<int64_t> transportOpenStarted{0};
  std::atomic<int64_t> dnsStarted{0};
  std::atomic<int64_t> dnsResolved{0};
  std::atomic<int64_t> socketCreated{0};
  std::atomic<int64_t> tcpConnected{0};
  std::atomic<int64_t> requestSent{0};
  std::atomic<int64_t> responseReceived{0};
  std::atomic<int64_t> firstPacket{0};
  std::atomic<int64_t> redirected{0};
  std::atomic<int64_t> streamInfoFound{0};
  std::atomic<int64_t> firstVideoPacket{0};
  std::atomic<int64_t> firstAudioPacket{0};
  std::atomic<int64_t> firstVideoDecoded{0};
  std::atomic<int64_t> firstAudioDecoded{0};
  std::atomic<int64_t> firstAudioRendered{0};
  /// When the first opening of the sound device began and when it succeeded; 0 while no device was opened.
  std::atomic<int64_t> audioDeviceOpenStarted{0};
  std::atomic<int64_t> audioDeviceOpenEnded{0};
  std::atomic<int64_t> videoFrameRendered{0};

  Guarded<std::string> peerAddress;
  Guarded<std::string> redirectUrl;
  /// The container's metadata as a JSON object; empty without any.
  Guarded<std::string> metaData;
};

/// The taps that a player installs. Shared by the player (main thread) and its pipelines (their threads). Once `set`
/// has returned no other thread is inside the previous tap.
///
/// Video taps are called without the lock: a tap may hand the picture to an app's listener, and the listener may
/// turn the tap off from inside (on its own thread that must not wait for itself). Audio taps hold their lock.
class PipelineTaps {
 public:
  void setVideoWrapper(KRPVideoWrapper* wrapper);
  void setAudioWrapper(KRPAudioWrapper* wrapper);
  void setDrawByPass(std::shared_ptr<QzAVTraitObject> trait);
  void setProxyAudio(std::shared_ptr<QzAVTraitObject> trait);
  void clear();

  bool wantsPixelBuffers() const { return videoActive_.load(std::memory_order_relaxed); }
  bool wantsAudio() const { return audioActive_.load(std::memory_order_relaxed); }

  void drawVideo(const std::function<std::shared_ptr<PixelBuffer>()>& buffer, int64_t pts);
  void openAudio(int32_t sampleRate, int32_t channels, int32_t duration);
  void writeAudio(float** channels, int32_t samples, int64_t pts);
  void closeAudio();

 private:
  void updateFlags();
  /// Waits until no other thread is inside a video tap.
  void awaitVideoCalls(std::unique_lock<std::mutex>& lock);

  std::mutex videoMutex_;
  KRPVideoWrapper* videoWrapper_ = nullptr;
  std::shared_ptr<QzAVTraitObject> drawByPass_;
  /// Calls into the video taps under way, on all threads.
  int videoCalls_ = 0;
  std::condition_variable videoCallEnded_;
  std::mutex audioMutex_;
  KRPAudioWrapper* audioWrapper_ = nullptr;
  std::shared_ptr<QzAVTraitObject> proxyAudio_;
  bool audioOpen_ = false;
  QzAudioMediaInfo audioInfo_;
  std::atomic<bool> videoActive_{false};
  std::atomic<bool> audioActive_{false};
};

/// What a pipeline tells its player. Called on the main loop, never after the pipeline's `stop` has begun.
class PipelineEvents {
 public:
  virtual ~PipelineEvents() = default;
  virtual void pipelineOpened() = 0;
  virtual void pipelineFailed(int64_t code, const std::string& message) = 0;
  virtual void pipelinePicture(std::shared_ptr<const Picture> picture, bool first) = 0;
  virtual void pipelineVideoSize(int width, int height) = 0;
  virtual void pipelineAudioStarted() = 0;
  virtual void pipelineStall(bool stalled, int streamType, int64_t stallMs) = 0;
  virtual void pipelineDriedUp() = 0;
  virtual void pipelineResponseHeaders(const std::string& text) = 0;
  /// `streamType` 0 video, 1 audio.
  virtual void pipelinePacket(int32_t streamType, int64_t dts, int64_t pts, const Value& info) = 0;
  virtual void pipelineFrame(int32_t streamType, int64_t dts, int64_t pts, const Value& data) = 0;
  virtual void pipelineSei(int payloadType, const std::vector<uint8_t>& payload, bool immediately) = 0;
  /// The variants of an HLS master playlist, before any is fetched: answers the bandwidth of the one to play, or 0
  /// or less to leave the choice to the pipeline. The demuxing thread waits for the answer (or for `stop`).
  virtual int64_t pipelineChooseVariant(const Value& /*streamInfo*/) { return 0; }
  /// Asked next when the chosen variant (its place in the list shown) has alternative renditions: answers the id
  /// of the rendition to play, or -1 for the playlist's default.
  virtual int32_t pipelineChooseRendition(int32_t /*variant*/) { return -1; }
};

struct PipelineConfig {
  std::string url;
  Headers headers;
  /// Bounds connecting and each read; zero or less for the input's own default.
  std::chrono::microseconds timeout{0};
  /// The most buffered ahead, in seconds.
  double maxCacheSeconds = 10;
  /// Play sound through the audio device; false lets the clock alone pace audio.
  bool audioDevice = true;
  /// PEM authorities to trust in place of the system's (tests).
  std::string trustedCertificates;
};

/// Shared by a player and its pipeline; the player writes, the pipeline's threads read.
struct PipelineControls {
  std::atomic<float> volume{1};
  std::atomic<bool> muted{false};
  std::atomic<bool> paused{false};
  /// Which callbacks are installed, so that nothing is posted for nobody.
  std::atomic<bool> wantsPackets{false};
  std::atomic<bool> wantsFrames{false};
  /// False while a play is being readied to take over from another: it then feeds no tap.
  std::atomic<bool> rendering{true};
};

class Pipeline : public std::enable_shared_from_this<Pipeline> {
 public:
  /// `events` is kept weakly; what arrives after it is gone, or after `stop`, is dropped.
  static std::shared_ptr<Pipeline> start(PipelineConfig config, std::weak_ptr<PipelineEvents> events,
                                         std::shared_ptr<PipelineTaps> taps,
                                         std::shared_ptr<PipelineControls> controls);
  ~Pipeline();

  const PipelineStats& stats() const;
  /// Bytes a second received lately. Falls while no packet is read, to 0 when nothing arrives. Any thread.
  int64_t downloadSpeed() const;
  /// Wakes the threads after a change of `PipelineControls::paused`.
  void controlsChanged();
  /// Ends the play. Returns once the threads have ended, unless `async`, in which case they end on their own.
  void stop(bool async);

  struct Impl;

 private:
  Pipeline() = default;

  std::shared_ptr<Impl> impl_;
};

}  // namespace brio::engine
