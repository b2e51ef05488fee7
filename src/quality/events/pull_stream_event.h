#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <brio/value.h>

#include "platform/clock.h"
#include "platform/headers.h"
#include "platform/url.h"
#include "quality/checkers/stream_checkers.h"
#include "quality/events/log_events.h"
#include "quality/records/stream_records.h"

// One attempt to pull the stream, from the pull's start to its first rendered frame, and the interface through
// which the access log hands stalls, retries, errors and switches both to the whole session and to the attempt.

namespace brio {

class KRPNodeOptimizeInfo;
class KRPPlayerItem;

/// Sums of stall times (milliseconds) and counts.
struct KRPItemStallInfomation {
  struct Sum {
    int64_t time = 0;
    int64_t count = 0;
  };
  /// Stalls after the first frame.
  Sum stall;
  Sum audioRenderStall;
  Sum videoRenderStall;
  /// Stalls whose reason is 0, the network.
  Sum networkStall;
  Sum stallBeforeFirstFrame;
  Sum stallInPreview;
  Sum audioRenderStallInPreview;
  Sum videoRenderStallInPreview;
};

template <class Event>
using KRPEventList = std::vector<std::shared_ptr<Event>>;

/// What collects the events of a play: the session statistics for the whole session and each pull attempt for its
/// own part of it. Appends ignore null. The list getters answer snapshot copies.
///
/// Operations with a default here are those only the session statistics keep; a pull attempt leaves them alone.
class KRPItemEventsCollectProtocol {
 public:
  virtual ~KRPItemEventsCollectProtocol() = default;

  virtual void appendRetryEvent(std::shared_ptr<KRPPlayerItemAccessLogRetryEvent> event) = 0;
  virtual void appendStallEvent(std::shared_ptr<KRPPlayerItemAccessLogStallEvent> event) = 0;
  virtual void appendRenderStallEvent(std::shared_ptr<KRPPlayerItemAccessLogRenderStallEvent> event) = 0;
  virtual void appendPushBufferStall(std::shared_ptr<KRPPlayerItemAccessLogPushStallEvent> /*event*/) {}
  virtual void appendPushRenderStall(std::shared_ptr<KRPPlayerItemAccessLogPushRenderStallEvent> /*event*/) {}
  virtual void appendPushRetryStall(int64_t /*milliseconds*/) {}
  virtual void appendErrorEvent(std::shared_ptr<KRPPlayerItemAccessLogErrorEvent> event) = 0;
  virtual void appendBitrateSwitchEvent(std::shared_ptr<KRPPlayerItemAccessLogVideoBitrateSwitchEvent> event) = 0;
  virtual void appendAbrDecisionInfo(const Value& /*info*/) {}

  /// "<to bitrate>:<end ms>," for each bitrate switch; empty without one.
  virtual std::string videoBitrateSwitchInfo() = 0;
  virtual Value abrSwitchSeriesInfoData() { return Value(); }
  /// Bytes.
  virtual uint64_t downloadedDataSize() = 0;
  virtual uint64_t playDataSize() = 0;
  virtual int64_t ferrowHttpFlowSize() = 0;
  virtual int64_t ferrowP2pFlowSize() = 0;
  virtual int64_t ferrowP2pMobileSize() = 0;
  /// Milliseconds.
  virtual int64_t ferrowHttpIOPlayTime() = 0;
  virtual int64_t ferrowP2pIOPlayTime() = 0;

  /// Closes the running preview period.
  virtual void endPreview() = 0;
  /// Milliseconds of preview play, a running period included.
  virtual int64_t getPlayTimePreview() = 0;
  virtual KRPItemStallInfomation stallBaseInfomation() = 0;

  virtual KRPEventList<KRPPlayerItemAccessLogRetryEvent> retryEvents() = 0;
  virtual KRPEventList<KRPPlayerItemAccessLogStallEvent> stallEvents() = 0;
  virtual KRPEventList<KRPPlayerItemAccessLogRenderStallEvent> renderStallEvents() = 0;
  virtual KRPEventList<KRPPlayerItemAccessLogErrorEvent> errorEvents() = 0;
  virtual KRPEventList<KRPPlayerItemAccessLogVideoBitrateSwitchEvent> videoBitrateSwitchEvents() = 0;

  /// The start of the running preview period.
  virtual std::optional<Date> startPreviewDate() = 0;
  /// Opens a preview period.
  virtual void setStartPreviewDate(std::optional<Date> date) = 0;

  virtual void appendDemuxStallEvent(std::shared_ptr<KRPPlayerItemAccessLogRenderStallEvent> /*event*/) {}
  virtual void appendDecodeStallEvent(std::shared_ptr<KRPPlayerItemAccessLogRenderStallEvent> /*event*/) {}
  virtual Value stallEventsInfo() { return Value(); }
  virtual KRPEventList<KRPPlayerItemAccessLogRenderStallEvent> demuxStallEvents() { return {}; }
  virtual KRPEventList<KRPPlayerItemAccessLogRenderStallEvent> decodeStallEvents() { return {}; }
};

/// One pull attempt. It starts at `pullStreamStartDate` and ends at `firstFrameRenderedDate`, so it is ongoing
/// until it shows its first frame and its duration is its start-up time.
///
/// The access log makes one at every play, variant switch and retry, and fills it on its own thread; only the
/// event lists take a lock. Made by `pullStreamEventWithPlayerItem`, whose class follows the stream's format.
class KRPPlayerItemAccessLogPullStreamEvent : public KRPPlayerItemLogEvent, public KRPItemEventsCollectProtocol {
 public:
  /// The event of the item's current URL, of the class of its format: "lls" real-time signalling, "llash",
  /// "cmaf", else HTTP. Null without an item or a current URL.
  static std::shared_ptr<KRPPlayerItemAccessLogPullStreamEvent> pullStreamEventWithPlayerItem(
      const std::shared_ptr<KRPPlayerItem>& item);

  KRPPlayerItemAccessLogPullStreamEvent() = default;

  std::optional<Date> startDate() const override { return pullStreamStartDate; }
  std::optional<Date> endDate() const override { return firstFrameRenderedDate; }
  bool isFirstFrameViewed() const { return firstFrameRenderedDate.has_value(); }

  // Milestones: absent until they happen.

  std::optional<Date> pullStreamStartDate;
  std::optional<Date> SDKDNSFinishedDate;
  std::optional<Date> playerDNSFinishedDate;
  /// For an "httpk" or "httpq" URL, whose transport has no TCP connection, the player's DNS time.
  std::optional<Date> TCPConnectedDate() const;
  void setTCPConnectedDate(std::optional<Date> date) { TCPConnectedDate_ = date; }
  std::optional<Date> TCPFirstPacketArrivedDate;
  std::optional<Date> firstVideoPacketArrivedDate;
  std::optional<Date> firstAudioPacketArrivedDate;
  std::optional<Date> firstVideoFrameArrivedDate;
  std::optional<Date> firstAudioFrameArrivedDate;
  std::optional<Date> firstVideoFrameToDecodeDate;
  std::optional<Date> firstAudioFrameToDecodeDate;
  std::optional<Date> firstVideoFrameDecodedDate;
  std::optional<Date> firstAudioFrameDecodedDate;
  std::optional<Date> firstAudioFrameRenderDate;
  std::optional<Date> firstFrameRenderedDate;
  std::optional<Date> videoDeviceOpenStartDate;
  std::optional<Date> videoDeviceOpenEndDate;
  std::optional<Date> audioDeviceOpenStartDate;
  std::optional<Date> audioDeviceOpenEndDate;
  std::optional<Date> videoDeviceWaitStartDate;
  std::optional<Date> videoDeviceWaitEndDate;
  std::optional<Date> prepareStartDate;
  std::optional<Date> prepareEndDate;
  std::optional<Date> roomPlayStartDate;

  // The core's own timestamps, milliseconds since 1970 as it reports them; 0 when it reported none.

  int64_t playerOpenInputStartDate = 0;
  int64_t httpOpenStartDate = 0;
  int64_t transOpenStartDate = 0;
  int64_t playerDnsAnalysisStartDate = 0;
  int64_t socketCreateEndDate = 0;
  int64_t redirectHappenTimeDate = 0;
  int64_t httpReqFinishTimeDate = 0;
  int64_t httpResFinishTimeDate = 0;
  int64_t streamInfoFindEndDate = 0;

  // What else the attempt knows.

  std::optional<Url> playURL;
  bool isDNSCacheHitted = false;

  /// The server's address, or nothing.
  const std::optional<std::string>& serverAddress() const { return serverAddress_; }
  /// An address learnt elsewhere than from the core, such as the IP a host was replaced with.
  void setServerAddress(std::optional<std::string> address);
  /// Whether the address came from the core; true until an address of another origin is taken into account.
  bool isServerAddressFromPlayerCore() const { return serverAddressFromPlayerCore_; }
  /// Keeps the address the attempt has, or takes the one that `coreAddress` answers. The flag then tells whether
  /// the address the attempt holds was the core's; asking again doesn't change it.
  void updateServerAddress(const std::function<std::optional<std::string>()>& coreAddress);

  /// `kTimestampNoneYet` until the first one.
  int64_t firstAudioPacketDTS() const { return firstAudioPacketDTS_; }
  int64_t latestAudioPacketDTS() const { return latestAudioPacketDTS_; }
  /// The first call also sets the first DTS.
  void setLatestAudioPacketDTS(int64_t DTS);
  int64_t firstRenderingAudioFrameDTS() const { return firstRenderingAudioFrameDTS_; }
  int64_t latestRenderingAudioFrameDTS() const { return latestRenderingAudioFrameDTS_; }
  void setLatestRenderingAudioFrameDTS(int64_t DTS);

  /// A dictionary.
  Value contextInfo = Value::object();
  /// Milliseconds the core waited after the first frame, taken when the next attempt starts.
  int64_t waitedTimeAfterFirstFrame = 0;
  std::shared_ptr<const KRPNodeOptimizeInfo> nodeOptimizeInfo;
  std::optional<std::string> missOptimizeInfo;
  /// The answer's headers, once the core reported them.
  std::optional<Headers> responseHeaders;
  /// A dictionary, or null.
  Value metaData;

  uint64_t downloadedDataSizeInBytes = 0;
  uint64_t playSizeInBytes = 0;
  int64_t ferrowHttpFlowSizeInBytes = 0;
  int64_t ferrowP2pFlowSizeInBytes = 0;
  int64_t ferrowP2pMobileSizeInBytes = 0;
  int64_t ferrowHttpIOPlayTimeMs = 0;
  int64_t ferrowP2pIOPlayTimeMs = 0;

  std::shared_ptr<KRPAbnormalStreamChecker> abnormalStreamChecker;
  std::shared_ptr<KRPSEIChecker> SEIChecker;

  /// The running count until `updateChlo` freezes it.
  int64_t currentChloCount() const { return firstFrameChloCount_ != -1 ? firstFrameChloCount_ : currentChloCount_; }
  void setCurrentChloCount(int64_t count) { currentChloCount_ = count; }
  int64_t firstFrameChloCount() const { return firstFrameChloCount_; }
  /// Freezes the running count, at the first frame.
  void updateChlo() { firstFrameChloCount_ = currentChloCount_; }

  int64_t socketRecvBufferSize = 0;
  int64_t roomPlayTimeMs = 0;
  int64_t videoCodecID = -1;

  int64_t totalStallCount();
  std::shared_ptr<KRPPlayerItemAccessLogStallEvent> latestStallEvent();

  /// Every milestone by its record key, as milliseconds since 1970 and 0 for one that didn't happen.
  Value logInfo() const override;

  // The events that happened while the attempt was current.

  void appendRetryEvent(std::shared_ptr<KRPPlayerItemAccessLogRetryEvent> event) override;
  void appendStallEvent(std::shared_ptr<KRPPlayerItemAccessLogStallEvent> event) override;
  void appendRenderStallEvent(std::shared_ptr<KRPPlayerItemAccessLogRenderStallEvent> event) override;
  void appendErrorEvent(std::shared_ptr<KRPPlayerItemAccessLogErrorEvent> event) override;
  void appendBitrateSwitchEvent(std::shared_ptr<KRPPlayerItemAccessLogVideoBitrateSwitchEvent> event) override;

  std::string videoBitrateSwitchInfo() override;
  uint64_t downloadedDataSize() override { return downloadedDataSizeInBytes; }
  uint64_t playDataSize() override { return playSizeInBytes; }
  int64_t ferrowHttpFlowSize() override { return ferrowHttpFlowSizeInBytes; }
  int64_t ferrowP2pFlowSize() override { return ferrowP2pFlowSizeInBytes; }
  int64_t ferrowP2pMobileSize() override { return ferrowP2pMobileSizeInBytes; }
  int64_t ferrowHttpIOPlayTime() override { return ferrowHttpIOPlayTimeMs; }
  int64_t ferrowP2pIOPlayTime() override { return ferrowP2pIOPlayTimeMs; }

  void endPreview() override;
  int64_t getPlayTimePreview() override;
  KRPItemStallInfomation stallBaseInfomation() override;

  KRPEventList<KRPPlayerItemAccessLogRetryEvent> retryEvents() override;
  KRPEventList<KRPPlayerItemAccessLogStallEvent> stallEvents() override;
  KRPEventList<KRPPlayerItemAccessLogRenderStallEvent> renderStallEvents() override;
  KRPEventList<KRPPlayerItemAccessLogErrorEvent> errorEvents() override;
  KRPEventList<KRPPlayerItemAccessLogVideoBitrateSwitchEvent> videoBitrateSwitchEvents() override;

  std::optional<Date> startPreviewDate() override { return startPreviewDate_; }
  void setStartPreviewDate(std::optional<Date> date) override { startPreviewDate_ = date; }

 protected:
  void storeStartDate(Date date) override { pullStreamStartDate = date; }
  void storeEndDate(Date date) override { firstFrameRenderedDate = date; }

 private:
  /// Milliseconds of the open preview period up to now.
  int64_t runningPreviewTime() const;

  std::mutex listMutex_;  // the five lists
  KRPEventList<KRPPlayerItemAccessLogRetryEvent> retryEvents_;
  KRPEventList<KRPPlayerItemAccessLogStallEvent> stallEvents_;
  KRPEventList<KRPPlayerItemAccessLogRenderStallEvent> renderStallEvents_;
  KRPEventList<KRPPlayerItemAccessLogErrorEvent> errorEvents_;
  KRPEventList<KRPPlayerItemAccessLogVideoBitrateSwitchEvent> videoBitrateSwitchEvents_;

  std::optional<Date> startPreviewDate_;
  int64_t previewPlayTime_ = 0;

  std::optional<Date> TCPConnectedDate_;
  std::optional<std::string> serverAddress_;
  bool serverAddressFromPlayerCore_ = true;
  /// The address held was taken from the core.
  bool serverAddressTakenFromCore_ = false;

  int64_t firstAudioPacketDTS_ = kTimestampNoneYet;
  int64_t latestAudioPacketDTS_ = kTimestampNoneYet;
  int64_t firstRenderingAudioFrameDTS_ = kTimestampNoneYet;
  int64_t latestRenderingAudioFrameDTS_ = kTimestampNoneYet;
  int64_t currentChloCount_ = -1;
  int64_t firstFrameChloCount_ = -1;
};

/// An attempt over HTTP: adds its TCP milestones to the log.
class KRPPlayerItemAccessLogHTTPPullStreamEvent : public KRPPlayerItemAccessLogPullStreamEvent {
 public:
  /// Also "tcp_connect_end" and "tcp_first_package_end".
  Value logInfo() const override;
};

class KRPPlayerItemAccessLogLLASHPullStreamEvent : public KRPPlayerItemAccessLogHTTPPullStreamEvent {};

/// An attempt of a CMAF stream: the manifest's and the first segments' milestones as well.
class KRPPlayerItemAccessLogCMAFPullStreamEvent : public KRPPlayerItemAccessLogHTTPPullStreamEvent {
 public:
  int32_t enableAsync = 0;
  std::optional<Date> mpdDNSAnalysisEnd;
  std::optional<Date> mpdTCPConnectTime;
  std::optional<Date> mpdTCPFirstPackageEnd;
  std::optional<Date> mpdHTTPRequestFinishTime;
  std::optional<Date> mpdHTTPResponseFinishTime;
  std::optional<Date> audioFirstSegmentConnectTime;
  std::optional<Date> videoFirstSegmentConnectTime;
  std::optional<Date> mpdConnectTime;
  std::optional<Date> audioDNSAnalysisEnd;
  std::optional<Date> audioTCPConnectTime;
  std::optional<Date> audioHTTPRequestFinishTime;
  std::optional<Date> audioTCPFirstPacketTime;
  std::optional<Date> audioHTTPResponseFinishTime;
  std::optional<Date> videoHTTPRequestFinishTime;
  std::optional<Date> videoHTTPResponseFinishTime;

  /// Nineteen: the sixteen above and the video DNS, TCP-connect and first-packet milestones of every attempt.
  std::vector<LogField> reflectedLogFields() const override;
};

/// An attempt of a real-time stream, with the milestones of its signalling.
class KRPPlayerItemAccessLogRTSPullStreamEvent : public KRPPlayerItemAccessLogPullStreamEvent {
 public:
  std::optional<Date> initializationFinishedDate;
  std::optional<Date> SDPDNSFinishedDate;
  std::optional<Date> SDPTCPConnectedDate;
  std::optional<Date> SDPTLSHandshakeFinishedDate;
  std::optional<Date> SDPOfferSentDate;
  std::optional<Date> SDPAnswerReceivedDate;
  std::optional<Date> SDPAnswerUpdatedDate;
  std::optional<Date> SDPIceConnectedDate;

  /// Also the signalling and first-media milestones under their "rtm_" keys, and "rtc_use_sdk_dns" 1.
  Value logInfo() const override;
};

}  // namespace brio
