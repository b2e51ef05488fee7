// Plays a live stream until its first picture, printing the quality records' events and drawing that picture:
// brio-consumer [URL]. Without a URL it only prints the library's version.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <brio/player.h>
#include <brio/run_loop.h>

// Called on the main loop.
class Listener : public brio::BrioPlayerObserver {
 public:
  int exitStatus = 0;

 private:
  void onFirstVideoFrameRender(brio::KRPManager& player, bool) override {
    // The render view draws the picture it shows into pixels of the app's own: a window's, a texture's.
    std::vector<uint8_t> rgba(320 * 180 * 4);
    if (player.playerView()->draw({rgba.data(), 320 * 4, 320, 180})) std::puts("drew the first picture");
    brio::main_loop::quit();
  }
  void onMonitorLog(brio::KRPManager&, const brio::Value& record, const std::string&) override {
    const auto key = record.find("event_key");  // "start_play", "first_frame", ..., "play_stop"
    if (key != record.end() && key->is_string()) std::puts(key->get_ref<const std::string&>().c_str());
  }
  void onError(brio::KRPManager&, const brio::BrioPlayerError& error) override {
    if (error.errorCode() != -103) return;  // -103: every retry and fallback failed
    exitStatus = 1;
    brio::main_loop::quit();
  }
};

int main(int argc, char** argv) {
  std::printf("Brio Player %s\n", brio::KRPManager::getVersion().c_str());
  auto listener = std::make_shared<Listener>();
  auto player = brio::KRPManager::initWithType(0);  // 0: the library's engine, 1: the system player
  player->setObserver(listener);                    // held weakly
  if (argc > 1) {
    player->setPlayUrl(argv[1]);
    player->play();
    brio::main_loop::run();  // the players' thread, until quit()
  }
  player->destroy();
  return listener->exitStatus;
}
