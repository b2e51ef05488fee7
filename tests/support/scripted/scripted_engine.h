#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <brio/notification_center.h>

#include "platform/media_engine.h"
#include "platform/player_core.h"
#include "platform/system_player.h"

// Stand-ins for the media engine in tests of the logic. They fetch and decode nothing: each records every call it
// receives and every option it is given, answers what the test told it to, and raises any event when the test asks.
// Main thread only, like what they stand in for; events are raised synchronously on the calling thread.

namespace brio::test {

/// A player core that plays nothing.
class ScriptedCore : public QzAVPlayer {
 public:
  /// One value as the library handed it over, whichever setter it used.
  using SetValue = std::variant<int32_t, float, std::string, OptionValue>;

  explicit ScriptedCore(std::shared_ptr<QzAVPlayerItem> item, Value params = {});

  // ---- What the library did -------------------------------------------------------------------------------------

  /// The names of the calls received, oldest first: "prepare", "play", "pause", "stop", "stop(async)", "close",
  /// "close(async)", "closeWithoutRelease", "replaceCurrentItem", "setSpeed", "setMuted", "setVolume",
  /// "setHardwareDecode", "setCacheFile", "rotateCamera", "setEffect", "setHLSChooseStreamDelegate". Setters of
  /// values are recorded in `values` only.
  const std::vector<std::string>& calls() const { return calls_; }
  bool received(std::string_view call) const;
  size_t count(std::string_view call) const;
  void clearCalls() { calls_.clear(); }

  /// The last value set for each key.
  const std::map<int32_t, SetValue>& values() const { return values_; }
  bool hasValue(int32_t key) const { return values_.contains(key); }
  /// The value set for `key` with `setValue`; nothing when it was set otherwise or never.
  std::optional<int32_t> intValue(int32_t key) const;
  std::optional<float> floatValue(int32_t key) const;
  std::optional<std::string> stringValue(int32_t key) const;
  /// The value set for `key` with `setValueVoidPTR`, or null.
  const OptionValue* optionValue(int32_t key) const;
  /// The callback of `key`, when one of type `Callback` was set there; else null.
  template <class Callback>
  const Callback* callback(int32_t key) const {
    const auto* value = optionValue(key);
    const auto* callback = value ? std::get_if<CoreCallback>(value) : nullptr;
    const auto* typed = callback ? std::get_if<Callback>(callback) : nullptr;
    return typed && *typed ? typed : nullptr;
  }
  /// The pointer set for `key`, read as a `T*`; null without one.
  template <class T>
  T* pointer(int32_t key) const {
    const auto* value = optionValue(key);
    const auto* pointer = value ? std::get_if<void*>(value) : nullptr;
    return pointer ? static_cast<T*>(*pointer) : nullptr;
  }

  /// The trait object installed for `type`, or null.
  std::shared_ptr<QzAVTraitObject> traitObject(TraitType type) const;
  /// The trait of `type`, read as a `T`; null without one.
  template <class T>
  T* trait(TraitType type) const {
    const auto object = traitObject(type);
    return object ? dynamic_cast<T*>(&object->trait()) : nullptr;
  }

  const Headers& itemHeaders() const { return headers_; }
  /// The business parameters the core was made with.
  const Value& params() const { return params_; }
  std::shared_ptr<QzAVPlayerHLSChooseStreamProtocol> hlsChooseStreamDelegate() const { return hlsDelegate_.lock(); }
  std::optional<std::string> cacheFile() const { return cacheFile_; }
  std::optional<Point> rotatedCamera() const { return rotatedCamera_; }
  const std::vector<Value>& effects() const { return effects_; }

  // ---- What it answers ------------------------------------------------------------------------------------------

  /// What `getIntValue` and `getInt64Value` answer for `key`, before any value set by the library.
  void answerInt(int32_t key, int64_t value) { intAnswers_[key] = value; }
  void answerFloat(int32_t key, float value) { floatAnswers_[key] = value; }
  void answerString(int32_t key, std::optional<std::string> value) { stringAnswers_[key] = std::move(value); }
  void answerIntForType(int32_t key, int32_t type, int32_t value) { keyTypeIntAnswers_[{key, type}] = value; }
  void answerStringForType(int32_t key, int32_t type, std::string value) {
    keyTypeStringAnswers_[{key, type}] = std::move(value);
  }
  void answerIPAddress(std::optional<std::string> address) { ipAddress_ = std::move(address); }
  void answerCurrentTime(int64_t milliseconds) { currentTime_ = milliseconds; }
  void answerPixelBuffer(std::shared_ptr<PixelBuffer> buffer) { pixelBuffer_ = std::move(buffer); }
  /// Whether `setEffect` answers that the effect was taken. False by default, as the engine takes none.
  void acceptEffects(bool accept) { acceptsEffects_ = accept; }

  // ---- Events ---------------------------------------------------------------------------------------------------

  void changePlaybackState(PlaybackState state) { playbackState_.set(state); }
  /// Makes `stop` report the stopped state before it returns, as the engine does; off by default.
  void reportStopAtOnce(bool atOnce) { reportStopAtOnce_ = atOnce; }
  void changeStallReason(CoreStallReason reason) { stallReason_.set(reason); }
  void changeLoadState(int64_t state) { loadState_.set(state); }
  /// Sets the current item's status; a no-op without an item.
  void changeItemStatus(ItemStatus status);
  /// Stores `error` on the current item, then sets its status to failed.
  void fail(const Error& error);
  /// Posts a notification named `name` with this core as sender.
  void post(std::string name, Value userInfo = {});
  /// The SEI notification: {"meta": text, "seiPayLoadType": type}.
  void postSei(std::string text, int64_t payloadType = 100);
  void postVideoSize(double width, double height);
  /// Shows `picture` in the video output.
  void show(std::shared_ptr<const Picture> picture) { videoOutput_.set(std::move(picture)); }

  // ---- QzAVPlayer -----------------------------------------------------------------------------------------------

  void prepare() override;
  void play() override;
  void pause() override;
  void stop(bool async) override;
  void close(bool async = false) override;
  void closeWithoutRelease() override;
  void replaceCurrentItemWithPlayerItem(std::shared_ptr<QzAVPlayerItem> item, const Headers& options = {}) override;
  std::shared_ptr<QzAVPlayerItem> currentItem() const override { return item_; }
  void setHLSChooseStreamDelegate(std::weak_ptr<QzAVPlayerHLSChooseStreamProtocol> delegate) override;
  void setValue(int32_t value, int32_t key) override { values_[key] = value; }
  void setFloatValue(float value, int32_t key) override { values_[key] = value; }
  void setValueString(const std::string& value, int32_t key) override { values_[key] = value; }
  void setValueVoidPTR(const OptionValue& value, int32_t key) override { values_[key] = value; }
  void setTraitObject(TraitType type, std::shared_ptr<QzAVTraitObject> object) override;
  int32_t getIntValue(int32_t fallback, int32_t key) const override;
  int64_t getInt64Value(int64_t fallback, int32_t key) const override;
  float getFloatValueForKey(int32_t key) const override;
  std::optional<std::string> getStringValueForKey(int32_t key) const override;
  int32_t getIntValueForKeyType(int32_t key, int32_t type) const override;
  std::optional<std::string> getStringValueForKeyType(int32_t key, int32_t type) const override;
  std::optional<std::string> getIPAddress() const override { return ipAddress_; }
  int64_t currentTime() const override { return currentTime_; }
  void setSpeed(float speed) override;
  float speed() const override { return speed_; }
  void setMuted(bool muted) override;
  bool isMuted() const override { return muted_; }
  void setVolume(float volume) override;
  float volume() const override { return volume_; }
  void setHardwareDecode(bool enabled) override;
  bool isHardwareDecode() const override { return hardwareDecode_; }
  void setCacheFile(const std::string& path, int32_t mode) override;
  void rotateCamera(Point point) override;
  bool setEffect(const Value& effect) override;
  std::shared_ptr<PixelBuffer> copyPixelBuffer() const override { return pixelBuffer_; }

 private:
  std::optional<int64_t> storedInt(int32_t key) const;

  std::shared_ptr<QzAVPlayerItem> item_;
  Headers headers_;
  Value params_;
  std::weak_ptr<QzAVPlayerHLSChooseStreamProtocol> hlsDelegate_;
  std::vector<std::string> calls_;
  std::map<int32_t, SetValue> values_;
  std::map<TraitType, std::shared_ptr<QzAVTraitObject>> traits_;

  std::map<int32_t, int64_t> intAnswers_;
  std::map<int32_t, float> floatAnswers_;
  std::map<int32_t, std::optional<std::string>> stringAnswers_;
  std::map<std::pair<int32_t, int32_t>, int32_t> keyTypeIntAnswers_;
  std::map<std::pair<int32_t, int32_t>, std::string> keyTypeStringAnswers_;
  std::optional<std::string> ipAddress_;
  int64_t currentTime_ = 0;
  std::shared_ptr<PixelBuffer> pixelBuffer_;
  bool acceptsEffects_ = false;
  bool reportStopAtOnce_ = false;

  float speed_ = 1;
  bool muted_ = false;
  float volume_ = 1;
  bool hardwareDecode_ = false;
  std::optional<std::string> cacheFile_;
  std::optional<Point> rotatedCamera_;
  std::vector<Value> effects_;
};

/// A system player that plays nothing. Its items' observables and signals are public, so a test can also drive
/// them directly.
class ScriptedSystemPlayer : public SystemPlayer {
 public:
  explicit ScriptedSystemPlayer(std::shared_ptr<SystemPlayerItem> item);

  /// "replaceCurrentItem", "play" and "pause", oldest first.
  const std::vector<std::string>& calls() const { return calls_; }
  size_t count(std::string_view call) const;
  void clearCalls() { calls_.clear(); }
  /// Every item it was given, null ones included, oldest first.
  const std::vector<std::shared_ptr<SystemPlayerItem>>& items() const { return items_; }

  // ---- Events on the current item; each is a no-op without one ----------------------------------------------------

  /// Sets the tracks, then the status to ready.
  void becomeReady(std::vector<SystemPlayerItem::Track> tracks);
  /// Sets the error, then the status to failed.
  void fail(const Error& error);
  void failToPlayToEnd(const Error& error);
  /// Sets the rate to 0 and emits the end of the item.
  void playToEnd();
  void changeBufferEmpty(bool empty);
  void changeLikelyToKeepUp(bool likely);
  void changeLoadedTimeRanges(std::vector<SystemPlayerItem::TimeRange> ranges);
  void appendAccessLogEvent(const SystemPlayerItem::AccessLogEvent& event);
  /// The position advanced: every periodic time observer ticks once.
  void advancePosition();
  void show(std::shared_ptr<const Picture> picture) { videoOutput_.set(std::move(picture)); }
  void changeTimeControlStatus(TimeControlStatus status) { timeControlStatus_ = status; }

  /// The periodic time observers still subscribed, with their intervals.
  std::vector<Seconds> timeObserverIntervals() const;

  // ---- SystemPlayer ---------------------------------------------------------------------------------------------

  void replaceCurrentItem(std::shared_ptr<SystemPlayerItem> item) override;
  std::shared_ptr<SystemPlayerItem> currentItem() const override { return item_; }
  void play() override;
  void pause() override;
  float rate() const override { return rate_; }
  TimeControlStatus timeControlStatus() const override { return timeControlStatus_; }
  void setVolume(float volume) override { volume_ = volume; }
  float volume() const override { return volume_; }
  void setMuted(bool muted) override { muted_ = muted; }
  bool isMuted() const override { return muted_; }
  Subscription addPeriodicTimeObserver(Seconds interval, std::function<void()> tick) override;

 private:
  struct TimeObserver {
    Seconds interval;
    std::function<void()> tick;
    bool subscribed = true;
  };

  std::shared_ptr<SystemPlayerItem> item_;
  std::vector<std::shared_ptr<SystemPlayerItem>> items_;
  std::vector<std::string> calls_;
  std::shared_ptr<std::vector<std::shared_ptr<TimeObserver>>> timeObservers_ =
      std::make_shared<std::vector<std::shared_ptr<TimeObserver>>>();
  float rate_ = 0;
  TimeControlStatus timeControlStatus_ = TimeControlStatus::Paused;
  float volume_ = 1;
  bool muted_ = false;
};

/// A loading request for a content key, as a system player would make one. Any thread.
class ScriptedLoadingRequest : public ResourceLoadingRequest {
 public:
  /// `requestData` is what `streamingContentKeyRequestData` answers; nothing makes it fail.
  ScriptedLoadingRequest(std::string url, std::optional<Bytes> requestData);

  std::string url() const override { return url_; }
  std::optional<Bytes> streamingContentKeyRequestData(const Bytes& certificate,
                                                      const Bytes& contentIdentifier) override;
  void respondWithData(const Bytes& data) override;
  void finishLoading(const std::optional<Error>& error) override;

  /// What the request was asked for its data with: the certificate and the content identifier.
  std::optional<std::pair<Bytes, Bytes>> keyRequestArguments() const;
  /// The data responded with, all of it.
  Bytes respondedData() const;
  bool isFinished() const;
  /// The error it was finished with; nothing when it succeeded or is still open.
  std::optional<Error> finishError() const;
  /// How often `finishLoading` was called; a request is finished once.
  int finishCount() const;

 private:
  const std::string url_;
  const std::optional<Bytes> requestData_;
  mutable std::mutex mutex_;
  std::optional<std::pair<Bytes, Bytes>> keyRequestArguments_;
  Bytes responded_;
  int finishCount_ = 0;
  std::optional<Error> finishError_;
};

/// The engine of test programs of the logic: `mediaEngine()` answers it. It keeps every player it made, so a test
/// can reach the core behind a backend.
class ScriptedEngine : public MediaEngine {
 public:
  std::shared_ptr<QzAVPlayer> playerWithItem(std::shared_ptr<QzAVPlayerItem> item, const Value& params) override;
  std::shared_ptr<SystemPlayer> systemPlayerWithItem(std::shared_ptr<SystemPlayerItem> item) override;
  std::string playerVersion() const override { return version_; }
  void setGlobalValue(const Value& value, int32_t key) override { globalValues_[key] = value; }
  Value getGlobalValue(int32_t key) const override;
  void startOpenGLActivity() override { ++openGLActivity_; }
  void stopOpenGLActivity() override { --openGLActivity_; }

  /// Every core made, oldest first.
  const std::vector<std::shared_ptr<ScriptedCore>>& cores() const { return cores_; }
  /// The core made last; null when none was.
  ScriptedCore* lastCore() const { return cores_.empty() ? nullptr : cores_.back().get(); }
  const std::vector<std::shared_ptr<ScriptedSystemPlayer>>& systemPlayers() const { return systemPlayers_; }
  ScriptedSystemPlayer* lastSystemPlayer() const {
    return systemPlayers_.empty() ? nullptr : systemPlayers_.back().get();
  }
  void answerPlayerVersion(std::string version) { version_ = std::move(version); }
  /// Starts less stops of the OpenGL activity.
  int openGLActivity() const { return openGLActivity_; }

  /// Forgets every player and value, for a test that runs after another in the same process.
  void reset();

 private:
  std::vector<std::shared_ptr<ScriptedCore>> cores_;
  std::vector<std::shared_ptr<ScriptedSystemPlayer>> systemPlayers_;
  std::map<int32_t, Value> globalValues_;
  std::string version_ = "scripted";
  int openGLActivity_ = 0;
};

/// The engine that `mediaEngine()` answers in test programs of the logic.
ScriptedEngine& scriptedEngine();

}  // namespace brio::test
