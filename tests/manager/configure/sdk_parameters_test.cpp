/*
 * Runs configPlayerWithSDKParameters() over an item of one variant and checks what it leaves in
 * the options, the engine, the item and the player's state. The step takes no arguments, so each
 * story first installs an item, puts the parameters into its variant and sets whatever state
 * matters. Where a story must tell an option left alone from one written, it marks that option
 * after the item is in place and before the step runs. Many stories send several cases through one
 * player, so a value that lingers from the case before would also be caught.
 */
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/settings.h>

#include "manager/configure/configuration.h"
#include "tests/support/manager_story.h"

namespace brio::test {
namespace {

using ::testing::EndsWith;

/// A player with an item of one FLV variant; the variant's parameters are set, then the SDK-parameter step runs.
class SdkParameters : public ManagerStory {
 protected:
  /// Installs an item of `url` whose variant carries `options`, and runs the step over it.
  void run(const Value& options, const std::string& url = kStreamURL) {
    // The parameters must be in the variant before the step starts, as that is where it finds
    // them.
    prepare(options, url);
    configure().configPlayerWithSDKParameters();
  }
  /// Installs the item only, so that a story can mark options or set state first.
  void prepare(const Value& options, const std::string& url = kStreamURL) {
    // The data names a single FLV address, so the variant counts as FLV until a story changes that
    // through `SuggestFormat` or through its resolution.
    useStreamData({{"data", {{"origin", {{"main", {{"flv", url}}}}}}}});
    // Assigned, not merged, so nothing that came with the stream data remains. It must follow the
    // installation, because the current variant belongs to the item just installed.
    internals().preferences()->options = options;
  }
  /// Gives each option a value that no step writes, to tell an option left alone from one written.
  void mark(std::initializer_list<OptionId> identifiers) {
    for (const auto identifier : identifiers) internals().options.setOptionValue(kUntouched, identifier);
  }
  KRPManagerConfigure& configure() { return internals().configure; }

  const Value kUntouched = "untouched";
};

// The three addresses differ only in their scheme. All three let the transport switches through;
// of the two tried for QuicU, `httpq` turns it on and `h2q` does not.
constexpr char kH2qURL[] = "h2q://127.0.0.1/live/stream.flv";
constexpr char kQuicuURL[] = "httpq://127.0.0.1/live/stream.flv";
constexpr char kH2quURL[] = "h2qu://127.0.0.1/live/stream.flv";

// Each of the three options is written at every run, which the shared player makes visible: QuicU
// is 1 after the `httpq` row and the `h2q` row must bring it back to 0. In the same way the
// completion option falls to 0 by its key and must return to 1 in the last row, which has no
// dictionary.
TEST_F(SdkParameters, EveryPlayWritesTheProtocolFormatAndCompletionOptionsEvenWithoutKeys) {
  struct Case {
    const char* url;
    Value options;
    int quicU;
    int notifyCompleted;
  };
  const Case cases[] = {
      {kStreamURL, Value::object(), 0, 1}, {kQuicuURL, Value::object(), 1, 1},
      {kH2qURL, Value::object(), 0, 1},    {kStreamURL, Value{{"NotifyCompletedImmediately", 0}}, 0, 0},
      {kStreamURL, nullptr, 0, 1},  // no dictionary at all behaves as an empty one
  };
  for (const auto& c : cases) {
    run(c.options, c.url);
    EXPECT_EQ(optionValue(option::QuicU), c.quicU) << c.url;
    EXPECT_EQ(optionValue(option::NotifyCompletedImmediately), c.notifyCompleted) << writeJson(c.options);
    EXPECT_EQ(optionValue(option::AbrFormat), KRPMediaFormatTypeFLV) << c.url;
  }
}

// Three runs over one player: an AVPH variant without values of its own, one with two values, and
// an FLV variant that carries AVPH keys in vain.
TEST_F(SdkParameters, AnAvphVariantGetsTheDemuxerTuningWithItsDefaultsAndOthersNever) {
  const std::vector<OptionId> tuning = {
      option::AVPHVideoProbesize,   option::AVPHVideoMaxDuration, option::AVPHAudioProbesize,
      option::AVPHAudioMaxDuration, option::AVPHOpenVideoFirst,   option::AVPHMaxAVDiff,
      option::AVPHAutoReopen,       option::AVPHAutoExit,         option::AVPHVideoDiffThreshold,
      option::AVPHReadRetryCount,   option::AVPHReadErrorExit,    option::EnableSkipFindUnnecessaryStream,
  };
  // Matched with `tuning` by position, so the two lists must change together: the ninth entry,
  // 15000, belongs to AVPHVideoDiffThreshold.
  const std::vector<Value> defaults = {4096, 100000, 4096, 100000, 1, 10000, 0, 0, 15000, 100, 1, 0};

  prepare({{"SuggestFormat", KRPMediaFormatTypeAVPH}});
  // The marks prove that the defaults are really written. An option that held the right number
  // already would otherwise pass untouched.
  for (const auto identifier : tuning) mark({identifier});
  configure().configPlayerWithSDKParameters();
  for (size_t i = 0; i < tuning.size(); ++i) EXPECT_EQ(optionValue(tuning[i]), defaults[i]) << tuning[i];
  EXPECT_EQ(optionValue(option::AbrFormat), KRPMediaFormatTypeAVPH);

  // A size or time of 0 leaves the demuxer's own; the switches are written whatever they hold.
  prepare({{"SuggestFormat", KRPMediaFormatTypeAVPH}, {"AVPHVideoProbesize", 0}, {"AVPHAutoExit", 1}});
  mark({option::AVPHVideoProbesize, option::AVPHAutoExit});
  configure().configPlayerWithSDKParameters();
  EXPECT_EQ(optionValue(option::AVPHVideoProbesize), kUntouched);
  EXPECT_EQ(optionValue(option::AVPHAutoExit), 1);

  // Both values would be written for an AVPH variant, so only the FLV format can be what holds
  // them back.
  prepare({{"AVPHVideoProbesize", 8192}, {"AVPHAutoExit", 1}});
  for (const auto identifier : tuning) mark({identifier});
  configure().configPlayerWithSDKParameters();
  for (const auto identifier : tuning) EXPECT_EQ(optionValue(identifier), kUntouched) << "FLV variant: " << identifier;
}

// InitMTU is capped: 1500 becomes 1460, while 1200 passes as given. The two switches differ when
// they are not 1: MTU discovery given 2 is written as 0, but certificate checking given 0 leaves
// its option alone. The same keys on the plain stream address write nothing.
TEST_F(SdkParameters, TransportSwitchesReachOnlyTheQuicFamily) {
  struct Case {
    const char* url;
    Value options;
    OptionId option;
    Value written;  // kUntouched: not written
  };
  const Value untouched = kUntouched;
  const Case cases[] = {
      {kH2qURL, {{"InitMTU", 1500}}, option::InitMTU, 1460},
      {kQuicuURL, {{"InitMTU", 1200}}, option::InitMTU, 1200},
      {kStreamURL, {{"InitMTU", 1500}}, option::InitMTU, untouched},
      {kH2qURL, Value::object(), option::InitMTU, untouched},
      {kH2quURL, {{"EnableMTUDiscovery", 1}}, option::MTUDiscovery, 1},
      {kH2quURL, {{"EnableMTUDiscovery", 2}}, option::MTUDiscovery, 0},
      {kStreamURL, {{"EnableMTUDiscovery", 1}}, option::MTUDiscovery, untouched},
      {kQuicuURL, {{"EnableCertVerify", 1}}, option::CertVerify, 1},
      {kQuicuURL, {{"EnableCertVerify", 0}}, option::CertVerify, untouched},
      {kStreamURL, {{"EnableCertVerify", 1}}, option::CertVerify, untouched},
      {kStreamURL, {{"EnableSaveSCFG", 1}}, option::SaveScfgPath, untouched},
  };
  for (const auto& c : cases) {
    prepare(c.options, c.url);
    mark({c.option});
    configure().configPlayerWithSDKParameters();
    EXPECT_EQ(optionValue(c.option), c.written) << c.url << " " << writeJson(c.options);
  }

  // The directory depends on the machine, so the expected path is built from the same function.
  // The assertion ends the story before an empty optional would be read.
  const auto directory = KRPManagerConfigure::documentsDirectory();
  ASSERT_TRUE(directory);
  run({{"EnableSaveSCFG", 1}}, kH2qURL);
  EXPECT_EQ(optionValue(option::SaveScfgPath), *directory + "/pullstream.scfg");
}

TEST_F(SdkParameters, AnAudioOnlyVariantProbesBrieflyUnlessItsParametersSayOtherwise) {
  struct Case {
    Value options;
    Value probeDuration;
  };
  const Case cases[] = {
      {{{"EnableOnlyAudioInAoRes", 1}}, 1000000},
      {{{"EnableOnlyAudioInAoRes", 1}, {"FindStreamProbeDuration", 3000}}, 3000},
      {{{"EnableOnlyAudioInAoRes", 0}}, "untouched"},
  };
  for (const auto& c : cases) {
    prepare(c.options);
    // Set by hand after prepare(), since the stream data describes no audio-only variant and each
    // round installs its item anew.
    internals().preferences()->actualResolutionType = KRPMediaResolutionTypeAudioOnly;
    mark({option::FindStreamProbeDuration});
    configure().configPlayerWithSDKParameters();
    EXPECT_EQ(optionValue(option::FindStreamProbeDuration), c.probeDuration) << writeJson(c.options);
  }
}

// The outcome depends on the key, two switches and the target the item already has. With -16
// given, an item at -20 goes to -16. Once the effect brings its own target, -16 is held back,
// except that the second switch lets it through to an item that has none.
TEST_F(SdkParameters, TheTargetLoudnessStandsUnlessTheAppsEffectSetsItsOwn) {
  // How an item says that it has no target: with both switches on, an item at -1 takes -16 and one
  // at -20 stays as it is.
  constexpr float kNone = -1.0F;
  struct Case {
    const char* why;
    Value options;
    float before;
    float after;
  };
  const Case cases[] = {
      {"given", {{"AudioBalanceTargetLuft", -16}}, kNone, -16},
      {"given over an earlier one", {{"AudioBalanceTargetLuft", -16}}, -20, -16},
      {"not given", Value::object(), -20, -20},
      {"the effect's own", {{"AudioBalanceTargetLuft", -16}, {"EnableExternalAETargetLufs", 1}}, kNone, kNone},
      {"an item without one takes it",
       {{"AudioBalanceTargetLuft", -16},
        {"EnableExternalAETargetLufs", 1},
        {"EnableHandleExternalNotSetTargetLuft", 1}},
       kNone,
       -16},
      {"an item with one keeps it",
       {{"AudioBalanceTargetLuft", -16},
        {"EnableExternalAETargetLufs", 1},
        {"EnableHandleExternalNotSetTargetLuft", 1}},
       -20,
       -20},
      {"handled, without the effect",
       {{"AudioBalanceTargetLuft", -16}, {"EnableHandleExternalNotSetTargetLuft", 1}},
       -20,
       -16},
      {"handled, not given", {{"EnableHandleExternalNotSetTargetLuft", 1}}, -20, -20},
  };
  for (const auto& c : cases) {
    prepare(c.options);
    item()->audioBalanceTargetLuft = c.before;
    // Several rows end at the same figure, so a line logged for an earlier row could satisfy the
    // check of this one.
    logs.clear();
    configure().configPlayerWithSDKParameters();
    EXPECT_FLOAT_EQ(item()->audioBalanceTargetLuft, c.after) << c.why;
    // The line is expected even when the target did not change, and it names the value that
    // stands. The format prints six decimals, so -16 reads -16.000000.
    EXPECT_TRUE(logs.has(2, fmt::format("set audioBalanceTargetLuft to {:f}", c.after))) << c.why;
  }
}

// The ban beats the keys in both directions: the two HDR10 keys ask for 1 and their options end at
// 0, while `EnableFallbackSwDec` asks for no software fallback and gets it allowed.
TEST_F(SdkParameters, APlayerThatForbidsHdr10RendersSdrWhateverTheKeysAsked) {
  prepare({{"EnableHDR10", 1}, {"EnableSDR2HDR10", 1}, {"EnableFallbackSwDec", 0}, {"drType", "hdr"}});
  internals().shouldForbidHDR10Render = true;
  // Starts as true, so that the false at the end shows a reset.
  internals().didUseHDR10Render = true;
  configure().configPlayerWithSDKParameters();
  EXPECT_EQ(optionValue(option::Hdr10Render), 0);
  EXPECT_EQ(optionValue(option::Hdr10ViewRender), 0);
  EXPECT_EQ(optionValue(option::ZephVC1SoftwareDecodeForbidden), false);
  EXPECT_EQ(optionValue(option::FallbackSoftwareDecode), true);
  EXPECT_FALSE(internals().didUseHDR10Render);
}

TEST_F(SdkParameters, EngineParametersGoAsCompactTextWithTheConfigurationFileWhereAskedFor) {
  const auto directory = KRPManagerConfigure::documentsDirectory();
  ASSERT_TRUE(directory);
  // A nested object, not a text within a text: the whole dictionary is turned into JSON once, when
  // it is sent. It replaces the text the variant had under that name, which happens for `quic`
  // with `UseLSQUIC` 1 but not for `httpx` with 0.
  const Value engineFile = {{"SCFGPath", *directory + "/lspullstream.scfg"}};

  run({{"quic", {{"UseLSQUIC", 1}, {"LSEngineParamJson", "replaced"}}},
       {"httpx", {{"UseLSQUIC", 0}, {"Timeout", 3}}},
       {"cmaf", {{"Segments", 2}}},
       {"avph", {{"Probe", 1}}}});
  const Value quic = {{"UseLSQUIC", 1}, {"LSEngineParamJson", engineFile}};
  // Compared as parsed values here and as exact text in the next check, once for the option and
  // once for what the engine received.
  EXPECT_EQ(parseJson(asText(optionValue(option::QuicParams)).value_or("")), quic);
  EXPECT_EQ(internals().player()->quicParams(), writeJson(quic));
  EXPECT_EQ(optionValue(option::HttpxParams), writeJson(Value{{"UseLSQUIC", 0}, {"Timeout", 3}}));
  EXPECT_EQ(internals().player()->httpxParams(), writeJson(Value{{"UseLSQUIC", 0}, {"Timeout", 3}}));
  EXPECT_EQ(optionValue(option::CmafParams), writeJson(Value{{"Segments", 2}}));
  EXPECT_EQ(internals().player()->cmafParams(), writeJson(Value{{"Segments", 2}}));
  EXPECT_EQ(optionValue(option::AvphParams), writeJson(Value{{"Probe", 1}}));

  // Empty parameters are none: nothing is sent.
  prepare({{"quic", Value::object()}, {"cmaf", Value::object()}});
  mark({option::QuicParams, option::CmafParams});
  configure().configPlayerWithSDKParameters();
  EXPECT_EQ(optionValue(option::QuicParams), kUntouched);
  EXPECT_EQ(optionValue(option::CmafParams), kUntouched);
}

// The permission is true before the first run, which has no key and must take it away: it does not
// carry over from an earlier play.
TEST_F(SdkParameters, OnlyTheKeyOfThisRunLetsTheVideoWrapperBeReleasedInItsCallback) {
  internals().taps.allowsReleaseVideoWrapperInCallback = true;
  run(Value::object());
  EXPECT_FALSE(internals().taps.allowsReleaseVideoWrapperInCallback);
  run({{"EnableReleaseVideoWrapperInCallback", 1}});
  EXPECT_TRUE(internals().taps.allowsReleaseVideoWrapperInCallback);
}

// The first four rows turn on just one switch, so reading the wrong one would give the opposite
// answer. VVC follows neither: it is decoded in software with both on.
TEST_F(SdkParameters, AnAdaptiveStreamDecodesInHardwareByTheSwitchOfItsRenditionsCodec) {
  struct Case {
    const char* codec;
    bool h264Switch;
    bool zephSwitch;
    bool hardware;
  };
  const Case cases[] = {
      {KRPVideoCodecTypeH264, true, false, true},    {KRPVideoCodecTypeH264, false, true, false},
      {KRPVideoCodecTypeZephVC1, false, true, true}, {KRPVideoCodecTypeZephVC1, true, false, false},
      {KRPVideoCodecTypeVVC, true, true, false},
  };
  for (const auto& c : cases) {
    setting(KRPSettingsItemKeyIsH264HardwareDecodeEnabled, c.h264Switch);
    setting(KRPSettingsItemKeyIsZephVC1HardwareDecodeEnabled, c.zephSwitch);
    prepare({{"VCodec", c.codec}});
    internals().preferences()->initialResolutionType = KRPMediaResolutionTypeAuto;
    // The premise of the story: the auto resolution makes the variant count as LLASH, although its
    // address is an FLV one.
    ASSERT_EQ(internals().preferences()->formatType(), KRPMediaFormatTypeLLASH);
    configure().configPlayerWithSDKParameters();
    EXPECT_EQ(internals().player()->isHardwareDecodeEnabled(), c.hardware) << c.codec;
  }
}

}  // namespace
}  // namespace brio::test
