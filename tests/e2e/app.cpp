/*
 * Supports end-to-end tests with an observer that records a player's callbacks, an owner for the
 * player's lifetime and builders for stream data. A callback usually stores what it received and
 * then calls reactTo, which notes calls made off the main loop and runs the test's hook. Data kept
 * in containers is guarded by one mutex, and the accessors return copies made under it, so a
 * result stays stable while more callbacks arrive. When the owner is destroyed, it shuts the
 * player down, drains the main loop and reports the noted calls as failures.
 */
#include "tests/e2e/app.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include <brio/media_vocabulary.h>
#include <brio/run_loop.h>

#include "manager/manager_internals.h"
#include "platform/value.h"
#include "stream/player_item.h"

namespace brio::test {
namespace {

/// A record's "event_key"; empty without one.
std::string eventKeyOf(const Value& record) {
  // Checks for an object and for the key before reading it. A key whose value isn't a string also
  // gives an empty result, so callers never have to handle a type error.
  const auto* key = record.is_object() && record.contains("event_key") ? &record["event_key"] : nullptr;
  return key && key->is_string() ? key->get<std::string>() : std::string();
}

}  // namespace

const char* nameOf(Callback callback) {
  // Has no default case, so that compilers can warn about an enumerator that isn't listed. The
  // return after the switch covers a value outside the enumeration.
  switch (callback) {
    case Callback::PlayerStatus: return "PlayerStatus";
    case Callback::FirstVideoFrame: return "FirstVideoFrame";
    case Callback::FirstAudioFrame: return "FirstAudioFrame";
    case Callback::VideoSize: return "VideoSize";
    case Callback::StallStart: return "StallStart";
    case Callback::Error: return "Error";
    case Callback::MainBackupSwitch: return "MainBackupSwitch";
    case Callback::ResolutionSwitch: return "ResolutionSwitch";
    case Callback::Sei: return "Sei";
    case Callback::Statistics: return "Statistics";
    case Callback::MonitorLog: return "MonitorLog";
    case Callback::Snapshot: return "Snapshot";
    case Callback::VideoFrame: return "VideoFrame";
    case Callback::AudioFrame: return "AudioFrame";
  }
  return "?";
}

void Observer::reactTo(Callback callback, KRPManager& player, const std::string& detail) {
  // Audio and video frames are exempt, since they may arrive on other threads. For the rest, each
  // kind is noted once, however often it happens, which keeps the final report to one failure per
  // kind.
  if (callback != Callback::VideoFrame && callback != Callback::AudioFrame && !main_loop::isCurrent()) {
    std::lock_guard lock(mutex_);
    if (std::ranges::find(offMainCallbacks_, callback) == offMainCallbacks_.end()) {
      offMainCallbacks_.push_back(callback);
    }
  }
  // Runs after the lock above is released, so the hook can call the observer's accessors, which
  // take the same mutex.
  if (react) react(callback, player, detail);
}

void Observer::onError(KRPManager& player, const BrioPlayerError& error) {
  {
    // The inner block ends the lock before reactTo is called, because that may lock the same mutex
    // again. The other recording callbacks follow the same pattern.
    std::lock_guard lock(mutex_);
    errorCodes_.push_back(error.code);
  }
  reactTo(Callback::Error, player);
}

void Observer::onPlayerStatusUpdate(KRPManager& player, int64_t status) {
  {
    std::lock_guard lock(mutex_);
    statuses_.push_back(status);
  }
  reactTo(Callback::PlayerStatus, player);
}

void Observer::onFirstVideoFrameRender(KRPManager& player, bool) {
  ++firstVideoFrames;
  reactTo(Callback::FirstVideoFrame, player);
}

void Observer::onFirstAudioFrameRender(KRPManager& player, bool) {
  ++firstAudioFrames;
  reactTo(Callback::FirstAudioFrame, player);
}

void Observer::onStallStart(KRPManager& player) {
  ++stallStarts;
  reactTo(Callback::StallStart, player);
}

void Observer::onStallEnd(KRPManager&) { ++stallEnds; }

void Observer::onVideoSizeChanged(KRPManager& player, int32_t width, int32_t height) {
  videoSize = std::to_string(width) + "x" + std::to_string(height);
  reactTo(Callback::VideoSize, player);
}

void Observer::onResolutionSwitch(KRPManager& player, int64_t resolution, const BrioPlayerError* error,
                                  int64_t reason) {
  {
    std::lock_guard lock(mutex_);
    // A switch that comes without an error is stored with code 0.
    resolutionSwitches_.push_back({resolution, error ? error->errorCode() : 0, reason});
  }
  reactTo(Callback::ResolutionSwitch, player);
}

void Observer::onReceiveSeiMessage(KRPManager& player, const std::string& message) {
  {
    std::lock_guard lock(mutex_);
    seiMessages_.push_back(message);
  }
  reactTo(Callback::Sei, player);
}

void Observer::onMainBackupSwitch(KRPManager& player, int64_t streamType, const BrioPlayerError&) {
  {
    std::lock_guard lock(mutex_);
    mainBackupSwitches_.push_back(streamType);
  }
  reactTo(Callback::MainBackupSwitch, player);
}

void Observer::onStatistics(KRPManager& player, const BrioPlayerStatistics& statistics) {
  {
    std::lock_guard lock(mutex_);
    statistics_.push_back(statistics);
  }
  reactTo(Callback::Statistics, player);
}

void Observer::onMonitorLog(KRPManager& player, const Value& record, const std::string&) {
  {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
  }
  // Passes the event key on as the detail, so a hook can wait for one kind of record without
  // reading the record itself.
  reactTo(Callback::MonitorLog, player, eventKeyOf(record));
}

void Observer::onSnapshotComplete(KRPManager& player, const std::vector<uint8_t>& bmpImage) {
  {
    std::lock_guard lock(mutex_);
    lastSnapshot_ = bmpImage;
  }
  // Raised only after the image is stored, so a hook or a test that reacts to the count finds the
  // image in place.
  ++snapshots;
  reactTo(Callback::Snapshot, player);
}

void Observer::onRenderVideoFrame(KRPManager& player, const BrioPlayerVideoFrame& frame) {
  const auto data = frame.data();
  {
    std::lock_guard lock(mutex_);
    // Keeps a summary instead of the frame, so nothing here depends on how long the frame's
    // buffers live. Missing data counts as size 0.
    lastVideoFrame_ = VideoFrame{.bufferType = frame.bufferType(),
                                 .width = frame.width(),
                                 .height = frame.height(),
                                 .hasPixels = frame.pixelBuffer() != nullptr,
                                 .dataSize = data ? data->size() : 0};
  }
  // Counted ahead of the total, which goes up last, once everything else about this frame has been
  // noted.
  if (!main_loop::isCurrent()) ++videoFramesOffMain;
  ++videoFrames;
  reactTo(Callback::VideoFrame, player);
}

void Observer::onRenderAudioFrame(KRPManager& player, const BrioPlayerAudioFrame& frame) {
  float peak = 0;
  // Reads 32-bit samples as floats and takes the largest absolute value over the whole buffer: 16
  // bytes holding 0.1, -0.8, 0.5 and 0 give 0.8. The peak stays 0 for another bit depth or without
  // data, so a 0 doesn't prove silence.
  if (const auto data = frame.data(); data && frame.bitDepth() == 32) {
    const auto* samples = reinterpret_cast<const float*>(data->data());
    for (size_t i = 0; i < data->size() / sizeof(float); ++i) peak = std::max(peak, std::fabs(samples[i]));
  }
  {
    std::lock_guard lock(mutex_);
    lastAudioFrame_ = AudioFrame{frame.sampleRate(), frame.channels(), frame.samples(), peak};
  }
  ++audioFrames;
  reactTo(Callback::AudioFrame, player);
}

std::vector<int64_t> Observer::errorCodes() const {
  std::lock_guard lock(mutex_);
  return errorCodes_;
}
std::vector<int64_t> Observer::statuses() const {
  std::lock_guard lock(mutex_);
  return statuses_;
}
std::vector<int64_t> Observer::mainBackupSwitches() const {
  std::lock_guard lock(mutex_);
  return mainBackupSwitches_;
}
std::vector<Observer::Switch> Observer::resolutionSwitches() const {
  std::lock_guard lock(mutex_);
  return resolutionSwitches_;
}
std::vector<std::string> Observer::seiMessages() const {
  std::lock_guard lock(mutex_);
  return seiMessages_;
}
std::vector<BrioPlayerStatistics> Observer::statistics() const {
  std::lock_guard lock(mutex_);
  return statistics_;
}
// Gives the event keys in order of arrival. A record without a key still adds an empty string, so
// positions match those of the stored records.
std::vector<std::string> Observer::records() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> keys;
  keys.reserve(records_.size());
  for (const auto& record : records_) keys.push_back(eventKeyOf(record));
  return keys;
}
size_t Observer::recordCount(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(
      std::ranges::count_if(records_, [&](const Value& record) { return eventKeyOf(record) == key; }));
}
std::vector<Value> Observer::recordsOf(std::string_view key) const {
  std::lock_guard lock(mutex_);
  std::vector<Value> found;
  for (const auto& record : records_) {
    if (eventKeyOf(record) == key) found.push_back(record);
  }
  return found;
}
std::optional<Observer::VideoFrame> Observer::lastVideoFrame() const {
  std::lock_guard lock(mutex_);
  return lastVideoFrame_;
}
std::optional<Observer::AudioFrame> Observer::lastAudioFrame() const {
  std::lock_guard lock(mutex_);
  return lastAudioFrame_;
}
std::optional<std::vector<uint8_t>> Observer::lastSnapshot() const {
  std::lock_guard lock(mutex_);
  return lastSnapshot_;
}
std::vector<Callback> Observer::offMainCallbacks() const {
  std::lock_guard lock(mutex_);
  return offMainCallbacks_;
}

void expectAllOnTheMainLoop(const Observer& observer) {
  for (const Callback callback : observer.offMainCallbacks()) {
    // ADD_FAILURE doesn't end the function, so a single run names each kind of callback that was
    // noted.
    ADD_FAILURE() << nameOf(callback) << " was called off the main loop";
  }
}

App::App(int64_t type) : player(KRPManager::initWithType(type)) { player->setObserver(observer); }

App::~App() {
  // A test may already have released the player, in which case only the draining and the check
  // remain.
  if (player) {
    player->destroy();
    player.reset();
  }
  // Runs what is still queued on the main loop, so that late callbacks reach the observer before
  // its list is read.
  drainMainLoop();
  expectAllOnTheMainLoop(*observer);
}

void setStreamDocument(const App& app, const Value& document) {
  // Goes through the manager's internals and builds the item from the raw document, so a test can
  // use fields that the stream data builders below don't set.
  internalsOf(*app.player).playback.replaceCurrentItemWithPlayerItem(KRPPlayerItem::playerItemWithStreamData(document));
}

Value streamDocument(Value urls, const Value& sdkParams, Value common) {
  // The parameters are stored as JSON text inside the document, not as a nested object. Since urls
  // is taken by value, the caller's copy stays unchanged.
  urls["sdk_params"] = writeJson(sdkParams);
  return Value{{"data", {{KRPMediaResolutionTypeOrigin, {{KRPMediaSourceTypeMain, std::move(urls)}}}}},
               {"common", std::move(common)}};
}

BrioPlayerStream flvStream(const std::string& url, BrioPlayerResolution resolution, BrioStreamType type) {
  BrioPlayerStream stream;
  stream.setUrl(url);
  stream.resolution = resolution;
  stream.type = type;
  return stream;
}

BrioPlayerStreamData mainAndBackup(const std::string& mainUrl, const std::string& backupUrl) {
  BrioPlayerStreamData data;
  data.enableMainBackupSwitch = true;
  data.defaultResolution = BrioPlayerResolutionHD;
  // Both streams have the same resolution, so a switch between them changes only the source.
  data.mainStream = {flvStream(mainUrl, BrioPlayerResolutionHD, BrioStreamTypeMain)};
  data.backupStream = {flvStream(backupUrl, BrioPlayerResolutionHD, BrioStreamTypeBackup)};
  return data;
}

BrioPlayerStreamData hdAndSd(const std::string& hdUrl, const std::string& sdUrl) {
  BrioPlayerStreamData data;
  data.defaultResolution = BrioPlayerResolutionHD;
  // Here both are main streams and differ in URL, resolution and bitrate, with HD at twice the
  // bitrate of SD and chosen as the default.
  auto high = flvStream(hdUrl, BrioPlayerResolutionHD, BrioStreamTypeMain);
  high.bitrate = 2'000'000;
  auto low = flvStream(sdUrl, BrioPlayerResolutionSD, BrioStreamTypeMain);
  low.bitrate = 1'000'000;
  data.mainStream = {high, low};
  return data;
}

}  // namespace brio::test
