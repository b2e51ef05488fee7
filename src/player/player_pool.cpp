#include "player/player_pool.h"

#include <utility>

#include "player/player.h"
#include "support/tool.h"

namespace brio {

KRPPlayerPoolItem::KRPPlayerPoolItem(std::shared_ptr<KRPPlayer> player, int64_t delayTime)
    : player_(std::move(player)), delayTime_(delayTime) {}

std::shared_ptr<KRPPlayerPoolItem> KRPPlayerPoolItem::create(std::shared_ptr<KRPPlayer> player, int64_t delayTime) {
  std::shared_ptr<KRPPlayerPoolItem> item(new KRPPlayerPoolItem(std::move(player), delayTime));
  item->deallocTimeBlock();
  return item;
}

KRPPlayerPoolItem::~KRPPlayerPoolItem() = default;

void KRPPlayerPoolItem::deallocTimeBlock() {
  Timer timer = krp_timerWithTimeInterval(Seconds(static_cast<double>(delayTime_)), false, [weak = weak_from_this()] {
    if (const auto item = weak.lock()) item->freePlayer();
  });
  std::lock_guard lock(freeLock_);
  deallocTimer_ = std::move(timer);
  deallocTimer_.schedule();
}

void KRPPlayerPoolItem::freePlayer() {
  std::shared_ptr<KRPPlayer> player;
  Timer timer;
  {
    std::lock_guard lock(freeLock_);
    player = std::move(player_);
    timer = std::move(deallocTimer_);
  }
  // Closing and invalidating happen outside the lock: the timer may be the one calling this, and closing may reach
  // code that asks the item for its player.
  timer.invalidate();
  if (player) player->close();
}

std::shared_ptr<KRPPlayer> KRPPlayerPoolItem::player() const {
  std::lock_guard lock(freeLock_);
  return player_;
}

KRPPlayerPool& KRPPlayerPool::sharedInstance() {
  static auto* const pool = new KRPPlayerPool(3);
  return *pool;
}

KRPPlayerPool::KRPPlayerPool(int64_t maxQueueSize) : maxQueueSize_(maxQueueSize) {}

void KRPPlayerPool::recylePlayer(std::shared_ptr<KRPPlayer> player) {
  if (!player) return;
  player->setMuted(true);
  auto item = KRPPlayerPoolItem::create(std::move(player), 1);
  std::shared_ptr<KRPPlayerPoolItem> evicted;
  {
    // Eviction and parking are one step, so that two players recycled at once never leave more than the limit.
    std::lock_guard lock(poolLock_);
    if (maxQueueSize_ > 0 && static_cast<int64_t>(playerArray_.size()) >= maxQueueSize_) {
      evicted = std::move(playerArray_.front());
      playerArray_.erase(playerArray_.begin());
    }
    playerArray_.push_back(std::move(item));
  }
  // Closing may reach code that asks the pool for its items, so it happens outside the lock.
  if (evicted) evicted->freePlayer();
}

std::vector<std::shared_ptr<KRPPlayerPoolItem>> KRPPlayerPool::playerArray() const {
  std::lock_guard lock(poolLock_);
  return playerArray_;
}

void KRPPlayerPool::setPlayerArray(std::vector<std::shared_ptr<KRPPlayerPoolItem>> items) {
  std::lock_guard lock(poolLock_);
  std::swap(playerArray_, items);
}

int64_t KRPPlayerPool::maxQueueSize() const {
  std::lock_guard lock(poolLock_);
  return maxQueueSize_;
}

void KRPPlayerPool::setMaxQueueSize(int64_t size) {
  std::lock_guard lock(poolLock_);
  maxQueueSize_ = size;
}

}  // namespace brio
