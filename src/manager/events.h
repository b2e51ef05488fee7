#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <brio/player_configuration.h>

#include "control/controller_delegate.h"

namespace brio {

class KRPManager;
class KRPPlayerItem;
class KRPPlayerItemPreferences;

/// A preferences switch that changed the resolution, pending until the next first video frame.
struct KRPPreferencesSwitch {
  std::shared_ptr<KRPPlayerItemPreferences> previous;
  std::shared_ptr<KRPPlayerItemPreferences> current;
};

/// The item's `preferencesSwitch` value for a switch: {"old", "new"} hold the positions of the two variants in the
/// item's variant list (-1 for a variant that isn't listed).
Value makePreferencesSwitch(const KRPPlayerItem& item, const std::shared_ptr<KRPPlayerItemPreferences>& previous,
                            const std::shared_ptr<KRPPlayerItemPreferences>& current);
/// The variants a `preferencesSwitch` value names; a null pointer for one that is no longer listed.
KRPPreferencesSwitch readPreferencesSwitch(const KRPPlayerItem& item, const Value& change);

/// The controller's events that are not errors, and the calls they make to the app's two listeners; the handlers of the
/// core's RTC trace and test notifications.
///
/// The controller's delegate: it answers every delegate operation, and hands those that belong to another concern
/// (errors and retries to recovery, node information and the colour filter to the modules, records to monitoring) to
/// that concern. Owned by the player's internals through a `shared_ptr`, because the controller holds it weakly.
///
/// Events come on the main loop, where the controller relays them and the notification centre delivers. The player is
/// held weakly: a call in flight keeps this object alive past the player, so every operation first takes a strong
/// reference to the player, for its whole run, and answers as for a player that plays nothing when there is none. A
/// listener may therefore stop, destroy or drop the player from inside any call, and the controller may go on to call
/// again.
class KRPManagerEvents : public KRPPlayerControllerDelegate {
 public:
  /// `manager` is already owned by a `shared_ptr`.
  explicit KRPManagerEvents(KRPManager& manager);
  KRPManagerEvents(const KRPManagerEvents&) = delete;
  KRPManagerEvents& operator=(const KRPManagerEvents&) = delete;

  // ---- Controller events ----------------------------------------------------------------------------------------

  void startVideoRender() override;
  void startAudioRender() override;
  void stallStart() override;
  void stallEnd() override;
  /// "stream_type" 1 video, 0 audio; "stall_time" in milliseconds.
  void handleRenderStall(const Notification& notification) override;
  void loadStateChanged(int64_t state) override;
  void itemStatusChanged(int64_t status) override;
  void playerControllerVideoSizeDidChange(KRPController& controller, Size size) override;
  /// Status 1 is "ready to play": the observer hears the public status 0 (prepared).
  void playerControllerPlayerItemStatusDidChange(KRPController& controller, int64_t status) override;
  void onReceiveSeiMessage(const std::string& message) override;
  void receivePlayerErrorForDebug(const Error& error) override;
  std::optional<Bytes> getDRMCertificateData() override;
  std::optional<std::string> getDRMTokenUrl() override;
  /// `streamInfo` holds "variants", each with "width", "height", "bandwidth" and "url".
  void playerControllerHlsChooseStreamOnStreamInfo(KRPController& controller, const Value& streamInfo) override;
  int32_t hlsStreamChooseVariantBandwidthWithPlayerController(KRPController& controller) override;
  int32_t playerControllerHlsStreamChooseRenditionInfoIdForVariant(KRPController& controller, int32_t variant) override;

  // ---- Handed to the concern that owns them ---------------------------------------------------------------------

  void recieveError(const Error& error) override;
  void onStreamDryup(const Error& error) override;
  void onMonitorLog(const Value& record) override;
  bool playerControllerShouldRetryWithReason(KRPController& controller, int64_t reason, int64_t times,
                                             double duration) override;
  bool shouldTryNextURLs() override;
  bool isPlaybackInterrupted() const override;
  void playerControllerReadyToPlayVideoCodecID(KRPController& controller, int32_t videoCodecID,
                                               int32_t audioCodecID) override;
  void initLutFilterWhenNeeded() override;
  Value nodeInfoWithHostFromTzn(const std::string& host) override;
  Value nodeInfoWithHostFromTzn(const std::string& host, const Value& extraInfo) override;
  void preconnectWithStreamData(const Value& streamData) override;
  /// The configuration's last play information for the proxy.
  Value getFerrowParamsIfNeeded() override;

  // ---- Core notifications ---------------------------------------------------------------------------------------

  /// "trace" of the user information, as a WebRTC monitor record into the record pipeline.
  void handleRtcTraceInfoDidReceiveNotification(const Notification& notification);
  /// Dispatches the two test notifications by name.
  void handleDummyPlayerNotification(const Notification& notification);
  /// Stops the player.
  void handleDummySessionDidStopNotification(const Notification& notification);
  /// "id" 0 marks the play a preview, 1 clears the mark.
  void handleDummyLiveMessageNotification(const Notification& notification);

  // ---- Helpers --------------------------------------------------------------------------------------------------

  /// `base` cut after its host, followed by `relative`; nothing unless `base` has "://" and `relative` begins with
  /// "/".
  static std::optional<std::string> makeAbsoluteURLWithBase(const std::string& base, const std::string& relative);

  // ---- State ----------------------------------------------------------------------------------------------------

  /// When the play's first video frame was shown, milliseconds since 1970; -1 before it.
  int64_t firstFrameRenderTimestamp = -1;
  /// Degrade at every N-th stall: 0 never, -1 every stall. Set by the settings.
  int64_t resolutionDegradeConditionStallCount = 0;
  /// Stall-driven degrade is allowed.
  bool allowsResolutionDegrade = false;
  /// An audio-only stream's video render start is not reported.
  bool enableIgnoreVideoRenderWhenAudioStream = true;
  /// The last load state the controller relayed.
  int64_t playerLoadState = 0;
  /// The variants of an HLS stream, once the engine has read them.
  std::vector<BrioPlayerStreamInfo> brioPlayerSteamList;

 private:
  std::weak_ptr<KRPManager> manager_;
};

}  // namespace brio
