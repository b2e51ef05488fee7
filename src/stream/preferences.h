#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <brio/media_vocabulary.h>
#include <brio/value.h>

#include "platform/url.h"

namespace brio {

class KRPPlayableURL;

/// One variant of a live stream: a source, resolution, codec, format and protocol, with its own URL and its own
/// options (the "sdk_params" JSON text of the stream description, parsed).
///
/// The stream-data reader makes one per playable URL; the player item, the playable URL and the manager share it
/// by `shared_ptr`. The record has no lock: it is read and written on the thread of whichever caller holds it,
/// which in practice is the main loop or the core's callback thread for events relayed upward.
///
/// Plain properties are public members. Those whose reading or writing does more than store a value are methods:
/// the effective identity values (`formatType`, `protocolType`, `videoCodecType`, `resolutionType`), the request
/// headers, the port tables, the options text and the fast-open duration. Options are read through the tolerant
/// accessors at every read, so a missing or mistyped option answers its default.
class KRPPlayerItemPreferences {
 public:
  /// Protocol text to port.
  using PortTable = std::map<std::string, int64_t>;

  /// A record with every default.
  static std::shared_ptr<KRPPlayerItemPreferences> defaultPreferences();
  /// A record filled from a dictionary with the `KRPPreferencesDataKey...` keys. Absent texts read as
  /// `kUndefinedTypeValue`, absent headers as none; "SDKParams" goes through `setParams`. A member of the wrong
  /// kind counts as absent. Ports are set afterwards, by whoever knows the source.
  static std::shared_ptr<KRPPlayerItemPreferences> preferencesWithData(const Value& data);

  /// The formats that a stream description turns into variants: "flv", "hls", "cmaf", "dash", "llash", "tsl",
  /// "lls", "avph".
  static std::vector<std::string> registeredFormatTypes();
  /// "main", "backup".
  static std::vector<std::string> registeredSourceTypes();
  /// The attributes that `isEqual` compares, in order.
  static std::vector<std::string> defaultComparableProperties();

  // Identity and source data.

  /// Position of the variant in the stream description's enumeration; the "id" of its manifest rendition.
  uint64_t ID = 0;
  /// The variant's stream URL.
  std::string URL = kUndefinedTypeValue;
  std::string sourceType = kUndefinedTypeValue;
  /// The resolution under which the stream description lists this variant.
  std::string initialResolutionType = kUndefinedTypeValue;
  /// The resolution in force now; switches move it, `resetActualResolutionType` puts it back.
  std::string actualResolutionType = kUndefinedTypeValue;
  /// The parsed options. Replaced by `setParams`, `updateOptionsWithData` and the strategy-module merge.
  Value options = Value::object();

  std::optional<std::string> secretKey;
  std::optional<std::string> appId;
  std::optional<std::string> commonOrrinTrace;
  /// Nothing in the library assigns another value.
  int64_t priority = (int64_t{1} << 62) - 1;
  /// Marks the default rendition of a synthetic manifest.
  bool defaultSelectd = false;

  // Links to playable URLs, which in turn hold their preferences strongly.

  /// The playable URL built for this variant; set by that URL.
  std::weak_ptr<KRPPlayableURL> originPlayableURL;
  /// The synthetic manifest URL of this variant's source, used while smooth switching is on.
  std::weak_ptr<KRPPlayableURL> smoothlyPlayableURL;

  // Protocol and connection.

  /// A fallback lowered the protocol.
  bool protocolDowngraded = false;
  /// The options' suggested protocol is ignored and the URL keeps its own scheme.
  bool ignoreSuggestedProtocolType = false;
  /// Lets a suggested "h2q" stand when the strategy module suggests the protocol.
  bool TZNSuggestQuic = false;
  bool enableGetConnectionInfo = false;
  int64_t neqNetworkType = 0;
  int64_t rtmProbedResult = 0;
  int64_t rtmProbedRttMin = 0;
  int64_t rtmProbedRttMax = 0;
  float rtmProbedLossrate = 0;
  std::optional<std::string> rtmProbedIp;

  // Start-up, fast open and time shift.

  /// 1 once a predicted fast-open duration was used.
  int32_t isUsedPredictFastOpenDuration = 0;
  /// The "abr_pts" actually placed in the URL; -1 until one is.
  int64_t finalUseFastOpenDuration = -1;
  /// "abr_pts" of a CMAF variant; 0 for none.
  int32_t cmafAbrPts = 0;
  /// Requested time shift; 0 for none.
  int64_t timeShiftInSeconds = 0;
  int64_t startPlayBufferWaitTime = 2000;
  bool enableLatencyNetworkAdaptOnRetry = true;
  bool enableResetPlayerInClose = false;

  // Smooth switching and ABR.

  /// Smooth switching through the synthetic manifest is on for this variant.
  bool enableSmoothlySwitch = false;
  int64_t smoothlySwitchInterval = -1;
  bool disableABRAlgorithm = false;
  /// Makes `abrTargetSmoothlyResolution` the reference of the smooth switch.
  bool useExternalResolutionAsDefault = false;
  /// The default resolution of the ABR ladder.
  std::optional<std::string> abrDefaultResolution;
  std::optional<std::string> abrTargetSmoothlyResolution;
  /// The resolutions of the ABR ladder; nothing when the variant takes no part in one.
  std::optional<std::vector<std::string>> abrResolutionList;
  bool abrSwitchAction = false;
  bool enableRetryWithAbrRes = false;

  // Rendering, audio and video taps.

  bool enableReleaseAudioWrapperInStop = false;
  bool enableUseAudioRecordInAudioWrapper = false;
  bool enableUseTraitObjectInVideoWrapper = false;
  bool enableUseTraitObjectInAudioWrapper = false;
  int64_t forceUseMetalRenderType = 0;
  bool shouldIgnoreCheckMetalDevice = false;
  bool didEnablePXFSharpen = false;
  bool enableUsePXFNewInterface = false;
  /// Nothing in the library turns it on.
  bool enableUseSDR2HDR = false;
  bool forbidSDR2HDRInPreview = false;
  bool enableUseNewSeiInLoudness = false;
  bool didOpenLumoCoreNewBalance = false;
  bool didOpenAudioLoudnessStrategy3 = false;
  /// Video-quality score configuration, a dictionary or null.
  Value vqscoreConfig;
  bool enableAudioMetricDetect = false;
  /// Seconds.
  double audioMetricDetectInterval = 60.0;
  double audioMetricDetectDelayTime = 10.0;
  bool enableGetAudioMetricInStop = false;
  /// SVC frame dropping requested.
  bool SVCEnabled = false;
  int64_t discardMaxTemporalIdOffset = 0;
  /// Below 0: not sent.
  int64_t discardInterval = -1;

  // Stream-IO module and peer-assisted delivery.

  /// Play through the stream-IO module's local proxy.
  bool enableFerrow = false;
  bool enableFerrowOriginConfig = false;
  bool enableFerrowUseABR = false;
  bool enableFerrowP2p = false;
  bool enableFerrowCheckNodeOptimizer = false;
  bool enableFerrowSupprotQuic = false;
  bool enableNotifyFerrowFinishInAsync = false;
  bool enablePcdnUseRTS = false;
  bool enablePcdnGroupIdReport = true;
  /// The URL was handed to the proxy.
  bool ferrowPlay = false;
  std::optional<std::string> ferrowVersion;
  /// A dictionary or null.
  Value ferrowLogInfo;
  /// Any value, or null.
  Value enablePcdnDownload;
  Value enablePcdnUpload;
  int32_t enablePcdnAndFlvAdapt = 0;
  Value pcdnH2pCache;
  Value pcdnWatchThreshold;
  /// Nothing in the library sets it.
  int64_t usingFlexType = -1;

  // The options text.

  /// The raw "sdk_params" text; nothing when none was given.
  const std::optional<std::string>& params() const { return params_; }
  /// Parses the text into `options`, then stores it. Nothing stores none and leaves the options.
  void setParams(std::optional<std::string> params);
  /// Parses the text into `options` without storing it. A text that is not the JSON of an object leaves the
  /// options as they are and logs a warning; nothing does nothing.
  void updateOptionsWithData(const std::optional<std::string>& text);
  /// Merges the strategy module's per-stream settings over the options; with `shouldForbidUseTzn` it only turns
  /// a suggested "lls" into "flv" and leaves the settings unread.
  void updateSdkParamsFromTznSettings(const Value& settings, bool shouldForbidUseTzn);

  // Ports and headers.

  const PortTable& HTTPPorts() const { return HTTPPorts_; }
  const PortTable& RTMPPorts() const { return RTMPPorts_; }
  /// Replace the table with the number entries of a dictionary, unless it has none: then the table stays.
  void setHTTPPorts(const Value& ports);
  void setRTMPPorts(const Value& ports);

  /// The stored headers, with "suggest_protocol" set to the effective protocol unless that is "tcp".
  Headers HTTPHeaders() const;
  void setHTTPHeaders(Headers headers) { HTTPHeaders_ = std::move(headers); }

  // Effective identity values.

  /// The format as stored; `formatType` answers the effective one.
  const std::string& storedFormatType() const { return formatType_; }
  void setFormatType(std::string formatType) { formatType_ = std::move(formatType); }
  /// "avph" when the options suggest it, "llash" for an adaptive or smoothly switching variant, else the stored
  /// format.
  std::string formatType() const;
  /// The options' "SuggestFormat" ("avph" for FLV on separate audio and video lines), or `kUndefinedTypeValue`.
  std::string suggestedFormatType() const;
  /// The options' "SuggestProtocol" unless ignored, else the protocol that the URL's scheme names.
  std::string protocolType() const;
  /// The options' "VCodec", or `kUndefinedTypeValue`.
  std::string videoCodecType() const;
  const std::string& resolutionType() const { return actualResolutionType; }

  /// The protocol that a URL's scheme names, by prefix and regardless of case; `kUndefinedTypeValue` for one
  /// it doesn't know (and for "httpk", which is no longer supported).
  static std::string protocolTypeFromURL(std::string_view url);

  void updateActualResolutionType(std::string resolution) { actualResolutionType = std::move(resolution); }
  void resetActualResolutionType() { actualResolutionType = initialResolutionType; }

  // Equality. Records are shared by reference and never hashed by value: equal records are found by a linear
  // search. An unknown property name never compares equal.

  /// The default comparable properties.
  bool isEqual(const KRPPlayerItemPreferences* other) const;
  bool isEqualToPreferencesIgnoreProperties(const KRPPlayerItemPreferences* other,
                                            const std::vector<std::string>& ignoreProperties) const;
  /// True for the same record. Otherwise every named property must be present and equal as text on both, so a
  /// property that is absent on both sides makes two records unequal.
  bool isEqualToPreferencesRequiredProperties(const KRPPlayerItemPreferences* other,
                                              const std::vector<std::string>& requiredProperties) const;

  // Flags whose getters do more than read.

  /// Always false, whatever was set.
  bool isHidden() const { return false; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  /// Always false, whatever was set.
  bool isAdaptiveEnabled() const { return false; }
  void setAdaptiveEnabled(bool enabled) { adaptiveEnabled_ = enabled; }

  /// The options' "MainBackupSwitch"."Enabled" when it is a number, which then also becomes the stored flag;
  /// else the stored flag.
  bool allowsMainBackupSwitch();
  void setAllowsMainBackupSwitch(bool allows) { allowsMainBackupSwitch_ = allows; }

  /// Start-up cache duration in milliseconds; -1 when none was given.
  int64_t getFastOpenDuration() const { return fastOpenDuration_; }
  /// Stores it and logs.
  void setFastOpenDuration(int64_t milliseconds);
  /// The flag as set, whatever the duration.
  bool useFastOpenDurationFromSetAPI() const { return useFastOpenDurationFromSetAPI_; }
  void setUseFastOpenDurationFromSetAPI(bool use) { useFastOpenDurationFromSetAPI_ = use; }
  /// The flag, and a duration was given.
  bool isUseFastOpenDurationFromSetAPI() const;

  // The playable URL.

  /// The synthetic manifest URL while smooth switching is on and that link is set, else the variant's own.
  std::shared_ptr<KRPPlayableURL> playableURL() const;
  /// Makes that resolution the default rendition of `playableURL`'s manifest. Nothing for none.
  void updatePlayableUrlToTargetResolution(const std::optional<std::string>& resolution) const;

  // Values derived from the options.

  /// Bits per second: "vbitrate", or "TargetOriginBitRate" for an origin variant (also an adaptive one whose
  /// default is origin); 0 for none.
  int64_t defaultVideoBitrate() const;
  int64_t defaultVideoBitrateInKbps() const;
  /// `defaultVideoBitrate` when positive, else "TargetOriginBitRate" for origin, else 0.
  int64_t defaultVideoBitrateForLLASH() const;
  /// "drType", or `kUndefinedTypeValue`.
  std::string DRType() const;
  /// The pushed picture size, "resolution", or `kUndefinedTypeValue`.
  std::string pushResolution() const;

  bool isSEICCInfoEnabled() const;
  int64_t SEICCInfoIntervalInMilliseconds() const;
  /// "sei_cc_interval": the interval, at least 100, with bit 16 set.
  QueryItem SEICCIntervalQueryItem() const;

  /// The option as stored, or null.
  const Value& designatedNodeInfoMap() const;
  const Value& VRConfiguration() const;
  bool isVRModeAvailable() const;
  bool isSVCAvailable() const;
  /// FLV with "EnableLowLatencyFLV" on.
  bool isLowLatencyFLV() const;
  /// "EnableOnlyAudioInAoRes" is 1 and the suggested format is FLV or none.
  bool supportAoResolution() const;
  bool isForcedAutomaticSwitchEnabled() const;
  bool forcedVideoBitrateChangeReport() const;
  /// The settings' format fallback list holds the effective format.
  bool allowsFormatFallback() const;
  /// `playableURL` exists and its URL names a time-shift parameter.
  bool supportsTimeShift() const;
  /// The start-up query items apply: the format is FLV or CMAF.
  bool shouldUseSDKQuery() const;

  /// "gop", else "GopDuration"; 0 for none.
  int64_t GOPDurationInMillseconds() const;
  /// "MinTimeShift" when time shift is supported, else `kInvalidTimeShiftLowerBound`.
  int64_t timeShiftLowerBoundInSeconds() const;

  /// The start-up cache duration for reports. May mark the predicted duration as used.
  int64_t fastOpenGOPCacheInMilliseconds();
  /// The query items that the options add to this variant's URL ("abr_pts", "only_audio", the unreliable-QUIC
  /// items), in that order; nothing for a format they don't apply to. Takes over a predicted fast-open duration
  /// and records the "abr_pts" it answers in `finalUseFastOpenDuration`.
  std::optional<QueryItems> getUncommonQueryWithSDKParams();

  /// Run at every play: turns smooth switching off unless the ABR ladder supports it, and may retarget the
  /// manifest's default.
  void checkSmoothlyResolutionIsValide();
  void checkSmoothlyResolutionIsValideInAuto();
  void checkSmoothlyResolutionIsValideInNotAuto();

  /// The manifest in `playableURL`'s "mem://llash" URL, for an LLASH variant; null otherwise.
  Value LLASHMPD() const;
  /// Resolution to bitrate (bits per second) and to codec, from the manifest's renditions or, without one, this
  /// variant alone. Computed at the first read and then kept.
  const Value& videoBitrateMap();
  const Value& videoCodecMap();

  /// The resolution suffix of the stream name in a URL ("hd" for ".../stream-123_hd.flv", "origin" without one),
  /// or "none".
  static std::string getStreamSuffix(std::string_view url);

  /// The control URL of server-side resolution switching: the scheme and host of `URL` with "HASSessionPath".
  std::optional<Url> HASControlURL() const;

  /// For log lines.
  std::string description() const;

 private:
  std::string formatType_ = kUndefinedTypeValue;
  std::optional<std::string> params_ = std::string(kUndefinedTypeValue);
  Headers HTTPHeaders_;
  PortTable HTTPPorts_;
  PortTable RTMPPorts_;
  bool hidden_ = false;
  bool adaptiveEnabled_ = false;
  bool allowsMainBackupSwitch_ = true;
  int64_t fastOpenDuration_ = -1;
  bool useFastOpenDurationFromSetAPI_ = false;
  std::optional<Value> videoBitrateMap_;
  std::optional<Value> videoCodecMap_;
};

}  // namespace brio
