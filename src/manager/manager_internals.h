#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <brio/player.h>
#include <brio/subscription.h>
#include <brio/value.h>

#include "control/controller.h"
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

// What a player is made of behind its public face: the controller, the links and state that several concerns share,
// and the concerns themselves. State that one concern alone uses lives in that concern.
//
// Main loop, except where a member says otherwise. Lifetime: the concerns hold a reference to their player, which
// owns them; a concern that calls a listener, or anything that may drop the player, first takes
// `manager.weak_from_this().lock()` and returns when that is null, so the player outlives the call.

namespace brio {

class KRPPlayer;
class KRPPlayerItem;

struct KRPManager::Internals {
  explicit Internals(KRPManager& manager);
  ~Internals();

  /// The facade of the controller.
  std::shared_ptr<KRPPlayer> player() const;
  /// The controller's current item; null before the first.
  std::shared_ptr<KRPPlayerItem> currentItem() const;

  KRPManager& manager;

  // Links and listeners.

  std::shared_ptr<KRPController> controller;  // made by the constructor, never replaced
  std::weak_ptr<BrioPlayerObserver> observer;
  std::weak_ptr<KRPDelegate> delegate;
  std::weak_ptr<KRPAudioInfoObserver> audioVolumeObserver;  // handed to every new item
  BrioPlayerConfiguration configuration;
  /// The properties the app set by key, applied at every play.
  Value userSetOptionOrSettings = Value::object();
  std::optional<std::string> bizSessionId;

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

  // Locks; none is held across a listener call.

  std::mutex itemLock;     // current-item replacement against the packet and frame steps
  std::mutex degradeLock;  // the start-up degrade
  std::mutex effectLock;   // controller stop, close and reset and option 25, while the setting asks for it

  // Subscriptions to the facade, the controller and the current item's access log.

  Subscription playbackStateObservation;
  Subscription SEIObservation;
  Subscription errorObservation;
  Subscription isPreparedObservation;
  Subscription accessLogObservation;

  // The concerns, made in this order and destroyed in the reverse.

  KRPManagerModules modules;
  KRPManagerOptions options;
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
