/*
 * Drives one playback core and its view on behalf of a controller, and keeps what a play needs
 * even when there is no core yet. A play starts with replaceCurrentURLWithPlayURL, which only
 * records the address and headers and may stop the running play. prepareToPlay then makes or
 * reuses the core, hands it a new item and pushes the stored settings into it, so prepare and play
 * come after that. Settings live in two stores: options, guarded by optionsLock_, and a
 * configuration keyed by core key or by name. Setters generally write to a store and, if a core
 * exists, to the core as well, while reads fall back to a neutral value when neither has an
 * answer.
 */
#include "player/own_player.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/core_keys.h"
#include "platform/headers.h"
#include "platform/media_engine.h"
#include "platform/run_loop.h"
#include "platform/saturate.h"
#include "platform/text.h"
#include "platform/value.h"
#include "player/option_numbers.h"
#include "settings/settings_manager.h"
#include "support/log.h"
#include "support/tool.h"

namespace brio {
namespace {

constexpr char kClassName[] = "KRPOwnPlayer";

void logOperation(log::Level level, std::string_view operation) { log::write(level, "{}: {}", kClassName, operation); }

// Looks at the path alone and ignores case, so the path /live/A.SDP followed by the query ?x=1
// still counts. A missing or unparsable URL is false. prepareToPlay and getIPAddress both branch
// on this, so a change here alters how the core is made and where the peer address is read.
bool pathEndsInSdp(const std::optional<std::string>& url) {
  if (!url) return false;
  const auto parsed = Url::parse(*url);
  return parsed && lowercased(parsed->path()).ends_with(".sdp");
}

/// The core log hook goes to the first core player made while logging through the host is on, and to no other.
std::atomic<bool> coreLogHookHandedOver{false};

}  // namespace

// Built once, on the first call, then copied by the constructor and by reset. The copies share the
// option objects, which is sound because they are const: setOptionValue swaps the map entry and
// leaves the old object alone.
const KRPOwnPlayer::Options& KRPOwnPlayer::kPlayerDefaultOptions() {
  static const Options options = [] {
    const std::pair<OptionId, OptionValue> rows[] = {
        {0, Value(1)},
        {3, Value(1)},
        {option::VideoCropArea, Rect::null()},
        {option::HurryTime, Value(0)},
        {option::HurrySpeed, Value(1.0)},
        {option::SlowTime, Value(0)},
        {option::SdpOverHttp, Value(1)},
        {option::SlowSpeed, Value(1.0)},
        {option::HurryType, Value(-1)},
        {option::DecodeSEIEnabled, Value(1)},
        {option::EnableDemuxerStall, Value(1)},
        {option::EnableDecoderStall, Value(1)},
        {option::DemuxerStallThreshold, Value(900)},
        {option::DecoderStallThreshold, Value(600)},
    };
    Options table;
    for (const auto& [identifier, value] : rows) table[identifier] = KRPOption::optionWithValue(value, identifier);
    return table;
  }();
  return options;
}

// Keys are of two kinds. An int32_t is a core key passed on by number, while the two string keys
// have setters of their own in the core and are matched by name in
// _configurePlayerWithConfiguration.
const KRPOwnPlayer::Configuration& KRPOwnPlayer::kPlayerDefaultConfiguration() {
  static const Configuration configuration = {
      {core_key::FastOpen, int64_t{1}},
      {int32_t{49}, int64_t{1}},
      {core_key::ImageLayoutType, int64_t{0}},
      {int32_t{57}, int64_t{0}},
      {int32_t{19}, int64_t{0}},
      {std::string(kMutedKey), int64_t{0}},
      {std::string(kHardwareDecodeKey), int64_t{0}},
  };
  return configuration;
}

KRPOwnPlayer::KRPOwnPlayer()
    : showView_(std::make_shared<QzPlayerView>()),
      playerOptions_(kPlayerDefaultOptions()),
      configuration_(kPlayerDefaultConfiguration()) {
  // The same content mode that setPlayerViewScaleMode applies for mode 1.
  showView_->setContentMode(1);
  showView_->setClipsToBounds(true);
}

// The object must be owned by a shared_ptr: prepareToPlay calls shared_from_this, which throws on
// an object without such an owner, and posted work relies on weak_from_this.
std::shared_ptr<KRPOwnPlayer> KRPOwnPlayer::create(uint64_t /*playerType*/) {
  return std::shared_ptr<KRPOwnPlayer>(new KRPOwnPlayer());
}

KRPOwnPlayer::~KRPOwnPlayer() {
  // The core is closed while player_ still points to it. The view is detached last, so that it
  // doesn't go on showing a closed core if someone else still holds the view.
  if (player_) player_->close();
  removePlayerKVO();
  showView_->setPlayer(nullptr);
}

void KRPOwnPlayer::setPlayer(std::shared_ptr<QzAVPlayer> player) {
  // Swaps observers and pointer under one lock. The old observers must go while player_ still
  // names the core they were added to; setting the same core again returns early, so observers
  // aren't added twice.
  std::lock_guard lock(monitor_);
  if (player == player_) return;
  removePlayerKVO();
  if (player) addPlayerKVO(player);
  player_ = std::move(player);
}

// Unpacks four signed 16-bit numbers from one 64-bit pattern, highest bits first. For example
// 0x0001000203E8FFFF gives {1, 2, 1000, -1}. The shift is done unsigned, and the cast to int16_t
// brings the sign back, which is how 0xFFFF becomes -1.
Rect KRPOwnPlayer::rectWithFramePattern(int64_t pattern) {
  const auto field = [pattern](int shift) {
    return static_cast<double>(static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(pattern) >> shift)));
  };
  return {field(48), field(32), field(16), field(0)};
}

// ---- Life cycle ------------------------------------------------------------------------------------------------

void KRPOwnPlayer::replaceCurrentURLWithPlayURL(const std::optional<Url>& url, const Headers& options) {
  logOperation(log::Trace, "replaceCurrentURLWithPlayURL:options:");
  const std::optional<std::string> urlString = url ? std::optional(url->absoluteString()) : std::nullopt;
  const auto host = options.find(header_name::Host);
  requestInfo_ = Value{{request_info::RequestURL, urlString.value_or("none")},
                       {request_info::HeadersHost, host != options.end() ? host->second : std::string("none")}};

  const auto newStreamName = urlString ? getStreamName(*urlString) : std::nullopt;
  const auto newSessionID = urlString ? getSessionID(*urlString) : std::nullopt;
  // getInt64ValueForKey looks in the configuration before it asks the core, and gives 0 when
  // neither exists, which leads to the plain URL comparison below.
  const auto preloadResult = static_cast<int32_t>(getInt64ValueForKey(coreKeyOf(option::RtsPreloadResult)));
  if (preloadResult == 1) {
    // A preloaded play goes on if either the stream name or the session ID matches, even when the
    // rest of the URL differs. The null checks matter: two missing names would compare equal and
    // pass for the same play.
    const bool samePlay = (streamName_ && streamName_ == newStreamName) || (sessionID_ && sessionID_ == newSessionID);
    if (!samePlay && player_) {
      log::warning("RTM_TRACE_PRELOAD result == 1, but KRPOwnplayer Stop! old url: {}, new url: {}, p: {}",
                   contentURL_.value_or("(null)"), urlString.value_or("(null)"), static_cast<const void*>(this));
      stop();
    }
  } else if (urlString != contentURL_ && player_ &&
             playbackState_.get() != static_cast<int64_t>(PlaybackState::Stopped)) {
    stop();
  }
  streamName_ = newStreamName;
  sessionID_ = newSessionID;
  contentURL_ = urlString;
  options_ = options;
}

// Safe to call again for a further play: the core is made only if there is none, whereas item,
// speed, volume and stored settings are applied on each call. Order matters, as the settings need
// a core and the item should be in place before them.
void KRPOwnPlayer::prepareToPlay() {
  logOperation(log::Info, "prepareToPlay");
  // A listener reached from here may drop the facade, and with it this backend.
  const auto self = shared_from_this();
  auto& settings = KRPSettingsManager::defaultManager();
  if (!player_) {
    // Chosen only when a core is made, from the URL stored at that moment: a path ending in .sdp
    // gives 2, anything else, including no URL, gives 0.
    const int64_t businessIdentity = pathEndsInSdp(contentURL_) ? 2 : 0;
    log::info("Player did create.");
    auto core = mediaEngine().playerWithItem(std::make_shared<QzAVPlayerItem>(std::nullopt),
                                             Value{{"business_identity", businessIdentity}});
    // When the engine gives no core, the method ends here with nothing stored in player_, so a
    // later call tries again.
    if (!core) return;
    setPlayer(core);
    if (const auto facade = std::dynamic_pointer_cast<QzAVPlayerHLSChooseStreamProtocol>(controller())) {
      core->setHLSChooseStreamDelegate(facade);
    }
    if (settings.isPlayerLogCallbackEnabled()) {
      const auto hook = cachedOption(option::CoreLogHook);
      const auto* pointer = hook ? std::get_if<void*>(&hook->value()) : nullptr;
      // The exchange stands last on purpose. It runs only once a non-null pointer is at hand, so a
      // core made without a hook doesn't use up the single hand-over. Being atomic, it lets just
      // one of several backends win.
      if (pointer && *pointer && !coreLogHookHandedOver.exchange(true)) {
        core->setValueVoidPTR(*pointer, coreKeyOf(option::CoreLogHook));
      }
    }
  }
  // A local owner keeps this core alive to the end of the method, even if something called on the
  // way replaces player_.
  const auto core = player_;
  // The old item's observation ends before the new item is observed and handed over, so late
  // status changes of the previous play don't mix with this one. Observing before the hand-over
  // also catches a change made during it.
  itemStatusObservation_ = {};
  auto item = contentURL_ ? std::make_shared<QzAVPlayerItem>(contentURL_) : nullptr;
  if (item) observeItemStatus(item);
  core->replaceCurrentItemWithPlayerItem(item, options_);
  core->setSpeed(1.0F);

  const auto device = optionForIdentifier(option::AudioRenderDeviceType);
  const auto* deviceValue = device ? std::get_if<Value>(&device->value()) : nullptr;
  // A stored choice of no audio device is kept. Any other choice, or none, gives way to the device
  // from the settings manager. It is written to the cache only and reaches the core with the other
  // options when configurePlayerWithConfiguration runs below.
  if (!deviceValue || integerValue(*deviceValue) != core_key::kNoAudioDevice) {
    setOptionValue(Value(settings.audioRenderDeviceType()), option::AudioRenderDeviceType, true, true);
  }
  // A volume set through setVolume wins. Otherwise a negative volume in the core is taken as unset
  // and becomes full volume, while 0 is left as it is.
  if (volume_) {
    core->setVolume(*volume_);
  } else if (core->volume() < 0) {
    core->setVolume(1.0F);
  }
  // Cleared before the options are pushed, so a redirect noted in an earlier play isn't carried
  // into this one.
  setOptionValue(Value(0), option::Redirected);
  configurePlayerWithConfiguration(configuration_);

  if (playerSetupViewInAdvanced_) {
    // Old subviews have to be removed before the view gets this core. Rendering then starts paused
    // and stays so until setRenderPaused(false) is called.
    if (showView_->needRemoveView(core.get())) showView_->removeAllSubviews();
    showView_->setPlayer(core);
    setRenderPaused(true);
  }
  setupEffectWithCachedParams();
  // Cleared without telling observers, as this is a reset between plays and not new data.
  sei_.setWithoutNotifying(std::nullopt);
}

void KRPOwnPlayer::prepare() {
  logOperation(log::Info, "prepare");
  if (player_) player_->prepare();
  setOptionValue(Value(0), option::PreCreatedPlayer);
}

void KRPOwnPlayer::play() {
  logOperation(log::Trace, "play");
  if (player_) player_->play();
}

void KRPOwnPlayer::pause() {
  logOperation(log::Info, "pause");
  if (player_) player_->pause();
}

void KRPOwnPlayer::stop() {
  const bool async = KRPSettingsManager::defaultManager().enablePlayerStopAsync();
  log::info("{}: {},async:{}", kClassName, "stop", async ? 1 : 0);
  if (player_) player_->stop(async);
}

// Keeps player_ set, as does close(bool), so both leave the pointer in place for the calls that
// follow.
void KRPOwnPlayer::close() {
  logOperation(log::Info, "close");
  if (player_) player_->closeWithoutRelease();
}

void KRPOwnPlayer::close(bool async) {
  logOperation(log::Info, "close:");
  if (player_) player_->close(async);
}

// Returns the backend to its defaults but keeps the core, which the next prepareToPlay reuses.
// Stopping can be switched off in the settings; the item is taken away either way.
void KRPOwnPlayer::reset() {
  logOperation(log::Trace, "reset");
  auto& settings = KRPSettingsManager::defaultManager();
  if (player_ && !settings.disableStopInReset()) player_->stop(settings.enablePlayerStopAsync());
  if (player_ && player_->currentItem()) {
    // Dropped first, so that removing the item isn't reported as a status change of the play.
    itemStatusObservation_ = {};
    player_->replaceCurrentItemWithPlayerItem(nullptr);
  }
  // A view set up in advance keeps its core, ready for the next play.
  if (!playerSetupViewInAdvanced_) showView_->setPlayer(nullptr);
  {
    std::lock_guard lock(optionsLock_);
    configuration_ = kPlayerDefaultConfiguration();
    playerOptions_ = kPlayerDefaultOptions();
  }
  removeAllCachedParams();
}

void KRPOwnPlayer::resetViewPlayer() { showView_->setPlayer(nullptr); }

// ---- Options ---------------------------------------------------------------------------------------------------

void KRPOwnPlayer::setOptionValue(const OptionValue& value, OptionId identifier) {
  setOptionValue(value, identifier, true, false);
}

void KRPOwnPlayer::setOptionValue(const OptionValue& value, OptionId identifier, bool shouldCache) {
  setOptionValue(value, identifier, shouldCache, false);
}

// The other overloads end here. With shouldCache the option is stored for later cores; with
// cacheOnly the current core isn't touched. Otherwise the core gets it now only if the option says
// it takes effect immediately, and the rest wait for the next configurePlayerWithOptions.
void KRPOwnPlayer::setOptionValue(const OptionValue& value, OptionId identifier, bool shouldCache, bool cacheOnly) {
  const auto option = KRPOption::optionWithValue(value, identifier);
  if (!option) {
    // Nothing in place of a value takes back what was cached, so that a later core item isn't given a callback or
    // value an earlier play installed.
    if (shouldCache) {
      std::lock_guard lock(optionsLock_);
      playerOptions_.erase(identifier);
    }
    return;
  }
  if (shouldCache) {
    // The lock covers just the map write and is released before the core or the view is called.
    std::lock_guard lock(optionsLock_);
    playerOptions_[identifier] = option;
  }
  if (!cacheOnly && option->shouldTakeEffectImmediately()) configurePlayerWithOption(option);
}

// Returns an owning pointer, so the option stays valid after the lock is released even if another
// thread replaces or erases the entry.
std::shared_ptr<const KRPOption> KRPOwnPlayer::cachedOption(OptionId identifier) const {
  std::lock_guard lock(optionsLock_);
  const auto found = playerOptions_.find(identifier);
  return found != playerOptions_.end() ? found->second : nullptr;
}

// A cached option wins over the core's own value, so callers see what was asked for and not
// necessarily what the core uses. Without one, the live value is wrapped in a fresh option that
// isn't cached. Pointer and trait types can't be read back and give null.
std::shared_ptr<const KRPOption> KRPOwnPlayer::optionForIdentifier(OptionId identifier) {
  if (auto cached = cachedOption(identifier)) return cached;
  // Without a core there is no current value to read.
  if (KRPOption::optionDomainForIdentifier(identifier) != 1 || !player_) return nullptr;
  const int32_t key = coreKeyOf(identifier);
  switch (KRPOption::valueTypeForIdentifier(identifier)) {
    case OptionType::Int: return KRPOption::optionWithValue(Value(player_->getIntValue(-1, key)), identifier);
    case OptionType::Int64: return KRPOption::optionWithValue(Value(player_->getInt64Value(-1, key)), identifier);
    case OptionType::Float: return KRPOption::optionWithValue(Value(player_->getFloatValueForKey(key)), identifier);
    case OptionType::String:
      return KRPOption::optionWithValue(valueOrNull(player_->getStringValueForKey(key)), identifier);
    default: return nullptr;
  }
}

KRPOwnPlayer::Options KRPOwnPlayer::playerOptions() const {
  std::lock_guard lock(optionsLock_);
  return playerOptions_;
}

void KRPOwnPlayer::configurePlayerWithOption(const std::shared_ptr<const KRPOption>& option) {
  if (!option) return;
  if (!option->isAsync()) return _configurePlayerWithOption(*option);
  // Later, and on the main loop, where the core lives.
  main_loop::post([weak = weak_from_this(), option] {
    if (const auto self = weak.lock()) self->_configurePlayerWithOption(*option);
  });
}

void KRPOwnPlayer::configurePlayerWithOptions(const std::vector<std::shared_ptr<const KRPOption>>& options) {
  for (const auto& option : options) configurePlayerWithOption(option);
}

void KRPOwnPlayer::configurePlayerWithOptions() {
  std::lock_guard lock(optionsLock_);
  for (const auto& [identifier, option] : playerOptions_) configurePlayerWithOption(option);
}

// Picks the core's setter by the option's type, with a few identifiers sent elsewhere. Does
// nothing without a core, which is also checked here because posted options can arrive after
// things have changed.
void KRPOwnPlayer::_configurePlayerWithOption(const KRPOption& option) {
  if (!option.isValid() || !player_) return;
  const auto key = static_cast<int32_t>(option.key());
  const OptionValue& value = option.value();
  const Value* number = std::get_if<Value>(&value);
  switch (option.type()) {
    case OptionType::Int:
    case OptionType::Int64: {
      // A value that isn't a plain Value counts as 0 here, as 0.0 for floats and as empty text for
      // strings.
      const int64_t integer = number ? integerValue(*number) : 0;
      const OptionId identifier = option.identifier();
      if (identifier == option::FrameDroppingTerminatedDts || identifier == option::LLASHSwitchRequest) {
        // The core takes these by address; the number lives here, as long as the core may read it.
        int64_t& argument = addressedValues_[key];
        argument = integer;
        player_->setValueVoidPTR(static_cast<void*>(&argument), key);
      } else if (identifier == option::HandleBackgroundInAvView) {
        showView_->setOptionForKey(1, value);
      } else if (identifier == option::Hdr10ViewRender) {
        showView_->setOptionForKey(0, value);
      } else {
        // Truncated on purpose: the core's integer keys are 32 bits wide.
        player_->setValue(static_cast<int32_t>(integer), key);
      }
      break;
    }
    case OptionType::Float: player_->setFloatValue(number ? floatValue(*number) : 0.0F, key); break;
    case OptionType::String:
      player_->setValueString(number ? asText(*number).value_or(std::string()) : std::string(), key);
      break;
    case OptionType::Pointer:
      // The log hook went over once, when the core was made.
      if (option.identifier() != option::CoreLogHook) player_->setValueVoidPTR(value, key);
      break;
    case OptionType::TraitObject:
      if (const auto* trait = std::get_if<std::shared_ptr<QzAVTraitObject>>(&value)) {
        player_->setTraitObject(static_cast<TraitType>(key), *trait);
      }
      break;
    case OptionType::Unknown: break;
  }
}

// ---- Configuration ---------------------------------------------------------------------------------------------

void KRPOwnPlayer::setValue(int32_t value, int32_t key) { configuration_[key] = int64_t{value}; }

void KRPOwnPlayer::setFloatValue(float value, int32_t key) { configuration_[key] = double{value}; }

// Written to both places: the core changes at once, and the stored value mutes a core made later.
// isMuted mirrors this by asking the core first.
void KRPOwnPlayer::setMuted(bool muted) {
  configuration_[std::string(kMutedKey)] = int64_t{muted};
  if (player_) player_->setMuted(muted);
}

bool KRPOwnPlayer::isMuted() {
  if (player_) return player_->isMuted();
  const auto found = configuration_.find(std::string(kMutedKey));
  // The value is read as int64_t, which holds because the defaults and setMuted store that type
  // under this key; a double here would throw. The hardware decode key follows the same rule.
  return found != configuration_.end() && std::get<int64_t>(found->second) != 0;
}

void KRPOwnPlayer::setHardwareDecodeEnabled(bool enabled) {
  configuration_[std::string(kHardwareDecodeKey)] = int64_t{enabled};
  log::info("SetHardwareDecodeEnabled to {}", enabled ? "YES" : "NO");
  if (player_) player_->setHardwareDecode(enabled);
}

bool KRPOwnPlayer::isHardwareDecodeEnabled() {
  if (player_) return player_->isHardwareDecode();
  const auto found = configuration_.find(std::string(kHardwareDecodeKey));
  return found != configuration_.end() && std::get<int64_t>(found->second) != 0;
}

void KRPOwnPlayer::setImageLayoutType(uint64_t type) {
  // Only 1 and 2 pass through; any other type, such as 3, becomes 0.
  const int32_t layout = type == 1 || type == 2 ? static_cast<int32_t>(type) : 0;
  configuration_[core_key::ImageLayoutType] = int64_t{layout};
  if (player_) player_->setValue(layout, core_key::ImageLayoutType);
}

void KRPOwnPlayer::setRtsPreloadState(int32_t state) {
  if (player_) player_->setValue(state, core_key::RtsPreloading);
}

void KRPOwnPlayer::configurePlayerWithConfiguration(const Configuration& configuration, bool async) {
  if (!async) return _configurePlayerWithConfiguration(configuration);
  // The configuration is copied into the closure, so later setter calls don't alter what this call
  // applies.
  main_loop::post([weak = weak_from_this(), configuration] {
    if (const auto self = weak.lock()) self->_configurePlayerWithConfiguration(configuration);
  });
}

void KRPOwnPlayer::_configurePlayerWithConfiguration(const Configuration& configuration) {
  // Options go first. Where an option applied directly shares a core key with a configuration
  // entry, the configuration is written last and stands. Options marked async are only posted here
  // and land afterwards.
  configurePlayerWithOptions();
  if (!player_) return;
  for (const auto& [key, value] : configuration) {
    if (const auto* coreKey = std::get_if<int32_t>(&key)) {
      // The key, not the stored type, picks the setter. 1.5 under HurrySpeed arrives as 1.5, but
      // under a key outside this list it arrives as 1, so a new fractional key has to be added
      // here.
      constexpr int32_t kFloatKeys[] = {core_key::HurrySpeed, core_key::SlowSpeed};
      if (std::ranges::find(kFloatKeys, *coreKey) != std::end(kFloatKeys)) {
        player_->setFloatValue(std::visit([](auto number) { return static_cast<float>(number); }, value), *coreKey);
      } else {
        player_->setValue(std::visit([](auto number) { return static_cast<int32_t>(number); }, value), *coreKey);
      }
      continue;
    }
    const auto& name = std::get<std::string>(key);
    const bool enabled = std::visit([](auto number) { return number != 0; }, value);
    if (name == kMutedKey) player_->setMuted(enabled);
    if (name == kHardwareDecodeKey) player_->setHardwareDecode(enabled);
  }
}

// ---- Typed reads -----------------------------------------------------------------------------------------------

int32_t KRPOwnPlayer::getIntValueForKey(int32_t key) {
  if (!player_) return 0;
  const int32_t answer = player_->getIntValue(QzAVPlayer::kNoValue, key);
  if (answer != QzAVPlayer::kNoValue) return answer;
  const auto found = configuration_.find(key);
  if (found == configuration_.end()) return -1;
  return std::visit([](auto number) { return static_cast<int32_t>(number); }, found->second);
}

int64_t KRPOwnPlayer::getInt64ValueForKey(int32_t key) {
  if (const auto found = configuration_.find(key); found != configuration_.end()) {
    return std::visit([](auto number) { return static_cast<int64_t>(number); }, found->second);
  }
  if (!player_) return 0;
  // These three are read through the core's 32-bit getter and widened.
  if (key == core_key::VideoWidth || key == core_key::VideoHeight || key == core_key::VideoCodec) {
    return player_->getIntValue(-1, key);
  }
  return player_->getInt64Value(-1, key);
}

float KRPOwnPlayer::getFloatValueForKey(int32_t key) {
  // Answered by the core alone, ahead of the configuration lookup, so a stored entry under this
  // key can't hide the actual speed.
  if (key == core_key::PlaybackSpeed) return player_ ? player_->speed() : 0.0F;
  if (const auto found = configuration_.find(key); found != configuration_.end()) {
    return std::visit([](auto number) { return static_cast<float>(number); }, found->second);
  }
  return player_ ? player_->getFloatValueForKey(key) : 0.0F;
}

std::optional<std::string> KRPOwnPlayer::getStringValueForKey(int32_t key) {
  return player_ ? player_->getStringValueForKey(key) : std::nullopt;
}

int32_t KRPOwnPlayer::getIntValueForKeyType(int32_t key, int32_t type) {
  if (!player_) return 0;
  const int32_t answer = player_->getIntValueForKeyType(key, type);
  // Callers see -1 for a missing value and never the core's own marker.
  return answer == QzAVPlayer::kNoValue ? -1 : answer;
}

std::optional<std::string> KRPOwnPlayer::getStringValueForKeyType(int32_t key, int32_t type) {
  return player_ ? player_->getStringValueForKeyType(key, type) : std::nullopt;
}

int64_t KRPOwnPlayer::numberOfBytesPlayed() { return player_ ? player_->getInt64Value(0, core_key::BytesPlayed) : 0; }

int64_t KRPOwnPlayer::numberOfBytesTransferred() {
  return player_ ? player_->getInt64Value(0, core_key::BytesTransferred) : 0;
}

// The core counts in 64 bits; past 24.8 days of play a 32-bit count holds its largest value rather than wrapping
// to a negative position.
int32_t KRPOwnPlayer::getCurrentTime() { return player_ ? saturate<int32_t>(player_->currentTime()) : 0; }

std::optional<std::string> KRPOwnPlayer::getIPAddress() {
  if (!player_) return std::nullopt;
  // For these streams the peer address comes from a core key of its own instead of the general
  // getter.
  if (pathEndsInSdp(contentURL_)) return player_->getStringValueForKey(coreKeyOf(option::RtsPeerAddress));
  return player_->getIPAddress();
}

std::optional<std::string> KRPOwnPlayer::getPlayerVersion() { return mediaEngine().playerVersion(); }

std::optional<std::string> KRPOwnPlayer::playerCoreVersion() { return mediaEngine().playerVersion(); }

// Compares addresses only and never dereferences the argument, so a pointer to an object already
// gone may be passed. Null gives false.
bool KRPOwnPlayer::isContainerOfPlayerCore(const void* object) {
  return player_ && object == static_cast<const void*>(player_.get());
}

void KRPOwnPlayer::setGlobalValue(const Value& value, int32_t key) { mediaEngine().setGlobalValue(value, key); }

Value KRPOwnPlayer::getGlobalValue(int32_t key) { return mediaEngine().getGlobalValue(key); }

// ---- View settings ---------------------------------------------------------------------------------------------

int64_t KRPOwnPlayer::playerViewScaleMode() {
  switch (showView_->scaleType()) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    default: return 0;
  }
}

void KRPOwnPlayer::setPlayerViewScaleMode(int64_t mode) {
  switch (mode) {
    case 0: showView_->setContentMode(4); break;
    case 1:
      showView_->setContentMode(1);
      showView_->setScaleType(0);
      break;
    case 2:
      showView_->setContentMode(2);
      showView_->setScaleType(1);
      break;
    case 3:
      showView_->setContentMode(0);
      showView_->setScaleType(2);
      break;
    // An unknown mode leaves the view as it was, without the frame update below.
    default: return;
  }
  showView_->updateVideoFrame();
}

void KRPOwnPlayer::setInnerViewRotateType(int64_t degrees) {
  // Only the exact angles count. 450 or -90 isn't reduced to a quarter turn and gives 0, no
  // rotation.
  const int64_t type = degrees == 90 ? 1 : degrees == 180 ? 2 : degrees == 270 ? 3 : 0;
  showView_->setInnerViewRotateType(type);
}

void KRPOwnPlayer::setViewPreviewSize(Size size) { showView_->setPresetViewSize(size); }

void KRPOwnPlayer::setRenderPaused(bool paused) {
  // Has an effect only for a view set up in advance, the case in which prepareToPlay pauses
  // rendering.
  if (playerSetupViewInAdvanced_) showView_->setRenderPaused(paused);
}

void KRPOwnPlayer::setVideoWindowInPresetView() {
  if (playerSetupViewInAdvanced_) showView_->setVideoWindowInPresetView();
}

void KRPOwnPlayer::setRecordPath(const std::string& path) {
  std::error_code error;
  // The error_code form makes a failed lookup count as not existing instead of throwing. The path
  // must already exist, as nothing here creates it.
  if (!player_ || !std::filesystem::exists(path, error)) return;
  player_->setValueString(std::to_string(getTimeStamp() / 1000), core_key::RecordStartTime);
  player_->setCacheFile(path, 1);
  // Switched on last, once the start time and the file have been given to the core.
  player_->setValue(1, core_key::RecordEnabled);
}

// ---- Audio and status ------------------------------------------------------------------------------------------

float KRPOwnPlayer::volume() { return player_ ? player_->volume() : volume_.value_or(0.0F); }

void KRPOwnPlayer::setVolume(float volume) {
  // Kept as well: a volume set before the first play must reach the core that play makes.
  volume_ = volume;
  if (player_) player_->setVolume(volume);
}

// The cached option answers first, so a choice made before any core exists is reported. The core
// is asked only when no option can be found.
uint64_t KRPOwnPlayer::audioRenderDeviceType() {
  if (const auto option = optionForIdentifier(option::AudioRenderDeviceType)) {
    const auto* value = std::get_if<Value>(&option->value());
    return value ? static_cast<uint64_t>(integerValue(*value)) : 0;
  }
  return player_ ? static_cast<uint64_t>(player_->getIntValue(0, core_key::AudioRenderDeviceType)) : 0;
}

void KRPOwnPlayer::setAudioRenderDeviceType(uint64_t type) {
  // Cached so that prepareToPlay can see the choice, then also given to a running core directly.
  setOptionValue(Value(type), option::AudioRenderDeviceType);
  if (player_) player_->setValue(static_cast<int32_t>(type), core_key::AudioRenderDeviceType);
}

int32_t KRPOwnPlayer::getDecibelFromAudioStream() {
  return player_ ? player_->getIntValue(0, coreKeyOf(option::AudioDecibel)) : 0;
}

Value KRPOwnPlayer::versionInfo() { return Value{{"player_sdk_version", valueOrNull(playerCoreVersion())}}; }

bool KRPOwnPlayer::isPlaying() { return player_ && player_->playbackState().get() == PlaybackState::Playing; }

int64_t KRPOwnPlayer::playerItemStatus() {
  const auto item = player_ ? player_->currentItem() : nullptr;
  // 0 stands both for no core and for a core without an item.
  return item ? static_cast<int64_t>(item->status.get()) : 0;
}

}  // namespace brio
