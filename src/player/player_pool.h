#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/timer.h"

namespace brio {

class KRPPlayer;

/// A facade parked in the pool: muted, and closed once `delayTime` seconds have passed or when it is pushed out.
class KRPPlayerPoolItem : public std::enable_shared_from_this<KRPPlayerPoolItem> {
 public:
  /// Starts the release timer on the main loop.
  static std::shared_ptr<KRPPlayerPoolItem> create(std::shared_ptr<KRPPlayer> player, int64_t delayTime);

  ~KRPPlayerPoolItem();
  KRPPlayerPoolItem(const KRPPlayerPoolItem&) = delete;
  KRPPlayerPoolItem& operator=(const KRPPlayerPoolItem&) = delete;

  /// Closes and lets go of the facade and stops the timer. Only the first call does anything. Any thread.
  void freePlayer();

  /// The parked facade; null once freed.
  std::shared_ptr<KRPPlayer> player() const;
  int64_t delayTime() const { return delayTime_; }

 private:
  KRPPlayerPoolItem(std::shared_ptr<KRPPlayer> player, int64_t delayTime);
  void deallocTimeBlock();

  mutable std::mutex freeLock_;
  std::shared_ptr<KRPPlayer> player_;
  Timer deallocTimer_;
  const int64_t delayTime_;
};

/// Where the facade of a released manager spends its last second, so that letting a playing manager go never
/// waits for its player to close. A parked facade is never handed out again. Any thread.
class KRPPlayerPool {
 public:
  /// The pool of the process, which keeps at most three facades.
  static KRPPlayerPool& sharedInstance();

  explicit KRPPlayerPool(int64_t maxQueueSize);
  KRPPlayerPool(const KRPPlayerPool&) = delete;
  KRPPlayerPool& operator=(const KRPPlayerPool&) = delete;

  /// Mutes the facade and parks it; when the pool is full, the oldest item is freed and dropped first.
  void recylePlayer(std::shared_ptr<KRPPlayer> player);

  std::vector<std::shared_ptr<KRPPlayerPoolItem>> playerArray() const;
  void setPlayerArray(std::vector<std::shared_ptr<KRPPlayerPoolItem>> items);
  int64_t maxQueueSize() const;
  void setMaxQueueSize(int64_t size);

 private:
  mutable std::mutex poolLock_;
  std::vector<std::shared_ptr<KRPPlayerPoolItem>> playerArray_;
  int64_t maxQueueSize_;
};

}  // namespace brio
