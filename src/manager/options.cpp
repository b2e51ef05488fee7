/*
 * Routes the player's settings and queries to whatever holds them: the facade player, the
 * controller, the current item or its access log. Many public KRPManager calls forward to the
 * options object in internals_, which looks up the internals through manager_ and asks for the
 * player afresh on each call; the last groups go straight to the other concerns or to process-wide
 * state. Numbered options first pass a rule table, and a number without a row reaches the facade
 * unchanged. Setters that need a player do nothing without one, and getters that depend on it
 * alone then answer zero, false or empty.
 */
#include "manager/options.h"

#include <mutex>

#include <brio/player.h>

#include "manager/manager_internals.h"
#include "platform/core_keys.h"
#include "platform/saturate.h"
#include "platform/text.h"
#include "platform/value.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "player/player_view.h"
#include "player/sys_player.h"
#include "player/sys_player_view.h"
#include "quality/access_log.h"
#include "quality/checkers/stream_inputs.h"
#include "quality/stall_accounting.h"
#include "settings/settings_manager.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/log.h"
#include "support/monitor.h"

namespace brio {

namespace {

// The "%@" of the deprecation line.
constexpr std::string_view kClassName = "KRPManager";
// The render type of a Metal view, which `forceUseMetalRender` 2 puts in place of the default type 0.
constexpr int64_t kDefaultRenderType = 0;
constexpr int64_t kMetalRenderType = 1;
constexpr int64_t kForceMetalWhenSupported = 2;
// The core's debug states that say nothing of its own: the controller's state is reported instead.
constexpr int32_t kCoreDebugStateNone = 0;
constexpr int32_t kCoreDebugStateUnknown = 9;

KRPSettingsManager& settingsStore() { return KRPSettingsManager::defaultManager(); }

// The engine is read by its own integer keys, not by option numbers, so a getter that starts from
// an option number converts it here before calling getIntValueForKey or getStringValueForKey.
int32_t keyOf(OptionId identifier) { return static_cast<int32_t>(KRPOption::keyForIdentifier(identifier)); }

// The value an option carries when it is a plain value; null for a rectangle, pointer, callback or trait.
const Value& plainValue(const OptionValue& option) {
  // The function returns a reference, so the fallback must outlive the call; a local would dangle.
  // The static is shared by every caller and const, so none of them can change it for the others.
  static const Value none;
  const Value* value = std::get_if<Value>(&option);
  return value ? *value : none;
}

// "1280x720" is 1280 by 720; a text that doesn't split at "x" into exactly two parts is 0 by 0.
Size sizeOfPushResolution(const std::optional<std::string>& text) {
  // A missing text is 0 by 0 as well. "1280x720x2" splits into three parts and is refused as a
  // whole rather than read as 1280 by 720.
  if (!text) return {};
  const auto parts = split(*text, "x");
  if (parts.size() != 2) return {};
  return {static_cast<double>(leadingInteger(parts[0])), static_cast<double>(leadingInteger(parts[1]))};
}

// One option number the player handles itself. Every number without a row goes to the facade as it is.
struct Dispatch {
  // The members are references into the caller's arguments, so a Dispatch is good only while
  // setOptionValue runs. A handler must copy what it wants to keep and must not store the Dispatch
  // itself.
  KRPManagerOptions& options;
  KRPManager::Internals& internals;
  // The option as the caller gave it, whatever it holds. Forwarding uses this one, so a rectangle,
  // pointer, callback or trait isn't lost, while the handlers read numbers from the plain value
  // below, which is null for those kinds.
  const OptionValue& option;
  const Value& value;
  OptionId identifier;
  bool shouldCache;

  // Without a player the option is dropped, even when caching was asked for: the cache flag is
  // only passed along, and nothing is remembered at this level for a player that comes later.
  void forward(const OptionValue& what, bool cache) const {
    if (const auto player = internals.player()) player->setOptionValue(what, identifier, cache);
  }
  void forward() const { forward(option, shouldCache); }
  // Overrides the caller's flag with true, for options whose rule demands caching. A handler that
  // should respect the caller's choice uses the plain form above.
  void forwardCached() const { forward(option, true); }
  std::shared_ptr<KRPPlayerItem> item() const { return internals.currentItem(); }
  std::shared_ptr<KRPPlayerItemAccessLog> accessLog() const { return internals.accessLog(); }
};

// The handler is a plain function pointer, which lets the table be constexpr. A lambda in a row
// therefore can't capture anything and gets all its state from the Dispatch.
struct OptionRule {
  OptionId identifier;
  void (*handle)(const Dispatch& dispatch);
};

// The item's external loudness-balance value and its switch, for options 83 to 86 and 50038 to 50045.
struct ExternalBalance {
  // One row ties together three option numbers for the same loudness parameter: the one the app
  // sets, the one that stores the item's external value, and the one that switches that external
  // value on or off.
  OptionId balanceOption;
  OptionId valueOption;
  OptionId switchOption;
  // Pointers to members, so that one loop serves all four parameters: (*item).*value reads or
  // writes the field that the row names, on whichever item is current.
  float KRPPlayerItem::*value;
  bool KRPPlayerItem::*enabled;
};

// Each of the three numbers in a row also needs its own row in kOptionRules. A number listed only
// here would never reach the balance handlers and would go to the facade as an ordinary option.
constexpr ExternalBalance kExternalBalances[] = {
    {option::AudioVolumeBalancePregain, option::ExternalPregain, option::ExternalPregainEnabled,
     &KRPPlayerItem::audioVolumeBalancePregainExternal, &KRPPlayerItem::enableAudioVolumeBalancePregainExternal},
    {option::AudioVolumeBalanceThreshold, option::ExternalThreshold, option::ExternalThresholdEnabled,
     &KRPPlayerItem::audioVolumeBalanceThresholdExternal, &KRPPlayerItem::enableAudioVolumeBalanceThresholdExternal},
    {option::AudioVolumeBalanceRatio, option::ExternalRatio, option::ExternalRatioEnabled,
     &KRPPlayerItem::audioVolumeBalanceRatioExternal, &KRPPlayerItem::enableAudioVolumeBalanceRatioExternal},
    {option::AudioVolumeBalancePredelay, option::ExternalPredelay, option::ExternalPredelayEnabled,
     &KRPPlayerItem::audioVolumeBalancePredelayExternal, &KRPPlayerItem::enableAudioVolumeBalancePredelayExternal},
};

// The app's loudness value, or the item's external one while the item's switch for it is on.
void forwardBalance(const Dispatch& d) {
  // Example: the app sets a pregain of 2 while the item's pregain switch is on and its external
  // value is 6. The player gets 6, with the caller's cache flag, and the 2 isn't kept here. With
  // the switch off, or with no item, the loop falls through and the 2 is forwarded as given.
  for (const auto& balance : kExternalBalances) {
    if (balance.balanceOption != d.identifier) continue;
    const auto item = d.item();
    if (item && (*item).*balance.enabled) {
      d.forward(OptionValue(Value(static_cast<double>((*item).*balance.value))), d.shouldCache);
      return;
    }
  }
  d.forward();
}

// Only stores the value on the current item; nothing is sent to the player from here.
// forwardBalance picks it up when the matching balance option is next set and the switch is on.
// Without an item the value is dropped.
void setExternalBalanceValue(const Dispatch& d) {
  const auto item = d.item();
  if (!item) return;
  for (const auto& balance : kExternalBalances) {
    if (balance.valueOption == d.identifier) (*item).*balance.value = floatValue(d.value);
  }
}

// Flips the flag alone. The stored external value survives an "off", so a later "on" uses it again
// without it being set anew, and as with the value, the player isn't told from here.
void setExternalBalanceSwitch(const Dispatch& d) {
  const auto item = d.item();
  if (!item) return;
  for (const auto& balance : kExternalBalances) {
    if (balance.switchOption == d.identifier) (*item).*balance.enabled = boolValue(d.value);
  }
}

// A row takes its number over completely: the player sees the option only if the handler forwards
// it. Several handlers only write to the item, the access log or the internals, so removing such a
// row would start sending that number to the facade. The search stops at the first match, so a
// second row for the same number would never run.
constexpr OptionRule kOptionRules[] = {
    {option::AudioRenderDeviceType,
     [](const Dispatch& d) {
       // Recorded before the test, so the choice is kept even when it can't be applied now. When
       // it is applied, it goes out cached regardless of the caller's flag.
       d.options.audioRenderDeviceType = saturate<uint64_t>(integerValue(d.value));
       // Muted or silent, the engine keeps its silent device; the app's choice comes back with the sound.
       if (!KRPManagerOptions::isGlobalDummyVoiceEnabled() && d.internals.allowsAudioRendering) d.forwardCached();
     }},
    {option::AudioVolumeBalancePregain, forwardBalance},
    {option::AudioVolumeBalanceThreshold, forwardBalance},
    {option::AudioVolumeBalanceRatio, forwardBalance},
    {option::AudioVolumeBalancePredelay, forwardBalance},
    {option::AudioBalanceTargetLufs,
     [](const Dispatch& d) {
       // Kept on the item and not forwarded; without a current item the target is dropped.
       if (const auto item = d.item()) item->audioBalanceTargetLuft = floatValue(d.value);
     }},
    {option::RoomStateChange,
     [](const Dispatch& d) {
       if (const auto log = d.accessLog()) log->stalls().logRoomStateChange(d.value);
     }},
    {option::CrossTalkInfo, [](const Dispatch& d) { d.options.parseCrossTalkInfo(d.value); }},
    {option::RealAutoResolution,
     [](const Dispatch& d) {
       // The flag is set first so that the status update runs with the new value already in place;
       // in the reverse order it would run against the old one.
       d.internals.enableUseRealAutoResolution = integerValue(d.value) != 0;
       d.internals.switching.updateAutoStatus();
     }},
    // Frame dropping reaches the engine cached whatever the caller asked, and the quality records report it.
    {option::DropFrameByUser,
     [](const Dispatch& d) {
       d.forwardCached();
       // The engine gets the option whether or not there is an access log; only the reporting
       // depends on one. The two rules that follow work the same way.
       if (const auto log = d.accessLog()) log->setEnableDropFrameByUser(integerValue(d.value));
     }},
    {option::DropFrameRate,
     [](const Dispatch& d) {
       d.forwardCached();
       if (const auto log = d.accessLog()) log->setDropFrameRate(integerValue(d.value));
     }},
    {option::DropFrameMinFps,
     [](const Dispatch& d) {
       d.forwardCached();
       if (const auto log = d.accessLog()) log->setDropFrameMinFps(integerValue(d.value));
     }},
    {option::CloseAsync, [](const Dispatch& d) { d.internals.playback.enableCloseAsync = boolValue(d.value); }},
    // There is no shared audio session whose category a player could change on this platform: consumed.
    {option::AudioSessionCategory, [](const Dispatch&) {}},
    {option::UsingCellular, [](const Dispatch& d) { d.internals.recovery.setUsingCellular(d.value); }},
    {option::SwitchToCellular, [](const Dispatch& d) { d.internals.recovery.switchToCellular(d.value); }},
    {option::SwitchToDefault, [](const Dispatch& d) { d.internals.recovery.switchToDefault(d.value); }},
    {option::SpecifiedSceneByLOB, [](const Dispatch& d) { d.internals.specifiedSceneByLOB = integerValue(d.value); }},
    {option::PreplayShow,
     [](const Dispatch& d) {
       if (const auto log = d.accessLog()) log->setPreplayShow(integerValue(d.value));
     }},
    {option::PreplayType,
     [](const Dispatch& d) {
       if (const auto log = d.accessLog()) log->setPreplayType(integerValue(d.value));
     }},
    {option::ExternalPregain, setExternalBalanceValue},
    {option::ExternalThreshold, setExternalBalanceValue},
    {option::ExternalRatio, setExternalBalanceValue},
    {option::ExternalPredelay, setExternalBalanceValue},
    {option::ExternalPregainEnabled, setExternalBalanceSwitch},
    {option::ExternalThresholdEnabled, setExternalBalanceSwitch},
    {option::ExternalRatioEnabled, setExternalBalanceSwitch},
    {option::ExternalPredelayEnabled, setExternalBalanceSwitch},
    {option::AudioVolumeBalancePhase2,
     [](const Dispatch& d) {
       const auto item = d.item();
       if (!item) return;
       // Stored before the log line, which reads the field back, so the message shows the state
       // the item really holds. Without an item nothing is stored or logged.
       item->enableAudioVolumeBalancePhase2 = boolValue(d.value);
       log::info("{}", item->enableAudioVolumeBalancePhase2 ? "enable audio balance" : "disable audio balance");
     }},
    {option::UserFreeFlowInCellular,
     [](const Dispatch& d) { d.internals.isUserFreeFlowInCellular = boolValue(d.value); }},
};

}  // namespace

// ---- Process-wide -------------------------------------------------------------------------------------------------

void KRPManagerOptions::setGloablValue(const Value& value, int64_t key) {
  // Key 0 is the one key with an effect; a value under another key is ignored. The flag is shared
  // by all players, and while it is on the AudioRenderDeviceType rule records the app's device
  // without passing it to the player.
  if (key == 0) kKRPEnableGloablDummyVoice = boolValue(value);
}

bool KRPManagerOptions::isGlobalDummyVoiceEnabled() { return kKRPEnableGloablDummyVoice; }

// ---- Numbered options -----------------------------------------------------------------------------------------------

void KRPManagerOptions::setOptionValue(const OptionValue& value, OptionId identifier) {
  // Leaving the flag out means the option is cached; a caller that wants a one-time option must
  // pass false to the longer form.
  setOptionValue(value, identifier, true);
}

void KRPManagerOptions::setOptionValue(const OptionValue& value, OptionId identifier, bool shouldCache) {
  const Dispatch dispatch{*this, internalsOf(manager_), value, plainValue(value), identifier, shouldCache};
  // Example: DropFrameByUser with shouldCache false finds its row and still reaches the player
  // cached, because its rule says so. A number without a row ends at the last line and keeps the
  // caller's false.
  for (const auto& rule : kOptionRules) {
    if (rule.identifier == identifier) return rule.handle(dispatch);
  }
  dispatch.forward();
}

// ---- Pictures -------------------------------------------------------------------------------------------------------

std::shared_ptr<PixelBuffer> KRPManagerOptions::copyPixelBuffer() {
  // The player is fetched once into a local, so the test and the call act on the same one. A
  // second fetch could give a different answer if the item changed in between. The other player
  // getters follow the same pattern.
  const auto player = internalsOf(manager_).player();
  return player ? player->copyPixelBuffer() : nullptr;
}

std::shared_ptr<PixelBuffer> KRPManagerOptions::cropCopyPixelBuffer(float topLeftX, float topLeftY, float cropW,
                                                                    float cropH) {
  const auto player = internalsOf(manager_).player();
  return player ? player->cropCopyPixelBuffer(topLeftX, topLeftY, cropW, cropH) : nullptr;
}

void KRPManagerOptions::setEffect(const Value& effect) {
  auto& internals = internalsOf(manager_);
  const auto player = internals.player();
  if (!player) return;
  // Stop, close and reset take the same lock under the same setting: no effect lands on a player being torn down.
  if (settingsStore().enableSetEffectUseLock()) {
    const std::lock_guard lock(internals.effectLock);
    player->setEffect(effect);
  } else {
    player->setEffect(effect);
  }
}

void KRPManagerOptions::takeScreenShot(ScreenShotCompletion completion) {
  internalsOf(manager_).controller->takeScreenShot(std::move(completion));
}

double KRPManagerOptions::renderingFPS() {
  const auto player = internalsOf(manager_).player();
  return player ? static_cast<double>(player->getFloatValueForKey(core_key::RenderFps)) : 0;
}

// Goes from the controller to its item to the player step by step and tolerates a gap at each: the
// item holds its player weakly, so the lock may come back empty. Only a value of exactly 1 counts
// as opened.
bool KRPManagerOptions::didVideoProcessingOpened() {
  const auto& controller = internalsOf(manager_).controller;
  const auto item = controller ? controller->currentItem() : nullptr;
  const auto player = item ? item->player.lock() : nullptr;
  return player && player->getIntValueForKey(keyOf(option::VideoProcessing)) == 1;
}

Rect KRPManagerOptions::videoCropAreaFrame() {
  const auto player = internalsOf(manager_).player();
  return player ? player->videoCropAreaFrame() : Rect{};
}

Rect KRPManagerOptions::videoAreaFrame() {
  const auto player = internalsOf(manager_).player();
  return player ? player->videoAreaFrame() : Rect{};
}

void KRPManagerOptions::setVideoCropAreaFrame(Rect frame) {
  auto& internals = internalsOf(manager_);
  // An unchanged frame is skipped, so neither the player nor the delegate hears of it, unless the
  // taps ask for the video frame in the view. Without a player the current frame reads as an empty
  // rectangle, so setting an empty one then counts as unchanged.
  if (!internals.taps.shouldUseVideoFrameInViceView() && frame == videoCropAreaFrame()) return;
  if (const auto player = internals.player()) player->setVideoCropAreaFrame(frame);
  // Told after the player has the new frame, so a delegate that reads it back sees the new value.
  // It is also told when there is no player to take the frame.
  if (const auto delegate = internals.delegate.lock()) delegate->managerVideoCropAreaDidChange(manager_, frame);
}

// Works out the stream's expected size, hands it to the player and returns it. A fixed resolution
// uses its own push resolution, so "1280x720" gives 1280 by 720; the automatic one has to look up
// a variant first.
Size KRPManagerOptions::setViewPresetSize() {
  auto& internals = internalsOf(manager_);
  const auto item = internals.currentItem();
  const auto preferences = item ? item->preferences() : nullptr;
  Size size;
  if (preferences) {
    std::optional<std::string> pushResolution;
    if (preferences->resolutionType() == KRPMediaResolutionTypeAuto) {
      // An adaptive stream opens at its ladder's default: the main FLV variant of that resolution.
      if (preferences->abrDefaultResolution) {
        // The first variant that matches on resolution, FLV format and main source wins. If none
        // does, or no default resolution is set, the text stays empty and the size comes out as 0
        // by 0.
        for (const auto& candidate : item->supportedPreferences()) {
          if (candidate->resolutionType() == *preferences->abrDefaultResolution &&
              candidate->formatType() == KRPMediaFormatTypeFLV && candidate->sourceType == KRPMediaSourceTypeMain) {
            pushResolution = candidate->pushResolution();
            break;
          }
        }
      }
    } else {
      pushResolution = preferences->pushResolution();
    }
    size = sizeOfPushResolution(pushResolution);
  }
  // Sent even when it is 0 by 0, so a size worked out for an earlier item doesn't stay in force
  // when the current one has none.
  if (const auto player = internals.player()) player->setViewPreviewSize(size);
  return size;
}

// Align mode, rotation and scale mode live in the player, with no copy here. A mode set while
// there is no player is dropped, and a 0 read back may simply mean that there is none.
int64_t KRPManagerOptions::playerViewAlignMode() {
  const auto player = internalsOf(manager_).player();
  return player ? player->playerViewAlignMode() : 0;
}

void KRPManagerOptions::setPlayerViewAlignMode(int64_t mode) {
  if (const auto player = internalsOf(manager_).player()) player->setPlayerViewAlignMode(mode);
}

int64_t KRPManagerOptions::playerViewRotateType() {
  const auto player = internalsOf(manager_).player();
  return player ? player->playerViewRotateType() : 0;
}

void KRPManagerOptions::setPlayerViewRotateType(int64_t type) {
  if (const auto player = internalsOf(manager_).player()) player->setPlayerViewRotateType(type);
}

int64_t KRPManagerOptions::playerViewScaleMode() {
  const auto player = internalsOf(manager_).player();
  return player ? player->playerViewScaleMode() : 0;
}

void KRPManagerOptions::setPlayerViewScaleMode(int64_t mode) {
  if (const auto player = internalsOf(manager_).player()) player->setPlayerViewScaleMode(mode);
}

int64_t KRPManagerOptions::playerViewRenderType() {
  const auto player = internalsOf(manager_).player();
  const auto view = player ? player->playerView() : nullptr;
  // The view is one of two unrelated kinds, so each is tried in turn. Casting a null view gives
  // null, which is why a missing player needs no test of its own and ends at 0, as does a view of
  // another kind.
  if (const auto coreView = std::dynamic_pointer_cast<QzPlayerView>(view)) return coreView->renderType();
  if (const auto systemView = std::dynamic_pointer_cast<KRPSysPlayerView>(view)) return systemView->renderType();
  return 0;
}

void KRPManagerOptions::setPlayerViewRenderType(int64_t type) {
  // All three conditions must hold. With the setting at 2, a request for type 0 becomes 1, while a
  // request for any other type passes unchanged, so an explicit choice by the app is respected.
  if (settingsStore().forceUseMetalRender() == kForceMetalWhenSupported && type == kDefaultRenderType &&
      isSupportMetal()) {
    type = kMetalRenderType;
  }
  const auto player = internalsOf(manager_).player();
  const auto view = player ? player->playerView() : nullptr;
  if (const auto coreView = std::dynamic_pointer_cast<QzPlayerView>(view)) coreView->setRenderType(type);
  if (const auto systemView = std::dynamic_pointer_cast<KRPSysPlayerView>(view)) systemView->setRenderType(type);
}

bool KRPManagerOptions::isSupportMetal() { return true; }

void KRPManagerOptions::setSupportPictureInPictureMode(bool enabled) {
  // No render view of this platform takes picture-in-picture, so an "on" is never accepted; an "off" always is.
  if (!enabled) supportPictureInPictureMode = false;
}

void KRPManagerOptions::setImageLayoutType(uint64_t type) {
  internalsOf(manager_).controller->setImageLayoutType(type);
}

// ---- Sound ----------------------------------------------------------------------------------------------------------

void KRPManagerOptions::setVolume(float volume) {
  // Volume is held by the player and is dropped without one. Mute, below, goes through the
  // controller instead, so it doesn't depend on fetching a player here.
  if (const auto player = internalsOf(manager_).player()) player->setVolume(volume);
}

float KRPManagerOptions::volume() {
  const auto player = internalsOf(manager_).player();
  return player ? player->volume() : 0;
}

void KRPManagerOptions::setMute(bool muted) { internalsOf(manager_).controller->setMuted(muted); }

bool KRPManagerOptions::isMute() { return internalsOf(manager_).controller->isMuted(); }

int32_t KRPManagerOptions::currentAudioStreamDecibel() {
  const auto player = internalsOf(manager_).player();
  return player ? player->getDecibelFromAudioStream() : 0;
}

void KRPManagerOptions::setEnableIgnoreAudioInterruption(bool ignore) {
  // The engine gets 1 or 0 as a cached option. The flag stored next is what the getter answers
  // from, so it reports the last setting even when no player was there to receive it.
  setOptionValue(Value(ignore ? 1 : 0), option::IgnoreAudioInterruption);
  internalsOf(manager_).enableIgnoreAudioInterruption = ignore;
}

bool KRPManagerOptions::enableIgnoreAudioInterruption() const {
  return internalsOf(manager_).enableIgnoreAudioInterruption;
}

// ---- Decoding and the engine's values -------------------------------------------------------------------------------

void KRPManagerOptions::setHardwareDecode(bool enabled) {
  if (const auto player = internalsOf(manager_).player()) player->setHardwareDecodeEnabled(enabled);
}

// A false answer means either software decoding or no player at all; a caller that must tell them
// apart has to check for the player itself.
bool KRPManagerOptions::isHardwareDecode() {
  const auto player = internalsOf(manager_).player();
  return player && player->isHardwareDecodeEnabled();
}

void KRPManagerOptions::setFloatValue(float value, int32_t key) {
  if (const auto player = internalsOf(manager_).player()) player->setFloatValue(value, key);
}

// Integers go through the controller, unlike setFloatValue, which hands its value to the player
// directly and drops it when there is none.
void KRPManagerOptions::setValue(int32_t value, int32_t key) { internalsOf(manager_).controller->setValue(value, key); }

std::optional<std::string> KRPManagerOptions::currentMetaDataInfo() {
  const auto player = internalsOf(manager_).player();
  return player ? player->getStringValueForKey(keyOf(option::MetaDataInfo)) : std::nullopt;
}

int64_t KRPManagerOptions::currentPlayerDebugState() {
  auto& internals = internalsOf(manager_);
  if (const auto player = internals.player()) {
    const int32_t state = player->getIntValueForKey(keyOf(option::PlayerDebugState));
    // Example: a core state of 4 is returned as it is, while 0 or 9 falls through to the
    // controller's state. The same fallback answers when there is no player.
    if (state != kCoreDebugStateNone && state != kCoreDebugStateUnknown) return state;
  }
  return internals.controller->playerDebugState();
}

// Kept for callers that still use it: the argument is ignored and the call only leaves a trace
// line.
void KRPManagerOptions::setClockSynchronizationEnabled(bool /*enabled*/) {
  log::write(log::Trace, "{}: Own ClockSync has been deprecated.", kClassName);
}

// ---- The controller -----------------------------------------------------------------------------------------------

void KRPManagerOptions::addExtraHttpRequestHeadersByUser(const Value& headers) {
  auto& controller = *internalsOf(manager_).controller;
  // Anything but an object, null included, clears the app's headers. An empty object instead
  // stores an empty set.
  if (!headers.is_object()) {
    controller.extraRequestHeaderByUser.reset();
    return;
  }
  // The controller drops a header whose name or value could split the request when it builds one.
  Headers byUser;
  // Builds a whole new set that replaces the old one; nothing is merged. Only text values are
  // taken: {"A": "1", "B": 2} keeps A and leaves B out, without turning the number into text.
  for (const auto& [name, value] : headers.items()) {
    if (value.is_string()) byUser[name] = value.get<std::string>();
  }
  controller.extraRequestHeaderByUser = std::move(byUser);
}

void KRPManagerOptions::setPreferredToHTTPDNS(bool preferred) {
  internalsOf(manager_).controller->setPreferredToHTTPDNS(preferred);
}

bool KRPManagerOptions::isPreferredToHTTPDNS() { return internalsOf(manager_).controller->isPreferredToHTTPDNS(); }

bool KRPManagerOptions::shouldUseLiveDNS() { return internalsOf(manager_).controller->shouldUseLiveDNS; }

void KRPManagerOptions::setShouldUseLiveDNS(bool use) { internalsOf(manager_).controller->shouldUseLiveDNS = use; }

bool KRPManagerOptions::isPlaying() { return internalsOf(manager_).controller->isPlaying(); }

void KRPManagerOptions::setOptimumNodeInfoRequest(KRPController::OptimumNodeInfoRequest request) {
  internalsOf(manager_).controller->optimumNodeInfoRequest = std::move(request);
}

KRPController::OptimumNodeInfoRequest KRPManagerOptions::optimumNodeInfoRequest() {
  return internalsOf(manager_).controller->optimumNodeInfoRequest;
}

std::shared_ptr<KRPPlayerItem> KRPManagerOptions::currentItem() { return internalsOf(manager_).currentItem(); }

void KRPManagerOptions::setCurrentItem(std::shared_ptr<KRPPlayerItem> item) {
  auto& internals = internalsOf(manager_);
  // The item replaced goes only after the lock is released: its access log may publish as it ends.
  auto previous = internals.controller->currentItem();
  {
    const std::lock_guard lock(internals.itemLock);
    internals.controller->setCurrentItem(std::move(item));
  }
  previous.reset();
}

// The delegate is held weakly, so the player doesn't keep it alive, and code that calls it must
// lock it first and cope with it being gone.
void KRPManagerOptions::setDelegate(std::weak_ptr<KRPDelegate> delegate) {
  internalsOf(manager_).delegate.setIfDifferent(std::move(delegate));
}

// ---- Retries and start-up -------------------------------------------------------------------------------------------

void KRPManagerOptions::setRetryTimeLimit(uint64_t seconds) {
  internalsOf(manager_).controller->retryMaximumDuration = static_cast<double>(seconds);
}

void KRPManagerOptions::setRetryTimeInternal(double seconds) {
  auto& internals = internalsOf(manager_);
  // One interval feeds three fields: the player's own wait after an error and the controller's
  // waits after a stall and after an error. They are set together so that the two sides don't
  // retry at different paces.
  internals.retryTimeIntervalInError = seconds;
  internals.controller->retryTimeIntervalInStall = seconds;
  internals.controller->retryTimeIntervalInError = seconds;
}

void KRPManagerOptions::setRetryCountLimit(int64_t count) {
  internalsOf(manager_).controller->retryMaximumTimesInStall = count;
}

void KRPManagerOptions::setFastOpenDuration(int64_t duration) {
  // Applies to the preferences in use now. Without any the duration is dropped, and nothing here
  // remembers it for a later item.
  if (const auto preferences = internalsOf(manager_).preferences()) preferences->setFastOpenDuration(duration);
}

std::string KRPManagerOptions::currentSmoothResolution() const { return internalsOf(manager_).currentSmoothResolution; }

// ---- Records --------------------------------------------------------------------------------------------------------

void KRPManagerOptions::parseCrossTalkInfo(const Value& info) {
  auto& internals = internalsOf(manager_);
  if (!info.is_object()) return;
  const auto log = internals.accessLog();
  if (!log) return;
  const auto player = internals.player();
  // Sound counts as off in two ways: the player is muted, or its engine renders to no audio
  // device. Without a player the record says "is_mute" 0.
  const bool muted = player && (player->isMuted() || player->getIntValueForKey(keyOf(option::AudioRenderDeviceType)) ==
                                                         static_cast<int32_t>(core_key::kNoAudioDevice));
  // Taken at the moment the information arrives, so the record carries the mute and playback state
  // that went with it and not a later one.
  const Value extra{{"is_mute", muted ? 1 : 0}, {"play_back_state", internals.playbackState}};
  log->streamInputs().logCrossTalkInfo(info, extra);
}

// ---- The public face ------------------------------------------------------------------------------------------------

void KRPManager::setOptionValue(const OptionValue& value, int64_t identifier, bool shouldCache) {
  // A handler may lead to app code that drops its last reference to the player; this one keeps the
  // object alive until the call returns. shared_from_this requires that a shared_ptr already owns
  // the player, so this can't be called from its constructor or destructor.
  const auto keep = shared_from_this();
  internals_->options.setOptionValue(value, identifier, shouldCache);
}

void KRPManager::setMute(bool muted) { internals_->options.setMute(muted); }

bool KRPManager::isMute() { return internals_->options.isMute(); }

void KRPManager::addExtraHttpRequestHeadersByUser(const Value& headers) {
  internals_->options.addExtraHttpRequestHeadersByUser(headers);
}

void KRPManager::setOptimumNodeInfoRequest(std::function<Value(const std::string& cdnPlayURL)> request) {
  internals_->options.setOptimumNodeInfoRequest(std::move(request));
}

void KRPManager::setPreferredToHTTPDNS(bool preferred) { internals_->options.setPreferredToHTTPDNS(preferred); }

bool KRPManager::isPreferredToHTTPDNS() { return internals_->options.isPreferredToHTTPDNS(); }

void KRPManager::setShouldUseLiveDNS(bool use) { internals_->options.setShouldUseLiveDNS(use); }

bool KRPManager::shouldUseLiveDNS() { return internals_->options.shouldUseLiveDNS(); }

void KRPManager::setHardwareDecode(bool enabled) { internals_->options.setHardwareDecode(enabled); }

bool KRPManager::isHardwareDecode() { return internals_->options.isHardwareDecode(); }

void KRPManager::setRetryTimeLimit(uint64_t seconds) { internals_->options.setRetryTimeLimit(seconds); }

void KRPManager::setRetryTimeInternal(double seconds) { internals_->options.setRetryTimeInternal(seconds); }

void KRPManager::setRetryCountLimit(int64_t count) { internals_->options.setRetryCountLimit(count); }

void KRPManager::setVideoCropAreaFrame(Rect frame) {
  // The delegate hears of the change and may drop the player.
  const auto keep = shared_from_this();
  internals_->options.setVideoCropAreaFrame(frame);
}

Rect KRPManager::videoCropAreaFrame() { return internals_->options.videoCropAreaFrame(); }

Rect KRPManager::videoAreaFrame() { return internals_->options.videoAreaFrame(); }

void KRPManager::setEffect(const Value& effect) { internals_->options.setEffect(effect); }

std::shared_ptr<PixelBuffer> KRPManager::copyPixelBuffer() { return internals_->options.copyPixelBuffer(); }

double KRPManager::renderingFPS() { return internals_->options.renderingFPS(); }

std::optional<std::string> KRPManager::currentMetaDataInfo() { return internals_->options.currentMetaDataInfo(); }

int32_t KRPManager::currentAudioStreamDecibel() { return internals_->options.currentAudioStreamDecibel(); }

int64_t KRPManager::currentPlayerDebugState() { return internals_->options.currentPlayerDebugState(); }

std::shared_ptr<PixelBuffer> KRPManager::cropCopyPixelBuffer(float topLeftX, float topLeftY, float cropW, float cropH) {
  return internals_->options.cropCopyPixelBuffer(topLeftX, topLeftY, cropW, cropH);
}

void KRPManager::takeScreenShot(ScreenShotCompletion completion) {
  internals_->options.takeScreenShot(std::move(completion));
}

bool KRPManager::didVideoProcessingOpened() { return internals_->options.didVideoProcessingOpened(); }

Size KRPManager::setViewPresetSize() { return internals_->options.setViewPresetSize(); }

int64_t KRPManager::playerViewScaleMode() { return internals_->options.playerViewScaleMode(); }

int64_t KRPManager::playerViewRotateType() { return internals_->options.playerViewRotateType(); }

void KRPManager::setPlayerViewAlignMode(int64_t mode) { internals_->options.setPlayerViewAlignMode(mode); }

int64_t KRPManager::playerViewAlignMode() { return internals_->options.playerViewAlignMode(); }

void KRPManager::setValue(int32_t value, int32_t key) { internals_->options.setValue(value, key); }

void KRPManager::setFloatValue(float value, int32_t key) { internals_->options.setFloatValue(value, key); }

// Returns a copy of the callback, which may be empty if none was set, so a caller must test it
// before calling it.
std::function<Value(const std::string& cdnPlayURL)> KRPManager::optimumNodeInfoRequest() {
  return internals_->options.optimumNodeInfoRequest();
}

void KRPManager::setFastOpenDuration(int64_t milliseconds) { internals_->options.setFastOpenDuration(milliseconds); }

std::string KRPManager::currentSmoothResolution() { return internals_->options.currentSmoothResolution(); }

bool KRPManager::isClockSynchronizationEnabled() { return internals_->options.isClockSynchronizationEnabled(); }

bool KRPManager::isPlaying() { return internals_->options.isPlaying(); }

std::shared_ptr<KRPPlayerItem> KRPManager::currentItem() { return internals_->options.currentItem(); }

// ---- Address choices and modules ------------------------------------------------------------------------------------

void KRPManager::setIpMappingTable(const Value& table) {
  // Passing null or another non-object clears the mapping: the modules then get an empty object,
  // so from here they receive nothing but objects.
  internals_->modules.setIpMappingTable(table.is_object() ? table : Value::object());
}

Value KRPManager::ipMappingTable() const { return internals_->modules.ipMappingTable(); }

bool KRPManager::shouldTryAllResolvedIPAddresses() const {
  return internals_->modules.shouldTryAllResolvedIPAddresses();
}

void KRPManager::setupVideoProcessingByUser(bool enabled) { internals_->modules.setupVideoProcessingByUser(enabled); }

// ---- Per-player switches --------------------------------------------------------------------------------------------

void KRPManager::setBizSessionId(const std::optional<std::string>& bizSessionId) {
  // An empty optional removes the identifier; it is stored as given, with no check on its content.
  internals_->bizSessionId = bizSessionId;
}

std::optional<std::string> KRPManager::bizSessionId() const { return internals_->bizSessionId; }

void KRPManager::setResetWhenPreloadError(bool reset) { internals_->playback.resetWhenPreloadError = reset; }

bool KRPManager::resetWhenPreloadError() const { return internals_->playback.resetWhenPreloadError; }

void KRPManager::setEnableIgnoreVideoRenderWhenAudioStream(bool ignore) {
  // This switch and the preload one above are written straight to the concern that owns them and
  // not through the numbered options, so no rule runs and the player isn't told from here.
  internals_->events->enableIgnoreVideoRenderWhenAudioStream = ignore;
}

bool KRPManager::enableIgnoreVideoRenderWhenAudioStream() const {
  return internals_->events->enableIgnoreVideoRenderWhenAudioStream;
}

// ---- Process-wide ---------------------------------------------------------------------------------------------------

void KRPManager::setPlayingEventTimeInterval(double seconds) {
  // Lives in the one shared monitor, so a change applies to every player in the process, including
  // those already playing.
  KRPMonitor::defaultMonitor().playingEventTimeInterval = seconds;
}

double KRPManager::playingEventTimeInterval() { return KRPMonitor::defaultMonitor().playingEventTimeInterval; }

void KRPManager::setPlayingFollowsTimeControlStatus(bool follows) {
  KRPSysPlayer::setPlayingFollowsTimeControlStatus(follows);
}

}  // namespace brio
