// Plays a live stream until its first picture, printing the quality records' events: brio-consumer [URL]
// Without a URL it only prints the library's version.
#include <cstdio>
#include <memory>

#include <brio/player.h>
#include <brio/run_loop.h>

// Called on the main loop.
class Listener : public brio::BrioPlayerObserver {
 public:
  int exitStatus = 0;

 private:
  void onFirstVideoFrameRender(brio::KRPManager&, bool) override { brio::main_loop::quit(); }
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
