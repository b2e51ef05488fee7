#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <brio/media_vocabulary.h>
#include <brio/player.h>
#include <brio/subscription.h>
#include <brio/value.h>

#include "control/controller.h"
#include "manager/configure/configuration.h"
#include "manager/events.h"
#include "manager/fallback.h"
#include "manager/llash.h"
#include "manager/modules.h"
#include "manager/monitoring.h"
#include "manager/options.h"
#include "manager/playback.h"
#include "manager/recovery.h"
#include "manager/sei_ntp.h"
#include "manager/session.h"
#include "manager/switching.h"
#include "manager/taps.h"
#include "platform/guarded.h"
#include "platform/timer.h"

// What a player is made of behind its public face: the controller, the links and state that several concerns share,
// and the concerns themselves. State that one concern alone uses lives in that concern.
//
// Main loop, except where a member says otherwise. Lifetime: the concerns hold a reference to their player, which
// owns them; a concern that calls a listener, or anything that may drop the player, first takes
// `manager.weak_from_this().lock()` and returns when that is null, so the player outlives the call.

namespace brio {

class KRPFallbackInfo;
class KRPPlayer;
class KRPPlayerItem;
class KRPPlayerItemAccessLog;
class KRPPlayerItemPreferences;
class KRPRetryer;

/// A listener held weakly that the app replaces on the main loop while the engine's threads and the queues read it.
/// A reader gets a strong reference for the length of its call, taken and replaced under a small lock that no
/// listener call runs under.
template <class Listener>
class ListenerSlot {
 public:
  std::shared_ptr<Listener> lock() const { return slot_.get().lock(); }
  void set(std::weak_ptr<Listener> listener) { slot_.set(std::move(listener)); }
  /// Stores `listener` unless it is the one held already.
  void setIfDifferent(std::weak_ptr<Listener> listener) {
    slot_.with([&](std::weak_ptr<Listener>& current) {
      if (listener.owner_before(current) || current.owner_before(listener)) current = std::move(listener);
    });
  }

 private:
  Guarded<std::weak_ptr<Listener>> slot_;
};

struct KRPManager::Internals {
  explicit Internals(KRPManager& manager);
  ~Internals();

  /// The facade of the controller.
  std::shared_ptr<KRPPlayer> player() const;
  /// The controller's current item; null before the first.
  std::shared_ptr<KRPPlayerItem> currentItem() const;

  /// The current item's variant; null without an item.
  std::shared_ptr<KRPPlayerItemPreferences> preferences() const;
  /// The current item's access log; null without an item.
  std::shared_ptr<KRPPlayerItemAccessLog> accessLog() const;
  /// The current variant plays the low-latency RTS format ("lls").
  bool isRtsStream() const;

  /// Whether `corePlayer` (a notification's sender) is this player's: notifications of every player reach every one.
  bool isManagerOfPlayer(const void* corePlayer) const {
    return controller && controller->isControllerOfPlayer(corePlayer);
  }

  /// Stores the bitrate now played, then writes it into the access log.
  void setCurrentVideoBitrate(int64_t bitrate);

  KRPManager& manager;

  // Links and listeners.

  std::shared_ptr<KRPController> controller;  // made by the constructor, never replaced
  // Any thread: the taps and the frame hand-offs read them on the engine's threads and the queues.
  ListenerSlot<BrioPlayerObserver> observer;
  ListenerSlot<KRPDelegate> delegate;
  /// Application information merged into the records handed to the event-log reporter.
  ListenerSlot<KRPAppInfoFetcher> appInfoFetcher;
  std::weak_ptr<KRPLoudnessObserver> loudnessObserver;
  std::weak_ptr<KRPAudioInfoObserver> audioVolumeObserver;  // handed to every new item
  /// The app's strategy request: a command and its information in, a dictionary (or null) out.
  KRPManager::StrategyInfoRequest strategyInfoRequest;
  /// The app's answer to whether its business chose RTS playback; empty when it gives none.
  KRPManager::RtsChoice isRtsChoosenByLOB;
  BrioPlayerConfiguration configuration;
  /// The properties the app set by key, applied at every play.
  Value userSetOptionOrSettings = Value::object();
  /// Merged into every quality record; also holds "is_preview".
  Value monitoringUserInfo = Value{{"product_line", "live"}};
  /// The network-quality answer of the strategy request; null for none.
  Value NEQInfo;
  std::optional<std::string> bizSessionId;
  /// The application name, from the CDN URL's path at each play.
  std::optional<std::string> orrinName;

  // State.

  KRPManagerState state = KRPManagerStateIdle;
  /// The facade's playback state, as last observed: 0 not started, 1 stopped, 2 playing, 3 paused, 4 failed.
  int64_t playbackState = 0;
  /// The facade's last error.
  std::optional<Error> error;
  /// The facade's delay, copied at every SEI change.
  int64_t delay = 0;
  /// Play was called since the last stop.
  bool callPlay = false;

  // Shared by several concerns; each comment names who writes it.

  bool allowsAudioRendering = true;  // the option dispatcher and the taps; re-applied at every fresh start
  bool allowsVideoRendering = true;
  bool enableIgnoreAudioInterruption = false;  // the public face; sent as an option at every play
  /// Run the start-up strategy extension point at play; the option dispatcher sets it.
  bool enableUseRealAutoResolution = true;
  int64_t currentVideoBitrate = -1;  // through `setCurrentVideoBitrate`
  /// Of a smooth switch; "none" outside one.
  std::string currentSmoothResolution = KRPMediaResolutionTypeUnknow;
  /// Chosen by the user; "none" again at every stop. Any thread.
  Guarded<std::string> manualSwitchResolution{KRPMediaResolutionTypeUnknow};
  /// The reason of the running smooth switch; -1 for none.
  int64_t smoothSwitchReason = -1;
  bool shouldForbidResolutionDegrade = false;  // cleared at every play
  /// Stalls since the last play with a URL.
  int64_t stallCount = 0;
  bool firstVideoFrameDidRender = false;
  bool firstAudioFrameDidRender = false;
  /// The last audio DTS seen; the smallest 64-bit value at every start.
  int64_t previousAudioPacketDTS = 0;
  int64_t previousRenderingAudioFrameDTS = 0;
  /// Fallback history; emptied by every stop.
  std::vector<std::shared_ptr<KRPFallbackInfo>> fallbackInfoList;
  // The error retry: every play set-up puts these back; the configuration and the stream's parameters change them.
  int64_t retryMaximumTimesInError = 50;
  double retryTimeIntervalInError = 5.0;  // seconds
  bool shouldUseMaxRetryTimeInError = false;
  /// Main/backup switches allowed and made.
  int64_t maxMainToBackCount = 0;  // the configuration's retry count, from construction on
  int64_t currentMainToBackCount = 0;
  /// The one retry timer, shared by the error retry and the start-up degrade.
  std::shared_ptr<KRPRetryer> retryer;
  /// RTS retries made; 0 again when an RTS stream leaves the playing state.
  int64_t rtsRetryTimes = 0;
  /// RTS retry limit; -1 until the configuration sets it, and again after reset.
  int64_t rtsRetryMaxCount = -1;
  int64_t specifiedSceneByLOB = 0;        // the option dispatcher; cleared by reset
  bool isUserFreeFlowInCellular = false;  // the option dispatcher; cleared by reset
  Timer smoothlySwitchTimer;              // the one-shot automatic smooth switch
  Timer statisticsTimer;                  // the public statistics; stops with playback

  // Picture and sound processing state that every stop puts back.

  bool userOpenPXFSr = false;
  bool pxfSREnable = false;
  bool didUseHDR10Render = false;
  bool shouldForbidHDR10Render = false;
  bool srWorkCondition = false;
  int64_t pxfKernalRunningType = -1;
  int64_t pxfKernalOriginalType = -1;
  int64_t pxfFlexSrType = -1;
  int64_t externalPxfKernalType = -1;
  int64_t externalPxfSrType = -1;
  int64_t pxfSROpenErrorCode = 0;
  int32_t currentSrStreamWidth = -1;
  int32_t currentSrStreamHeight = -1;
  /// Report algorithm SEI; 0 again at every stop.
  int32_t enableReportAlgoSei = 0;
  /// Video filter number to switch (1 on); every switch back to 1 at stop. Any thread.
  Guarded<Value> videoFilterEnableMap{Value{{"11", 1}}};

  // Locks. The first two are never held across a listener call. The last two are held across the controller's
  // stop, close and reset, and the engine reports its new playback state from inside those, so a listener may stop,
  // close or reset the player while they are held on its own thread: they are recursive.

  std::mutex itemLock;              // current-item replacement against the packet and frame steps
  std::mutex degradeLock;           // the start-up degrade
  std::recursive_mutex effectLock;  // controller stop, close and reset and option 25, while the setting asks for it
  std::recursive_mutex stopLock;    // the player's own: two controller stops never interleave

  // Subscriptions to the facade, the controller and the current item's access log.

  Subscription playbackStateObservation;
  Subscription SEIObservation;
  Subscription errorObservation;
  Subscription isPreparedObservation;
  Subscription accessLogObservation;
  /// The notifications the player registers for at construction.
  std::vector<Subscription> notificationObservations;

  // The concerns, made in this order and destroyed in the reverse.

  KRPManagerModules modules;
  KRPManagerOptions options;
  KRPManagerConfigure configure;
  KRPManagerSession session;
  KRPManagerPlayback playback;
  KRPManagerRecovery recovery;
  KRPManagerFallback fallback;
  KRPManagerSwitching switching;
  KRPManagerLLASH llash;
  KRPManagerSEI sei;
  KRPManagerMonitoring monitoring;
  KRPManagerTaps taps;
  /// The controller's delegate, which it holds weakly; shared so that a call in flight keeps it.
  std::shared_ptr<KRPManagerEvents> events;
};

inline KRPManager::Internals& internalsOf(KRPManager& manager) { return *manager.internals_; }

}  // namespace brio
