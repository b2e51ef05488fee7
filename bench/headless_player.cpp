// A host of the library for the benchmarks: plays a stream on N players at once, without a window and with the
// library's default settings, through its public headers alone, until SIGINT or SIGTERM.
//
//     headless_player [--players N] [--backup URL] URL
//
// With --backup, each player is given a description of URL as its main source and the backup URL as its backup;
// without, URL alone. A URL list separated by commas gives the players their URLs in turn.
//
// It writes one line per event on stdout, with the time on the system's monotonic clock (the one that
// std::chrono::steady_clock reads in every process), so that the benchmark can set it against what it saw itself:
//
//     play <player> <ns>                  just before play()
//     first_frame <player> <ns>           each onFirstVideoFrameRender: the first picture of each source played
//     switch <player> <ns> <stream type>  onMainBackupSwitch
//     stall <player> <ns>                 onStallStart
//     error <player> <ns> <code>          onError
//     ended <player> <fps>                after the signal, before it stops: the frames a second it was rendering
//
// Exit status 0, or 2 for bad arguments.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <pthread.h>

#include <brio/player.h>
#include <brio/player_observer.h>
#include <brio/player_stream.h>
#include <brio/run_loop.h>

#include "bench/main_loop_wait.h"

namespace brio::bench {
namespace {

int64_t monotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

/// Lines from the main loop only, each flushed at once: the benchmark times the moment it reads them.
void emit(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

/// What one player tells the app. On the main loop.
class Reporter : public BrioPlayerObserver {
 public:
  explicit Reporter(int index) : index_(std::to_string(index)) {}

 private:
  void onFirstVideoFrameRender(KRPManager&, bool) override { emit(stamped("first_frame")); }
  void onMainBackupSwitch(KRPManager&, int64_t streamType, const BrioPlayerError&) override {
    emit(stamped("switch") + " " + std::to_string(streamType));
  }
  void onStallStart(KRPManager&) override { emit(stamped("stall")); }
  void onError(KRPManager&, const BrioPlayerError& error) override {
    emit(stamped("error") + " " + std::to_string(error.errorCode()));
  }

  std::string stamped(std::string_view event) const {
    return std::string(event) + " " + index_ + " " + std::to_string(monotonicNs());
  }

  const std::string index_;
};

BrioPlayerStream flvStream(const std::string& url, BrioStreamType type) {
  BrioPlayerStream stream;
  stream.setUrl(url);
  stream.resolution = BrioPlayerResolutionHD;
  stream.type = type;
  return stream;
}

std::vector<std::string> splitCommas(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1) {
    parts.push_back(text.substr(start, comma - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

int usage() {
  std::fputs("usage: headless_player [--players N] [--backup URL] URL[,URL...]\n", stderr);
  return 2;
}

int run(int argc, char** argv) {
  int count = 1;
  std::string backup;
  std::string urls;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--players" && i + 1 < argc) {
      count = std::atoi(argv[++i]);
      if (count < 1) return usage();
    } else if (argument == "--backup" && i + 1 < argc) {
      backup = argv[++i];
    } else if (!argument.starts_with("-") && urls.empty()) {
      urls = argv[i];
    } else {
      return usage();
    }
  }
  if (urls.empty()) return usage();
  const std::vector<std::string> sources = splitCommas(urls);

  // A signal ignored when this program was started (as in a script's background job) would never reach the waiter.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  // Every thread the library starts inherits the blocked signals, so that only the waiter below takes them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::atomic<bool> stopping{false};
  std::thread waiter([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    stopping = true;
    // Wakes the loop below, which then sees `stopping`.
    main_loop::post([] {});
  });

  std::vector<std::shared_ptr<Reporter>> reporters;
  std::vector<std::shared_ptr<KRPManager>> players;
  for (int index = 0; index < count; ++index) {
    const std::string& url = sources[static_cast<size_t>(index) % sources.size()];
    auto reporter = std::make_shared<Reporter>(index);
    auto player = KRPManager::initWithType(0);
    player->setObserver(reporter);
    if (backup.empty()) {
      player->setPlayUrl(url);
    } else {
      BrioPlayerStreamData data;
      data.enableMainBackupSwitch = true;
      data.defaultResolution = BrioPlayerResolutionHD;
      data.mainStream = {flvStream(url, BrioStreamTypeMain)};
      data.backupStream = {flvStream(backup, BrioStreamTypeBackup)};
      player->setPlayStreamData(data);
    }
    emit("play " + std::to_string(index) + " " + std::to_string(monotonicNs()));
    player->play();
    reporters.push_back(std::move(reporter));
    players.push_back(std::move(player));
  }

  while (!stopping.load()) {
    (void)runMainLoopUntil([&] { return stopping.load(); }, std::chrono::hours(1));
  }
  for (size_t index = 0; index < players.size(); ++index) {
    emit("ended " + std::to_string(index) + " " + std::to_string(players[index]->renderingFPS()));
  }
  for (const auto& player : players) player->destroy();
  players.clear();
  // What the tear-down posted.
  while (main_loop::runDue() == std::chrono::nanoseconds::zero()) {
  }
  waiter.join();
  return 0;
}

}  // namespace
}  // namespace brio::bench

int main(int argc, char** argv) { return brio::bench::run(argc, argv); }
