#include "engine/engine_system_player.h"

#include <brio/error.h>

namespace brio::engine {
namespace {

constexpr char kSystemErrorDomain[] = "QzVideoLiveErrorDomainCore";

}  // namespace

EngineSystemPlayer::~EngineSystemPlayer() { stopPipeline(); }

void EngineSystemPlayer::stopPipeline() {
  if (auto pipeline = std::move(pipeline_)) pipeline->stop(true);
}

void EngineSystemPlayer::start() {
  if (pipeline_ || !item_) return;
  PipelineConfig config;
  config.url = item_->url;
  controls_->paused = rate_ == 0;
  pipeline_ = Pipeline::start(std::move(config), weak_from_this(), taps_, controls_);
}

void EngineSystemPlayer::replaceCurrentItem(std::shared_ptr<SystemPlayerItem> item) {
  stopPipeline();
  stalled_ = false;
  item_ = std::move(item);
  start();
}

void EngineSystemPlayer::play() {
  rate_ = 1;
  controls_->paused = false;
  if (pipeline_) {
    pipeline_->controlsChanged();
  } else {
    start();
  }
}

void EngineSystemPlayer::pause() {
  rate_ = 0;
  controls_->paused = true;
  if (pipeline_) pipeline_->controlsChanged();
}

SystemPlayer::TimeControlStatus EngineSystemPlayer::timeControlStatus() const {
  if (rate_ == 0) return TimeControlStatus::Paused;
  if (stalled_ || !item_ || item_->status.get() != SystemPlayerItem::Status::ReadyToPlay) {
    return TimeControlStatus::Waiting;
  }
  return TimeControlStatus::Playing;
}

Subscription EngineSystemPlayer::addPeriodicTimeObserver(Seconds interval, std::function<void()> tick) {
  // Ticks only while the position moves, as a plain player's observer does: a stream that has played nothing by
  // the first tick hasn't moved.
  auto last = std::make_shared<int64_t>(pipeline_ ? pipeline_->stats().positionMs.load() : 0);
  auto timer = std::make_shared<Timer>(interval, true, [weak = weak_from_this(), last, tick = std::move(tick)] {
    const auto self = weak.lock();
    if (!self || !self->pipeline_) return;
    const int64_t position = self->pipeline_->stats().positionMs.load();
    if (position == *last) return;
    *last = position;
    tick();
  });
  timer->schedule();
  return Subscription([timer] { timer->invalidate(); });
}

// A live FLV stream names its tracks only with its first packets, so the item is ready once something has been
// decoded, not when the input opens.
void EngineSystemPlayer::pipelineOpened() {}

void EngineSystemPlayer::becomeReady() {
  const auto item = item_;
  if (!item || !pipeline_ || item->status.get() == SystemPlayerItem::Status::ReadyToPlay) return;
  const PipelineStats& stats = pipeline_->stats();
  std::vector<SystemPlayerItem::Track> tracks;
  if (stats.hasVideo.load() == 1) {
    SystemPlayerItem::Track video;
    video.kind = SystemPlayerItem::Track::Kind::Video;
    const int codec = stats.videoCodec.load();
    video.mediaSubtype = codec == 0 ? "avc1" : codec == 1 ? "hvc1" : "";
    video.currentFrameRate = stats.containerFps.load();
    tracks.push_back(video);
  }
  if (stats.audioCodec.load() >= 0) {
    SystemPlayerItem::Track audio;
    audio.kind = SystemPlayerItem::Track::Kind::Audio;
    audio.mediaSubtype = stats.audioCodec.load() == 0 ? "mp4a" : "";
    tracks.push_back(audio);
  }
  item->tracks = std::move(tracks);
  item->status.set(SystemPlayerItem::Status::ReadyToPlay);
}

void EngineSystemPlayer::pipelineFailed(int64_t code, const std::string& message) {
  const auto self = shared_from_this();
  stopPipeline();
  if (const auto item = item_) {
    Value info = Value::object();
    info[kLocalizedDescriptionKey] = message;
    item->error = Error{kSystemErrorDomain, code, std::move(info)};
    item->status.set(SystemPlayerItem::Status::Failed);
  }
}

void EngineSystemPlayer::pipelineAudioStarted() {
  const auto self = shared_from_this();
  becomeReady();
}

void EngineSystemPlayer::pipelinePicture(std::shared_ptr<const Picture> picture, bool first) {
  const auto self = shared_from_this();
  if (first) becomeReady();
  if (first && item_ && pipeline_) {
    // The size and frame rate are known once a picture is decoded.
    for (auto& track : item_->tracks) {
      if (track.kind != SystemPlayerItem::Track::Kind::Video) continue;
      track.naturalSize = Size{static_cast<double>(picture->width), static_cast<double>(picture->height)};
    }
  }
  videoOutput_.set(std::move(picture));
  if (first && item_) item_->playbackLikelyToKeepUp.set(true);
}

void EngineSystemPlayer::pipelineStall(bool stalled, int, int64_t) {
  const auto self = shared_from_this();
  stalled_ = stalled;
  const auto item = item_;
  if (!item) return;
  item->playbackBufferEmpty.set(stalled);
  if (item_ == item) item->playbackLikelyToKeepUp.set(!stalled);
}

void EngineSystemPlayer::pipelineDriedUp() {
  const auto self = shared_from_this();
  rate_ = 0;
  stopPipeline();
  if (const auto item = item_) item->didPlayToEnd.emit();
}

}  // namespace brio::engine
