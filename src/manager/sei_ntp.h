#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <brio/geometry.h>
#include <brio/value.h>

#include "platform/core_taps.h"

namespace brio {

class KRPManager;
class SeiMessage;
class ZyNTPManager;
class ZyNTPManagerDelegate;

/// SEI arrival, the crop area it drives, loudness balance and the NTP client.
///
/// What the manager does with the supplemental information a stream carries: it relays parsed SEI to the delegate,
/// derives the automatic crop area from its "live_crop" block, starts the NTP client at the first SEI with a sender
/// time stamp, hands binary, immediate and ABR-decision payloads to the extension points, the access log and the
/// listeners, configures the core's loudness normalisation from the SEI attached to audio frames and watches the
/// audio time stamps for rollbacks.
///
/// One of the concerns a player is split into; owned by the player's internals. SEI, packets and frames come on the
/// main loop, where the core posts them. The NTP client measures on its own queue "NTP_TASK" and hands each offset
/// to the facade on the main loop. A listener may stop, destroy or drop the player from inside any call made here.
class KRPManagerSEI {
 public:
  /// The payload type of the newer SEI kind.
  static constexpr int32_t kNewSeiPayloadType = kSeiBinaryPayloadType;

  explicit KRPManagerSEI(KRPManager& manager);
  ~KRPManagerSEI();
  KRPManagerSEI(const KRPManagerSEI&) = delete;
  KRPManagerSEI& operator=(const KRPManagerSEI&) = delete;

  // ---- SEI ------------------------------------------------------------------------------------------------------

  /// The facade's SEI changed; each side is nothing when it was no dictionary. Runs the access-log step first.
  void SEIDidUpdateFrom(const std::optional<SeiMessage>& previous, const std::optional<SeiMessage>& current);
  /// The NTP step, the automatic crop, then the delegate (except for the newer payload type).
  void didReceiveSEI(const std::optional<SeiMessage>& sei);
  /// Scales the SEI's "live_crop" area to the video and makes it the crop area, on the main loop, when it differs.
  void autoUpdateCropAreaIfNeededWithSEI(const SeiMessage& sei);
  /// The crop area that `sei` asks for against a video of `width` x `height`; nothing when it asks for none, or
  /// when its stride doesn't match the video's shape.
  static std::optional<Rect> cropAreaForSEI(const SeiMessage& sei, int32_t width, int32_t height);

  /// A binary SEI payload: its "cae_category", an algorithm payload, or one for the listeners.
  void krpManagerDidReceiveBinarySei(std::span<const uint8_t> payload);
  /// Longer than three bytes and beginning with "ALGO".
  static bool isAlgoSei(std::span<const uint8_t> payload);
  /// SEI text that the core hands over at once; `kind` is not used.
  void krpManagerSeiImmediatlyCallback(int64_t kind, std::string_view content);
  /// The core's ABR decision, JSON text, into the access log with its offset time.
  void krpManagerAbrDecisionInfo(uint64_t offsetTime, std::string_view content);

  // ---- Packets and frames ---------------------------------------------------------------------------------------

  /// Stream type 1 is audio. Watches the audio DTS, tells the controller, and runs the loudness strategies on the
  /// SEI text the frame carries.
  void playerWillRenderFrameWithStreamType(int32_t streamType, int64_t DTS, int64_t PTS, const Value& frameData);
  /// Watches the audio DTS of received packets.
  void playerDidReceivePacketWithStreamType(int32_t streamType, int64_t DTS, int64_t PTS, const Value& packetInfo);
  /// Points where other code may attach; they do nothing of their own.
  void renderingAudioFrameDTSDidRollbackWithPreviousDTS(int64_t previousDTS, int64_t latestDTS);
  void audioPacketDTSDidRollbackWithPreviousDTS(int64_t previousDTS, int64_t latestDTS);

  // ---- Loudness -------------------------------------------------------------------------------------------------

  /// Refreshes the core's short-term loudness figures at every SEI; sets the target once per variant.
  void setupAudioBalanceLoudnessStrategy3BySei(const std::string& sei, int32_t payloadType);
  /// Configures the loudness normalisation once per item from "mixloudness" or "loudness".
  void setupAudioBalanceBySei(const std::string& sei, int32_t payloadType);
  /// The same from "audio_loudness", for streams pushed by other software.
  void setupThirdPublishAudioBalanceBySei(const std::string& sei, int32_t payloadType);

  // ---- NTP ------------------------------------------------------------------------------------------------------

  /// Creates and starts the player's NTP client, unless the app measures the offset itself, SDK NTP is off, there are
  /// no servers, or the player has a client already.
  void startNtpServer();
  /// Tells the player's NTP client, if any, to stop. The client stays, so no later SEI starts it again. Run before
  /// every stop and at tear-down.
  void stopNtpServer();
  /// The player's NTP client; null until the first SEI with a sender time stamp started one.
  std::shared_ptr<ZyNTPManager> ntpManager() const { return ntpManager_; }
  /// The port the NTP servers listen on; the SNTP port but in tests.
  void setNtpPort(uint16_t port) { ntpPort_ = port; }

  void setSdkNTPEnabled(bool enabled) { sdkNTPEnabled = enabled; }
  void setSdkNTPServerURL(std::optional<std::vector<std::string>> servers) { sdkNTPServerURL = std::move(servers); }

  /// The app measures the offset itself, which keeps the library's client off; also the facade's NTP switch, which
  /// adds the offset to the SEI delay.
  void setAppNTPEnabled(bool enabled);
  bool isAppNTPEnabled() const;
  /// The app's own offset, in milliseconds; the facade uses it from now on.
  void setNtpTimeDiffByApp(float milliseconds);
  float ntpTimeDiffByApp() const;

  // ---- State ----------------------------------------------------------------------------------------------------

  /// Derive the crop area from the SEI; set by the settings application.
  bool allowsVideoAutoCrop = false;
  /// The library's own NTP client may run.
  bool sdkNTPEnabled = false;
  /// The app measures the offset itself: the library's client stays off.
  bool appNTPEnabled = false;
  /// NTP servers, in order of preference.
  std::optional<std::vector<std::string>> sdkNTPServerURL;
  /// The app's own offset, in milliseconds; -1 until it sets one.
  float ntpTimeDiffByUserSet = -1.0f;
  /// Skip-loudnorm state: -1, or 1 while a stream from another push source plays.
  int32_t roomStatusForAudioBalance = -1;

 private:
  /// What both once-per-item strategies share; `third` picks the "audio_loudness" form.
  void setupAudioBalance(const std::string& sei, int32_t payloadType, bool third);
  /// The gate that both begin with: the newer payload type needs the variant's consent.
  bool acceptsPayloadType(int32_t payloadType) const;
  void setOption(const Value& value, int64_t identifier);
  void tellLoudnessObserver(float sourceLufs, float sourcePeak, float targetLufs, bool externalTarget);

  KRPManager& manager_;
  /// The last crop area posted to the main loop and not applied yet: what a later SEI of the same batch compares
  /// with, as the area the player will have by then. Main loop only.
  std::optional<Rect> pendingCropArea_;
  std::shared_ptr<ZyNTPManager> ntpManager_;
  /// The NTP client's delegate: hands each offset it measures to the facade, which it holds weakly, on the main loop.
  std::shared_ptr<ZyNTPManagerDelegate> ntpDelegate_;
  uint16_t ntpPort_;
};

}  // namespace brio
