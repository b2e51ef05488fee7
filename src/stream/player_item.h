#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <brio/error.h>
#include <brio/geometry.h>
#include <brio/notification_center.h>
#include <brio/subscription.h>
#include <brio/value.h>

#include "platform/url.h"

namespace brio {

class KRPAudioInfoObserver;
class KRPFallbackInfo;
class KRPPlayableURL;
class KRPPlayerItemInternal;
class KRPPlayerItemPreferences;
class KRPPlayer;
class KRPPlayerItemAccessLog;

/// Why a suggestion is asked: the fallback that led to it, if any. The entries are named by the keys
/// `KRPPlayerItemSuggestedPreferencesUserInfoItemFallbackInfo` and `...ItemError`.
struct KRPSuggestedPreferencesUserInfo {
  std::shared_ptr<KRPFallbackInfo> fallbackInfo;
  /// Nothing in the library reads it.
  std::optional<Error> error;
};

/// The stream being played: made from a play URL or a stream description, it owns the variants (through its
/// strategy item), knows the current one and answers what the controller and the manager ask when they play,
/// retry, fall back or switch. It also carries the stream's session identifiers and the per-play state that the
/// controller, the manager, the settings application and the access log keep about it.
///
/// Made by the factories below and shared by `shared_ptr`; its playable URLs point back at it weakly. The control
/// plane uses it on the main loop only. The live-stream session identifier alone is guarded by the item's lock,
/// so that the controller and the quality records may read it from any thread.
class KRPPlayerItem : public std::enable_shared_from_this<KRPPlayerItem> {
 public:
  using PreferencesPtr = std::shared_ptr<KRPPlayerItemPreferences>;
  using PreferencesList = std::vector<PreferencesPtr>;
  /// A URL and the variant it plays, in the order the variants should be listed.
  using InfoData = std::vector<std::pair<Url, PreferencesPtr>>;
  using RequestCompletion = std::function<void(bool success, const std::optional<Error>& error)>;

  /// What the item was made from: nothing, a play URL or a stream description.
  using RawData = std::variant<std::monostate, Url, Value>;
  static constexpr int64_t kTypeUnknown = -1;
  static constexpr int64_t kTypeURL = 0;
  static constexpr int64_t kTypeStreamData = 1;

  /// The marker of a live-stream session identifier that was generated but not yet used by a play.
  static constexpr char kLiveStreamSessionIDPrefix[] = "LiveStreamSessionIDPrefix_";

  // Construction.

  /// An item without a strategy item.
  static std::shared_ptr<KRPPlayerItem> create();
  static std::shared_ptr<KRPPlayerItem> initWithItemInternal(std::shared_ptr<KRPPlayerItemInternal> internal);
  /// One playable URL per entry, pointed back at the item.
  static std::shared_ptr<KRPPlayerItem> initWithInfoData(const InfoData& infoData);
  /// A URL item whose one variant has default preferences; without a URL, an item without variants.
  static std::shared_ptr<KRPPlayerItem> initWithURL(const std::optional<Url>& url);
  /// The URLs are pointed back at the item.
  static std::shared_ptr<KRPPlayerItem> initWithPlayableURLs(std::vector<std::shared_ptr<KRPPlayableURL>> urls);

  /// Null for nothing.
  static std::shared_ptr<KRPPlayerItem> playerItemWithURL(const std::optional<Url>& url);
  static std::shared_ptr<KRPPlayerItem> playerItemWithInfoData(const std::optional<InfoData>& infoData);
  /// A stream-data item, or null when the description yields no playable URL.
  static std::shared_ptr<KRPPlayerItem> playerItemWithStreamData(const Value& streamData);

  /// 0 when both descriptions name the same streams; 1 when either is missing or a compared URL is missing, 2
  /// when stream names differ, 3 when their resolutions differ.
  static int64_t compareStreamData(const Value& data1, const Value& data2);

  /// Use the factories: the playable URLs need a `shared_ptr` to point back at.
  struct Passkey {
   private:
    Passkey() = default;
    friend class KRPPlayerItem;
  };
  explicit KRPPlayerItem(Passkey);
  ~KRPPlayerItem();
  KRPPlayerItem(const KRPPlayerItem&) = delete;
  KRPPlayerItem& operator=(const KRPPlayerItem&) = delete;

  // Structure.

  const std::shared_ptr<KRPPlayerItemInternal>& internal() const { return internal_; }
  const RawData& rawData() const { return rawData_; }
  /// `kTypeURL`, `kTypeStreamData` or `kTypeUnknown`.
  int64_t type() const { return type_; }
  /// Video size from the core's size notification; (0, 0) until then and after each info request.
  Size presentationSize;
  /// The facade playing the item, set by the controller; only its core's size notifications count.
  std::weak_ptr<KRPPlayer> player;
  /// Takes the size of a notification posted by the core of `player`, and ignores any other.
  void handleVideoSizeChangedNotification(const Notification& notification);
  /// Becomes true once a variant is set explicitly, which ends the default rule of `preferences`.
  bool hasSetPreferences() const { return hasSetPreferences_; }
  /// Details of the latest switch, set by the manager; a dictionary or null.
  Value preferencesSwitch;

  // Variants.

  /// The current variant. Until one is set explicitly, the main variant of the stream description's ABR default
  /// resolution is chosen first, at every read.
  PreferencesPtr preferences();
  /// Null clears the current variant without ending the default rule.
  void setPreferences(PreferencesPtr preferences);
  /// A copy of the list.
  PreferencesList supportedPreferences() const;
  /// The strategy item's list itself.
  const PreferencesList& originSupportedPreferences() const;
  /// The distinct resolutions of the list, in the order they first appear.
  std::vector<std::string> supportedResolutionTypes() const;

  std::optional<Url> URLWithPreferences(const PreferencesPtr& preferences) const;
  /// Every variant equal to `preferences` on the named properties, in list order; `preferences` itself among
  /// them when it is listed.
  PreferencesList findEquivalentPreferencesWithPreferences(const PreferencesPtr& preferences,
                                                           const std::vector<std::string>& requiredProperties) const;
  /// Every variant of the target resolution, in list order. The current resolution plays no part.
  PreferencesList findLowerPreferencesWithCurrentResolution(std::string_view currentResolution,
                                                            std::string_view targetResolution) const;
  /// The variant that the options' suggested format leads to from `preferences`, or `preferences` itself; null
  /// for null. After a fallback that asks so, the suggestion keeps to the variant's own format, or marks the
  /// answer to keep off the suggested protocol.
  PreferencesPtr suggestedPreferencesWithPreferences(const PreferencesPtr& preferences,
                                                     const KRPSuggestedPreferencesUserInfo& userInfo) const;
  /// The first main FLV variant of `resolution`.
  PreferencesPtr recommendedPreferencesWithResolution(std::string_view resolution) const;
  /// The variant of highest priority below that of `preferences` (of all, for null). Among equal priorities the
  /// first listed wins.
  PreferencesPtr highestPriorityPreferencesLowerThanPreferences(const PreferencesPtr& preferences) const;
  /// Another source offers the current variant's resolution in the same format.
  bool isBackupPreferencesExistent();

  /// The resolution of the last FLV variant of the current source whose default bitrate is `bitrate`, else the
  /// current variant's resolution; nothing without a current variant.
  std::optional<std::string> resolutionWithVideoBitrate(int64_t bitrate);
  /// The same among the resolutions of the current variant's ABR ladder.
  std::optional<std::string> resolutionWithVideoBitrateInAbrList(int64_t bitrate);
  /// The shorter side of the current variant's pushed picture ("resolution" of its options, "<w>x<h>"); 0 when
  /// unknown.
  int32_t getCurrentShortEdge();

  // Data and requests.

  /// The stream description of a stream-data item; null for any other.
  const Value& currentStreamData() const;
  /// What the item was made from, for log lines and quality records: the URL's text, the stream description as
  /// compact JSON, or "none". The stream's secret key and the Authorization and Cookie headers are masked; the
  /// variants keep the real values for the requests.
  std::string rawDataString() const;
  /// The current variant's request headers; none without one.
  Headers HTTPHeaders();

  /// Resets `presentationSize` and asks the strategy item for its information. Without a completion, logs a
  /// warning and does nothing.
  void krp_requestItemInfoWithCompletion(const RequestCompletion& completion);
  void krp_cancel();

  /// The control URL of a server-side resolution switch: the variant's own. The resolution plays no part.
  std::optional<Url> findHASSwitchControlURLWithPreferences(const PreferencesPtr& preferences,
                                                            std::string_view resolutionType) const;
  /// What a server-side switch to `resolutionType` sends: the live-stream session identifier, the play URL of the
  /// variant of that resolution with the source and format of `preferences`, and the token of the latest response
  /// the access log received ("X-Has-Token"). Null without the token or the play URL.
  ///
  /// Defined by the quality layer, beside `accessLog`, since it reads the access log.
  Value findHASSwitchControlParametersWithPreferences(const PreferencesPtr& preferences,
                                                      std::string_view resolutionType);

  // Quality log.

  /// The item's access log, made at the first call and kept for the item's life. Any thread.
  ///
  /// The access log lives in the quality layer above this one, which defines this function; a program that asks
  /// for an item's access log links that layer.
  std::shared_ptr<KRPPlayerItemAccessLog> accessLog();

  // Session identifiers.

  /// The stream's own, from the stream description's "common"."session_id".
  std::optional<std::string> sessionID;
  /// Sent by the controller when `enableBizSessionID` is non-zero.
  std::optional<std::string> bizSessionID;
  int32_t enableBizSessionID = 0;
  std::optional<std::string> liveVVSessionID;

  /// The identifier that the next play should use (see `updateLiveStreamSessionID`); does not store it. The
  /// setting "live_sdk_enable_use_new_session_id" chooses its format.
  std::string generateLiveStreamSessionID();
  void updateLiveStreamSessionID(std::optional<std::string> identifier);
  /// Stores `generateLiveStreamSessionID`. The first call stores a marked identifier; the next one keeps its
  /// value without the mark; every later one makes a new identifier.
  void updateLiveStreamSessionID();
  /// The stored identifier without its mark, or "none". Any thread.
  std::string currentLiveStreamSessionID() const;
  /// A number that tells live items apart, written into identifiers of format 1.
  uint64_t identity() const { return identity_; }

  /// Whether the current variant may play through the stream-IO module's local proxy. With mode -1 the format,
  /// protocol and resolution are checked, and a refusal turns the variant's proxy off and is logged; any other
  /// mode answers the variant's flag as it is.
  bool checkCurrentStateSupportOrNot(int64_t mode);

  // Strategy and stream-description information.

  /// The strategy information of this play, a dictionary or null; its "live_start_fs_time" feeds "abr_pts".
  void updateCurrenStrategyInfo(Value strategyInfo) { strategyInfo_ = std::move(strategyInfo); }
  void resetStrategyInfo() { strategyInfo_ = nullptr; }
  const Value& currenStrategyInfo() const { return strategyInfo_; }
  void updateCurrentPersonalTransParams(Value params) { personalTransParams_ = std::move(params); }
  const Value& currenPersonalTransParams() const { return personalTransParams_; }

  /// The ABR set-up that the stream-data reader found, or a description of "no ABR".
  Value ABRLogInfo() const;
  void setABRLogInfo(Value info) { ABRLogInfo_ = std::move(info); }
  /// The reader refused the stream's manifest for mixed codecs, or for bitrates out of order.
  int64_t codecNotSame = 0;
  int64_t bitrateAbnormal = 0;

  // Per-play state. Plain values that the code owning each of them writes and reads; nothing here resets them.

  bool isBackupOriginInDecodeErrorHappened = false;
  bool isFallbackFromHDRToSDR = false;
  bool isEnableLogVoiceSilence = false;
  int64_t checkSilenceVoiceInterval = 10;
  /// dB.
  int64_t SilenceVoiceThreshold = -91;
  bool isEnableLogAbrDecisionInfo = false;
  bool isOpenGlobalVolumeBalance = false;
  int32_t volumeBalanceType = 0;
  int32_t volumeBalanceTargetLufs = -1;
  int32_t videoProcessingSettingState = -1;
  bool shouldUseSmoothlySwitchParams = true;
  int64_t dynamicSrType = -1;
  bool enableAudioBalanceBySei = false;
  bool enableThirdPublishAudioBalanceBySei = false;
  bool enableAudioLoudnessStrategy3 = false;
  bool enableSkipLoudnorm = false;
  bool enableOnlyLoudnormBySei = false;
  float audioBalanceTargetLuft = -1.0f;
  bool didOpenAudioBalanceBySei = false;
  bool didOpenThirdPublishAudioBalanceBySei = false;
  bool enableUseExternalAeTargetLufts = false;
  float audioVolumeBalancePregainExternal = -1.0f;
  float audioVolumeBalanceThresholdExternal = -1.0f;
  float audioVolumeBalanceRatioExternal = -1.0f;
  float audioVolumeBalancePredelayExternal = -1.0f;
  bool enableAudioVolumeBalancePregainExternal = false;
  bool enableAudioVolumeBalanceThresholdExternal = false;
  bool enableAudioVolumeBalanceRatioExternal = false;
  bool enableAudioVolumeBalancePredelayExternal = false;
  bool enableAudioVolumeBalancePhase2 = true;
  bool enableAudioRMSMonitor = false;
  bool enableFixResetAudioLiveBalance = false;
  bool enableUseMixLoudnessInfo = false;
  std::weak_ptr<KRPAudioInfoObserver> audioVolumeObserver;
  /// The strategy module serves this stream.
  bool enableUseTzn = false;
  std::optional<std::string> tznSettingParams;
  /// A dictionary or null.
  Value forceUpdateParamsWithTZNDict;
  std::optional<std::string> realSeiSource;
  bool isEnableUseQvlWater = false;
  /// Reported in quality records; nothing in the library sets it.
  bool roiPxfSREnabled = false;
  int32_t strategyBandWidth = -1;
  int64_t abrStrategyDelaySwitchTime = -1;
  /// Nothing in the library sets it.
  bool enableFallbackToPlayerAbr = false;
  /// An array or null.
  Value disableNetSwitchList;
  bool enableNetworkSwitching = false;
  bool usingCellular = false;
  bool switchedToCellularWithWifiOn = false;
  bool triggerRetryByNetworkSwitching = false;
  uint32_t cellularIndex = 0;
  int64_t reasonOfNetworkSwitching = 0;
  int64_t tryTimesOfNetworkSwitching = 0;
  int64_t succeedTimesOfNetworkSwitching = 0;
  std::optional<std::string> detailOfNetworkSwitching;
  int64_t thresholdOfStallCount = 2;
  /// Milliseconds.
  uint32_t thresholdOfStallTime = 2000;
  bool useRedirected = false;
  int64_t lastAudioRenderTs = 0;
  int64_t lastVideoRenderTs = 0;

 private:
  /// Every core's size notification, from construction to destruction; on the main loop.
  Subscription videoSizeObservation_;

  static std::shared_ptr<KRPPlayerItem> withPlayableURLs(std::vector<std::shared_ptr<KRPPlayableURL>> urls);

  /// The identifier of `generateLiveStreamSessionID`; called with `lock_` held.
  std::string buildLiveStreamSessionID() const;
  /// The stream description's ABR default resolution, when the item was made from one that has it.
  std::optional<std::string> ABRDefaultResolution() const;

  std::shared_ptr<KRPPlayerItemInternal> internal_;
  RawData rawData_;
  int64_t type_ = kTypeUnknown;
  bool hasSetPreferences_ = false;
  const uint64_t identity_;

  /// Guards `currentLiveStreamSessionID_` only.
  mutable std::mutex lock_;
  std::optional<std::string> currentLiveStreamSessionID_;

  Value strategyInfo_;
  Value personalTransParams_;
  Value ABRLogInfo_;

  /// Guards the making of `accessLog_`: the frame and packet steps may ask for it first, on the core's threads.
  std::mutex accessLogLock_;
  std::shared_ptr<KRPPlayerItemAccessLog> accessLog_;
};

}  // namespace brio
