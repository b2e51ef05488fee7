// brio-play: plays a live stream with the Brio player and reports what happens.
//
//     brio-play [flags] <URL | stream-data.json>
//
// A small host of the library, on its public headers alone: it drives the library's main loop from its own, draws
// the player's render view into a window (or none, headless), and prints the player's events. In the window, F
// cycles the fill mode, R turns the picture a quarter and M mirrors it.
//
// Exit status: 0 after a play that showed a picture or played a sound; 1 when it never did, or at once when the
// player gives up (error -103); 2 for bad flags or a stream file that can't be played.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include <brio/log_manager.h>
#include <brio/player.h>
#include <brio/registry.h>
#include <brio/run_loop.h>
#include <brio/settings.h>

#include "event_printer.h"
#include "stream_file.h"
#include "window.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::atomic<bool> interrupted{false};

extern "C" void onInterrupt(int) { interrupted = true; }

struct Flags {
  std::string source;
  bool headless = false;
  double seconds = 0;
  bool systemPlayer = false;
  std::vector<std::string> switches;
  std::string settingsPath;
  std::string snapshotPath;
  bool verbose = false;
  bool json = false;
  std::string windowSize = "960x540";
  std::string fillMode = "fit";
  int64_t rotation = 0;
  bool mirror = false;
};

/// The fill modes by name, with the player's number for each, in the order F cycles through them.
struct FillMode {
  const char* name;
  int64_t mode;
};
constexpr FillMode kFillModes[] = {{"fit", 1}, {"fill", 0}, {"stretch", 2}};

/// The window's size, as in 960x540.
std::optional<std::pair<int, int>> parseSize(const std::string& text) {
  int width = 0;
  int height = 0;
  char x = 0;
  char rest = 0;
  if (std::sscanf(text.c_str(), "%d%c%d%c", &width, &x, &height, &rest) != 3 || x != 'x') return std::nullopt;
  if (width < 16 || height < 16 || width > 8192 || height > 8192) return std::nullopt;
  return std::pair{width, height};
}

struct Switch {
  Clock::duration at;
  brio::BrioPlayerResolution resolution;
};

// The public layer's lines on stderr. The library's own diagnostic lines, which reach a writer without a file name,
// are on stderr already.
class StderrLogWriter final : public brio::BrioPlayerLogWriter {
 public:
  void writeLogLevel(uint64_t level, std::string_view tag, const char* fileName, int32_t line,
                     std::string_view log) override {
    if (*fileName == '\0') return;
    std::fprintf(stderr, "[%llu %.*s] %s:%d %.*s\n", static_cast<unsigned long long>(level),
                 static_cast<int>(tag.size()), tag.data(), fileName, line, static_cast<int>(log.size()), log.data());
  }
  void writeLogLevel(uint64_t level, std::string_view tag, const char* fileName, int32_t line, const char* function,
                     const LogBlock& logBlock) override {
    const std::string message = logBlock ? logBlock() : std::string();
    std::fprintf(stderr, "[%llu %.*s] %s:%d %s: %s\n", static_cast<unsigned long long>(level),
                 static_cast<int>(tag.size()), tag.data(), fileName, line, function ? function : "", message.c_str());
  }
};

// The settings of a JSON file, for every player of the process.
class FileSettings final : public brio::KRPSettingsManagerDataSource {
 public:
  explicit FileSettings(brio::Value settings) : settings_(std::move(settings)) {}
  std::optional<brio::Value> currentSettings() override { return settings_; }

 private:
  const brio::Value settings_;
};

std::optional<Switch> parseSwitch(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  double seconds = 0;
  try {
    size_t used = 0;
    seconds = std::stod(text.substr(0, colon), &used);
    if (used != colon || seconds < 0) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const auto resolution = brio::play::resolutionNamed(text.substr(colon + 1));
  if (!resolution) return std::nullopt;
  return Switch{std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)), *resolution};
}

int fail(const std::string& message) {
  std::fprintf(stderr, "brio-play: %s\n", message.c_str());
  return 2;
}

// Wakes the loop below when the library has work due sooner than it last said.
class Waker {
 public:
  void wake() {
    {
      const std::lock_guard lock(lock_);
      woken_ = true;
    }
    condition_.notify_one();
  }
  void waitFor(Clock::duration timeout) {
    std::unique_lock lock(lock_);
    condition_.wait_for(lock, timeout, [this] { return woken_; });
    woken_ = false;
  }

 private:
  std::mutex lock_;
  std::condition_variable condition_;
  bool woken_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  Flags flags;
  CLI::App app{"Plays a live stream with the Brio player and prints its events.", "brio-play"};
  app.add_option("source", flags.source, "a play URL, or a JSON file describing the stream")->required();
  app.add_flag("--headless", flags.headless, "play without a window");
  app.add_option("--seconds", flags.seconds, "stop after this many seconds (default: until Ctrl-C)")
      ->check(CLI::PositiveNumber);
  app.add_flag("--system-player", flags.systemPlayer, "play through the system player");
  app.add_option("--switch", flags.switches, "switch resolution at a time, as in 2:sd (repeatable)")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--settings", flags.settingsPath, "a JSON file of settings");
  app.add_option("--snapshot", flags.snapshotPath, "write the picture shown just before stopping to FILE.bmp");
  app.add_flag("--verbose", flags.verbose, "the library's log on stderr");
  app.add_flag("--json", flags.json, "one JSON object a line for each event, on stdout");
  app.add_option("--window-size", flags.windowSize, "the window's size at the start, as in 960x540");
  app.add_option("--fill-mode", flags.fillMode, "how the picture fills the window: fit, fill or stretch")
      ->check(CLI::IsMember({"fit", "fill", "stretch"}));
  app.add_option("--rotation", flags.rotation, "turn the picture clockwise by 0, 90, 180 or 270 degrees")
      ->check(CLI::IsMember({0, 90, 180, 270}));
  app.add_flag("--mirror", flags.mirror, "show the picture mirrored, left and right swapped");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error);
    return status == 0 ? 0 : 2;
  }

  const auto windowSize = parseSize(flags.windowSize);
  if (!windowSize) return fail("--window-size takes WIDTHxHEIGHT, as in 960x540; not \"" + flags.windowSize + "\"");
  size_t fillMode = 0;
  while (flags.fillMode != kFillModes[fillMode].name) ++fillMode;  // the flag's check took only their names

  std::vector<Switch> switches;
  for (const std::string& text : flags.switches) {
    const auto parsed = parseSwitch(text);
    if (!parsed) return fail("--switch takes SECONDS:RESOLUTION, as in 2:sd; not \"" + text + "\"");
    switches.push_back(*parsed);
  }
  std::ranges::sort(switches, {}, &Switch::at);

  std::shared_ptr<FileSettings> settings;
  if (!flags.settingsPath.empty()) {
    std::string problem;
    const auto values = brio::play::readJsonObject(flags.settingsPath, problem);
    if (!values) return fail("settings: " + problem);
    settings = std::make_shared<FileSettings>(*values);
    brio::settings::setDataSource(settings);
    brio::settings::updateCurrentSettings();
  }

  std::optional<brio::BrioPlayerStreamData> streamData;
  const bool isFile = flags.source.find("://") == std::string::npos;
  if (isFile) {
    std::string problem;
    streamData = brio::play::readStreamFile(flags.source, problem);
    if (!streamData) return fail(problem);
  }

  // The library writes its diagnostic lines of level 2 and up to stderr; without --verbose only errors (level 4).
  if (flags.verbose) {
    brio::registry::provide(brio::kLogWriterComponent, [] { return std::make_shared<StderrLogWriter>(); });
  } else {
    brio::KRPManager::setLogLevel(4);
  }

  std::unique_ptr<brio::play::Window> window;
  if (!flags.headless) {
    window = brio::play::Window::open("brio-play " + flags.source, windowSize->first, windowSize->second);
    if (!window) std::fprintf(stderr, "brio-play: no display; playing without a window\n");
  }

  Waker waker;
  brio::main_loop::setWakeUp([&waker] { waker.wake(); });
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);

  auto printer = std::make_shared<brio::play::EventPrinter>(brio::play::EventPrinter::Options{
      .json = flags.json,
      .snapshotPath = flags.snapshotPath,
  });

  std::shared_ptr<brio::KRPManager> player = brio::KRPManager::initWithType(flags.systemPlayer ? 1 : 0);
  player->setObserver(printer);
  brio::BrioPlayerConfiguration configuration;
  configuration.enableSei = true;
  player->setConfig(configuration);
  // The render view is the player's for its whole life; the window draws it.
  const std::shared_ptr<brio::BrioPlayerView> view = player->playerView();
  int64_t rotation = flags.rotation;
  bool mirror = flags.mirror;
  player->setRenderFillMode(kFillModes[fillMode].mode);
  player->setRenderRotation(rotation);
  player->setRenderMirror(mirror ? 1 : 0);
  if (streamData) {
    player->setPlayStreamData(*streamData);
  } else {
    player->setPlayUrl(flags.source);
  }
  player->play();

  const Clock::time_point start = Clock::now();
  // Without --seconds the play runs until it ends or is interrupted.
  const Clock::time_point end =
      flags.seconds > 0
          ? start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(flags.seconds))
          : Clock::time_point::max();
  size_t nextSwitch = 0;
  // The window repaints at most this often; the view draws the picture current at each repaint.
  constexpr Clock::duration kRepaint = 16ms;
  Clock::time_point lastPaint;
  for (;;) {
    const auto due = brio::main_loop::runDue();
    const Clock::time_point now = Clock::now();
    if (interrupted || printer->gaveUp() || now >= end) break;
    brio::play::KeyRequests keys;
    if (window && !window->handleEvents(keys)) break;
    if (keys.nextFillMode) {
      fillMode = (fillMode + 1) % std::size(kFillModes);
      player->setRenderFillMode(kFillModes[fillMode].mode);
      printer->note(std::string("fill mode ") + kFillModes[fillMode].name);
    }
    if (keys.rotate) {
      rotation = (rotation + 90) % 360;
      player->setRenderRotation(rotation);
      printer->note("rotation " + std::to_string(rotation));
    }
    if (keys.mirror) {
      mirror = !mirror;
      player->setRenderMirror(mirror ? 1 : 0);
      // The system player offers no mirror: its picture stays as it is.
      printer->note(flags.systemPlayer ? "the system player shows no mirror" : mirror ? "mirrored" : "not mirrored");
    }
    while (nextSwitch < switches.size() && now - start >= switches[nextSwitch].at) {
      const auto resolution = switches[nextSwitch++].resolution;
      // A stream without that variant ignores the switch without a word, so ask first. Outside play (-3) the
      // switch itself reports the refusal to the observer.
      const int32_t refusal = player->isSupportResolutionSwitch(resolution);
      if (refusal != 0 && refusal != -3) {
        printer->note("the stream cannot switch to resolution " + std::to_string(resolution) + " (code " +
                      std::to_string(refusal) + ")");
      } else {
        player->switchResolution(resolution);
      }
    }
    if (window && view && now - lastPaint >= kRepaint) {
      window->show(*view);
      lastPaint = now;
    }

    // Sleep until the library has work, a window needs drawing, or a switch or the end is due.
    Clock::duration wait = window ? kRepaint : Clock::duration(50ms);
    if (due) wait = std::min(wait, std::chrono::duration_cast<Clock::duration>(*due));
    wait = std::min(wait, end - now);
    if (nextSwitch < switches.size()) wait = std::min(wait, start + switches[nextSwitch].at - now);
    if (wait > Clock::duration::zero()) waker.waitFor(wait);
  }

  if (!flags.snapshotPath.empty() && !printer->gaveUp()) {
    if (player->snapshot() != 1) printer->note("no picture to take a snapshot of");
  }
  player->stop();
  player->destroy();
  player.reset();
  brio::main_loop::runDue();  // what the tear-down posted
  brio::main_loop::setWakeUp(nullptr);

  if (printer->gaveUp()) return 1;
  return printer->sawFrame() ? 0 : 1;
}
