#include <brio/player.h>

#include "manager/manager_internals.h"
#include "player/player.h"
#include "stream/player_item.h"

namespace brio {

KRPManager::Internals::Internals(KRPManager& owner)
    : manager(owner),
      modules(owner),
      options(owner),
      session(owner),
      playback(owner),
      recovery(owner),
      fallback(owner),
      switching(owner),
      llash(owner),
      sei(owner),
      monitoring(owner),
      taps(owner) {}

KRPManager::Internals::~Internals() = default;

std::shared_ptr<KRPPlayer> KRPManager::Internals::player() const { return controller ? controller->player() : nullptr; }

std::shared_ptr<KRPPlayerItem> KRPManager::Internals::currentItem() const {
  return controller ? controller->currentItem() : nullptr;
}

KRPManager::KRPManager() : internals_(std::make_unique<Internals>(*this)) {}

KRPManager::~KRPManager() = default;

std::shared_ptr<KRPManager> KRPManager::initWithPlayerType(uint64_t playerType) {
  std::shared_ptr<KRPManager> manager(new KRPManager());
  manager->internals_->controller = KRPController::initWithPlayerType(playerType);
  return manager;
}

}  // namespace brio
