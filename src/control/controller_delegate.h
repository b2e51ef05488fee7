#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <brio/error.h>
#include <brio/geometry.h>
#include <brio/notification_center.h>
#include <brio/value.h>

namespace brio {

class KRPController;

/// What the playback controller tells, and asks of, the player object that owns it (its one delegate).
///
/// Every call comes on the main loop, from inside a controller operation; the delegate may call anything on the
/// player from there, including stopping it or dropping it: the controller keeps itself alive until the operation
/// has returned. The operations with a body are optional. Their default either does nothing or answers what the
/// controller would do without the operation: retry (true), no node information (null), no bandwidth choice (0).
class KRPPlayerControllerDelegate {
 public:
  using Bytes = std::vector<uint8_t>;

  virtual ~KRPPlayerControllerDelegate() = default;

  /// An error that the application is to hear of.
  virtual void recieveError(const Error& /*error*/) {}
  virtual void startVideoRender() {}
  virtual void startAudioRender() {}
  virtual void stallStart() = 0;
  virtual void stallEnd() = 0;
  /// The core's render-stall notification, with its user information.
  virtual void handleRenderStall(const Notification& /*notification*/) {}
  virtual void onStreamDryup(const Error& /*error*/) {}
  virtual void onReceiveSeiMessage(const std::string& /*message*/) {}
  /// A quality record; the controller never sends it.
  virtual void onMonitorLog(const Value& /*record*/) {}
  virtual void loadStateChanged(int64_t state) = 0;
  /// The controller never sends it.
  virtual void itemStatusChanged(int64_t /*status*/) {}
  virtual void playerControllerVideoSizeDidChange(KRPController& controller, Size size) = 0;
  virtual void playerControllerPlayerItemStatusDidChange(KRPController& controller, int64_t status) = 0;
  /// Asked at every retry tick: `reason` -1001 for a stall, -1002 for an error; `times` counts from 0.
  virtual bool playerControllerShouldRetryWithReason(KRPController& /*controller*/, int64_t /*reason*/,
                                                     int64_t /*times*/, double /*duration*/) {
    return true;
  }
  /// Sent after every prepare of the player.
  virtual void initLutFilterWhenNeeded() {}
  /// Whether the next resolved address, or the unresolved URL, may be tried after a connection error.
  virtual bool shouldTryNextURLs() = 0;
  virtual void receivePlayerErrorForDebug(const Error& /*error*/) {}
  /// Node information of the strategy module for a host: a dictionary with "ips", "ip", "common_info"; null for
  /// none.
  virtual Value nodeInfoWithHostFromTzn(const std::string& /*host*/) { return nullptr; }
  virtual Value nodeInfoWithHostFromTzn(const std::string& /*host*/, const Value& /*extraInfo*/) { return nullptr; }
  /// Extra play information for the stream-IO module; a dictionary or null.
  virtual Value getFerrowParamsIfNeeded() { return nullptr; }
  virtual void preconnectWithStreamData(const Value& /*streamData*/) {}
  virtual void playerControllerReadyToPlayVideoCodecID(KRPController& /*controller*/, int32_t /*videoCodecID*/,
                                                       int32_t /*audioCodecID*/) {}
  virtual std::optional<Bytes> getDRMCertificateData() { return std::nullopt; }
  virtual std::optional<std::string> getDRMTokenUrl() { return std::nullopt; }
  virtual void playerControllerHlsChooseStreamOnStreamInfo(KRPController& /*controller*/, const Value& /*streamInfo*/) {
  }
  virtual int32_t hlsStreamChooseVariantBandwidthWithPlayerController(KRPController& /*controller*/) { return 0; }
  virtual int32_t playerControllerHlsStreamChooseRenditionInfoIdForVariant(KRPController& /*controller*/,
                                                                           int32_t /*variant*/) {
    return 0;
  }
  /// True while playback must not start; checked before every prepare of the player, so that a late resolver
  /// answer doesn't restart a stopped one.
  virtual bool isPlaybackInterrupted() const = 0;
};

}  // namespace brio
