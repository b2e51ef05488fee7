#include "platform/media_engine.h"

#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "engine/engine_player.h"
#include "engine/engine_system_player.h"
#include "engine/http_input.h"

namespace brio {
namespace {

/// libcurl's set-up for the process, with its TLS library's, is paid as the library loads rather than between the
/// first play() and its request.
[[maybe_unused]] const bool httpInputsReady = (HttpInputSession::initializeProcess(), true);

/// The engine of the library: FFmpeg, libcurl and SDL audio. Main thread only.
class FfmpegMediaEngine final : public MediaEngine {
 public:
  std::shared_ptr<QzAVPlayer> playerWithItem(std::shared_ptr<QzAVPlayerItem> item, const Value&) override {
    return std::make_shared<engine::EnginePlayer>(std::move(item));
  }

  std::shared_ptr<SystemPlayer> systemPlayerWithItem(std::shared_ptr<SystemPlayerItem> item) override {
    auto player = std::make_shared<engine::EngineSystemPlayer>();
    player->replaceCurrentItem(std::move(item));
    return player;
  }

  std::string playerVersion() const override { return av_version_info(); }

  void setGlobalValue(const Value& value, int32_t key) override { globals_[key] = value; }

  Value getGlobalValue(int32_t key) const override {
    const auto found = globals_.find(key);
    return found == globals_.end() ? Value() : found->second;
  }

  // Pictures are drawn by views on the main thread; there is no rendering context to start or stop.
  void startOpenGLActivity() override {}
  void stopOpenGLActivity() override {}

 private:
  std::map<int32_t, Value> globals_;
};

}  // namespace

MediaEngine& mediaEngine() {
  static FfmpegMediaEngine engine;
  return engine;
}

}  // namespace brio
