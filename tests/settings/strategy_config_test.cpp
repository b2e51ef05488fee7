/*
 * Pins down how the setting manager chooses between a remote dictionary, the caller's values and
 * its built-in defaults, and what it logs on the way. A process-wide log writer collects the lines
 * carrying the strategy tag; the fixture empties it before a test, and the tests drain it after
 * the calls they check. The per-feature tests loop over one table that pairs a getter with its
 * default tree and its expected log text. A fake delegate plays the remote side, but counts only
 * once a test hands it to the manager. The other tests cover the static merge and flag helpers,
 * the option set, concurrent calls and, in a child process, the shared instance.
 */
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/log_manager.h>
#include <brio/registry.h>

#include "platform/text.h"
#include "platform/value.h"
#include "settings/setting_manager.h"
#include "tests/support/child_process.h"

namespace brio {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;

struct Line {
  uint64_t level;
  std::string fileName;
  std::string function;
  std::string message;
};

/// Keeps the strategy lines that reach the public log manager. The log manager looks its writer up once per
/// process, so this one is registered before any test runs.
class StrategyLines final : public BrioPlayerLogWriter {
 public:
  // The tag is compared before logBlock runs, so no message is built for lines of other tags. The
  // block runs while the mutex is held, so building a message must not itself write a strategy
  // line. A null function name is kept as empty text, because a std::string cannot be made from a
  // null pointer.
  void writeLogLevel(uint64_t level, std::string_view tag, const char* fileName, int32_t, const char* function,
                     const LogBlock& logBlock) override {
    if (tag != kStrategyLogTag) return;
    std::lock_guard lock(mutex_);
    lines_.push_back({level, fileName, function == nullptr ? "" : function, logBlock()});
  }

  // Hands over the collected lines and leaves an empty list in one locked step, so a line written
  // by another thread lands either in this batch or in the next, and none is reported twice.
  std::vector<Line> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<Line> lines_;
};

StrategyLines& strategyLines() {
  // The function-local static makes the registration happen once, however often the accessor is
  // called. The provider holds a copy of the same shared pointer, so the log manager and the tests
  // work on one object. The outer pointer is not deleted, so the writer stays alive for lines
  // logged while the process shuts down.
  static const auto* const writer = [] {
    auto* kept = new std::shared_ptr<StrategyLines>(std::make_shared<StrategyLines>());
    registry::provide<BrioPlayerLogWriter>(kLogWriterComponent, [writer = *kept] { return writer; });
    return kept;
  }();
  return **writer;
}
// Initialising this constant is what triggers the registration: the comma operator calls the
// accessor for its effect and yields true. Nothing reads the constant, hence the attribute.
[[maybe_unused]] const bool kLinesRegistered = (strategyLines(), true);

/// Answers what a test puts in it.
struct FakeDelegate : BrioPlayerSettingProtocol {
  // A field that a test leaves alone is a default Value, which the manager takes as no remote
  // answer.
  Value rtm, quic, abr, pxf, sharpen, flvBandwidth, lowLatencyFLV, ntp, options;
  Value optionsAskedWith;

  Value getRTMConfig() override { return rtm; }
  Value getQuicConfig() override { return quic; }
  Value getABRSDKParamsConfig() override { return abr; }
  Value getPXFConfig() override { return pxf; }
  Value getPXFSharpenConfig() override { return sharpen; }
  Value getFLVBandwidthEstimatedConfig() override { return flvBandwidth; }
  Value getLowLatencyFLVConfig() override { return lowLatencyFLV; }
  Value getNTPConfig() override { return ntp; }
  Value getSettingOrOptions(const Value& userOptions) override {
    // Kept so that a test can check which options the manager passes on: the caller's own, before
    // any merging.
    optionsAskedWith = userOptions;
    return options;
  }

  // Sets the seven answers that belong to the seven rows of kFeatures. The NTP and option-set
  // answers stay as they are, since no getter in that table is expected to use them.
  void answerEverything(const Value& value) { rtm = quic = abr = pxf = sharpen = flvBandwidth = lowLatencyFLV = value; }
};

// Text that does not parse becomes a string rather than null, so a slip in a test's literal shows
// up as a mismatch instead of passing for an absent value.
Value json(std::string_view text) { return parseJson(text).value_or(Value("not JSON")); }

/// The value at a path of keys joined by "/", or null.
const Value& at(const Value& tree, std::string_view path) {
  // The result is a reference into the tree. A temporary tree therefore lasts for the one
  // expression that uses it, as in the checks that pass a getter's result directly; to keep the
  // reference longer, store the tree first.
  const Value* node = &tree;
  for (const std::string& key : split(path, "/")) node = &member(*node, key);
  return *node;
}

using FeatureOperation = Value (BrioPlayerSettingManager::*)(const Value&) const;

// One row tells how to call a feature and what to expect of it, so that the same loop can check
// them all through a member function pointer.
struct Feature {
  // Expected as the function name in the log line, and used as the label of a failed check.
  const char* operation;
  FeatureOperation get;
  Value (*defaults)();
  bool gatedByDefault;  // Its default tree is answered only once the app switches it on.
  // Logged even where a gated tree is then withheld, so this line alone does not show that the
  // caller received the defaults.
  const char* defaultLine;
  const char* remoteLine;  // Without the dictionary.
};

// The log texts are compared character by character, so a change to the manager's wording,
// spelling included, has to be made here as well. In the low latency row the two lines differ only
// by the trailing " : " that introduces the dictionary.
const Feature kFeatures[] = {
    {"getRTMConfigWith", &BrioPlayerSettingManager::getRTMConfigWith, &BrioPlayerSettingManager::defaultRTMConfig,
     false, "rtm config use defalut", "use strategy rtm config : "},
    {"getQuicConfigWith", &BrioPlayerSettingManager::getQuicConfigWith, &BrioPlayerSettingManager::defaultQuicConfig,
     false, "quic config use defalut", "use strategy quic config : "},
    {"getABRConfigWith", &BrioPlayerSettingManager::getABRConfigWith,
     &BrioPlayerSettingManager::defaultABRSDKParamsConfig, false, "abr config use defalut",
     "use strategy abr config : "},
    {"getPXFConfigWith", &BrioPlayerSettingManager::getPXFConfigWith, &BrioPlayerSettingManager::defaultPXFConfig, true,
     "pxf config use defalut", "use strategy pxf config : "},
    {"getPXFSharpenWithUserConfig", &BrioPlayerSettingManager::getPXFSharpenWithUserConfig,
     &BrioPlayerSettingManager::defaultPXFSharpenConfig, false, "PXFSharpen config use defalut",
     "use strategy PXFSharpen config : "},
    {"getFLVBandwidthEstimatedWithUserConfig", &BrioPlayerSettingManager::getFLVBandwidthEstimatedWithUserConfig,
     &BrioPlayerSettingManager::defaultFLVBandwidthEstimatedConfig, false, "FLVBandwidthEstimated config use defalut",
     "use strategy FLVBandwidthEstimated config : "},
    {"getLowLatencyFLVConfigWith", &BrioPlayerSettingManager::getLowLatencyFLVConfigWith,
     &BrioPlayerSettingManager::defaultLowLatencyFLVConfig, true, "use strategy low latency flv config",
     "use strategy low latency flv config : "},
};

class Strategy : public ::testing::Test {
 protected:
  // The writer outlives each test while the manager and the delegate are new, so lines left by an
  // earlier test have to be thrown away before this one counts its own.
  void SetUp() override { strategyLines().take(); }

  // Reading drains: a second call returns only what was logged since the first. The loops rely on
  // this to see one feature's lines per pass.
  std::vector<Line> lines() { return strategyLines().take(); }
  std::vector<std::string> messages() {
    std::vector<std::string> texts;
    for (Line& line : lines()) texts.push_back(std::move(line.message));
    return texts;
  }

  // Not attached to the manager here. Until a test calls manager.delegate.set, the manager has no
  // remote side at all.
  std::shared_ptr<FakeDelegate> remote = std::make_shared<FakeDelegate>();
  BrioPlayerSettingManager manager;
};

TEST(StrategyDefaults, KeepTheKindsTheirConsumersRead) {
  using M = BrioPlayerSettingManager;
  const struct {
    Value tree;
    const char* path;
    Value expected;
  } cases[] = {
      {M::defaultRTMConfig(),
       "EngineParams/client_network/jitter_buffer/video/delay_estimator/kalman_estimator/"
       "noise_std_devs",
       3.13},
      {M::defaultRTMConfig(),
       "EngineParams/client_network/jitter_buffer/common/ntp_sync/enable_stable_remote_ntp_offset", false},
      {M::defaultRTMConfig(), "EngineParams/engine_videocodec/zephvc1/hw_dec/enable", true},
      {M::defaultRTMConfig(), "EngineParams/targetCodec", "ZephVC1"},
      {M::defaultRTMConfig(), "RtcProfileParameter/rtm_switch", 8230},
      {M::defaultRTMConfig(), "MaxRetryCount", -1},
      {M::defaultABRSDKParamsConfig(), "ABRSafeBuffer", 0.5},
      {M::defaultLowLatencyFLVConfig(), "NetworkAdapt/HurrySpeed", 1.1},
      {M::defaultLowLatencyFLVConfig(), "FastOpenDuration", -500},
      {M::defaultPXFSharpenConfig(), "PXFASF/PXFOverflowRatio", 0.1},
      {M::defaultPXFConfig(), "NNSR/StrategyConfig/strategy_360_1080/ResolutionLimit", "360_640_1080_1920"},
      {M::defaultFLVBandwidthEstimatedConfig(), "FLVTagBaseSpeed/UpperBound", 1000000000},
      {M::defaultSettingOrOptions(), "BrioPlayerKeySetHurrySpeed", 1.2},
      {M::defaultSettingOrOptions(), "BrioPlayerKeySetTraitObjectInVideo", true},
      {M::defaultSettingOrOptions(), "BrioPlayerKeySetFormatFallbackList", Value::array({"lls"})},
  };
  for (const auto& each : cases) {
    const Value& found = at(each.tree, each.path);
    EXPECT_EQ(found, each.expected) << each.path;
    // Pins the kind beside the content. With a std::string on one side the names are compared as
    // text; two C strings would be compared by address.
    EXPECT_EQ(found.type_name(), std::string(each.expected.type_name())) << each.path;
  }

  const Value rtm = M::defaultRTMConfig();
  // These sizes count the direct entries of one dictionary, not the whole subtree. A key added to
  // or dropped from one of these four dictionaries fails here even if no row above names it.
  EXPECT_EQ(rtm.size(), 14u);
  EXPECT_EQ(at(rtm, "RtcProfileParameter").size(), 23u);
  EXPECT_EQ(at(rtm, "EngineParams/client_network/jitter_buffer").size(), 4u);
  EXPECT_EQ(M::defaultSettingOrOptions().size(), 9u);
}

TEST_F(Strategy, WithoutRemoteOrUserValuesEachFeatureAnswersItsDefaults) {
  for (const Feature& feature : kFeatures) {
    const Value answer = (manager.*feature.get)(Value());
    // The two gated trees come with their flags off, so with no user value to switch them on the
    // answer is null, not a tree that reads as disabled.
    if (feature.gatedByDefault) {
      EXPECT_TRUE(answer.is_null()) << feature.operation;
    } else {
      EXPECT_EQ(answer, feature.defaults()) << feature.operation;
    }
    // ElementsAre with a single matcher also demands that exactly one line was written: a merge
    // with nothing to merge must stay silent.
    EXPECT_THAT(lines(), ElementsAre(AllOf(Field(&Line::level, 1u), Field(&Line::message, feature.defaultLine),
                                           Field(&Line::function, feature.operation),
                                           Field(&Line::fileName, "setting_manager.cpp"))));
  }
  // With no input at all this entry already reads 1, unlike the gated features, which answer null
  // in the same situation.
  EXPECT_EQ(at(manager.getPXFSharpenWithUserConfig(Value()), "PXFASF/Enabled"), 1);
}

TEST_F(Strategy, ARemoteDictionaryIsTakenAsItComesOverUserValuesAndFlags) {
  // Neither flag of the gated features is set, and the app's value is ignored.
  remote->answerEverything(json(R"({"NNSR": {"Enabled": 0}, "remote": true})"));
  manager.delegate.set(remote);
  for (const Feature& feature : kFeatures) {
    // All seven fields hold the same dictionary, so the rtm field stands for each of them. Plain
    // equality also proves that neither the "user" key nor any default was merged in.
    EXPECT_EQ((manager.*feature.get)(json(R"({"user": 1})")), remote->rtm) << feature.operation;
    // The dictionary is appended in compact form, so the expected text has no spaces although the
    // literal above has some.
    EXPECT_THAT(lines(), ElementsAre(AllOf(Field(&Line::level, 1u),
                                           Field(&Line::message, std::string(feature.remoteLine) +
                                                                     R"({"NNSR":{"Enabled":0},"remote":true})"),
                                           Field(&Line::function, feature.operation))));
  }
}

TEST_F(Strategy, ARemoteAnswerThatIsNoDictionaryCountsAsNone) {
  // The empty object is the odd one out: it is a dictionary, so it is answered as an empty config
  // and does not fall back to the defaults. The array, the text, the number and null all do.
  for (const Value& answer : {json("[1, 2]"), Value("text"), Value(7), Value::object(), Value()}) {
    remote->answerEverything(answer);
    manager.delegate.set(remote);
    const Value expected = answer.is_object() ? answer : BrioPlayerSettingManager::defaultRTMConfig();
    EXPECT_EQ(manager.getRTMConfigWith(Value()), expected) << answer;
    lines();
  }
}

TEST_F(Strategy, AUserFlagSwitchesSuperResolutionOnWithTheWholeDefaultTree) {
  const Value answer = manager.getPXFConfigWith(json(R"({"NNSR": {"Enabled": 1}})"));

  Value expected = BrioPlayerSettingManager::defaultPXFConfig();
  // The expected tree differs from the defaults in this one flag. The user's value is merged first
  // and the gate reads the merged tree, which is why one entry is enough to obtain all of it.
  expected["NNSR"]["Enabled"] = 1;
  EXPECT_EQ(answer, expected);
  // The choice of the defaults is logged at level 1 and the merged entry after it at level 2. The
  // entry is named by its last key only, without "NNSR" in front.
  EXPECT_THAT(lines(), ElementsAre(Field(&Line::message, "pxf config use defalut"),
                                   AllOf(Field(&Line::level, 2u), Field(&Line::message, "replace config Enabled=1"))));
}

TEST_F(Strategy, LowLatencyFLVNeedsBothOfItsFlags) {
  // The rows also cover how a flag is read: the text "true" and the number 2 switch it on, while
  // "no" keeps it off even with the other flag set.
  const struct {
    const char* user;
    bool answered;
  } cases[] = {
      {R"({"EnableLowLatencyFLV": 1})", false},
      {R"({"NetworkAdapt": {"Enabled": 1}})", false},
      {R"({"EnableLowLatencyFLV": "true", "NetworkAdapt": {"Enabled": "true"}})", true},
      {R"({"EnableLowLatencyFLV": true, "NetworkAdapt": {"Enabled": 2}})", true},
      {R"({"EnableLowLatencyFLV": "no", "NetworkAdapt": {"Enabled": 1}})", false},
      // A number in place of the "NetworkAdapt" dictionary replaces it whole, and the flag is gone with it.
      {R"({"EnableLowLatencyFLV": 1, "NetworkAdapt": 1})", false},
  };
  for (const auto& each : cases) {
    const Value user = json(each.user);
    const Value answer = manager.getLowLatencyFLVConfigWith(user);
    if (each.answered) {
      // The expectation goes through the same merge, so the flags stay as the user wrote them: in
      // the third row the answer holds the text "true", not a boolean.
      EXPECT_EQ(answer, BrioPlayerSettingManager::replace(BrioPlayerSettingManager::defaultLowLatencyFLVConfig(), user))
          << each.user;
      EXPECT_EQ(at(answer, "NetworkAdapt/HurrySpeed"), 1.1) << "defaults beside the flags stay";
    } else {
      EXPECT_TRUE(answer.is_null()) << each.user << " answered " << answer;
    }
  }
}

TEST_F(Strategy, UserValuesAreMergedIntoTheDefaultsLeafByLeaf) {
  // Each entry takes another path through the merge: -1 becomes 3, an unknown key is added, and
  // the nested dictionary is entered, so that its array is added and the number 8230 gives way to
  // a dictionary.
  const Value answer = manager.getRTMConfigWith(
      json(R"({"MaxRetryCount": 3, "NewKey": "x", "RtcProfileParameter": {"extra": [1], "rtm_switch": {"a": 1}}})"));

  EXPECT_EQ(at(answer, "MaxRetryCount"), 3);
  EXPECT_EQ(at(answer, "NewKey"), "x");
  EXPECT_EQ(at(answer, "RtcProfileParameter/extra"), json("[1]"));
  EXPECT_EQ(at(answer, "RtcProfileParameter/rtm_switch"), json(R"({"a": 1})")) << "a dictionary replaces a number";
  EXPECT_EQ(at(answer, "RtcProfileParameter/mini_sdp_port"), 9929) << "siblings of a merged entry stay";
  EXPECT_EQ(at(answer, "EngineParams"), at(BrioPlayerSettingManager::defaultRTMConfig(), "EngineParams"));
  // A key that the defaults had is logged as "replace" and a new one as "add", in the order the
  // merge meets them. Entering "RtcProfileParameter" writes no line of its own; only the leaves
  // below it do.
  EXPECT_THAT(messages(), ElementsAre("rtm config use defalut", "replace config MaxRetryCount=3", "add config NewKey=x",
                                      "add config extra=[1]", R"(replace config rtm_switch={"a":1})"));
}

TEST_F(Strategy, AnEmptyOrMistypedUserValueLeavesTheDefaultsAlone) {
  for (const Value& user : {Value::object(), Value(), Value(5), json("[1]")}) {
    EXPECT_EQ(manager.getQuicConfigWith(user), BrioPlayerSettingManager::defaultQuicConfig()) << user;
    // The single line shows that the merge reported no entry for any of the four inputs, the array
    // and the number included.
    EXPECT_THAT(messages(), ElementsAre("quic config use defalut")) << user;
  }
}

TEST(StrategyMerge, ReplacesAnythingButDictionariesWhole) {
  // Only a dictionary laid over a dictionary is merged key by key; in the third row "b" and "d"
  // stay and "e" joins them. An empty overlay therefore clears nothing. A null base takes on the
  // overlay's entries, but stays null when the overlay has none.
  const struct {
    Value base;
    const char* overlay;
    Value expected;
  } cases[] = {
      {json(R"({"a": [1, 2]})"), R"({"a": [3]})", json(R"({"a": [3]})")},
      {json(R"({"a": {"b": 1}})"), R"({"a": 2})", json(R"({"a": 2})")},
      {json(R"({"a": {"b": 1, "c": {"d": 2}}})"), R"({"a": {"c": {"e": 3}}})",
       json(R"({"a": {"b": 1, "c": {"d": 2, "e": 3}}})")},
      {json(R"({"a": {"b": 1}})"), R"({"a": {}})", json(R"({"a": {"b": 1}})")},
      {Value(), R"({"a": 1})", json(R"({"a": 1})")},
      {Value(), "{}", Value()},
      {json(R"({"a": 1})"), "null", json(R"({"a": 1})")},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(BrioPlayerSettingManager::replace(each.base, json(each.overlay)), each.expected)
        << each.base << " with " << each.overlay;
  }
}

TEST(StrategyEnabled, AnswersTheWholeConfigWhenTheFlagReadsTrue) {
  // Any non-zero number counts as true, 0.5 included, so the flag is not cut down to an integer
  // first. Text counts by its beginning or its number: "YES", "t" and "  +007" are true; "no", "0"
  // and empty text are false. Paths are joined by dots here, not by the "/" of the helper above.
  // An empty path, a path through a number and a path that ends on a dictionary all read as false.
  const struct {
    const char* config;
    const char* keyPath;
    bool enabled;
  } cases[] = {
      {R"({"f": 1})", "f", true},
      {R"({"f": 0})", "f", false},
      {R"({"f": true})", "f", true},
      {R"({"f": 0.5})", "f", true},
      {R"({"f": "YES"})", "f", true},
      {R"({"f": "t"})", "f", true},
      {R"({"f": "no"})", "f", false},
      {R"({"f": "  +007"})", "f", true},
      {R"({"f": "0"})", "f", false},
      {R"({"f": ""})", "f", false},
      {R"({"f": {"x": 1}})", "f", false},
      {R"({"f": [1]})", "f", false},
      {R"({"f": null})", "f", false},
      {"{}", "f", false},
      {R"({"f": 1})", "", false},
      {"null", "f", false},
      {R"({"a": {"b": {"c": 1}}})", "a.b.c", true},
      {R"({"a": {"b": 0}})", "a.b", false},
      {R"({"a": 5})", "a.b", false},
      {R"({"a": {"b": 1}})", "a", false},
  };
  for (const auto& each : cases) {
    const Value config = json(each.config);
    const Value answer = BrioPlayerSettingManager::getEnabledConfig(config, each.keyPath);
    // What comes back is the whole config, not the branch that holds the flag, or else null.
    EXPECT_EQ(answer, each.enabled ? config : Value()) << each.config << " at " << each.keyPath;
  }
}

TEST_F(Strategy, TheOptionSetLayersDefaultsUserDelegateAndNTP) {
  // Later layers win. The hurry time goes from its default to the user's 3000 and then to the
  // delegate's 1500, and "fromBoth" goes from "delegate" to "ntp".
  remote->options = json(R"({"BrioPlayerKeySetHurryTime": 1500, "fromBoth": "delegate"})");
  remote->ntp = json(R"({"ntpServer": "127.0.0.1", "fromBoth": "ntp"})");
  manager.delegate.set(remote);
  const Value user = json(R"({"BrioPlayerKeySetHurryTime": 3000, "BrioPlayerKeySetSlowTime": 100,
                              "BrioPlayerKeySetFormatFallbackList": ["flv"]})");

  const Value options = manager.getSettingOrOptions(user);

  EXPECT_EQ(remote->optionsAskedWith, user);
  EXPECT_EQ(member(options, "BrioPlayerKeySetHurryTime"), 1500);
  EXPECT_EQ(member(options, "BrioPlayerKeySetSlowTime"), 100);
  // Lists are not joined: the user's ["flv"] takes the place of the default ["lls"].
  EXPECT_EQ(member(options, "BrioPlayerKeySetFormatFallbackList"), json(R"(["flv"])"));
  EXPECT_EQ(member(options, "BrioPlayerKeySetHurrySpeed"), 1.2);
  EXPECT_EQ(member(options, "fromBoth"), "ntp");
  EXPECT_EQ(member(options, "ntpServer"), "127.0.0.1");
  // Unlike the feature getters, this merge writes no strategy lines.
  EXPECT_THAT(lines(), IsEmpty());

  // Neither answer is a dictionary now, so both layers drop out and only the defaults and the
  // user's values remain.
  remote->options = json("[1]");
  remote->ntp = Value("not a dictionary");
  Value expected = BrioPlayerSettingManager::defaultSettingOrOptions();
  mergeInto(expected, user);
  EXPECT_EQ(manager.getSettingOrOptions(user), expected);
  EXPECT_EQ(manager.getNTPConfig(), "not a dictionary") << "the NTP options are handed on as they come";
}

TEST_F(Strategy, WithoutADelegateTheOptionSetIsDefaultsAndUserValues) {
  EXPECT_EQ(manager.getSettingOrOptions(Value()), BrioPlayerSettingManager::defaultSettingOrOptions());
  EXPECT_TRUE(manager.getNTPConfig().is_null());
}

TEST_F(Strategy, CallsFromManyThreadsWhileTheDelegateIsReplaced) {
  // Answers without writing anything, as a delegate called from several threads must.
  struct RemoteRTM : BrioPlayerSettingProtocol {
    Value getRTMConfig() override { return json(R"({"remote": 1})"); }
  };
  const auto rtm = std::make_shared<RemoteRTM>();
  const Value defaults = BrioPlayerSettingManager::defaultRTMConfig();
  std::atomic<bool> stop = false;
  std::atomic<int> calls = 0;
  std::atomic<int> unexpected = 0;
  std::vector<std::thread> callers;
  for (int i = 0; i < 3; ++i) {
    callers.emplace_back([&] {
      while (!stop) {
        const Value answer = manager.getRTMConfigWith(Value());
        // Both answers are right, because the delegate may be swapped at any moment; anything else
        // would be a mixture. The threads only count, and the check follows once they have been
        // joined.
        if (answer != rtm->getRTMConfig() && answer != defaults) ++unexpected;
        // The answer is ignored. The call is here so that a second path through the delegate runs
        // while it is being replaced.
        manager.getSettingOrOptions(Value());
        ++calls;
      }
    });
  }
  // Even rounds install the delegate and odd rounds remove it, until the three threads together
  // have completed 300 calls.
  for (int i = 0; calls < 300; ++i) manager.delegate.set(i % 2 == 0 ? rtm : nullptr);
  stop = true;
  // The threads use the locals above by reference, so they have to end before this function does.
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(unexpected, 0);
  lines();
}

// The shared instance is made once per process: in a process of its own.
TEST(StrategySharedInstance, TakesTheRegisteredDelegateOnce) {
  test::expectCleanInChildProcess([] {
    const auto registered = std::make_shared<FakeDelegate>();
    int made = 0;
    // The provider refers to locals of this lambda, so it is withdrawn at the end, before they go
    // out of scope.
    registry::provide<BrioPlayerSettingProtocol>(kSettingManagerDelegateComponent, [&] {
      ++made;
      return registered;
    });

    BrioPlayerSettingManager& shared = BrioPlayerSettingManager::sharedInstance();
    EXPECT_EQ(&BrioPlayerSettingManager::sharedInstance(), &shared);
    EXPECT_EQ(shared.delegate.get(), registered);
    // One call to the provider, although the instance was asked for twice and its delegate was
    // read.
    EXPECT_EQ(made, 1);
    registry::provide<BrioPlayerSettingProtocol>(kSettingManagerDelegateComponent, nullptr);
  });
}

}  // namespace
}  // namespace brio
