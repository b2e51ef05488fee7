/*
 * Checks the helpers of support/tool.h from the outside: logging, queue dispatch, timestamps, JSON
 * and URL text, timers and crash symbols. The logging tests share a fixture, because the callback,
 * the switches and the log level they set are global and must be put back after a test. A line
 * reported there can come out in three places, namely the installed callback, stderr and the log
 * manager's writer, and the tests compare what arrives at each. Tests of time advance a manual
 * clock instead of sleeping, and tests of the main loop run it themselves through the wait
 * helpers.
 */
#include "support/tool.h"

#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <pthread.h>

#include <brio/log_manager.h>
#include <brio/registry.h>
#include <brio/run_loop.h>

#include "support/log.h"
#include "tests/support/log_writer.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

namespace brio {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// One log line as a callback or the writer received it. Equality covers all three fields, so
// matchers compare whole lines.
struct Line {
  unsigned long level;
  std::string tag;
  std::string message;
  friend bool operator==(const Line&, const Line&) = default;
};

/// Collects what the log manager hands to the host's writer while its test runs. The library's own lines arrive
/// too, so each test looks only at its own tag.
class CollectingWriter : public BrioPlayerLogWriter {
 public:
  // Copies both views into strings under the lock, then wakes awaitLines, which may be waiting on
  // another thread.
  void writeLogLevel(uint64_t level, std::string_view tag, const char*, int32_t, std::string_view log) override {
    std::lock_guard lock(mutex_);
    lines_.push_back({static_cast<unsigned long>(level), std::string(tag), std::string(log)});
    arrived_.notify_all();
  }

  /// The lines of `tag`, once there are `count` of them; fewer when they don't come within the patience.
  std::vector<Line> awaitLines(std::string_view tag, size_t count) {
    std::unique_lock lock(mutex_);
    // The wait gives up the mutex, so the writer can append meanwhile, and the predicate recounts
    // after a wake-up. Its result is ignored on purpose: after a timeout the lines found so far
    // are returned and the caller's matcher shows what is missing. Lines beyond the count are
    // returned too, if they have arrived by then.
    arrived_.wait_for(lock, 30s, [&] { return std::ranges::count(lines_, tag, &Line::tag) >= std::ptrdiff_t(count); });
    std::vector<Line> found;
    std::ranges::copy_if(lines_, std::back_inserter(found), [&](const Line& line) { return line.tag == tag; });
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Line> lines_;
};

// GoogleTest builds a new fixture object for each test, so the recorded lines start empty, while
// the settings in KRPTool would carry over without TearDown.
class LogEntryPoint : public testing::Test {
 protected:
  const std::shared_ptr<CollectingWriter>& writer() const { return writer_; }

  void SetUp() override {
    static int runs = 0;  // Tags stay unique when tests repeat in one process.
    // For example, the first test to run could get "ShorthandsCarryTheLibrarysTag#1" and the next
    // one a name ending in "#2", since the counter is shared by the whole fixture.
    tag_ = fmt::format("{}#{}", testing::UnitTest::GetInstance()->current_test_info()->name(), ++runs);
  }

  void TearDown() override {
    // The callback from recordCallbackLines holds a raw pointer to this fixture, so it has to be
    // gone from KRPTool before the fixture is destroyed.
    KRPTool::setOrvaCallback(nullptr);
    KRPTool::setShouldDynamicChangeLogCallbackValue(false);
    KRPTool::setShouldLogToConsole(false);
    // Tests that set no level rely on 2 here: their lines of level 2 and 4 have to reach the
    // callback.
    KRPTool::setLogLevel(2);
  }

  /// Installs a callback that records the lines of this test's tag.
  void recordCallbackLines() {
    KRPTool::setOrvaCallback([this](unsigned long level, const std::string& tag, const std::string& message) {
      std::lock_guard lock(mutex_);
      // The parameter hides the method of the same name, hence the explicit this. The lock is
      // needed because a line may be reported from a thread other than the test's.
      if (tag == this->tag()) callbackLines_.push_back({level, tag, message});
    });
  }

  // Returns a copy made under the lock, so the caller can inspect it while further lines come in.
  std::vector<Line> callbackLines() {
    std::lock_guard lock(mutex_);
    return callbackLines_;
  }

  const std::string& tag() const { return tag_; }

 private:
  std::shared_ptr<CollectingWriter> writer_ = std::make_shared<CollectingWriter>();
  // Declared after writer_, which it takes at construction; members are also destroyed in reverse,
  // so this one goes while writer_ still holds the collector.
  test::LogWriterInUse writerInUse_{writer_};
  std::string tag_;
  std::mutex mutex_;
  std::vector<Line> callbackLines_;
};

TEST_F(LogEntryPoint, LevelAndConsoleSwitchDecideWhereALineGoesAndTheLogManagerGetsEveryLine) {
  // The two flags are separate because a line below the log level may still be printed:
  // reachesCallbackAndConsole means it passed the level, reachesConsole that the console switch
  // alone let it through.
  struct Case {
    unsigned long level;
    unsigned long logLevel;
    bool console;
    bool reachesCallbackAndConsole;
    bool reachesConsole;
  };
  // A line passes when its level is at least the log level. Level 1 at log level 2 is dropped, or
  // just printed if the console switch is on; level 2 at log level 2 goes to both callback and
  // console; level 4 at log level 5 goes to neither.
  const Case cases[] = {
      {1, 2, false, false, false}, {1, 2, true, false, true},   {2, 2, false, true, true},
      {1, 0, false, true, true},   {4, 5, false, false, false},
  };
  recordCallbackLines();
  std::vector<Line> expectedInManager;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " at log level " << c.logLevel);
    KRPTool::setLogLevel(c.logLevel);
    KRPTool::setShouldLogToConsole(c.console);
    const std::string message = fmt::format("line {}", expectedInManager.size());
    const size_t before = callbackLines().size();

    testing::internal::CaptureStderr();
    KRPTool::reportOrva(c.level, tag(), message);
    const std::string console = testing::internal::GetCapturedStderr();

    // Read right after reportOrva returns, so the callback must have run by then and not later on
    // a queue.
    EXPECT_EQ(callbackLines().size() - before, c.reachesCallbackAndConsole ? 1u : 0u);
    const std::string line = fmt::format("KRPOrva - Level: {}, Tag: {} Message: {}\n", c.level, tag(), message);
    // Compares the whole captured text, so a line printed twice fails as well as a missing one.
    EXPECT_EQ(console, c.reachesCallbackAndConsole || c.reachesConsole ? line : "");
    expectedInManager.push_back({c.level, tag(), message});
  }
  // Lines reach the manager on a concurrent queue, so in any order.
  EXPECT_THAT(writer()->awaitLines(tag(), expectedInManager.size()),
              testing::UnorderedElementsAreArray(expectedInManager));
}

// The callback reports a line of its own. That line must still reach the console and the manager,
// but must not enter the callback again, with the dynamic switch off or on.
TEST_F(LogEntryPoint, ACallbackThatLogsNeitherRecursesNorWaitsForItself) {
  for (const bool dynamicChange : {false, true}) {
    KRPTool::setShouldDynamicChangeLogCallbackValue(dynamicChange);
    int calls = 0;
    KRPTool::setOrvaCallback([&](unsigned long, const std::string& tag, const std::string& message) {
      // Lines with other tags are passed over, so the library's own output can't change the count.
      if (tag != this->tag()) return;
      ++calls;
      KRPTool::reportOrva(2, tag, "from the callback after " + message);
    });
    testing::internal::CaptureStderr();
    KRPTool::reportOrva(2, tag(), "first");
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Message: from the callback after first"));
    EXPECT_EQ(calls, 1);
  }
  // Two rounds, each with the first line and the one from inside the callback, make four.
  EXPECT_THAT(writer()->awaitLines(tag(), 4), testing::SizeIs(4));
}

TEST_F(LogEntryPoint, ACallbackThatTurnsTheDynamicSwitchOffLeavesNoTurnTaken) {
  KRPTool::setShouldDynamicChangeLogCallbackValue(true);
  // The switch goes off in the middle of a call that began with it on, so whatever was taken at
  // the start of the call must be given back although the switch now reads off.
  KRPTool::setOrvaCallback([](unsigned long, const std::string&, const std::string&) {
    KRPTool::setShouldDynamicChangeLogCallbackValue(false);
  });
  testing::internal::CaptureStderr();
  KRPTool::reportOrva(2, tag(), "switches off");
  testing::internal::GetCapturedStderr();

  // Another thread must still get its turn, both to replace the callback and to call it.
  KRPTool::setShouldDynamicChangeLogCallbackValue(true);
  // Runs on a thread of its own, because a turn left with the first thread would hold up others
  // and might go unnoticed on the thread that has it.
  auto replaced = std::async(std::launch::async, [this] {
    recordCallbackLines();
    KRPTool::reportOrva(4, tag(), "after");
  });
  ASSERT_EQ(replaced.wait_for(30s), std::future_status::ready);
  EXPECT_THAT(callbackLines(), ElementsAre(Line{4, tag(), "after"}));
}

TEST_F(LogEntryPoint, CallbacksAndReplacementTakeTurnsWhileTheDynamicSwitchIsOn) {
  KRPTool::setShouldDynamicChangeLogCallbackValue(true);
  std::latch entered(1);
  std::promise<void> release;
  std::atomic<bool> returned = false;
  // The callback signals that it is inside and then blocks until the test releases it, which keeps
  // its turn taken for as long as the test needs. share() keeps the lambda copyable, which a plain
  // std::future would prevent.
  KRPTool::setOrvaCallback(
      [&, leave = release.get_future().share()](unsigned long, const std::string& tag, const std::string&) {
        if (tag != this->tag()) return;
        entered.count_down();
        leave.wait();
        returned = true;
      });
  std::jthread caller([this] { KRPTool::reportOrva(2, tag(), "held"); });
  // Without this wait the replacement could come before the callback has started and would have
  // nothing to wait for.
  entered.wait();

  auto replacement = std::async(std::launch::async, [&] {
    KRPTool::setOrvaCallback(nullptr);
    return returned.load();
  });
  // Correct code never finishes the replacement here, so this wait only costs time when all is well.
  EXPECT_EQ(replacement.wait_for(50ms), std::future_status::timeout);
  release.set_value();
  // The value was read just after setOrvaCallback came back, so true means the replacement waited
  // until the running callback was at its end.
  EXPECT_TRUE(replacement.get());
}

TEST_F(LogEntryPoint, ShorthandsCarryTheLibrarysTag) {
  // Lets the trace line through, which has level 1.
  KRPTool::setLogLevel(0);
  testing::internal::CaptureStderr();
  // Here the test's tag is part of the message text; trace joins it to the message with a colon,
  // while error fills it into a format string.
  log::trace(tag(), "play");
  log::error("{} {}", tag(), 4);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            fmt::format("KRPOrva - Level: 1, Tag: QzVideoLive Message: {0}: play\n"
                        "KRPOrva - Level: 4, Tag: QzVideoLive Message: {0} 4\n",
                        tag()));
}

std::string currentThreadName() {
  // Sixteen bytes hold the longest thread name Linux allows, with its terminating zero. The array
  // starts zeroed, so a failed call gives an empty name.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

struct Call {
  int reason;
  std::string thread;
  bool onMain;
  friend bool operator==(const Call&, const Call&) = default;
};

/// Records its calls in a log that outlives it.
struct Listener {
  // Keeps a reference, so the vector must outlive the listener; this lets a test read the calls
  // after the listener is gone.
  explicit Listener(std::vector<Call>& calls) : calls(calls) {}
  virtual ~Listener() = default;
  virtual void playerDidStall(int reason) { calls.push_back({reason, currentThreadName(), main_loop::isCurrent()}); }
  std::vector<Call>& calls;
};

TEST(ListenerDispatch, CallsLaterOnTheWorkQueueKeepingTheListenerAlive) {
  std::latch hold(1);
  get_krp_queue().async([&] { hold.wait(); });  // So that the call can't run before the caller lets go.
  std::vector<Call> calls;
  auto listener = std::make_shared<Listener>(calls);
  const std::weak_ptr<Listener> watched = listener;
  // The only strong reference moves into the call, so the listener being alive two lines later
  // shows that the pending call owns it.
  krp_performDelegateMethod(std::move(listener), &Listener::playerDidStall, 7);
  // A null listener is accepted and ignored: no call with reason 8 may show up below.
  krp_performDelegateMethod(std::shared_ptr<Listener>(), &Listener::playerDidStall, 8);
  EXPECT_FALSE(watched.expired());
  hold.count_down();
  // Once the queue is idle its task no longer touches calls, so the vector can be read without a
  // lock.
  get_krp_queue().waitUntilIdle();

  // The thread carries the last 15 characters of the queue's label, "com.xv.qzm.qzvideolive".
  EXPECT_THAT(calls, ElementsAre(Call{7, "qzm.qzvideolive", false}));
  EXPECT_TRUE(watched.expired());
}

TEST(ListenerDispatch, TheMainFormWaitsForTheMainLoop) {
  std::vector<Call> calls;
  krp_performDelegateMethodInMain(std::make_shared<Listener>(calls), &Listener::playerDidStall, 3);
  // Even when asked for on the main thread the call is deferred to the loop, unlike
  // dispatch_on_main_queue, which runs at once there.
  EXPECT_THAT(calls, IsEmpty());
  test::drainMainLoop();
  EXPECT_THAT(calls, ElementsAre(Call{3, currentThreadName(), true}));
}

TEST(DispatchOnMainQueue, RunsAtOnceOnTheMainThreadInEveryMode) {
  for (const auto mode : {KRPDispatchMode::Sync, KRPDispatchMode::Async}) {
    bool ran = false;
    dispatch_on_main_queue([&] { ran = true; }, mode);
    EXPECT_TRUE(ran);
  }
  // An empty function must be tolerated; the check is simply that this returns.
  dispatch_on_main_queue(nullptr, KRPDispatchMode::Sync);
}

TEST(DispatchOnMainQueue, FromAnotherThreadSyncWaitsForTheMainLoopAndAsyncDoesNot) {
  // Each step accepts just the stage before it and otherwise stores -1. In the right order it goes
  // to 1 after the Async call returns, 2 inside the Sync block and 3 once the Sync call returns.
  std::atomic<int> stage = 0;
  bool ranOnMain = false;
  std::jthread other([&] {
    dispatch_on_main_queue([&] { ranOnMain = main_loop::isCurrent(); }, KRPDispatchMode::Async);
    stage = 1;
    dispatch_on_main_queue([&] { stage = stage == 1 ? 2 : -1; }, KRPDispatchMode::Sync);
    stage = stage == 2 ? 3 : -1;
  });
  // This thread has to run the loop, since the Sync call on the other thread can't return until
  // its block has run here. Stopping at -1 too saves waiting out the patience on a wrong order.
  ASSERT_TRUE(test::runUntil([&] { return stage == 3 || stage == -1; }));
  EXPECT_EQ(stage, 3);
  EXPECT_TRUE(ranOnMain);
}

TEST(DispatchOnMainQueue, AnUnknownModeWarnsAndRunsOnTheCallingThread) {
  std::thread::id ranOn;
  std::string console;
  // Uses a second thread so that running on the caller can be told apart from running on the main
  // thread.
  std::jthread other([&] {
    testing::internal::CaptureStderr();
    dispatch_on_main_queue([&] { ranOn = std::this_thread::get_id(); }, static_cast<KRPDispatchMode>(5));
    console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
  });
  // Joins before console is read, because the other thread writes it.
  other.join();
  EXPECT_THAT(console, HasSubstr("Level: 3, Tag: QzVideoLive Message: KRPTool: Unknown KRPDispatchMode."));
}

TEST(WorkQueues, AreSerialQueuesWithTheirOwnLabels) {
  EXPECT_EQ(get_krp_queue().label(), "com.xv.qzm.qzvideolive");
  EXPECT_EQ(get_stall_queue().label(), "com.xv.qzm.stall");
  EXPECT_EQ(get_upload_queue().label(), "com.xv.qzm.upload");
  // Repeated calls must hand out the same queue, or tasks sent through separate calls would not be
  // serialized with each other.
  EXPECT_EQ(&get_stall_queue(), &get_stall_queue());

  std::vector<int> order;  // Touched by one task at a time only if the queue is serial.
  // Takes i by value, as the loop has moved on by the time a task runs.
  for (int i = 0; i < 100; ++i) get_upload_queue().async([&order, i] { order.push_back(i); });
  get_upload_queue().waitUntilIdle();
  EXPECT_EQ(order.size(), 100u);
  EXPECT_TRUE(std::ranges::is_sorted(order));
}

TEST(Timestamps, ComeFromTheLibrarysClockInWholeMilliseconds) {
  test::ManualClock clock;
  EXPECT_EQ(getTimeStamp(), test::ManualClock::kStartMs);
  // The 1500.9 ms that passed must read as 1500: the fraction is cut off, where rounding would
  // give 1501.
  clock.advance(1.5s + 0.9ms);
  EXPECT_EQ(krp_currentTimestamp(), test::ManualClock::kStartMs + 1500);

  const Date start = krp_dateWithTimestamp(test::ManualClock::kStartMs);
  EXPECT_EQ(krp_relativeTimestampSinceDate(currentDate(), start), 1500);
  // With no date to measure from, the result is the full timestamp, here the clock's start.
  EXPECT_EQ(krp_relativeTimestampSinceDate(start, std::nullopt), test::ManualClock::kStartMs);
  EXPECT_EQ(krp_timestamp(std::optional<Date>()), 0);
}

TEST(Timestamps, EveryMillisecondCountIsADate) {
  // Zero and negative counts are real dates and must not be taken for a missing one.
  for (const int64_t milliseconds : {int64_t{0}, int64_t{-1}, int64_t{1'700'000'000'123}}) {
    EXPECT_EQ(krp_timestamp(krp_dateWithTimestamp(milliseconds)), milliseconds);
  }
  // Beyond what the clock can hold, the date is the last one it can.
  EXPECT_EQ(krp_dateWithTimestamp(INT64_MAX), Date::max());
  EXPECT_EQ(krp_dateWithTimestamp(INT64_MIN), Date::min());
}

TEST(JsonText, LosesEverySpaceAndLineBreakEvenInsideTexts) {
  const Value dictionary = {{"cdn", "CDN IP"}, {"list", {1, 2}}, {"nested", {{"tab", "a\tb\r\nc"}}}};
  // The space in "CDN IP" disappears, but the tab and line break inside the nested text are
  // written as backslash escapes and stay.
  EXPECT_EQ(krp_JSONString(dictionary), R"({"cdn":"CDNIP","list":[1,2],"nested":{"tab":"a\tb\r\nc"}})");
  // The byte FF can't occur in UTF-8, so it is replaced by U+FFFD instead of making the conversion
  // fail.
  EXPECT_EQ(krp_JSONString(Value{{"bad", "\xFF"}}), "{\"bad\":\"\xEF\xBF\xBD\"}");
}

TEST(JsonText, OfAnythingButADictionaryIsNothingAndAWarning) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(krp_JSONString(Value::array({1})), std::nullopt);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("Level: 3, Tag: QzVideoLive Message: array: [1] create json data failed with error: not a "
                        "dictionary \n"));
}

TEST(JsonText, ParsesOnlyDictionariesAndSurvivesHostileText) {
  // Nested 200,000 deep, so a parser that recursed without a limit would run out of stack. The
  // next line wraps it in an object, which means a look at the outermost type alone can't reject
  // it.
  const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
  const std::string deepObject = "{\"a\":" + deep + "}";
  struct Case {
    std::string text;
    Value sei;
    Value object;
  };
  // The "JSON" prefix is accepted by parse_SEI but not by krp_JSONObject. Both answer null for
  // arrays, numbers, a bare prefix, cut-off text, invalid UTF-8 and excessive depth.
  const Case cases[] = {
      {R"(JSON{"ts":5})", {{"ts", 5}}, nullptr},
      {R"({"ts":5})", {{"ts", 5}}, {{"ts", 5}}},
      {"[1]", nullptr, nullptr},
      {"7", nullptr, nullptr},
      {"JSON", nullptr, nullptr},
      {R"({"a":)", nullptr, nullptr},
      {"{\"a\":\"\xC3\x28\"}", nullptr, nullptr},
      {deepObject, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Shortened because the deep text is over 400,000 characters long.
    SCOPED_TRACE(c.text.substr(0, 20));
    EXPECT_EQ(KRPTool::parse_SEI(c.text), c.sei);
    EXPECT_EQ(krp_JSONObject(c.text), c.object);
  }
}

TEST(AddressText, IsAnAddressOnlyAsTheSocketInterfaceWritesIt) {
  struct Case {
    std::string_view text;
    bool v4;
    bool v6;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"192.168.0.1", true, false},
      {"::1", false, true},
      {"2001:db8::8a2e:370:7334", false, true},
      {"::ffff:1.2.3.4", false, true},
      {"1.2.3", false, false},
      {"1.2.3.4:80", false, false},
      {"[::1]", false, false},
      {"fe80::1%eth0", false, false},
      {"256.1.1.1", false, false},
      {"", false, false},
      {"1.2.3.4\0x"sv, false, false},
      {"example.com", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isIPv4Address(c.text), c.v4) << c.text;
    EXPECT_EQ(isIPv6Address(c.text), c.v6) << c.text;
    EXPECT_EQ(isIPAddress(c.text), c.v4 || c.v6) << c.text;
  }
}

TEST(DebugKeys, HaveTheirDisplayNames) {
  EXPECT_EQ(keyDescription("play_time"), "play_time\xEF\xBC\x88ms\xEF\xBC\x89");
  EXPECT_EQ(keyDescription("cdn_ip"), "CDN IP");
  EXPECT_EQ(keyDescription("video_download_size"), "video_download_size(Byte)");
  // A key without a special display name comes back unchanged, just like an unknown one.
  EXPECT_EQ(keyDescription("stall_count"), "stall_count");
  EXPECT_EQ(keyDescription("not_a_key"), "not_a_key");
}

TEST(SessionIdentifier, IsFoundAndRemovedWithItsSeparator) {
  struct Case {
    std::string url;
    std::optional<std::string> identifier;
    std::string removed;
  };
  // Removal has to leave a well-formed query. A first parameter takes the following "&" with it
  // and keeps the "?", a later one takes the "&" before it, and a lone one takes the "?" as well.
  const Case cases[] = {
      {"http://h/a.flv?x=1&_session_id=abc&y=2", "_session_id=abc", "http://h/a.flv?x=1&y=2"},
      {"http://h/a.flv?_session_id=abc&y=2", "_session_id=abc", "http://h/a.flv?y=2"},
      {"http://h/a.flv?_session_id=abc", "_session_id=abc", "http://h/a.flv"},
      {"http://h/a.flv?x=1&_session_id=abc", "_session_id=abc", "http://h/a.flv?x=1"},
      {"http://h/a.flv?x=1", std::nullopt, "http://h/a.flv?x=1"},
      // A parameter whose name only ends in "_session_id" is another parameter.
      {"http://h/a.flv?app_session_id=x&_session_id=abc", "_session_id=abc", "http://h/a.flv?app_session_id=x"},
      {"http://h/a.flv?app_session_id=x&y=2", std::nullopt, "http://h/a.flv?app_session_id=x&y=2"},
      {"http://h/a.flv?_session_id=abc&my_session_id=d", "_session_id=abc", "http://h/a.flv?my_session_id=d"},
      {"http://h/a.flv?_session_id&y=2", "_session_id", "http://h/a.flv?y=2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(getSessionID(c.url), c.identifier) << c.url;
    EXPECT_EQ(krp_stringByRemoveSessionID(c.url), c.removed) << c.url;
  }
}

TEST(CredentialHeaders, AreKnownByTheWholeNameInAnyCase) {
  for (const char* name : {"Authorization", "authorization", "COOKIE", "Cookie"}) {
    EXPECT_TRUE(isCredentialHeader(name)) << name;
  }
  // Near misses that a prefix or substring comparison would let through, such as "Cookie2" and
  // "Set-Cookie", or "Authorizatio", which is one letter short.
  for (const char* name : {"", "User-Agent", "Set-Cookie", "Cookie2", "X-Authorization", "Authorizatio"}) {
    EXPECT_FALSE(isCredentialHeader(name)) << name;
  }
}

TEST(StreamNames, ComeFromTheLastPathComponent) {
  struct Case {
    std::string_view url;
    std::string parsed;
    std::optional<std::string> name;
  };
  // The two functions cut differently: "a.b.flv" gives "a" from parseStreamNameFromURL but "a.b"
  // from getStreamName. Without an extension the first still answers, while the second has no
  // value; with no path component to use, the first falls back to "none".
  const Case cases[] = {
      {"http://h/live/stream1_hd.flv?k=v", "stream1", "stream1_hd"},
      {"http://h/live/stream1.flv", "stream1", "stream1"},
      {"http://h/live/a.b.flv", "a", "a.b"},
      {"http://h/live/abc", "abc", std::nullopt},
      {"http://h/live/", "live", std::nullopt},
      {"http://h", "none", std::nullopt},
      {"http://h/", "none", std::nullopt},
      {"not a url", "none", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KRPTool::parseStreamNameFromURL(c.url), c.parsed) << c.url;
    EXPECT_EQ(getStreamName(c.url), c.name) << c.url;
  }
}

TEST(StreamInformation, SplitsIntoGroupsOfKeysWithNumbersOrTexts) {
  EXPECT_EQ(extractAVPHStreamInfo("a:1,b:0,c:x;d:2.5"), Value::parse(R"([{"a":1,"b":0,"c":"x"},{"d":2}])"));
  // Compare 2.5 above, which becomes the integer 2: here 0.5, 0.0, inf and 1e3 stay texts.
  EXPECT_EQ(extractAVPHStreamInfo("a:0.5,b:-3,c:0.0,d:inf,e:1e3"),
            Value::parse(R"([{"a":"0.5","b":-3,"c":"0.0","d":"inf","e":"1e3"}])"));
  // Entries with two colons or none are skipped, while an empty key or an empty value is kept. The
  // empty group between the two semicolons still yields an empty dictionary.
  EXPECT_EQ(extractAVPHStreamInfo("a:1:2,b,:4;;c:"), Value::parse(R"([{"":4},{},{"c":""}])"));
  EXPECT_EQ(extractAVPHStreamInfo(""), Value::parse("[{}]"));
}

TEST(IntegerSum, TakesEachElementsIntegerValue) {
  EXPECT_EQ(KRPTool::sumIntArray(Value::parse(R"([1, 2, "3"])")), 6);
  // The sum is 4294967295, which needs more than 32 bits, and 1.9 adds 1.
  EXPECT_EQ(KRPTool::sumIntArray(Value::array({INT32_MAX, INT32_MAX, 1.9})), 2 * int64_t{INT32_MAX} + 1);
  EXPECT_EQ(KRPTool::sumIntArray(Value()), 0);
  EXPECT_EQ(KRPTool::sumIntArray(Value{{"a", 1}}), 0);
}

TEST(NullCheck, TurnsNullIntoNothing) {
  const Value null;
  const Value zero = 0;
  EXPECT_EQ(krp_checkNSNull(&null), nullptr);
  EXPECT_EQ(krp_checkNSNull(nullptr), nullptr);
  // Compares pointers: the very same object comes back, and zero doesn't count as null.
  EXPECT_EQ(krp_checkNSNull(&zero), &zero);
}

// The timer target, with one method that takes the user info and one that takes nothing; both
// forms must work.
struct Owner {
  void flush(const Value& userInfo) { flushes.push_back(userInfo); }
  void tick() { ++ticks; }
  std::vector<Value> flushes;
  int ticks = 0;
};

TEST(NoRetainTimers, ReachTheirTargetOnlyWhileItLives) {
  test::ManualClock clock;
  auto owner = std::make_shared<Owner>();
  Timer flush =
      krp_scheduledNoRetainTimerWithTimeInterval(10s, std::weak_ptr(owner), &Owner::flush, Value{{"why", "age"}}, true);
  Timer tick = krp_timerNoRetainWithTimeInterval(1s, std::weak_ptr(owner), &Owner::tick, {}, false);
  // A repeating 10 s timer fires at 10 s and 20 s within these 25 s, hence two flushes.
  clock.advance(25s);
  EXPECT_THAT(owner->flushes, ElementsAre(Value{{"why", "age"}}, Value{{"why", "age"}}));
  EXPECT_EQ(owner->ticks, 0);  // Made, but never scheduled.

  tick.schedule();
  clock.advance(1s);
  EXPECT_EQ(owner->ticks, 1);

  const std::weak_ptr<Owner> watched = owner;
  owner.reset();
  // This was the last strong reference, so the timers hold none of their own.
  EXPECT_TRUE(watched.expired());
  clock.advance(30s);  // The flush timer fires on, with nobody to reach.
  EXPECT_TRUE(flush.isValid());
}

TEST(BlockTimers, RepeatEveryTenthOfASecondForAnIntervalOfZeroOrLess) {
  test::ManualClock clock;
  // Both intervals are replaced by 0.1 s, which gives ten ticks in the one second below.
  for (const Seconds interval : {Seconds(0), Seconds(-3)}) {
    int ticks = 0;
    Timer timer = krp_scheduledTimerWithTimeInterval(interval, true, [&] { ++ticks; });
    clock.advance(1s);
    EXPECT_EQ(ticks, 10) << interval.count();
  }
}

TEST(BlockTimers, FireOnceOrRepeatAndCopeWithoutABlock) {
  test::ManualClock clock;
  int once = 0;
  int repeated = 0;
  Timer single = krp_scheduledTimerWithTimeInterval(2s, false, [&] { ++once; });
  Timer repeating = krp_timerWithTimeInterval(2s, true, [&] { ++repeated; });
  Timer empty = krp_scheduledTimerWithTimeInterval(1s, true, nullptr);
  clock.advance(3s);
  repeating.schedule();
  // The repeating timer counts from schedule() at 3 s, not from its creation, so it fires at 5, 7
  // and 9 s: three times by 10 s. The single one fired at 2 s and is no longer valid.
  clock.advance(7s);
  EXPECT_EQ(once, 1);
  EXPECT_FALSE(single.isValid());
  EXPECT_EQ(repeated, 3);
  // A timer without a block stays valid through its firings instead of crashing or stopping.
  EXPECT_TRUE(empty.isValid());
}

TEST(CrashSymbols, AnswerTheAddressesOfTheTwoMarkers) {
  const Value symbols = BrioPlayerCrashSymbol::getSymbols();
  EXPECT_EQ(symbols.at("BrioPlayer").at("start"), reinterpret_cast<uintptr_t>(&BrioPlayerBeginSymbol));
  EXPECT_EQ(symbols.at("BrioPlayer").at("end"), reinterpret_cast<uintptr_t>(&BrioPlayerEndSymbol));
  // The begin marker returns its own address, matching the "start" entry above.
  EXPECT_EQ(BrioPlayerBeginSymbol(), reinterpret_cast<const void*>(&BrioPlayerBeginSymbol));
}

}  // namespace
}  // namespace brio
