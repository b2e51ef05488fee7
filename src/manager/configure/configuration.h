#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <string>

#include <brio/value.h>

namespace brio {

class KRPManager;

/// The configuration of every play: the settings store, the app's strategy answers, the variant's SDK parameters
/// and the strategy module's forced parameters, turned into numbered options and into properties of the player,
/// the controller, the facade, the item and the variant, in one fixed order in which later writes win. Runs at
/// every play set-up and at every play with a URL (retries, switches and degrades included), each time followed by
/// the user's properties.
///
/// One of the concerns a player is split into; owned by the player's internals. Its operations live in the files
/// of this folder by sub-concern: settings_application.cpp (the whole application, the settings and the three
/// strategy queries), sdk_parameters.cpp (the SDK-parameter step around the key tables), sub_configurations.cpp
/// (the structured keys), format_choice.cpp (the variant a play really uses) and ferrow.cpp (the cellular
/// interface, the stream-IO proxy and PCDN). Main loop, synchronous, no lock of its own.
class KRPManagerConfigure {
 public:
  explicit KRPManagerConfigure(KRPManager& manager) : manager_(manager) {}
  KRPManagerConfigure(const KRPManagerConfigure&) = delete;
  KRPManagerConfigure& operator=(const KRPManagerConfigure&) = delete;

  // ---- The settings application -----------------------------------------------------------------------------------

  /// The whole application, in its fixed order. When the player ignores settings, only the item's strategy
  /// information is forgotten.
  void configPlayerWithSettings();

  /// The store's hardware-decode switches, and the one for the variant's codec (the player's own for another codec).
  bool H264HardwareDecodeEnabled() const;
  bool ZephVC1HardwareDecodeEnabled() const;
  bool hardwareDecodeEnabledWithSettings();
  bool shouldReportTimeSeriesWithSettings() const;

  void configBufferAdaptiveWithSettings();
  void configFastOpenWithSettings();
  void configMaxCacheDurationWithSettings();
  /// Seconds; the core's two cache limits for 1 or more, nothing for 0 or less.
  void configMaxCacheDurationWithValue(int64_t seconds);

  /// The three strategy queries and the strategy module's parameters.
  void configUdpSettings();
  void configPlaySessionSettings();
  void configSDkParamsFromTZN();
  void forceUpdateParamsWithTZNParams();

  // ---- The SDK parameters ---------------------------------------------------------------------------------------

  /// The variant's SDK parameters: the format choice, the key tables, and the steps that consume what the keys
  /// collected. Called by the settings application only.
  void configPlayerWithSDKParameters();

  // The structured keys; each does nothing for an absent argument.
  void configNetworkAdaptiveWithSDKParameters(const Value& parameters);
  void configResolutionDegrade(const Value& parameters);
  void configQvlContent(const Value& parameters);
  /// Adds the engine's configuration-file entry to QUIC or HTTPX parameters that ask for it.
  void addTZNcfgForParams(Value& parameters);
  void configDirectlyKey(const Value& entries);
  void configDirectlyKeyJson(const Value& entries);
  void configLumoCoreNewLiveBalance(const Value& parameters);
  void configLumoCoreAudioMetric(const Value& parameters);
  /// Where the engine keeps its transport configuration files: `$XDG_DATA_HOME`, else `$HOME/.local/share`;
  /// nothing without either. Any thread.
  static std::optional<std::string> documentsDirectory();

  // ---- The variant a play really uses ---------------------------------------------------------------------------

  /// True when it moved the play to the time-shift variant.
  bool checkTslTimeShift();
  void useSuggestedFormatOrProtocolTypeIfPossible();

  // ---- Cellular interface, stream-IO proxy, PCDN ----------------------------------------------------------------

  void getCellularIndexForNetworkSwitching();
  void checkFerrowParams();
  /// The last play information built for the proxy, or an empty dictionary.
  Value getFerrowParamsIfNeeded();

  // ---- Per-player state -----------------------------------------------------------------------------------------
  // Kept for the player's life. The first five go back to these values at every application that doesn't ignore
  // settings, and are filled again.

  /// Set by the app: the application then does nothing but forget the item's strategy information.
  bool shouldIgnoreSettings = false;
  /// Install the per-packet callbacks (options 16 and 127), and the frame-will-render callback (17).
  bool allowsReceivePacketCallback = false;
  bool allowsRenderFrameCallback = false;
  /// Option 19.
  int64_t frameDroppingDTSMaxDiff = 0;
  /// The UDP probe: -1 no result, 0 UDP unusable, 3 usable, or the number the app answered.
  int64_t udpProbeResult = -1;
  /// Released while playing, the facade goes to the player pool.
  bool allowsUsePlayerPool = false;
  /// Kept for the app; never read here.
  std::any settings;
  /// The play information for the stream-IO proxy; an empty dictionary until a play goes through it.
  Value ferrowPlayInfo = Value::object();

 private:
  KRPManager& manager_;
};

}  // namespace brio
