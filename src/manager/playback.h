#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <brio/subscription.h>
#include <brio/value.h>

#include "platform/url.h"

namespace brio {

class KRPManager;
class KRPManagerSession;
class KRPPlayerItem;

/// The player's life and its playback: construction and tear-down, the observation of the facade, the controller and
/// the item's access log; play, pause, stop, close, reset, item replacement and the RTS preload (a low-latency "lls"
/// stream opened before the app asks to play it).
///
/// One of the concerns a player is split into; owned by the player's internals and used on the main loop unless a
/// comment says otherwise. Reaches the other concerns and the shared state through `internalsOf(manager)`. Every
/// operation that may reach a listener keeps the player alive until it returns.
class KRPManagerPlayback {
 public:
  explicit KRPManagerPlayback(KRPManager& manager) : manager_(manager) {}
  KRPManagerPlayback(const KRPManagerPlayback&) = delete;
  KRPManagerPlayback& operator=(const KRPManagerPlayback&) = delete;

  // ---- Life of the player ---------------------------------------------------------------------------------------

  /// The rest of construction, once the controller exists: the observations, the notifications, the initial values.
  void didConstruct();
  /// Observes the facade's playback state, SEI and error and the controller's `isPrepared`.
  void registersObservations();
  /// Maps a backend playback state to the public status and tells the observer; other states send nothing.
  void onBrioPlayerStatusUpdate(int64_t playbackState);
  /// Tear-down, from the player's destructor: the facade to the pool when it still plays, the item cancelled.
  void tearDown();

  // ---- Playback -------------------------------------------------------------------------------------------------

  void play();
  void playInternal();
  /// Asks the current item for its URL and plays it when the item answers.
  void requestItemInfo();
  /// Plays the current variant's playable URL (the URL itself is not handed on).
  void play(const std::optional<Url>& url);
  /// A full stop on an RTS stream; else, while playing, the controller stops and the state becomes paused.
  void pause();
  void stop();
  void stopfastModeEnabled(bool fast);
  void stop(const std::shared_ptr<KRPPlayerItem>& item, bool skip);
  void close();
  void closeSync();
  void closeAsync();
  void reset();
  void resetCache();
  void updateProgress();
  /// A video frame has rendered since the last play.
  bool videoFrameDidRender();
  /// Stops begun so far (close, reset, destruction and item replacement stop too): a step that calls a listener
  /// compares it before and after to tell that the listener ended the play.
  uint64_t stopsBegun() const { return stops_; }

  // ---- Item replacement -----------------------------------------------------------------------------------------

  void replaceCurrentItemWithURL(const std::optional<Url>& url);
  void replaceCurrentItemWithPlayerItem(std::shared_ptr<KRPPlayerItem> item);
  /// Installs `item` without stopping: the access-log observation moves to it, it gets the business session and the
  /// audio-volume observer.
  void internalReplaceItem(std::shared_ptr<KRPPlayerItem> item);

  // ---- RTS preload ----------------------------------------------------------------------------------------------

  void preload(std::shared_ptr<KRPPlayerItem> item);
  /// True when `item` is the stream already preloading and its preload has an answer; else ends the preload.
  bool preloadForRts(const std::shared_ptr<KRPPlayerItem>& item);
  bool isPreloading() const { return mIsPreloading; }
  bool isPreloadFailed() const { return mPreloadFailed; }
  void setPreloadingState(bool preloading);
  /// -1 none started, 0 failed or no outcome yet, 1 succeeded.
  int32_t getPreloadState() const;
  /// The facade's preload has an answer (option 121 reads 1).
  bool preloadHasAnswer();
  /// Gives the preload up and resets the player.
  void resetPreloadPlayer();

  // ---- What every stop puts back ----------------------------------------------------------------------------------

  void resetInitialParams();
  void removeUserCache();
  void stopStrategyTimer();

  // ---- State ----------------------------------------------------------------------------------------------------

  /// Pause stops the controller instead of pausing it; nothing changes it.
  bool replacePauseWithStop = true;
  /// The next close is asynchronous; every close clears it.
  bool enableCloseAsync = false;
  /// A synchronous close skips the controller stop; every play set-up clears it.
  bool shouldPlayerCloseWithoutStop = false;
  bool mCallPreload = false;
  bool mIsPreloading = false;
  bool mPreloadSuccess = false;
  bool mPreloadFailed = false;
  /// Reset the player when the preload fails.
  bool resetWhenPreloadError = false;
  /// The stream name of the stream being preloaded.
  std::optional<std::string> preloadingStream;
  /// A pre-created player was prepared.
  bool preCreatedPlayer = false;

 private:
  KRPManagerSession& session();
  void setOption(const Value& value, int64_t identifier);
  static int32_t keyOf(int64_t identifier);
  /// What a start clears of the previous play's pictures and sound.
  void resetFrameState();
  /// Runs `work` inside the effect lock while the settings ask for it.
  void withEffectLock(const std::function<void()>& work);

  /// Marks a stop under way for its length.
  class StopInProgress {
   public:
    explicit StopInProgress(bool& flag) : flag_(flag) { flag_ = true; }
    ~StopInProgress() { flag_ = false; }
    StopInProgress(const StopInProgress&) = delete;
    StopInProgress& operator=(const StopInProgress&) = delete;

   private:
    bool& flag_;
  };

  KRPManager& manager_;
  /// A stop is publishing its final records; a stop from inside them does nothing more.
  bool stopping_ = false;
  /// The observation of the item that a listener replaced from inside a stop's records: the stop under way still
  /// publishes that item's last ones. Released when the stop ends.
  Subscription stoppingItemObservation_;
  /// Stops begun so far.
  uint64_t stops_ = 0;
};

}  // namespace brio
