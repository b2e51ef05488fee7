#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/llash.h"
#include "engine/pipeline.h"
#include "platform/player_core.h"
#include "platform/timer.h"

namespace brio::engine {

/// The engine's player core. Main thread only, as the interface says; the play itself runs in a `Pipeline`, one for
/// each prepared item, whose events arrive here through the main loop.
///
/// Keys it measures answer from the current item's pipeline (and from the last one's until another starts); every
/// other key answers what was set, or the caller's default.
class EnginePlayer final : public QzAVPlayer, public PipelineEvents, public std::enable_shared_from_this<EnginePlayer> {
 public:
  explicit EnginePlayer(std::shared_ptr<QzAVPlayerItem> item);
  ~EnginePlayer() override;

  void prepare() override;
  void play() override;
  void pause() override;
  void stop(bool async) override;
  void close(bool async = false) override;
  void closeWithoutRelease() override;

  void replaceCurrentItemWithPlayerItem(std::shared_ptr<QzAVPlayerItem> item, const Headers& options = {}) override;
  std::shared_ptr<QzAVPlayerItem> currentItem() const override { return item_; }
  void setHLSChooseStreamDelegate(std::weak_ptr<QzAVPlayerHLSChooseStreamProtocol> delegate) override;

  void setValue(int32_t value, int32_t key) override;
  void setFloatValue(float value, int32_t key) override;
  void setValueString(const std::string& value, int32_t key) override;
  void setValueVoidPTR(const OptionValue& value, int32_t key) override;
  void setTraitObject(TraitType type, std::shared_ptr<QzAVTraitObject> object) override;

  int32_t getIntValue(int32_t fallback, int32_t key) const override;
  int64_t getInt64Value(int64_t fallback, int32_t key) const override;
  float getFloatValueForKey(int32_t key) const override;
  std::optional<std::string> getStringValueForKey(int32_t key) const override;
  int32_t getIntValueForKeyType(int32_t key, int32_t type) const override;
  std::optional<std::string> getStringValueForKeyType(int32_t key, int32_t type) const override;
  std::optional<std::string> getIPAddress() const override;
  int64_t currentTime() const override;

  void setSpeed(float speed) override { speed_ = speed; }
  float speed() const override { return speed_; }
  void setMuted(bool muted) override;
  bool isMuted() const override { return controls_->muted.load(); }
  void setVolume(float volume) override;
  float volume() const override { return controls_->volume.load(); }
  /// This engine decodes in software only, whatever was asked, and says so.
  void setHardwareDecode(bool) override {}
  bool isHardwareDecode() const override { return false; }
  void setCacheFile(const std::string& path, int32_t mode) override;
  void rotateCamera(Point point) override;
  bool setEffect(const Value& effect) override;

  std::shared_ptr<PixelBuffer> copyPixelBuffer() const override;

  /// PEM authorities that HTTPS inputs trust in place of the system's; for tests against a loopback server.
  void setTrustedCertificates(std::string pem) { trustedCertificates_ = std::move(pem); }

 private:
  // PipelineEvents, on the main loop.
  void pipelineOpened() override;
  void pipelineFailed(int64_t code, const std::string& message) override;
  void pipelinePicture(std::shared_ptr<const Picture> picture, bool first) override;
  void pipelineVideoSize(int width, int height) override;
  void pipelineAudioStarted() override;
  void pipelineStall(bool stalled, int streamType, int64_t stallMs) override;
  void pipelineDriedUp() override;
  void pipelineResponseHeaders(const std::string& text) override;
  void pipelinePacket(int32_t streamType, int64_t dts, int64_t pts, const Value& info) override;
  void pipelineFrame(int32_t streamType, int64_t dts, int64_t pts, const Value& data) override;
  void pipelineSei(int payloadType, const std::vector<uint8_t>& payload, bool immediately) override;
  int64_t pipelineChooseVariant(const Value& streamInfo) override;
  int32_t pipelineChooseRendition(int32_t variant) override;
  /// Changes `loadState` only when it differs.
  void setLoadState(int64_t state);

  // Renditions of a "mem://llash" manifest. A switch readies the new rendition in a second pipeline, muted and
  // feeding no tap, and cuts over when it has decoded its first picture (a key frame), so the picture never stops.
  class IncomingRoute;
  PipelineConfig pipelineConfig(std::string url) const;
  void switchLLASHToBitrate(int64_t bitrate, std::optional<int64_t> identifier);
  void switchLLASH(size_t index, std::optional<int64_t> identifier);
  void stepLLASH(int step);
  void incomingPicture(const Pipeline* incoming, std::shared_ptr<const Picture> picture);
  void incomingFailed(const Pipeline* incoming);
  void dropIncoming();
  bool switchesByItself() const;
  void postLLASHBitrate() const;
  void scheduleStepUp();

  void startPipeline();
  void stopPipeline(bool async);
  void releaseTaps();
  void updateCallbackFlags();
  void post(const std::string& name, Value userInfo = Value()) const;
  std::optional<int64_t> measured(int32_t key) const;
  template <class Callback>
  const Callback* callback(int32_t key) const;

  std::shared_ptr<QzAVPlayerItem> item_;
  Headers headers_;
  std::shared_ptr<Pipeline> pipeline_;
  /// The last pipeline's figures stay readable after it stopped, until the next item starts.
  std::shared_ptr<Pipeline> lastPipeline_;
  std::shared_ptr<PipelineTaps> taps_ = std::make_shared<PipelineTaps>();
  std::shared_ptr<PipelineControls> controls_ = std::make_shared<PipelineControls>();
  std::optional<LLASHManifest> llash_;
  size_t llashIndex_ = 0;
  std::shared_ptr<Pipeline> incoming_;
  std::shared_ptr<IncomingRoute> incomingRoute_;
  std::shared_ptr<PipelineControls> incomingControls_;
  size_t incomingIndex_ = 0;
  std::optional<int64_t> incomingIdentifier_;
  /// Steps up after a spell without stalls, while the engine switches by itself.
  Timer stepUpTimer_;
  std::weak_ptr<QzAVPlayerHLSChooseStreamProtocol> hlsDelegate_;
  std::shared_ptr<QzAVTraitObject> liveCallback_;
  KRPVideoWrapper* videoWrapper_ = nullptr;
  KRPAudioWrapper* audioWrapper_ = nullptr;

  std::map<int32_t, int64_t> integers_;
  std::map<int32_t, float> floats_;
  std::map<int32_t, std::string> strings_;
  std::map<int32_t, OptionValue> pointers_;
  std::string trustedCertificates_;
  std::string cacheFile_;
  int32_t cacheFileMode_ = 0;

  float speed_ = 1;
  bool playing_ = false;
  mutable std::shared_ptr<const Picture> convertedPicture_;
  mutable std::shared_ptr<PixelBuffer> convertedBuffer_;
};

}  // namespace brio::engine
