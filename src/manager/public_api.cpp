// The public operations of a player: what `KRPManager` offers an app beyond its life cycle, and the public
// configuration and properties applied at play. Everything here forwards to the player's concerns, its controller,
// its facade or the process-wide stores; nothing keeps state of its own.

#include "manager/public_api.h"

#include <array>
#include <source_location>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include <brio/log_manager.h>
#include <brio/player.h>
#include <brio/run_loop.h>
#include <brio/settings.h>

#include "manager/manager_internals.h"
#include "platform/core_keys.h"
#include "platform/dispatch_queue.h"
#include "platform/saturate.h"
#include "platform/text.h"
#include "platform/value.h"
#include "player/option.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "player/player_view.h"
#include "player/sys_player_view.h"
#include "settings/setting_manager.h"
#include "settings/settings_manager.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/monitor.h"
#include "support/tool.h"

namespace brio {
namespace {

constexpr char kLogTag[] = "BrioPlayer";
constexpr char kLiveLogTag[] = "QzVideoLive";

// One line of the public log with this file's name, the operation that writes it and its line.
template <class... Arguments>
void writeLog(const char* function, std::source_location where, fmt::format_string<Arguments...> format,
              Arguments&&... arguments) {
  const std::string line = fmt::format(format, std::forward<Arguments>(arguments)...);
  const std::string_view path = where.file_name();
  const char* fileName = where.file_name() + (path.rfind('/') + 1);  // npos + 1 is 0: a bare name stays whole.
  BrioPlayerLogManager::writeLogLevel(2, kLogTag, fileName, function, static_cast<int32_t>(where.line()), "%s",
                                      line.c_str());
}

#define BRIO_PUBLIC_LOG(...) writeLog(__func__, std::source_location::current(), __VA_ARGS__)

std::shared_ptr<KRPPlayer> facadeOf(KRPManager& manager) { return internalsOf(manager).player(); }

void setOption(KRPManager& manager, OptionId identifier, Value value) {
  internalsOf(manager).options.setOptionValue(OptionValue(std::move(value)), identifier);
}

// ---- Properties ----------------------------------------------------------------------------------------------------

// A property that becomes a player option: applied when its value is a number.
struct OptionRule {
  std::string_view key;
  void (*apply)(KRPManager& manager, const Value& number);
};

constexpr OptionRule kOptionRules[] = {
    {BrioPlayerKeySetMaxCacheSeconds,
     [](KRPManager& manager, const Value& number) {
       auto& options = internalsOf(manager).options;
       options.setValue(intValue(number), core_key::MaxCache);
       options.setValue(intValue(number), core_key::MaxCacheDuration);
     }},
    {BrioPlayerKeySetDefaultBufferingEndMs,
     [](KRPManager& manager, const Value& number) { setOption(manager, option::BufferDataMs, number); }},
    {BrioPlayerKeySetBufferingEndIgnoreVideo,
     [](KRPManager& manager, const Value& number) {
       setOption(manager, option::BufferingEndIgnoreVideo, integerValue(number) == 1 ? 1 : 0);
     }},
    {BrioPlayerKeySetStartPlayAudioBufferThresholdMs,
     [](KRPManager& manager, const Value& number) {
       setOption(manager, option::StartPlayAudioBufferThreshold, number);
     }},
    {BrioPlayerKeySetKernelOpenFailRetry,
     [](KRPManager& manager, const Value& number) { setOption(manager, option::ClosePlayRetry, number); }},
    // 0 asks for the library's own algorithm, which the option turns on.
    {BrioPlayerKeySetABRAlgorithm,
     [](KRPManager& manager, const Value& number) {
       setOption(manager, option::PlayerAbr, integerValue(number) == 0 ? 1 : 0);
     }},
    {BrioPlayerKeySetIgnoreGLActive,
     [](KRPManager& manager, const Value& number) {
       if (const auto facade = facadeOf(manager)) facade->setGlobalValue(number, global_key::IgnoreGLActive);
     }},
};

// How a setting-routed property's value is read before it is written.
enum class Reading {
  BoolReading,  // `convertBoolNumber`; a value without a reading writes nothing
  Unchanged,    // any value, as it is
  List,         // an array, as it is
};

struct SettingRule {
  std::string_view key;
  std::string_view settingKey;
  Reading kind;
};

constexpr SettingRule kSettingRules[] = {
    {BrioPlayerKeySetHardwareDecode, KRPSettingsItemKeyIsZephVC1HardwareDecodeEnabled, Reading::BoolReading},
    {BrioPlayerKeySetHurryEnable, KRPSettingsItemKeyIsHurryEnabled, Reading::BoolReading},
    {BrioPlayerKeySetHurryTime, KRPSettingsItemKeyHurryTime, Reading::Unchanged},
    {BrioPlayerKeySetHurrySpeed, KRPSettingsItemKeyCatchupSpeed, Reading::Unchanged},
    {BrioPlayerKeySetSlowTime, KRPSettingsItemKeySlowPlayTime, Reading::Unchanged},
    {BrioPlayerKeySetSlowSpeed, KRPSettingsItemKeySlowPlaySpeed, Reading::Unchanged},
    {BrioPlayerKeySetReportTevrinEnable, KRPSettingsItemKeyShouldReportByTevrin, Reading::BoolReading},
    {BrioPlayerKeySetReportKernelLogEnable, KRPSettingsItemKeyPlayerLogCallbackEnabled, Reading::BoolReading},
    {BrioPlayerKeySetFormatFallbackList, KRPSettingsItemKeyFormatFallbackList, Reading::List},
    {BrioPlayerKeySetTraitObjectInVideo, KRPSettingsItemKeyShouldUseTraitObjectInVideo, Reading::BoolReading},
};

// The decoder list: of its H.265 entries, the software decoder's (accelerate off) says whether that decoder may
// be used.
void applyDecoderList(const Value& list) {
  for (const Value& entry : list) {
    const auto videoType = textAt(entry, "video_type");
    if (!videoType || lowercased(*videoType) != "h.265") continue;
    const auto accelerate = public_api::convertBoolNumber(member(entry, "video_enable_accelera"));
    if (!accelerate || boolValue(*accelerate)) continue;
    const auto enable = public_api::convertBoolNumber(member(entry, "enable"));
    if (!enable) continue;
    KRPSettingsManager::defaultManager().updateSettingValue(boolValue(*enable) ? 0 : 1,
                                                            KRPSettingsItemKeyForbiddenZephvc1SoftwareDecode);
  }
}

// ---- Frames and pictures -----------------------------------------------------------------------------------------

// A strong reference taken on a queue may turn out to be the player's last; its tear-down belongs on the main loop.
void releaseOnMainLoop(std::shared_ptr<KRPManager> manager) {
  if (!manager || main_loop::isCurrent()) return;
  main_loop::post([manager = std::move(manager)] {});
}

void deliverVideoFrame(KRPManager& manager, const BrioPlayerVideoFrame& frame) {
  if (const auto observer = internalsOf(manager).observer.lock()) observer->onRenderVideoFrame(manager, frame);
}

// The render view's current picture: the core's view, or the system player's layer in its host view.
std::optional<Image> renderViewPicture(KRPView& view) {
  if (const auto* coreView = dynamic_cast<QzPlayerView*>(&view)) return coreView->snapshot();
  const auto* systemView = dynamic_cast<KRPSysPlayerView*>(&view);
  if (!systemView || !systemView->playerLayer()) return std::nullopt;
  const KRPPlayerLayer& layer = *systemView->playerLayer();
  const auto& picture = layer.picture();
  if (!picture) return std::nullopt;
  const Rect bounds = view.bounds();
  const bool sized = bounds.width >= 1 && bounds.height >= 1;
  Image image(sized ? saturate<int>(bounds.width) : picture->width,
              sized ? saturate<int>(bounds.height) : picture->height);
  if (!layer.draw(image.surface())) return std::nullopt;
  return image;
}

void putLittleEndian(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A 32-bit BMP of `image`: blue, green, red and alpha, the bottom row first.
std::vector<uint8_t> bmpFile(const Image& image) {
  constexpr uint32_t kHeadersSize = 14 + 40;
  const uint64_t pixelBytes = static_cast<uint64_t>(image.width()) * image.height() * 4;
  std::vector<uint8_t> out;
  out.reserve(kHeadersSize + pixelBytes);
  out.push_back('B');
  out.push_back('M');
  putLittleEndian(out, kHeadersSize + pixelBytes, 4);
  putLittleEndian(out, 0, 4);
  putLittleEndian(out, kHeadersSize, 4);
  putLittleEndian(out, 40, 4);  // the information header's size
  putLittleEndian(out, static_cast<uint32_t>(image.width()), 4);
  putLittleEndian(out, static_cast<uint32_t>(image.height()), 4);
  putLittleEndian(out, 1, 2);   // planes
  putLittleEndian(out, 32, 2);  // bits a pixel
  putLittleEndian(out, 0, 4);   // uncompressed
  putLittleEndian(out, pixelBytes, 4);
  putLittleEndian(out, 2835, 4);  // 72 dots an inch, across and down
  putLittleEndian(out, 2835, 4);
  putLittleEndian(out, 0, 4);
  putLittleEndian(out, 0, 4);
  for (int y = image.height() - 1; y >= 0; --y) {
    for (int x = 0; x < image.width(); ++x) {
      const uint8_t* rgba = image.pixel(x, y);
      out.insert(out.end(), {rgba[2], rgba[1], rgba[0], rgba[3]});
    }
  }
  return out;
}

}  // namespace

// ---- Used inside the library -----------------------------------------------------------------------------------

namespace public_api {

std::optional<Value> convertBoolNumber(const Value& value) {
  if (isNumber(value)) return value;
  if (value.is_string()) return Value(value.get_ref<const std::string&>() == "1" ? 1 : 0);
  return std::nullopt;
}

bool setOptions(KRPManager& manager, const std::string& key, const Value& value) {
  for (const OptionRule& rule : kOptionRules) {
    if (rule.key != key) continue;
    if (isNumber(value)) rule.apply(manager, value);
    return true;
  }
  return false;
}

bool setSettings(const std::string& key, const Value& value) {
  if (key == BrioPlayerKeySetDecoder) {
    if (value.is_array()) applyDecoderList(value);
    return true;
  }
  for (const SettingRule& rule : kSettingRules) {
    if (rule.key != key) continue;
    std::optional<Value> setting;
    switch (rule.kind) {
      case Reading::BoolReading: setting = convertBoolNumber(value); break;
      case Reading::Unchanged: setting = value; break;
      case Reading::List:
        if (value.is_array()) setting = value;
        break;
    }
    if (setting) KRPSettingsManager::defaultManager().updateSettingValue(std::move(*setting), rule.settingKey);
    return true;
  }
  return false;
}

void _setProperty(KRPManager& manager, const std::string& key, const Value& value) {
  if (setOptions(manager, key, value) || setSettings(key, value)) return;
  auto& state = internalsOf(manager);
  if ((key == BrioKeySetAPPNTP || key == BrioKeySetSDKNTP) && isNumber(value)) {
    // Either key switches the offset into the SEI delay (the facade's switch) and the library's client with it;
    // the app's key also says that the app measures the offset itself, which keeps that client off.
    const bool enabled = integerValue(value) == 1;
    if (key == BrioKeySetAPPNTP) state.sei.appNTPEnabled = enabled;
    state.sei.setSdkNTPEnabled(enabled);
    if (const auto facade = state.player()) facade->setNtpEnabled(enabled);
  } else if (key == BrioPlayerKeySetNTPTimeDiff && isNumber(value)) {
    state.sei.setNtpTimeDiffByApp(static_cast<float>(integerValue(value)));
  } else if (key == BrioKeySetSDKNTPServerURL && value.is_array()) {
    state.sei.setSdkNTPServerURL(textsIn(value));
  }
}

void configConfiguration(KRPManager& manager) {
  auto& state = internalsOf(manager);
  const BrioPlayerConfiguration& configuration = state.configuration;

  const Value options = BrioPlayerSettingManager::sharedInstance().getSettingOrOptions(state.userSetOptionOrSettings);
  if (hasMember(options, BrioPlayerKeySetHardwareDecode)) {
    const auto reading = convertBoolNumber(member(options, BrioPlayerKeySetHardwareDecode));
    state.options.setHardwareDecode(reading ? boolValue(*reading) : false);
  } else {
    state.options.setHardwareDecode(configuration.enableHardwareDecode);
  }
  state.options.setShouldUseLiveDNS(configuration.enableLiveDNS);
  setOption(manager, option::NetworkTimeout, saturatingMul(configuration.networkTimeoutMs, 1000));

  if (configuration.retryMaxCount >= 1 && configuration.retryIntervalTimeMs >= 1) {
    // Whole seconds: 1500 ms retries every second, 999 ms at once.
    const double interval = static_cast<double>(configuration.retryIntervalTimeMs / 1000);
    state.shouldUseMaxRetryTimeInError = true;
    state.retryMaximumTimesInError = configuration.retryMaxCount;
    state.retryTimeIntervalInError = interval;
    state.maxMainToBackCount = configuration.retryMaxCount;
    state.rtsRetryMaxCount = configuration.retryMaxCount;
    state.currentMainToBackCount = 0;
    state.controller->retryMaximumDuration = interval;
    state.controller->retryTimeIntervalInError = interval;
  }

  if (configuration.enableStatisticsCallback && !state.statisticsTimer.isValid()) {
    state.statisticsTimer = Timer(Seconds(static_cast<double>(configuration.statisticsCallbackInterval)),
                                  /*repeats=*/true, [weak = manager.weak_from_this()] {
                                    if (const auto player = weak.lock())
                                      internalsOf(*player).monitoring.onPlayerStaticData();
                                  });
    state.statisticsTimer.schedule();
  }
}

void processVideoFrame(KRPManager& manager, std::shared_ptr<BrioPlayerVideoFrame> frame) {
  if (!frame) return;
  if (!internalsOf(manager).taps.enablePopVideoAsync) {
    deliverVideoFrame(manager, *frame);
    return;
  }
  globalQueue(QueuePriority::Low).async([weak = manager.weak_from_this(), frame = std::move(frame)] {
    auto player = weak.lock();
    if (!player) return;
    deliverVideoFrame(*player, *frame);
    releaseOnMainLoop(std::move(player));
  });
}

void processAudioFrame(KRPManager& manager, std::shared_ptr<BrioPlayerAudioFrame> frame) {
  if (!frame) return;
  get_audio_callback_queue().async([weak = manager.weak_from_this(), frame = std::move(frame)] {
    auto player = weak.lock();
    if (!player) return;
    if (const auto observer = internalsOf(*player).observer.lock()) observer->onRenderAudioFrame(*player, *frame);
    releaseOnMainLoop(std::move(player));
  });
}

}  // namespace public_api

DispatchQueue& get_audio_callback_queue() {
  // Lives as long as the process: audio frames may still be queued while it exits.
  static DispatchQueue* const queue = new DispatchQueue("com.xv.qzm.audiocallback");
  return *queue;
}

// ---- Construction ------------------------------------------------------------------------------------------------

std::shared_ptr<KRPManager> KRPManager::create() { return initWithOwnPlayer(true); }

std::shared_ptr<KRPManager> KRPManager::initWithType(int64_t type) {
  switch (type) {
    case 0: return initWithOwnPlayer(true);
    case 1: return initWithOwnPlayer(false);
    default: return nullptr;
  }
}

// ---- Process-wide --------------------------------------------------------------------------------------------------

std::string KRPManager::getVersion() { return std::string(KRPMonitor::liveSdkVersion()); }

void KRPManager::setLogLevel(int64_t level) { BrioPlayerLogManager::setLogLevel(saturate<uint64_t>(level)); }

void KRPManager::setLogConfig(const BrioPlayerLogConfig& config) {
  BrioPlayerLogManager::setLogConfiguration(config);
  BRIO_PUBLIC_LOG("log config : {}", config.description());
}

void KRPManager::setHttpDNSHostIP(const Value& hostIPTable) {
  BRIO_PUBLIC_LOG("httpdns host ip list : {}", describe(hostIPTable));
  KRPController::setHttpDNSHostIpList(hostIPTable.is_object() ? hostIPTable : Value());
}

void KRPManager::setGlobalMute(bool mute) { KRPManagerOptions::setGloablValue(Value(mute), 0); }

Value KRPManager::executeZyPlayerCommand(int64_t type, int64_t command, int64_t hashCode, const Value& info) {
  return KRPManagerModules::executeCommand(type, command, hashCode, info);
}

// ---- What to play ----------------------------------------------------------------------------------------------

void KRPManager::setConfig(const BrioPlayerConfiguration& configuration) {
  auto& state = internalsOf(*this);
  BRIO_PUBLIC_LOG("old config : {} \t new config : {}", state.configuration.description(), configuration.description());
  state.configuration = configuration;
}

void KRPManager::setPlayUrl(const std::optional<std::string>& url) {
  BRIO_PUBLIC_LOG("url : {}", url.value_or("(null)"));
  auto& state = internalsOf(*this);
  if (!url || url->empty()) {
    const auto self = weak_from_this().lock();  // the observer may drop the player
    if (const auto observer = state.observer.lock()) observer->onError(*this, BrioPlayerError(-100, "Set url is nil"));
    return;
  }
  BrioPlayerStream stream;
  stream.setUrl(*url);
  stream.protocol = BrioPlayerStream::brioProtocolBykrpProtocl(BrioPlayerStream::protocolTypeFromURL(url));
  stream.format = BrioPlayerStream::brioFormatBykrpFormat(BrioPlayerStream::formatTypeFromURL(url));
  BrioPlayerStreamData streamData;
  streamData.defaultFormat = stream.format;
  streamData.defaultProtocol = stream.protocol;
  streamData.mainStream = std::vector{std::move(stream)};
  state.playback.replaceCurrentItemWithPlayerItem(
      streamData.generatePlayerItemWithUserSettings(state.userSetOptionOrSettings));
}

void KRPManager::setPlayStreamData(const BrioPlayerStreamData& streamData) {
  BRIO_PUBLIC_LOG("");
  auto& state = internalsOf(*this);
  BrioPlayerStreamData description = streamData;
  state.playback.replaceCurrentItemWithPlayerItem(
      description.generatePlayerItemWithUserSettings(state.userSetOptionOrSettings));
}

void KRPManager::setUrlHostIP(const Value& hostIPTable) {
  BRIO_PUBLIC_LOG("host ip list : {}", describe(hostIPTable));
  internalsOf(*this).controller->hostIpList = hostIPTable.is_object() ? hostIPTable : Value::object();
}

void KRPManager::setShouldIgnoreSettings(bool ignore) { internals_->configure.shouldIgnoreSettings = ignore; }

bool KRPManager::shouldIgnoreSettings() const { return internals_->configure.shouldIgnoreSettings; }

void KRPManager::setSettings(std::any settings) { internals_->configure.settings = std::move(settings); }

const std::any& KRPManager::settings() const { return internals_->configure.settings; }

void KRPManager::setProperty(const std::string& key, const Value& value) {
  BRIO_PUBLIC_LOG("key : {} \t value : {}", key, describe(value));
  auto& state = internalsOf(*this);
  if (!state.userSetOptionOrSettings.is_object()) {
    const auto self = weak_from_this().lock();
    if (const auto observer = state.observer.lock()) {
      observer->onError(*this, BrioPlayerError(-3, "API not Valid, params can not be used"));
    }
    return;
  }
  if (value.is_null()) {
    state.userSetOptionOrSettings.erase(key);
  } else {
    state.userSetOptionOrSettings[key] = value;
  }
}

// ---- Playback ------------------------------------------------------------------------------------------------------

void KRPManager::destroy() {
  BRIO_PUBLIC_LOG("");
  const auto self = weak_from_this().lock();  // a listener called by close may drop the player
  close();
  reset();
}

// ---- Resolution and network ------------------------------------------------------------------------------------

int32_t KRPManager::isSupportResolutionSwitch(int64_t resolution) {
  return internalsOf(*this).switching.isCurrentItemSupportResolutionSwitch(
      BrioPlayerStream::krpResolutionByBrioPlayerResolution(static_cast<BrioPlayerResolution>(resolution)));
}

void KRPManager::switchResolution(int64_t resolution) {
  BRIO_PUBLIC_LOG("resolution : {}", resolution);
  auto& state = internalsOf(*this);
  if (state.state == KRPManagerStatePlaying) {
    state.switching.switchCurrentItemResolution(
        BrioPlayerStream::krpResolutionByBrioPlayerResolution(static_cast<BrioPlayerResolution>(resolution)));
    return;
  }
  static constexpr char kForbidden[] = "switch resolution is forbid, player status is error";
  KRPTool::reportOrva(4, kLiveLogTag, fmt::format("{}: {}", __func__, kForbidden));
  // Later, on the main loop where every listener is called, so that the listener may act on the player.
  main_loop::post([weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self) return;
    auto& state = internalsOf(*self);
    const auto item = state.currentItem();
    const auto preferences = item ? item->preferences() : nullptr;
    const int64_t current = BrioPlayerStream::brioResolutionBykrpResolution(
        preferences ? preferences->resolutionType() : std::string(KRPMediaResolutionTypeUnknow));
    const BrioPlayerError error(-3, kForbidden);
    if (const auto observer = state.observer.lock()) observer->onResolutionSwitch(*self, current, &error, 1);
    if (const auto delegate = state.delegate.lock()) delegate->onResolutionSwitch(*self, current, &error, 1);
  });
}

void KRPManager::setUsingCellularNetwork(bool usingCellular) {
  if (const auto item = internalsOf(*this).currentItem()) {
    item->usingCellular = usingCellular;
    item->tryTimesOfNetworkSwitching = saturatingAdd(item->tryTimesOfNetworkSwitching, 1);
  }
}

namespace {

// Marks the current item's network switch before the player performs it.
void prepareNetworkSwitch(KRPManager& manager, bool toCellular, int32_t reason, const std::string& detail) {
  const auto item = internalsOf(manager).currentItem();
  if (!item) return;
  item->usingCellular = toCellular;
  item->tryTimesOfNetworkSwitching = saturatingAdd(item->tryTimesOfNetworkSwitching, 1);
  item->reasonOfNetworkSwitching = reason;
  item->detailOfNetworkSwitching = detail;
}

}  // namespace

int64_t KRPManager::switchToCellularNetwork(int32_t reason, const std::string& detail) {
  prepareNetworkSwitch(*this, true, reason, detail);
  return internalsOf(*this).recovery.switchToCellularNetworkInner();
}

int64_t KRPManager::switchToDefaultNetwork(int32_t reason, const std::string& detail) {
  prepareNetworkSwitch(*this, false, reason, detail);
  return internalsOf(*this).recovery.switchToDefaultNetworkInner();
}

// ---- Picture and sound -----------------------------------------------------------------------------------------

void KRPManager::setPlayerVolume(float volume) {
  if (const auto facade = facadeOf(*this)) facade->setVolume(volume);
}

float KRPManager::playerVolume() {
  const auto facade = facadeOf(*this);
  return facade ? facade->volume() : 0;
}

void KRPManager::setIgnoreAudioInterruption(bool ignore) {
  internalsOf(*this).options.setEnableIgnoreAudioInterruption(ignore);
}

bool KRPManager::ignoreAudioInterruption() const {
  return internalsOf(const_cast<KRPManager&>(*this)).enableIgnoreAudioInterruption;
}

std::shared_ptr<BrioPlayerView> KRPManager::playerView() { return internalsOf(*this).controller->playerView(); }

void KRPManager::setRenderFillMode(int64_t mode) {
  BRIO_PUBLIC_LOG("file mode : {}", mode);
  // The public fill, fit and stretch are the facade's scale modes 2, 1 and 3.
  static constexpr std::array<int64_t, 3> kScaleModes{2, 1, 3};
  if (mode < 0 || mode >= static_cast<int64_t>(kScaleModes.size())) return;
  if (const auto facade = facadeOf(*this)) facade->setPlayerViewScaleMode(kScaleModes[static_cast<size_t>(mode)]);
}

void KRPManager::setRenderRotation(int64_t rotation) {
  BRIO_PUBLIC_LOG("rotation : {}", rotation);
  const auto facade = facadeOf(*this);
  if (facade && facade->playerView()) facade->setInnerViewRotateType(rotation);
}

void KRPManager::setRenderMirror(int64_t mirror) {
  BRIO_PUBLIC_LOG("mirror : {}", mirror);
  setOption(*this, option::RenderMirror, mirror);
}

int64_t KRPManager::snapshot() {
  BRIO_PUBLIC_LOG("");
  constexpr int64_t kNoPicture = -3;
  const auto facade = facadeOf(*this);
  const auto view = facade ? facade->playerView() : nullptr;
  if (!view || facade->playbackState().get() != 2) return kNoPicture;
  const auto picture = renderViewPicture(*view);
  const auto observer = internalsOf(*this).observer.lock();
  if (!picture || !observer) return kNoPicture;
  const auto self = weak_from_this().lock();
  observer->onSnapshotComplete(*this, bmpFile(*picture));
  return 1;
}

void KRPManager::enableVideoFrameObserver(bool enable, int64_t pixelFormat, int64_t bufferType) {
  BRIO_PUBLIC_LOG("video frame observer, enable : {}, format : {}, buffer type : {}", int{enable}, pixelFormat,
                  bufferType);
  auto& taps = internalsOf(*this).taps;
  taps.videoFormatBufferType = bufferType;
  taps.videoFormatPixelFormat = pixelFormat;
  taps.enableVideoFrameObserver = enable;
  // Only the shared pixel buffer is handed over on the render thread; copies wait for a queue.
  taps.enablePopVideoAsync = bufferType != BrioPlayerVideoBufferTypePixelBuffer;
  taps.setShouldReportVideoFrame(enable);
}

void KRPManager::enableAudioFrameObserver(bool enable, bool enableRendering) {
  BRIO_PUBLIC_LOG("enable : {}, enableRendering : {}", int{enable}, int{enableRendering});
  auto& state = internalsOf(*this);
  if (enable) {
    setOption(*this, option::AudioProcessorInPlaying, true);
    setOption(*this, option::AudioProcessorSuspended, false);
  }
  state.taps.setShouldReportAudioFrame(enable);
  state.taps.enableAudioFrameObserver = enable;
  state.taps.setAllowsAudioRendering(enableRendering);
  if (!enableRendering) {
    setOption(*this, option::EnableAccurateSleepForDummyVoice, 1);
    setOption(*this, option::AudioOutput, 1);
  }
}

void KRPManager::setEnableSuperResolution(bool enable) {
  BRIO_PUBLIC_LOG("enable super resolution : {}", int{enable});
  auto& state = internalsOf(*this);
  state.userOpenPXFSr = enable;
  setOption(*this, option::SuperResolutionDisabled, state.userOpenPXFSr ? 0 : 1);
  const auto facade = state.player();
  const int64_t running =
      facade ? facade->getIntValueForKey(saturate<int32_t>(KRPOption::keyForIdentifier(option::VideoProcessing))) : 0;
  if (running != 1 && state.pxfSROpenErrorCode == 0 && state.firstVideoFrameDidRender) state.pxfSROpenErrorCode = -303;
  if (state.userOpenPXFSr && state.pxfSROpenErrorCode != 0) {
    const auto self = weak_from_this().lock();
    if (const auto observer = state.observer.lock()) {
      observer->onStreamFailedOpenSuperResolution(*this, BrioPlayerError(state.pxfSROpenErrorCode, "SR Failed"));
    }
  }
}

// ---- What is playing ---------------------------------------------------------------------------------------------

BrioPlayerVideoStreamInfo KRPManager::getVideoStreamInfo() {
  const auto facade = facadeOf(*this);
  if (!facade) return {0, 0, 0};
  return {saturate<int32_t>(facade->getInt64ValueForKey(core_key::VideoWidth)),
          saturate<int32_t>(facade->getInt64ValueForKey(core_key::VideoHeight)),
          saturate<int32_t>(facade->getFloatValueForKey(core_key::RenderFps))};
}

std::vector<BrioPlayerStreamInfo> KRPManager::getStreamList() const {
  return internalsOf(const_cast<KRPManager&>(*this)).events->brioPlayerSteamList;
}

std::optional<Value> KRPManager::liveStreamInfoWithMonitorLog(const Value& record) {
  return KRPManagerMonitoring::liveStreamInfoWithMonitorLog(record);
}

}  // namespace brio
