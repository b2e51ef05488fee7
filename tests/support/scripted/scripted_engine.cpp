/*
 * Implements the scripted engine, its two kinds of player and the content key request. Library
 * code asks the engine for a player; the engine makes a scripted one, keeps a reference and
 * returns it, so a test can reach the same object. From there calls flow in and are logged, while
 * answers and events set by the test flow out. Events reach observers before the raising method
 * returns, so state they may read is written first. The engine is one object per process, and
 * `reset` must run between tests that share it.
 */
#include "tests/support/scripted/scripted_engine.h"

#include <algorithm>

#include "platform/core_notifications.h"
#include "platform/value.h"

namespace brio {

// Code that asks for the media engine gets the very object tests script through `scriptedEngine`.
MediaEngine& mediaEngine() { return test::scriptedEngine(); }

}  // namespace brio

namespace brio::test {

namespace {

size_t countOf(const std::vector<std::string>& calls, std::string_view call) {
  return static_cast<size_t>(std::ranges::count(calls, call));
}

}  // namespace

// ---- ScriptedCore ---------------------------------------------------------------------------------------------------

ScriptedCore::ScriptedCore(std::shared_ptr<QzAVPlayerItem> item, Value params)
    : item_(std::move(item)), params_(std::move(params)) {}

bool ScriptedCore::received(std::string_view call) const { return count(call) > 0; }

size_t ScriptedCore::count(std::string_view call) const { return countOf(calls_, call); }

// Each key has one slot shared by all setters, and nothing is converted. After `setValue(3, key)`
// and then `setFloatValue(1.5f, key)`, this answers nothing and `floatValue` answers 1.5.
std::optional<int32_t> ScriptedCore::intValue(int32_t key) const {
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  const auto* value = std::get_if<int32_t>(&found->second);
  return value ? std::optional(*value) : std::nullopt;
}

std::optional<float> ScriptedCore::floatValue(int32_t key) const {
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  const auto* value = std::get_if<float>(&found->second);
  return value ? std::optional(*value) : std::nullopt;
}

std::optional<std::string> ScriptedCore::stringValue(int32_t key) const {
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  const auto* value = std::get_if<std::string>(&found->second);
  return value ? std::optional(*value) : std::nullopt;
}

// The pointer leads into the map, so don't keep it across a later setter call for the same key.
const OptionValue* ScriptedCore::optionValue(int32_t key) const {
  const auto found = values_.find(key);
  return found == values_.end() ? nullptr : std::get_if<OptionValue>(&found->second);
}

std::shared_ptr<QzAVTraitObject> ScriptedCore::traitObject(TraitType type) const {
  const auto found = traits_.find(type);
  return found == traits_.end() ? nullptr : found->second;
}

void ScriptedCore::changeItemStatus(ItemStatus status) {
  // Keeps the item alive through its observers, which may replace it.
  if (const auto item = item_) item->status.set(status);
}

void ScriptedCore::fail(const Error& error) {
  if (const auto item = item_) {
    // The error goes in first because status observers run inside `set` and may read it there.
    item->error = error;
    item->status.set(ItemStatus::Failed);
  }
}

void ScriptedCore::post(std::string name, Value userInfo) {
  // The sender is given as a `QzAVPlayer` pointer, the type under which the engine hands cores
  // out.
  notification_center::post({std::move(name), static_cast<const QzAVPlayer*>(this), std::move(userInfo)});
}

void ScriptedCore::postSei(std::string text, int64_t payloadType) {
  post(core_notification::VideoMetaInfo,
       Value{{core_notification::info::Meta, std::move(text)}, {core_notification::info::SeiPayloadType, payloadType}});
}

void ScriptedCore::postVideoSize(double width, double height) {
  post(core_notification::VideoSizeChange,
       Value{{core_notification::info::Width, width}, {core_notification::info::Height, height}});
}

void ScriptedCore::prepare() { calls_.emplace_back("prepare"); }
void ScriptedCore::play() { calls_.emplace_back("play"); }
void ScriptedCore::pause() { calls_.emplace_back("pause"); }
void ScriptedCore::stop(bool async) {
  calls_.emplace_back(async ? "stop(async)" : "stop");
  // Observers run inside this `set`. The call is already recorded by then, so one that looks at
  // `calls` finds the stop.
  if (reportStopAtOnce_) playbackState_.set(PlaybackState::Stopped);
}

void ScriptedCore::close(bool async) {
  calls_.emplace_back(async ? "close(async)" : "close");
  // A closed core lets go of its traits and of the picture, as the engine does; the values it was given stay
  // recorded for the test to read.
  traits_.clear();
  videoOutput_.set(nullptr);
}

void ScriptedCore::closeWithoutRelease() { calls_.emplace_back("closeWithoutRelease"); }

void ScriptedCore::replaceCurrentItemWithPlayerItem(std::shared_ptr<QzAVPlayerItem> item, const Headers& options) {
  calls_.emplace_back("replaceCurrentItem");
  item_ = std::move(item);
  // Headers are replaced as a whole: an item given without options clears those of the item
  // before.
  headers_ = options;
}

void ScriptedCore::setHLSChooseStreamDelegate(std::weak_ptr<QzAVPlayerHLSChooseStreamProtocol> delegate) {
  calls_.emplace_back("setHLSChooseStreamDelegate");
  // Held weakly, so the core doesn't keep its delegate alive and `hlsChooseStreamDelegate` answers
  // null once the owner lets go.
  hlsDelegate_ = std::move(delegate);
}

void ScriptedCore::setTraitObject(TraitType type, std::shared_ptr<QzAVTraitObject> object) {
  // Null uninstalls the trait, so the map never holds a null object.
  if (object) {
    traits_[type] = std::move(object);
  } else {
    traits_.erase(type);
  }
}

// Looks first at what the test scripted, then at a value set with `setValue`, then at an option
// holding a `Value` that reads as an integer. A float or string set for the key doesn't count, and
// the caller's fallback applies.
std::optional<int64_t> ScriptedCore::storedInt(int32_t key) const {
  if (const auto answer = intAnswers_.find(key); answer != intAnswers_.end()) return answer->second;
  if (const auto value = intValue(key)) return *value;
  if (const auto* value = optionValue(key)) {
    if (const auto* number = std::get_if<Value>(value)) return asInt64(*number);
  }
  return std::nullopt;
}

int32_t ScriptedCore::getIntValue(int32_t fallback, int32_t key) const {
  const auto value = storedInt(key);
  // Scripted answers are 64-bit, so they are clamped instead of cut: 5'000'000'000 is answered as
  // 2'147'483'647 here and unchanged by `getInt64Value`.
  return value ? static_cast<int32_t>(std::clamp<int64_t>(*value, INT32_MIN, INT32_MAX)) : fallback;
}

int64_t ScriptedCore::getInt64Value(int64_t fallback, int32_t key) const { return storedInt(key).value_or(fallback); }

float ScriptedCore::getFloatValueForKey(int32_t key) const {
  if (const auto answer = floatAnswers_.find(key); answer != floatAnswers_.end()) return answer->second;
  // There is no fallback parameter, so a key with no float reads as 0, the same as one set to 0.
  return floatValue(key).value_or(0);
}

std::optional<std::string> ScriptedCore::getStringValueForKey(int32_t key) const {
  // An answer of nothing still counts as an answer: it hides a string the library set for this
  // key.
  if (const auto answer = stringAnswers_.find(key); answer != stringAnswers_.end()) return answer->second;
  return stringValue(key);
}

// Only scripted pairs of key and type are known here; values set by the library are not consulted.
int32_t ScriptedCore::getIntValueForKeyType(int32_t key, int32_t type) const {
  const auto answer = keyTypeIntAnswers_.find({key, type});
  return answer == keyTypeIntAnswers_.end() ? kNoValue : answer->second;
}

std::optional<std::string> ScriptedCore::getStringValueForKeyType(int32_t key, int32_t type) const {
  const auto answer = keyTypeStringAnswers_.find({key, type});
  return answer == keyTypeStringAnswers_.end() ? std::nullopt : std::optional(answer->second);
}

void ScriptedCore::setSpeed(float speed) {
  calls_.emplace_back("setSpeed");
  speed_ = speed;
}

void ScriptedCore::setMuted(bool muted) {
  calls_.emplace_back("setMuted");
  muted_ = muted;
}

void ScriptedCore::setVolume(float volume) {
  calls_.emplace_back("setVolume");
  volume_ = volume;
}

void ScriptedCore::setHardwareDecode(bool enabled) {
  calls_.emplace_back("setHardwareDecode");
  hardwareDecode_ = enabled;
}

void ScriptedCore::setCacheFile(const std::string& path, int32_t /*mode*/) {
  calls_.emplace_back("setCacheFile");
  cacheFile_ = path;
}

void ScriptedCore::rotateCamera(Point point) {
  calls_.emplace_back("rotateCamera");
  rotatedCamera_ = point;
}

bool ScriptedCore::setEffect(const Value& effect) {
  calls_.emplace_back("setEffect");
  // The effect is recorded whether or not it is accepted, so a test can inspect refused ones too.
  effects_.push_back(effect);
  return acceptsEffects_;
}

// ---- ScriptedSystemPlayer -------------------------------------------------------------------------------------------

ScriptedSystemPlayer::ScriptedSystemPlayer(std::shared_ptr<SystemPlayerItem> item) : item_(std::move(item)) {
  // The first item is listed as well, so `items` starts with what the player was made with, even
  // if null.
  items_.push_back(item_);
}

size_t ScriptedSystemPlayer::count(std::string_view call) const { return countOf(calls_, call); }

void ScriptedSystemPlayer::becomeReady(std::vector<SystemPlayerItem::Track> tracks) {
  // The local copy keeps the item alive while its observers run, since one of them may replace the
  // current item. The tracks are in place before the status changes, for observers that read them
  // at once.
  if (const auto item = item_) {
    item->tracks = std::move(tracks);
    item->status.set(SystemPlayerItem::Status::ReadyToPlay);
  }
}

void ScriptedSystemPlayer::fail(const Error& error) {
  if (const auto item = item_) {
    item->error = error;
    item->status.set(SystemPlayerItem::Status::Failed);
  }
}

void ScriptedSystemPlayer::failToPlayToEnd(const Error& error) {
  // Only the signal is sent; the item's status and the player's rate stay as they were.
  if (const auto item = item_) item->failedToPlayToEnd.emit(error);
}

void ScriptedSystemPlayer::playToEnd() {
  // Rate and control status change before the signal, so a handler already sees a paused player,
  // and a `play` it makes is not overwritten afterwards.
  rate_ = 0;
  timeControlStatus_ = TimeControlStatus::Paused;
  if (const auto item = item_) item->didPlayToEnd.emit();
}

void ScriptedSystemPlayer::changeBufferEmpty(bool empty) {
  if (const auto item = item_) item->playbackBufferEmpty.set(empty);
}

void ScriptedSystemPlayer::changeLikelyToKeepUp(bool likely) {
  if (const auto item = item_) item->playbackLikelyToKeepUp.set(likely);
}

void ScriptedSystemPlayer::changeLoadedTimeRanges(std::vector<SystemPlayerItem::TimeRange> ranges) {
  if (const auto item = item_) item->loadedTimeRanges.set(std::move(ranges));
}

void ScriptedSystemPlayer::appendAccessLogEvent(const SystemPlayerItem::AccessLogEvent& event) {
  if (item_) item_->accessLog.push_back(event);
}

void ScriptedSystemPlayer::advancePosition() {
  // A tick may remove observers or destroy the subscriber; walk a copy, skipping the ones removed meanwhile.
  const auto observers = *timeObservers_;
  for (const auto& observer : observers) {
    // An observer added during a tick is not in the copy and first ticks on the next call.
    if (observer->subscribed) observer->tick();
  }
}

std::vector<Seconds> ScriptedSystemPlayer::timeObserverIntervals() const {
  std::vector<Seconds> intervals;
  for (const auto& observer : *timeObservers_) intervals.push_back(observer->interval);
  return intervals;
}

void ScriptedSystemPlayer::replaceCurrentItem(std::shared_ptr<SystemPlayerItem> item) {
  calls_.emplace_back("replaceCurrentItem");
  item_ = std::move(item);
  items_.push_back(item_);
}

void ScriptedSystemPlayer::play() {
  calls_.emplace_back("play");
  rate_ = 1;
  // Without an item the rate is still 1 but the player waits. Giving it an item later doesn't
  // change the status; that takes another `play` or `changeTimeControlStatus`.
  timeControlStatus_ = item_ ? TimeControlStatus::Playing : TimeControlStatus::Waiting;
}

void ScriptedSystemPlayer::pause() {
  calls_.emplace_back("pause");
  rate_ = 0;
  timeControlStatus_ = TimeControlStatus::Paused;
}

Subscription ScriptedSystemPlayer::addPeriodicTimeObserver(Seconds interval, std::function<void()> tick) {
  auto observer = std::make_shared<TimeObserver>(TimeObserver{interval, std::move(tick)});
  timeObservers_->push_back(observer);
  // The list is held weakly because a subscription may outlive the player; there is then nothing
  // to erase from. The flag is needed besides the erase, since `advancePosition` may be walking a
  // copy that still holds this observer.
  return Subscription([observers = std::weak_ptr(timeObservers_), observer] {
    observer->subscribed = false;
    if (const auto list = observers.lock()) std::erase(*list, observer);
  });
}

// ---- ScriptedLoadingRequest -----------------------------------------------------------------------------------------

ScriptedLoadingRequest::ScriptedLoadingRequest(std::string url, std::optional<Bytes> requestData)
    : url_(std::move(url)), requestData_(std::move(requestData)) {}

std::optional<Bytes> ScriptedLoadingRequest::streamingContentKeyRequestData(const Bytes& certificate,
                                                                            const Bytes& contentIdentifier) {
  // Requests may be used from any thread, so each member that changes after construction is
  // touched only under this lock. The getters return copies, so no reference escapes it.
  const std::scoped_lock lock(mutex_);
  keyRequestArguments_ = {certificate, contentIdentifier};
  return requestData_;
}

void ScriptedLoadingRequest::respondWithData(const Bytes& data) {
  const std::scoped_lock lock(mutex_);
  // Data adds up over calls: responses of 3 and 2 bytes read back as 5 bytes in order.
  responded_.insert(responded_.end(), data.begin(), data.end());
}

void ScriptedLoadingRequest::finishLoading(const std::optional<Error>& error) {
  const std::scoped_lock lock(mutex_);
  // A count instead of a flag lets a test notice a second finish. The error is that of the latest
  // call, so finishing again without one clears it.
  ++finishCount_;
  finishError_ = error;
}

std::optional<std::pair<Bytes, Bytes>> ScriptedLoadingRequest::keyRequestArguments() const {
  const std::scoped_lock lock(mutex_);
  return keyRequestArguments_;
}

Bytes ScriptedLoadingRequest::respondedData() const {
  const std::scoped_lock lock(mutex_);
  return responded_;
}

bool ScriptedLoadingRequest::isFinished() const {
  const std::scoped_lock lock(mutex_);
  return finishCount_ > 0;
}

std::optional<Error> ScriptedLoadingRequest::finishError() const {
  const std::scoped_lock lock(mutex_);
  return finishError_;
}

int ScriptedLoadingRequest::finishCount() const {
  const std::scoped_lock lock(mutex_);
  return finishCount_;
}

// ---- ScriptedEngine -------------------------------------------------------------------------------------------------

std::shared_ptr<QzAVPlayer> ScriptedEngine::playerWithItem(std::shared_ptr<QzAVPlayerItem> item, const Value& params) {
  auto core = std::make_shared<ScriptedCore>(std::move(item), params);
  // This reference keeps the core readable after the library has dropped its own, until `reset`.
  cores_.push_back(core);
  return core;
}

std::shared_ptr<SystemPlayer> ScriptedEngine::systemPlayerWithItem(std::shared_ptr<SystemPlayerItem> item) {
  auto player = std::make_shared<ScriptedSystemPlayer>(std::move(item));
  systemPlayers_.push_back(player);
  return player;
}

Value ScriptedEngine::getGlobalValue(int32_t key) const {
  const auto found = globalValues_.find(key);
  // A key never set answers an empty `Value`.
  return found == globalValues_.end() ? Value() : found->second;
}

void ScriptedEngine::reset() {
  // Drops only the engine's references: a player held elsewhere lives on, but plain pointers from
  // `lastCore` or `lastSystemPlayer` may dangle afterwards.
  cores_.clear();
  systemPlayers_.clear();
  globalValues_.clear();
  // Repeats the member's initial value; change both together, or a reset engine will differ from a
  // new one.
  version_ = "scripted";
  openGLActivity_ = 0;
}

ScriptedEngine& scriptedEngine() {
  // Built on the first call and kept until the process ends, so its state carries over from test
  // to test.
  static ScriptedEngine engine;
  return engine;
}

}  // namespace brio::test
