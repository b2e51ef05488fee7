#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <brio/export.h>
#include <brio/value.h>

/// How an app describes a stream with plain values: main and backup streams, each at some resolution, format and
/// protocol, and the defaults and switches that choose among them. A player turns the description into the stream
/// it plays.
///
///     brio::BrioPlayerStream hd;
///     hd.setUrl("https://cdn.example.com/live/stream-42_hd.flv");
///     hd.resolution = brio::BrioPlayerResolutionHD;
///     brio::BrioPlayerStreamData data;
///     data.mainStream = {hd};
///     data.defaultResolution = brio::BrioPlayerResolutionHD;
namespace brio {

class KRPPlayerItem;

enum BrioPlayerResolution : int64_t {
  BrioPlayerResolutionOrigin = 0,
  BrioPlayerResolutionUHD = 1,
  BrioPlayerResolutionFHD = 2,
  BrioPlayerResolutionHD = 3,
  BrioPlayerResolutionSD = 4,
  BrioPlayerResolutionLD = 5,
  BrioPlayerResolutionMD = 6,
  /// Audio only.
  BrioPlayerResolutionAO = 7,
  /// Switches among the others by bandwidth.
  BrioPlayerResolutionAuto = 8,
};

enum BrioPlayerFormat : int64_t {
  BrioPlayerFormatFLV = 0,
  BrioPlayerFormatHLS = 1,
  /// Low-latency streaming over an SDP URL.
  BrioPlayerFormatLLS = 2,
};

enum BrioPlayerProtocol : int64_t {
  BrioPlayerProtocolTCP = 0,
  BrioPlayerProtocolQUIC = 1,
  BrioPlayerProtocolTLS = 2,
  BrioPlayerProtocolH2 = 3,
};

enum BrioStreamType : int64_t {
  BrioStreamTypeMain = 0,
  BrioStreamTypeBackup = 1,
};

// The player properties that carry an app's strategy settings for a stream's parameters: a dictionary, or its
// JSON text. Each value is its own name.
BRIO_EXPORT inline constexpr char BrioPlayerKeySetParamsRTM[] = "BrioPlayerKeySetParamsRTM";
BRIO_EXPORT inline constexpr char BrioPlayerKeySetParamsABR[] = "BrioPlayerKeySetParamsABR";
BRIO_EXPORT inline constexpr char BrioPlayerKeySetParamsQUIC[] = "BrioPlayerKeySetParamsQUIC";
BRIO_EXPORT inline constexpr char BrioPlayerKeySetParamsPXF[] = "BrioPlayerKeySetParamsPXF";
BRIO_EXPORT inline constexpr char BrioPlayerKeySetParamsSharpen[] = "BrioPlayerKeySetParamsSharpen";
BRIO_EXPORT inline constexpr char BrioPlayerKeySetParamsFLVBandwidthEstimated[] =
    "BrioPlayerKeySetParamsFLVBandwidthEstimated";
BRIO_EXPORT inline constexpr char BrioPlayerKeySetParamsLowLatencyFlv[] = "BrioPlayerKeySetParamsLowLatencyFlv";

// The entries of the information that accompanies a request for a suggested variant.
BRIO_EXPORT inline constexpr char KRPPlayerItemSuggestedPreferencesUserInfoItemFallbackInfo[] =
    "KRPPlayerItemSuggestedPreferencesUserInfoItemFallbackInfo";
BRIO_EXPORT inline constexpr char KRPPlayerItemSuggestedPreferencesUserInfoItemError[] =
    "KRPPlayerItemSuggestedPreferencesUserInfoItemError";

/// One stream of a description: a URL at a resolution, bitrate, protocol and format, from the main or the backup
/// source. A plain value.
class BRIO_EXPORT BrioPlayerStream {
 public:
  /// Nothing until set.
  const std::optional<std::string>& url() const { return url_; }
  /// Keeps the URL without the white space and line breaks at its ends.
  void setUrl(std::string_view url);

  BrioPlayerResolution resolution = BrioPlayerResolutionOrigin;
  /// Bits per second, passed on as the stream's "vbitrate"; -1 when unknown.
  int32_t bitrate = -1;
  BrioPlayerProtocol protocol = BrioPlayerProtocolTCP;
  BrioPlayerFormat format = BrioPlayerFormatFLV;
  BrioStreamType type = BrioStreamTypeMain;

  /// Every stream but an LLS one is valid; an LLS stream needs an "http" URL of an SDP.
  bool isStreamValid() const;
  std::string description() const;

  // The public values and the library's texts for them. A value without a text of its own reads as the first
  // one ("origin", "flv", "tcp", "main"), and a text without a value as 0.

  static std::string krpResolutionByBrioPlayerResolution(BrioPlayerResolution resolution);
  static std::string krpFormatByBrioPlayerFormat(BrioPlayerFormat format);
  static std::string krpProtoclByBrioPlayerProtocol(BrioPlayerProtocol protocol);
  static std::string krpStreamTypeByBrioStreamType(BrioStreamType type);
  static BrioPlayerResolution brioResolutionBykrpResolution(std::string_view resolution);
  static BrioPlayerFormat brioFormatBykrpFormat(std::string_view format);
  /// "quic" and "quicu" are both QUIC.
  static BrioPlayerProtocol brioProtocolBykrpProtocl(std::string_view protocol);
  static BrioStreamType brioStreamTypeBykrpStreamType(std::string_view type);

  /// The protocol that a play URL's scheme names ("tls" for "https", "quicu" for "httpq", ...), regardless of
  /// case; "Undefied" for nothing or a scheme it doesn't know.
  static std::string protocolTypeFromURL(const std::optional<std::string>& url);
  /// "hls", "flv" or "lls" by the ".m3u8", ".flv" or ".sdp" that a play URL contains, tested in that order;
  /// "Undefied" otherwise.
  static std::string formatTypeFromURL(const std::optional<std::string>& url);

 private:
  std::optional<std::string> url_;
};

/// A whole stream description: the main and backup streams, the default resolution, format and protocol, and the
/// ABR and main/backup switches. A plain value, apart from `userSettings`, which making a stream sets.
class BRIO_EXPORT BrioPlayerStreamData {
 public:
  /// Adds an adaptive variant that switches among the main resolutions, and starts with it.
  bool enableABR = false;
  bool enableMainBackupSwitch = false;
  BrioPlayerResolution defaultResolution = BrioPlayerResolutionOrigin;
  BrioPlayerFormat defaultFormat = BrioPlayerFormatFLV;
  BrioPlayerProtocol defaultProtocol = BrioPlayerProtocolTCP;
  /// Nothing makes no stream; a list without a valid stream makes none either.
  std::optional<std::vector<BrioPlayerStream>> mainStream;
  std::optional<std::vector<BrioPlayerStream>> backupStream;
  /// The player properties the stream was last made with: a dictionary or null.
  Value userSettings;

  /// The stream that the description gives, with its first variant chosen, or null when it has nothing to play.
  /// Drops invalid streams first; `userSettings` becomes `properties`, whose `BrioPlayerKeySetParams...` entries
  /// shape each stream's parameters.
  std::shared_ptr<KRPPlayerItem> generatePlayerItemWithUserSettings(const Value& properties);

  // The steps of making a stream.

  /// The value of a user setting as a dictionary: as it is, or parsed from JSON text; null otherwise.
  Value getUserPropertyValue(std::string_view key) const;
  /// The SDK parameters of the group that `stream` opens, as compact JSON text; empty when they can't be written.
  std::string generateSdkParams(const BrioPlayerStream& stream) const;
  /// Drops the invalid streams from both lists; an invalid main stream in the default format makes FLV the
  /// default format.
  void checkStreamDataValidity();
  /// The stream description's "data": one entry per resolution of `resolutions` with the main, then the backup
  /// streams. Null without resolutions.
  Value generateResolutionData(const std::vector<std::string>& resolutions) const;
  /// Puts each stream's URL into the group of its resolution and source in `streamData`; streams at a resolution
  /// `streamData` lacks are dropped.
  void addFormatList(const std::vector<BrioPlayerStream>& streams, Value& streamData) const;
  /// The list followed by an empty FLV stream for each resolution that has LLS streams but no FLV one, so that
  /// the resolution has a group to fall back to.
  std::vector<BrioPlayerStream> generateNewDefaultFlvDegradeStreamIfNeed(
      const std::vector<BrioPlayerStream>& streams) const;
  bool hasFlvDegradeForRTMStream(const std::vector<BrioPlayerStream>& streams, BrioPlayerResolution resolution) const;
};

}  // namespace brio
