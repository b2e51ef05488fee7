#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core_keys.h"
#include "tests/support/child_process.h"
#include "tests/support/manager_story.h"
#include "tests/support/stream_io_recorder.h"

// What the stream-IO module hears of a play it serves: the first frame, the stalls and, every 0.3 s, the audio the
// engine has buffered, each under the play's live-stream session.

namespace brio::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> told() { return StreamIORecord::shared().take(); }

/// A play over the scripted core of a variant that the module serves.
class ServedPlay : public ManagerStory {
 public:
  ServedPlay() {
    playURL();
    // What the engine answers for a stream with video.
    core()->answerInt(core_key::HasVideo, 1);
    core()->answerInt(core_key::VideoDisabled, 0);
    // The variant is the module's from here on; the scripted core plays whatever URL it was handed.
    item()->preferences()->enableFerrow = true;
    told();
  }

  void TestBody() override {}

  std::string session() { return item()->currentLiveStreamSessionID(); }
  void firstFrame() { core()->changeItemStatus(ItemStatus::FirstFrameRendered); }
  void stall() { core()->changeStallReason(CoreStallReason::Network); }
  void stallOver() { core()->changeStallReason(CoreStallReason::None); }
};

void hearAServedPlay() {
  RecordingStreamIOModule::install();
  {
    SCOPED_TRACE("the first frame, the real-time ticks and a stall");
    ServedPlay play;
    ASSERT_FALSE(play.session().empty());
    play.firstFrame();
    EXPECT_THAT(told(),
                ElementsAre(fmt::format("50013=1 {}", play.session()), fmt::format("50012=1 {}", play.session())));

    // Each tick reads the audio buffered; a value the engine does not have yet is not handed on.
    play.core()->answerInt(core_key::AudioBuffer, -1);
    play.advance(0.3);
    EXPECT_THAT(told(), IsEmpty());
    play.core()->answerInt(core_key::AudioBuffer, 420);
    play.advance(0.3);
    EXPECT_THAT(told(), ElementsAre(fmt::format("50008=420 {}", play.session())));
    play.core()->answerInt(core_key::AudioBuffer, 0);
    play.advance(0.3);
    EXPECT_THAT(told(), ElementsAre(fmt::format("50008=0 {}", play.session())));

    play.core()->answerInt(core_key::AudioBuffer, -1);
    play.stall();
    EXPECT_THAT(told(), ElementsAre(fmt::format("50009=1 {}", play.session())));
    play.stallOver();
    EXPECT_THAT(told(), ElementsAre(fmt::format("50010=1 {}", play.session())));

    play.core()->answerInt(core_key::AudioBuffer, 300);
    play.player->stop();
    told();
    play.advance(1.0);
    EXPECT_THAT(told(), IsEmpty()) << "the stop ends the ticks";
  }
  {
    SCOPED_TRACE("a stall inside the delay window after the first frame");
    ServedPlay play;
    play.item()->abrStrategyDelaySwitchTime = 2000;
    play.core()->answerInt(core_key::AudioBuffer, -1);
    play.firstFrame();
    told();
    play.advance(0.5);
    play.stall();
    EXPECT_THAT(told(), IsEmpty()) << "no stall notice within the window";
    play.stallOver();
    EXPECT_THAT(told(), ElementsAre(fmt::format("50010=1 {}", play.session())));
    play.advance(2.0);
    play.stall();
    EXPECT_THAT(told(), ElementsAre(fmt::format("50009=1 {}", play.session()))) << "past the window";
  }
  {
    SCOPED_TRACE("the player goes while the ticks run");
    ServedPlay play;
    play.firstFrame();
    play.core()->answerInt(core_key::AudioBuffer, 250);
    told();
    play.player.reset();
    play.advance(1.0);
    EXPECT_THAT(told(), IsEmpty());
  }
  {
    SCOPED_TRACE("a variant that the module does not serve");
    ServedPlay play;
    play.item()->preferences()->enableFerrow = false;
    play.core()->answerInt(core_key::AudioBuffer, 250);
    play.firstFrame();
    play.stall();
    play.stallOver();
    play.advance(1.0);
    EXPECT_THAT(told(), IsEmpty());
  }
}

TEST(StreamIONotices, TheModuleHearsTheFirstFrameStallsAndTheBufferedAudioOfItsPlay) {
  expectCleanInChildProcess(hearAServedPlay);
}

}  // namespace
}  // namespace brio::test
