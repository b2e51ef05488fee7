#include "engine/engine_system_player.h"

#include <algorithm>

#include <brio/error.h>
#include <brio/player_error.h>

namespace brio::engine {
namespace {

/// How often the item's access log and loaded range follow the pipeline.
constexpr Seconds kMeasurementInterval{1};
/// How long an item whose sound has started waits for its first picture before it is ready with its sound alone: a
/// stream may announce video and send none. Well inside the 15 s in which a play must start.
constexpr Seconds kFirstPictureWait{5};

}  // namespace

EngineSystemPlayer::~EngineSystemPlayer() { stopPipeline(); }

void EngineSystemPlayer::stopPipeline() {
  // The figures of a play that ends stay on the item as they were last measured.
  updateMeasurements();
  measurementTimer_.invalidate();
  pictureWaitTimer_.invalidate();
  if (auto pipeline = std::move(pipeline_)) pipeline->stop(true);
}

void EngineSystemPlayer::updateMeasurements() {
  if (!item_ || !pipeline_ || item_->accessLog.empty()) return;
  const PipelineStats& stats = pipeline_->stats();
  // Each pipeline is one stretch of playback with counters of its own: it writes the log's last event.
  SystemPlayerItem::AccessLogEvent& event = item_->accessLog.back();
  const double watched = static_cast<double>(stats.positionMs.load()) / 1000;
  event.durationWatched = Seconds(watched);
  event.segmentsDownloadedDuration = std::chrono::duration_cast<Seconds>(currentInstant() - pipelineStarted_);
  event.numberOfBytesTransferred = stats.bytesTransferred.load();
  event.indicatedBitrate = watched > 0 ? static_cast<double>(stats.bytesPlayed.load()) * 8 / watched : 0;

  const int64_t bufferedMs = stats.hasVideo.load() == 1 ? stats.videoBufferMs.load() : stats.audioBufferMs.load();
  item_->loadedTimeRanges.set(
      {SystemPlayerItem::TimeRange{Seconds(watched), Seconds(static_cast<double>(bufferedMs) / 1000)}});
}

void EngineSystemPlayer::start() {
  if (pipeline_ || !item_) return;
  PipelineConfig config;
  config.url = item_->url;
  controls_->paused = rate_ == 0;
  pipeline_ = Pipeline::start(std::move(config), weak_from_this(), taps_, controls_);
  pipelineStarted_ = currentInstant();
  item_->accessLog.emplace_back();
  measurementTimer_ = Timer(kMeasurementInterval, true, [weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->updateMeasurements();
  });
  measurementTimer_.schedule();
}

void EngineSystemPlayer::replaceCurrentItem(std::shared_ptr<SystemPlayerItem> item) {
  stopPipeline();
  stalled_ = false;
  videoSize_ = Size{};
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

SystemPlayerItem::Track EngineSystemPlayer::videoTrack() const {
  const PipelineStats& stats = pipeline_->stats();
  SystemPlayerItem::Track video;
  video.kind = SystemPlayerItem::Track::Kind::Video;
  const int codec = stats.videoCodec.load();
  video.mediaSubtype = codec == 0 ? "avc1" : codec == 1 ? "hvc1" : "";
  video.currentFrameRate = stats.containerFps.load();
  video.naturalSize = videoSize_;
  return video;
}

// Whoever watches the status reads the tracks and the picture size at once, so an item with a picture to come is
// ready only once it has one.
void EngineSystemPlayer::becomeReady(bool withPicture) {
  const auto item = item_;
  if (!item || !pipeline_ || item->status.get() == SystemPlayerItem::Status::ReadyToPlay) return;
  pictureWaitTimer_.invalidate();
  const PipelineStats& stats = pipeline_->stats();
  std::vector<SystemPlayerItem::Track> tracks;
  if (withPicture) tracks.push_back(videoTrack());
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
    Error error{QzVideoLiveErrorDomainCore, code, std::move(info)};
    item->error = error;
    // An item that was playing stays ready and says that it could not play to its end; one that never became
    // ready fails.
    if (item->status.get() == SystemPlayerItem::Status::ReadyToPlay) {
      rate_ = 0;
      item->failedToPlayToEnd.emit(error);
    } else {
      item->status.set(SystemPlayerItem::Status::Failed);
    }
  }
}

void EngineSystemPlayer::pipelineAudioStarted() {
  const auto self = shared_from_this();
  if (!pipeline_ || pipeline_->stats().hasVideo.load() != 1) return becomeReady(false);
  if (videoSize_ != Size{}) return becomeReady(true);
  pictureWaitTimer_ = Timer(kFirstPictureWait, false, [weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->becomeReady(false);
  });
  pictureWaitTimer_.schedule();
}

void EngineSystemPlayer::pipelinePicture(std::shared_ptr<const Picture> picture, bool first) {
  const auto self = shared_from_this();
  if (first && item_ && pipeline_) {
    if (item_->status.get() != SystemPlayerItem::Status::ReadyToPlay) {
      becomeReady(true);
    } else if (std::ranges::none_of(item_->tracks, [](const auto& track) {
                 return track.kind == SystemPlayerItem::Track::Kind::Video;
               })) {
      // A picture after the item became ready with its sound alone: the track appears, and the player's time
      // observer finds its size.
      item_->tracks.insert(item_->tracks.begin(), videoTrack());
    }
  }
  videoOutput_.set(std::move(picture));
  if (first && item_) item_->playbackLikelyToKeepUp.set(true);
}

// Posted before the picture of the new size, so a first picture finds its size here when it makes the item ready.
void EngineSystemPlayer::pipelineVideoSize(int width, int height) {
  videoSize_ = Size{static_cast<double>(width), static_cast<double>(height)};
  if (!item_) return;
  for (auto& track : item_->tracks) {
    if (track.kind == SystemPlayerItem::Track::Kind::Video) track.naturalSize = videoSize_;
  }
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
