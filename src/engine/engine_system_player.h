#pragma once

#include <memory>

#include "engine/pipeline.h"
#include "platform/system_player.h"
#include "platform/timer.h"

namespace brio::engine {

/// The plain player face of the same pipeline: no options, no SEI, no taps. Main thread only; the play runs in a
/// `Pipeline` whose events arrive through the main loop.
class EngineSystemPlayer final : public SystemPlayer,
                                 public PipelineEvents,
                                 public std::enable_shared_from_this<EngineSystemPlayer> {
 public:
  ~EngineSystemPlayer() override;

  void replaceCurrentItem(std::shared_ptr<SystemPlayerItem> item) override;
  std::shared_ptr<SystemPlayerItem> currentItem() const override { return item_; }

  void play() override;
  void pause() override;
  float rate() const override { return rate_; }
  TimeControlStatus timeControlStatus() const override;

  void setVolume(float volume) override { controls_->volume = volume; }
  float volume() const override { return controls_->volume.load(); }
  void setMuted(bool muted) override { controls_->muted = muted; }
  bool isMuted() const override { return controls_->muted.load(); }

  Subscription addPeriodicTimeObserver(Seconds interval, std::function<void()> tick) override;

 private:
  void pipelineOpened() override;
  void pipelineFailed(int64_t code, const std::string& message) override;
  void pipelinePicture(std::shared_ptr<const Picture> picture, bool first) override;
  void pipelineVideoSize(int width, int height) override;
  void pipelineAudioStarted() override;
  void pipelineStall(bool stalled, int streamType, int64_t stallMs) override;
  void pipelineDriedUp() override;
  void pipelineResponseHeaders(const std::string&) override {}
  void pipelinePacket(int32_t, int64_t, int64_t, const Value&) override {}
  void pipelineFrame(int32_t, int64_t, int64_t, const Value&) override {}
  void pipelineSei(int, const std::vector<uint8_t>&, bool) override {}

  void start();
  /// Ready with the tracks the pipeline has found; with the video track only `withPicture`.
  void becomeReady(bool withPicture);
  SystemPlayerItem::Track videoTrack() const;
  void stopPipeline();
  /// Brings the item's access log and loaded range up to the pipeline's measurements.
  void updateMeasurements();

  std::shared_ptr<SystemPlayerItem> item_;
  std::shared_ptr<Pipeline> pipeline_;
  std::shared_ptr<PipelineControls> controls_ = std::make_shared<PipelineControls>();
  std::shared_ptr<PipelineTaps> taps_ = std::make_shared<PipelineTaps>();
  float rate_ = 0;
  bool stalled_ = false;
  /// The size of the latest picture; zero until one is decoded.
  Size videoSize_;
  /// When the current pipeline started, for the access log's download time.
  Instant pipelineStarted_;
  Timer measurementTimer_;
  /// Armed when sound starts before the first picture of a stream that has video.
  Timer pictureWaitTimer_;
};

}  // namespace brio::engine
