#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <brio/error.h>
#include <brio/geometry.h>
#include <brio/services.h>
#include <brio/subscription.h>
#include <brio/value.h>

#include "control/controller_delegate.h"
#include "control/retryer.h"
#include "net/dns_parsing.h"
#include "platform/observable.h"
#include "platform/url.h"
#include "player/player_backend.h"
#include "quality/records/common_fields.h"

namespace brio {

class KRPDNSParser;
class KRPPlayableURL;
class KRPPlayer;
class KRPPlayerItem;
class KRPPlayerItemAccessLog;
class KRPPlayerItemPreferences;

/// Readers of a node-information dictionary: its "ips" and "ip" as they are, or null.
const Value& krp_IPAddressesForOptimumNode(const Value& nodeInfo);
const Value& krp_IPAddressForOptimumNode(const Value& nodeInfo);

/// Turns a play request into a playing facade, and keeps it playing.
///
/// Given the current item and its playable URL, a start decides where the host's addresses come from (the IP
/// mapping table, this player's and the process's host-to-IP tables, the optimum node, the DNS cache, a resolver
/// run), rewrites the URL (host replaced by an address, query items, RTS scheme, hand-off to the stream-IO
/// module), builds the request headers and tells the facade to replace its URL, prepare and play. Errors are
/// classed into "report now", "try the next address" and "retry with a reset player"; stalls and error retries
/// run on a `KRPRetryer`. Every step also writes to the current item's access log.
///
/// One per player object, which owns it (by `shared_ptr`, made by `initWithPlayerType`) and is its delegate, held
/// weakly. It creates its facade once and owns it for its whole life; the facade holds it weakly. Main loop
/// only: commands come from the player object, facade events and resolver answers are delivered there too. The
/// controller has no lock. A delegate call may drop the player object, and this controller with it; every
/// operation that goes on after such a call holds the controller until it returns.
class KRPController final : public KRPPlayerController,
                            public KRPDNSParserDelegate,
                            public KRPLiveDNSState,
                            public std::enable_shared_from_this<KRPController> {
 public:
  using OptimumNodeInfoRequest = std::function<Value(const std::string& cdnPlayURL)>;
  /// Host name to the IP address texts to play it from.
  using HostIPTable = Value;

  /// The retry reasons the delegate is asked about.
  static constexpr int64_t kRetryReasonStall = -1001;
  static constexpr int64_t kRetryReasonError = -1002;
  /// An error retry resets the player at most this often, whatever the duration allows.
  static constexpr int64_t kMaximumErrorRetryTimes = 3;

  /// Progress markers of `playerDebugState`.
  static constexpr int64_t kDebugStateIdle = 10;
  static constexpr int64_t kDebugStateParsingDNS = 11;
  static constexpr int64_t kDebugStateStalling = 12;
  static constexpr int64_t kDebugStatePlaying = 13;

  /// A facade of the same player type: 0 plays through the system player, anything else through the core.
  static std::shared_ptr<KRPController> initWithPlayerType(uint64_t playerType);
  static std::shared_ptr<KRPController> initWithOwnPlayer(bool ownPlayer) { return initWithPlayerType(ownPlayer); }

  ~KRPController() override;
  KRPController(const KRPController&) = delete;
  KRPController& operator=(const KRPController&) = delete;

  // Commands of the player object.

  void prepare();
  void play();
  /// The facade plays again, without a start.
  void resume();
  void pause();
  /// Stop and both closes end the start: a resolver run still out is dropped with its answer.
  void stop();
  void close();
  /// Stops the retry timer and leaves the flags as they are.
  void close(bool async);
  /// The facade stops and prepares its current URL again, without a start.
  void updateProgress();
  void reset();
  void resetControllerStates();
  /// Tells the stream-IO module that the current stream's session is over.
  void notifyStopToFerrow();
  /// A new start on a reset player.
  void retryWithResetPlayer();

  // Item and URL.

  const std::shared_ptr<KRPPlayerItem>& currentItem() const { return currentItem_; }
  void setCurrentItem(std::shared_ptr<KRPPlayerItem> item);
  const std::shared_ptr<KRPPlayableURL>& playableURL() const { return playableURL_; }
  /// A URL whose playable string differs from the one the running start began with stops the player.
  void setPlayableURL(std::shared_ptr<KRPPlayableURL> playableURL);
  /// Hands the stream's secret key, if it has one, to the player.
  void updatePlayeyWithDecryptedKey();

  // Forwarded to the facade.

  const std::shared_ptr<KRPPlayer>& player() const { return player_; }
  uint64_t imageLayoutType() const { return imageLayoutType_; }
  void setImageLayoutType(uint64_t type);
  void setMuted(bool muted);
  bool isMuted();
  bool isPlaying();
  std::shared_ptr<KRPView> playerView();
  void setValue(int32_t value, int32_t key);
  float getFloatValueForKey(int32_t key);
  std::optional<std::string> getStringValueForKey(int32_t key);
  int64_t getIntValueForKey(int32_t key);
  std::optional<std::string> getIPAddress();
  int32_t getCurrentTime();
  void takeScreenShot(ScreenShotCompletion completion);
  bool isControllerOfPlayer(const void* corePlayer);

  // Host-to-IP tables: dictionaries of host name to an array of IP address texts.

  /// IP address text to the host name sent as "Host" when the URL's host is that address.
  Value ipMappingTable = Value::object();
  Value hostIpList = Value::object();
  /// Shared by every controller; null until set. Main loop.
  static Value httpDNSHostIpList();
  static void setHttpDNSHostIpList(Value table);

  // Settings of the player object.

  /// Passed to the facade as option 18 at every prepare.
  int64_t frameDroppingTerminatedDTS = std::numeric_limits<int64_t>::min();
  /// Suppresses the error retry.
  bool shouldStopRetry = false;
  /// Off: no optimum node, cache or resolver.
  bool shouldUseLiveDNS = true;
  bool isPreferredToHTTPDNS() const { return preferredToHTTPDNS_; }
  bool isLiveHTTPDNSPreferred() const override { return shouldUseLiveDNS && isPreferredToHTTPDNS(); }
  void setPreferredToHTTPDNS(bool preferred) { preferredToHTTPDNS_ = preferred; }
  /// Keeps the other resolved addresses for later retries, then allows one with the unresolved URL.
  bool shouldTryAllResolvedIPAddresses = false;
  bool shouldTryCachedAddresses = true;
  /// Caches the address played after the first video frame.
  bool shouldCacheUrlIPAddressAfterStartRender = true;
  int64_t retryMaximumTimesInStall = 10;
  double retryMaximumDuration = 60;
  double retryTimeIntervalInStall = 5;
  double retryTimeIntervalInError = 5;
  /// The app's optimum-node request, through the player object.
  OptimumNodeInfoRequest optimumNodeInfoRequest;
  /// Added last to the request headers.
  std::optional<Headers> extraRequestHeaderByUser;

  std::shared_ptr<KRPPlayerControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KRPPlayerControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  // State of the running start, read by the player object.

  bool isStalling() const { return isStalling_; }
  /// True once a start has reached the facade; every change is heard.
  bool isPrepared() const { return isPrepared_.get(); }
  void setIsPrepared(bool prepared) { isPrepared_.set(prepared); }
  Subscription observeIsPrepared(std::function<void(bool previous, bool current)> observer) const {
    return isPrepared_.observe(std::move(observer));
  }
  bool isCacheHitted() const { return cacheHitted_; }
  bool hasShowedFirstFrame() const { return hasShowedFirstFrame_; }
  bool hasTriedOriginalURL() const { return hasTriedOriginalURL_; }
  bool callPlay() const { return callPlay_; }
  bool callPrepare() const { return callPrepare_; }
  bool hasCallStop() const { return hasCallStop_; }
  int64_t playerDebugState() const { return playerDebugState_; }
  const std::optional<std::string>& currentPlayURL() const { return currentPlayURL_; }
  const std::optional<std::string>& parsedHostname() const { return parsedHostname_; }
  const std::vector<std::string>& availableParsedIPAddresses() const { return availableParsedIPAddresses_; }
  /// Node information of the running start, or null.
  const Value& optimumNodeInfo() const { return optimumNodeInfo_; }
  const std::shared_ptr<KRPRetryer>& retryer() const { return retryer_; }
  const std::shared_ptr<KRPDNSParser>& parser() const { return parser_; }

  // The start-up chain, in the order its steps run.

  /// A start with the playable string.
  void prepareToPlay(const std::optional<std::string>& playableString);
  void updateOptimumNodeInfo();
  static bool isLocalPlayURL(std::string_view text);
  void cacheOfHost(const std::string& host, bool isHitted);
  /// Where every source of addresses continues.
  void didFinishParsingHostname(const std::string& host, const std::optional<std::vector<std::string>>& addresses,
                                const std::optional<Error>& error);
  /// `url` with `host` replaced by `ip`; the URL itself without an IP; nothing when the URL's host isn't `host`.
  std::optional<std::string> krp_replaceHostnameOfPlayURL(const std::optional<std::string>& url,
                                                          const std::optional<std::string>& host,
                                                          const std::optional<std::string>& ip);
  /// The "Host" header step.
  void krp_prepareToPlayURLWithHost(const std::optional<std::string>& url, const std::optional<std::string>& host,
                                    const std::optional<std::string>& ip);
  /// The final step: the URL transformations, the request headers, then the facade.
  void krp_prepareToPlayURLWithOptions(const std::optional<std::string>& url, const std::optional<Headers>& headers,
                                       const std::optional<std::string>& ip);
  void initLutFilterWhenNeeded();

  // The URL transformations of the final step.

  /// Adds the network measurements, the optimum node's redirect arguments and port, and the session identifiers.
  std::optional<Url> parameterizedPlayURLWithURLAbsoluteString(const std::string& text);
  /// Rewrites the scheme of an RTS session-description URL.
  Url generateRtsUrl(const Url& url);
  /// Hands the stream to the stream-IO module, when the variant plays through it; answers the URL to play.
  Url prepareFerrowPlayUrl(const Url& url, const Headers& headers, const std::optional<std::string>& ip);

  // Errors and retries.

  void handleError(const Error& error);
  void reportToApplication(const Error& error);
  void reportErrorToDebug(const Error& error);
  void retryWithResetPlayerWithReason(int64_t reason, double timeInterval, int64_t maximumTimes,
                                      double maximumDuration);
  bool shouldRetryWithReason(int64_t reason, int64_t times, double duration);
  void resetPlayer();
  void tryNextURLWithError(const Error& error);
  void retryAvailableParsedUrl(const std::optional<std::string>& url, const std::optional<std::string>& ip);
  void retryOriginalUrl();

  // Events of the facade.

  void playerVideoSizeDidChange(const void* sender, Size size) override;
  void playerDidStartStallingWithReason(const void* sender, int64_t reason) override;
  void playerItemStatusDidChange(const void* sender, int64_t status) override;
  void playerDidStopStalling(const void* sender) override;
  void recieveError(const Error& error) override;
  void startVideoRender() override;
  void startAudioRender() override;
  void onStreamDryup(const Error& error) override;
  void onReceiveSeiMessage(const std::string& sei) override;
  void loadStateChanged(int64_t state) override;
  void handleRenderStall(const Notification& notification) override;
  void onReadyToPlay(const void* sender, int32_t videoCodecID, int32_t audioCodecID) override;
  std::optional<Bytes> getDRMCertificateData() override;
  std::optional<std::string> getDRMTokenUrl() override;
  void hlsChooseStreamOnStreamInfo(const Value& streamInfo) override;
  int32_t hlsStreamChooseVariantBandwidth() override;
  int32_t hlsStreamChooseRenditionInfoIdForVariant(int32_t variant) override;

  // Answers of the resolver run, on the main loop.

  void parserDidFinishParsingHostname(KRPDNSParsing& parser, const std::string& hostname,
                                      const std::optional<IPAddresses>& addresses,
                                      const std::optional<Error>& error) override;
  void parserDidCancelParsingHostname(KRPDNSParsing& parser, const std::string& hostname) override;

 private:
  explicit KRPController(std::shared_ptr<KRPPlayer> player);

  /// The current item's variant, or null.
  std::shared_ptr<KRPPlayerItemPreferences> preferences() const;
  /// The current item's live-stream session identifier; nothing without an item or an identifier.
  std::optional<std::string> liveStreamSessionID() const;
  bool currentItemHasBackup() const;
  /// The playable string of `playableURL`; nothing without one.
  std::optional<std::string> playableString() const;
  void stopRetryer();
  /// Drops the resolver run of the start that a stop or close ended, and its answer with it.
  void endResolution();

  // The access-log steps that belong to the operations above.

  /// The current item's access log; null without an item.
  std::shared_ptr<KRPPlayerItemAccessLog> accessLog() const;
  void logAutoTestScriptBeforePrepare();
  void logNodeOptimizeAfterUpdate();

  std::shared_ptr<KRPPlayer> player_;
  std::weak_ptr<KRPPlayerControllerDelegate> delegate_;
  std::shared_ptr<KRPPlayerItem> currentItem_;
  std::shared_ptr<KRPPlayableURL> playableURL_;
  std::shared_ptr<KRPDNSParser> parser_;
  std::shared_ptr<KRPRetryer> retryer_;

  bool preferredToHTTPDNS_ = false;
  bool isStalling_ = false;
  Observable<bool> isPrepared_{false};
  bool cacheHitted_ = false;
  bool hasShowedFirstFrame_ = false;
  bool hasTriedOriginalURL_ = false;
  bool callPlay_ = false;
  bool callPrepare_ = false;
  bool hasCallStop_ = false;
  int64_t playerDebugState_ = kDebugStateIdle;
  uint64_t imageLayoutType_ = 0;
  std::optional<std::string> currentPlayURL_;
  std::optional<std::string> parsedHostname_;
  std::vector<std::string> availableParsedIPAddresses_;
  Value optimumNodeInfo_;
};

}  // namespace brio
