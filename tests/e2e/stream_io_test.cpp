#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/player.h>

#include "manager/manager_internals.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "tests/e2e/app.h"
#include "tests/support/child_process.h"
#include "tests/support/live_origin.h"
#include "tests/support/stream_io_recorder.h"
#include "tests/support/wait.h"

// What the stream-IO module hears of a real play: the engine's first frame, its stalls at a frozen origin and the
// audio it has buffered.

namespace brio {
namespace {

using test::App;
using test::LiveOrigin;
using test::StreamIORecord;

/// The lines the module heard so far, kept across takes.
struct Heard {
  std::vector<std::string> lines;

  const std::vector<std::string>& update() {
    for (auto& line : StreamIORecord::shared().take()) lines.push_back(std::move(line));
    return lines;
  }
  bool has(const std::string& line) {
    update();
    return std::ranges::find(lines, line) != lines.end();
  }
  /// The values of `option`'s lines, in order.
  std::vector<int64_t> values(int64_t option) {
    std::vector<int64_t> found;
    const std::string prefix = std::to_string(option) + "=";
    for (const std::string& line : update()) {
      if (line.starts_with(prefix)) found.push_back(std::stoll(line.substr(prefix.size())));
    }
    return found;
  }
};

void hearARealPlay() {
  test::RecordingStreamIOModule::install();
  LiveOrigin origin;
  App app;
  app.observer->react = [&](test::Callback callback, KRPManager& player, const std::string&) {
    // The engine has no stream-IO proxy to play through. Once it has opened the origin itself, the module takes the
    // variant over: from here on the player tells the module what it sees of the play.
    if (callback != test::Callback::PlayerStatus || origin.requests().empty()) return;
    const auto item = internalsOf(player).currentItem();
    if (const auto preferences = item ? item->preferences() : nullptr) preferences->enableFerrow = true;
  };
  app.player->setPlayUrl(origin.url(LiveOrigin::kLiveFlv));
  app.player->play();
  ASSERT_TRUE(app.waitForFirstFrame());
  const auto item = internalsOf(*app.player).currentItem();
  ASSERT_TRUE(item && item->preferences() && item->preferences()->enableFerrow) << "taken over before the first frame";
  const std::string session = " " + item->currentLiveStreamSessionID();

  Heard heard;
  EXPECT_TRUE(heard.has("50013=1" + session));
  EXPECT_TRUE(heard.has("50012=1" + session));
  // Every 0.3 s the audio the engine holds, in milliseconds; the origin's burst fills a good part of a second.
  ASSERT_TRUE(test::runUntil([&] {
    const auto buffered = heard.values(50008);
    return buffered.size() >= 3 && std::ranges::any_of(buffered, [](int64_t ms) { return ms > 0; });
  })) << ::testing::PrintToString(heard.lines);
  for (const std::string& line : heard.update()) EXPECT_TRUE(line.ends_with(session)) << line;

  origin.freeze();
  ASSERT_TRUE(test::runUntil([&] { return app.observer->stallStarts > 0; }));
  EXPECT_TRUE(heard.has("50009=1" + session)) << ::testing::PrintToString(heard.lines);
  EXPECT_FALSE(heard.has("50010=1" + session));
  origin.serve();
  ASSERT_TRUE(test::runUntil([&] { return app.observer->stallEnds > 0; }));
  EXPECT_TRUE(heard.has("50010=1" + session));
}

TEST(StreamIO, TheModuleHearsTheEnginesFirstFrameStallsAndBufferedAudio) {
  test::expectCleanInChildProcess(hearARealPlay);
}

}  // namespace
}  // namespace brio
