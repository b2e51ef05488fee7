#pragma once

#include <memory>
#include <string>

#include "platform/player_core.h"
#include "platform/system_player.h"

namespace brio {

/// Makes players, and holds what all of them share. Main thread only.
class MediaEngine {
 public:
  virtual ~MediaEngine() = default;

  /// `params` is {"business_identity": number}.
  virtual std::shared_ptr<QzAVPlayer> playerWithItem(std::shared_ptr<QzAVPlayerItem> item, const Value& params) = 0;
  virtual std::shared_ptr<SystemPlayer> systemPlayerWithItem(std::shared_ptr<SystemPlayerItem> item) = 0;

  virtual std::string playerVersion() const = 0;
  virtual void setGlobalValue(const Value& value, int32_t key) = 0;
  /// Null for a key that was never set.
  virtual Value getGlobalValue(int32_t key) const = 0;
  virtual void startOpenGLActivity() = 0;
  virtual void stopOpenGLActivity() = 0;
};

/// The engine that the program was linked with: src/engine in the library, a scripted one in tests of the logic.
MediaEngine& mediaEngine();

}  // namespace brio
