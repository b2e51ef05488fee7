/*
 * Checks the dispatcher that turns one SDK key and its value into player options, and the rule
 * tables behind it. The first story sends single keys through a table of cases: it marks an
 * option, applies the key and compares what the option then holds. The second also reads the
 * working values that a run hands back, because some dictionaries are carried on to later steps
 * instead of being written at once. The last needs no player: it counts the rows of all eight
 * tables against a hand-written list, so a key added to or dropped from a table must change in
 * that list too.
 */
#include "manager/configure/sdk_keys.h"

#include <array>
#include <map>
#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/manager/configure/sdk_key_story.h"

namespace brio::test {
namespace {

using ::testing::IsEmpty;

/// A player with an item of the default stream; one key at a time goes through the dispatcher.
class SdkKeyDispatch : public SdkKeyStory<> {
 protected:
  // The item is installed before any key, because apply() looks up the current item on each call
  // and gives the run null preferences when there is none.
  SdkKeyDispatch() { useURL(); }
};

/// What an option holds before a case, so that an ignored key is told from one that wrote.
const Value kUntouched = "untouched";

// The rules are read off a few keys whose rows use them. Values are compared as JSON text, so that 1 and 1.0, or a
// float and the double it came from, are told apart.
TEST_F(SdkKeyDispatch, EachRuleReadsTheNumberItsWayAndIgnoresWhatItMustNot) {
  // Beyond both integer ranges, the largest int64 being about 9.2e18. A saturating reading
  // therefore ends at INT64_MAX or, for the negated value read as 32 bits, at the lowest int32,
  // which the clamp of ProtocolRetryTimes then raises to 0.
  constexpr double kHuge = 1e30;
  constexpr double kBeyond32Bits = 4294967297.0;  // 2^32 + 1: a wrapping conversion would make it 1
  // One key with one value. The option is named beside the key, because the key's text alone does
  // not lead the test to its OptionId; `rule` serves only to label a failure.
  struct Case {
    const char* rule;
    const char* key;
    Value given;
    OptionId option;
    Value written;  // kUntouched: the key is ignored
  };
  // The reading and the written value can differ. For NetworkTimeout, 2.9 is cut to 2, reaches the
  // floor of 1 and is written as 2, while 0.9 is cut to 0 and leaves the mark. For InitRtt, 2.5
  // passes the floor but is written as 2.5. ProtocolDowngrade with 2^32 + 1 saturates to
  // INT32_MAX, which is not 1, so 0 is written; a wrapping conversion would have written 1.
  const Case cases[] = {
      // A floor on the integer: below it the key is ignored; a fraction is truncated; the integer saturates.
      {"floor", "NetworkTimeout", 5000, option::NetworkTimeout, 5000},
      {"floor", "NetworkTimeout", 1, option::NetworkTimeout, 1},
      {"floor", "NetworkTimeout", 0, option::NetworkTimeout, kUntouched},
      {"floor", "NetworkTimeout", -20, option::NetworkTimeout, kUntouched},
      {"floor", "NetworkTimeout", 2.9, option::NetworkTimeout, 2},
      {"floor", "NetworkTimeout", 0.9, option::NetworkTimeout, kUntouched},
      {"floor", "NetworkTimeout", true, option::NetworkTimeout, 1},
      {"floor", "NetworkTimeout", kHuge, option::NetworkTimeout, INT64_MAX},
      {"floor", "QuicSessionReceiveWindow", 16383, option::QuicSessionReceiveWindow, kUntouched},
      {"floor", "QuicSessionReceiveWindow", 16384, option::QuicSessionReceiveWindow, 16384},
      // A floor on the 32-bit integer, writing the value as given.
      {"floor32", "InitRtt", 0, option::InitRtt, kUntouched},
      {"floor32", "InitRtt", 2.5, option::InitRtt, 2.5},
      {"floor32", "InitRtt", -kBeyond32Bits, option::InitRtt, kUntouched},
      {"floor32", "InitRtt", kBeyond32Bits, option::InitRtt, kBeyond32Bits},
      {"floor32", "QuicReadBlockTimeout", -1, option::QuicReadBlockTimeout, kUntouched},
      {"floor32", "QuicReadBlockTimeout", 0, option::QuicReadBlockTimeout, 0},
      // A clamp raises what is below it; the 32-bit reading saturates.
      {"clamp", "QuicVersion", 20, option::QuicVersion, 39},
      {"clamp", "QuicVersion", 43, option::QuicVersion, 43},
      {"clamp32", "ProtocolRetryTimes", -3, option::ProtocolRetryTimes, 0},
      {"clamp32", "ProtocolRetryTimes", 7.8, option::ProtocolRetryTimes, 7},
      {"clamp32", "ProtocolRetryTimes", kBeyond32Bits, option::ProtocolRetryTimes, INT32_MAX},
      {"clamp32", "ProtocolRetryTimes", -kHuge, option::ProtocolRetryTimes, 0},
      // A flag: 1 for any integer but 0, so a fraction below 1 is off.
      {"flag", "UdpRealSpeed", 5, option::UdpRealSpeed, 1},
      {"flag", "UdpRealSpeed", -2, option::UdpRealSpeed, 1},
      {"flag", "UdpRealSpeed", 0, option::UdpRealSpeed, 0},
      {"flag", "UdpRealSpeed", 0.5, option::UdpRealSpeed, 0},
      {"flag", "UdpRealSpeed", false, option::UdpRealSpeed, 0},
      // Equals one, on the saturated 32-bit integer.
      {"equals one", "ProtocolDowngrade", 1, option::ProtocolDowngrade, 1},
      {"equals one", "ProtocolDowngrade", 1.9, option::ProtocolDowngrade, 1},
      {"equals one", "ProtocolDowngrade", 2, option::ProtocolDowngrade, 0},
      {"equals one", "ProtocolDowngrade", kBeyond32Bits, option::ProtocolDowngrade, 0},
      // Pass-through: the number as it came, of the kind it came as.
      {"given", "EnableAsync", 1.0, option::EnableAsync, 1.0},
      {"given", "EnableAsync", true, option::EnableAsync, true},
      {"given", "EnableAsync", -4, option::EnableAsync, -4},
      // A 32-bit float.
      {"float", "ABRBandwidthDownParameter", 0.85, option::ABRBandwidthDownParameter, 0.85F},
      {"float", "ABRBandwidthDownParameter", 3, option::ABRBandwidthDownParameter, 3.0F},
      // A value of another kind, whatever it spells, and a key of another case.
      {"wrong kind", "NetworkTimeout", "5000", option::NetworkTimeout, kUntouched},
      {"wrong kind", "NetworkTimeout", Value::array({5000}), option::NetworkTimeout, kUntouched},
      {"wrong kind", "NetworkTimeout", Value{{"value", 5000}}, option::NetworkTimeout, kUntouched},
      {"wrong kind", "NetworkTimeout", nullptr, option::NetworkTimeout, kUntouched},
      {"unknown key", "networkTimeout", 5000, option::NetworkTimeout, kUntouched},
  };
  for (const auto& c : cases) {
    // The mark is set again for each case, since all cases share one player and many share an
    // option. Without it, the 1 that one NetworkTimeout row writes would still be there when the
    // next row, with 0, expects its key to be ignored.
    internals().options.setOptionValue(kUntouched, c.option);
    // The working values that come back are dropped: the keys of this table are judged by their
    // options alone.
    apply(c.key, c.given);
    // An ignored key leaves the quoted text of the mark on both sides, which no number, boolean or
    // float can spell.
    EXPECT_EQ(writeJson(optionValue(c.option)), writeJson(c.written))
        << c.rule << ": " << c.key << " = " << writeJson(c.given);
  }
}

// Two kinds of container key meet here. `quic` and `httpx` leave their dictionary in the working
// values, which stay null when nothing was taken; `DirectlyKeyList` writes an option during the
// run itself. Each apply() builds a new run, so what one assertion takes cannot show up in the
// next.
TEST_F(SdkKeyDispatch, ContainerKeysTakeOnlyTheirKindAndSomeOnlyWhenNotEmpty) {
  EXPECT_TRUE(apply("quic", Value::object()).quicParams.is_null()) << "an empty dictionary is no parameters";
  // The array has an entry and is still refused, so the kind of the value decides here and not
  // only whether it is empty.
  EXPECT_TRUE(apply("quic", Value::array({1})).quicParams.is_null());
  // A dictionary of one member is not empty, although that member is 0, and it is kept whole.
  EXPECT_EQ(apply("quic", Value{{"UseLSQUIC", 0}}).quicParams, (Value{{"UseLSQUIC", 0}}));
  EXPECT_TRUE(apply("httpx", Value::object()).httpxParams.is_null());

  // An array key given a dictionary of the same entries is ignored.
  const Value entry = {{"key", "timeout_5"}, {"value", 4321}};
  // One mark serves both runs below: the first must leave it in place and the second must replace
  // it.
  internals().options.setOptionValue(kUntouched, option::NetworkTimeout);
  // This wraps the very entry that works two lines further down, so the refusal can come only from
  // the outer kind.
  apply("DirectlyKeyList", Value{{"first", entry}});
  EXPECT_EQ(optionValue(option::NetworkTimeout), kUntouched);
  // The entry's key ends in 5, the number of option::NetworkTimeout, and so its 4321 lands in that
  // option.
  apply("DirectlyKeyList", Value::array({entry}));
  EXPECT_EQ(optionValue(option::NetworkTimeout), 4321);
}

// The keys a stream's parameters may carry. The tables are split by concern; together they must name each of these
// once, and nothing else.
constexpr std::string_view kEveryKey[] = {
    "NetworkTimeout",
    "ImageLayoutType",
    "auto",
    "Auto",
    "DTSCheckEnabled",
    "DroppingRepeatingDataEnabled",
    "DroppingRepeatingDataDTSMaxDiff",
    "AudioRenderDeviceType",
    "quic",
    "avph",
    "httpx",
    "cmaf",
    "EnableSaveSCFG",
    "SkipBufferingBeforeFirstFrame",
    "ProtocolDowngrade",
    "ProtocolRetryTimes",
    "EnableCertVerify",
    "EnableMTUDiscovery",
    "InitMTU",
    "EnableBackupOriginInDecodeError",
    "CheckSilenceInterval",
    "AllowsVideoRendering",
    "InitRtt",
    "MaxCryptoRetransmissions",
    "MaxCryptoRetransmissionTimeMs",
    "MaxRetransmissions",
    "MaxRetransmissionTimeMs",
    "MaxAckDelay",
    "EnableNetworkClass",
    "EnableSuggestSendingRate",
    "UdpRealSpeed",
    "PadHello",
    "FixWillingAndAbleToWrite",
    "FixProcessTimer",
    "FixStreamFinAndRst",
    "QuicVersion",
    "QuicReadBlockTimeout",
    "QuicReadBlockMode",
    "ForceDecodeSwitch",
    "ForceDecodeMsGaps",
    "ForceRenderMsGaps",
    "QuicTimerVersion",
    "QuicConfigOptimize",
    "QuicSessionReceiveWindow",
    "QuicStreamReceiveWindow",
    "MinReceivedBeforeAckDecimation",
    "NetworkAdapt",
    "EnableLatencyNetworkAdaptOnRetry",
    "EnableAccurateSleepForDummyVoice",
    "ResolutionDegrade",
    "StartPlayAudioBufferThreshold",
    "StallCounter",
    "MaxCacheSeconds",
    "EnableClosePlayRetry",
    "StallRetryTimeIntervalManager",
    "EnableFastOpen",
    "AVPHVideoProbesize",
    "AVPHVideoMaxDuration",
    "AVPHAudioProbesize",
    "AVPHAudioMaxDuration",
    "AVPHOpenVideoFirst",
    "AVPHMaxAVDiff",
    "AVPHAutoExit",
    "AVPHAutoReopen",
    "AVPHVideoDiffThreshold",
    "AVPHReadRetryCount",
    "AVPHReadErrorExit",
    "EnableVideoMpdRefresh",
    "EnableSkipFlvNullTag",
    "EnableGetTimeOptimize",
    "EnableSkipFindUnnecessaryStream",
    "EnableNTPByApp",
    "EnableLLASHFastOpen",
    "EnableABRCheckEnhance",
    "ABRCheckInterval",
    "ABRMethod",
    "ABRBufferThreshold",
    "DecodeSEIEnabled",
    "EnableDemuxerStall",
    "EnableDecoderStall",
    "DemuxerStallThreshold",
    "DecoderStallThreshold",
    "EnableAsync",
    "CmafSkipInitSection",
    "ABRBitrate4UpCeiling",
    "ABRLowThreshold",
    "ABRHighThreshold",
    "SocketReceiveBufferSize",
    "QzMPDnsParseEnable",
    "QzMPDnsParseTimeout",
    "CmafOptimizeRetry",
    "VideoRenderStallThreshold",
    "AudioRenderStallThreshold",
    "NotifyCompletedImmediately",
    "CmafSkipFindAudioStreamInfo",
    "ABROptimumStartupBiterateEnabled",
    "CmafUpdateMpdAsync",
    "DurationOfStartAutoSpeed",
    "NoVARenderThreshold",
    "ABRUpgradeTimeThresholdInMilliseconds",
    "ABRBandwidthDownParameter",
    "CmafSegmentSyncThreshold",
    "CodecFallbackErrorSolverEnable",
    "ABRRebufferPenalty",
    "ABRTargetBuffer",
    "ABRSafeBuffer",
    "ABRKpForPID",
    "ABRKiForPID",
    "ABRKdForPID",
    "ABRCounterThreshold",
    "StreamVoiceDBEnable",
    "CmafEnableFastOpen",
    "EnableIgnoreAudioInterruption",
    "EnableChangeStartPlayBufferAdvance",
    "EnableCloseVtbCodecAsync",
    "AudioEffectCompressor",
    "PlayerFastStop",
    "ABREnableDegradeWhenStallTimeOut",
    "PlayerPostPauseAfterClose",
    "RulesOfAdaptiveGopCacheForCmaf",
    "NeedCheckDropAudio",
    "EnableSetDrawableSize",
    "EnableCompareDrawableWithWindow",
    "MaxRetryTimeInError",
    "EnableHDR10",
    "EnableSDR2HDR10",
    "SmoothSwitchStrategy",
    "LogSilentVoice",
    "EnableCloseAsync",
    "ABRSeriesInfo",
    "EnableUsePlayerPool",
    "EnableAudioBalanceBySei",
    "AudioBalanceTargetLuft",
    "LowNetTypeDisableSwitchList",
    "SmoothSwitchBufferThreshold",
    "EnableSetStateInOpenFail",
    "EnableHandleResolutionChange",
    "QVLWaterMark",
    "EnableABRUsePredictBandwidth",
    "EnableBufferDataMs",
    "BufferDataMs",
    "AbrStrategyDelaySwitchTime",
    "DisableAlgorithm",
    "EnableMinMagFilterNearest",
    "DropFrameThresholdMs",
    "EnableCheckAudioBind",
    "EnableCacheUrlIpAddressAfterStartRender",
    "EnableFallbackSwDec",
    "EnableExternalSmoothSwitch",
    "EnableOptimizeLivePtsRollback",
    "EnableSplitStream",
    "EnableSkipLoudnorm",
    "EnableOnlyLoudnormBySei",
    "EnableCloseIOImmediately",
    "FindStreamProbeSize",
    "FindStreamProbeDuration",
    "EnableHttpKeepOriginHost",
    "EnableSetupPlayerViewInAdvanced",
    "EnableReleasAudioWrapperInStop",
    "EnableUseAudioRecordInAudioWrapper",
    "EnableReleaseVideoWrapperInCallback",
    "EnableRetryImmediatelyInFirstTime",
    "EnablePixelFormatFullRange",
    "EnableInitPxfAsync",
    "FLVTagBaseSpeed",
    "DirectlyKeyList",
    "DirectlyKeyJson",
    "EnableUseTraitObjectInVideoWrapper",
    "EnableUseTraitObjectInAudioWrapper",
    "EnableIgnoreGlActive",
    "PreprocessAudioEffectType",
    "EnableAudioGraphRefactor",
    "ForceUseMetalRenderType",
    "EnableIgnoreCheckMetalDevice",
    "EnableCheckAudioSession",
    "EnableAdaptOfP2pAndLowLatency",
    "VVCLowLatency",
    "VVCNalsizeCheck",
    "VVCWppMode",
    "VVCThreadNum",
    "VVCParallelFrames",
    "VVCAdvancedSimd",
    "VVCMaxFps",
    "EnableYUV420PVideoProcessor",
    "EnableSoftSrGetRuntimeConfig",
    "StartPlayAudioBufferWaitTime",
    "EnableResetPlayerInClose",
    "EnableUpdateAlgoSei",
    "EnableUseNewSeiTypeInLoudness",
    "EnableBizSessionId",
    "EnableExternalAETargetLufs",
    "DisableSDR2HDRInPreview",
    "EnableNetworkSwitching",
    "EnableRetryWithAbrSwitchRes",
    "EnableFLVDummyABR",
    "EnableLLashShutdownInStop",
    "EnableCPPZEPHVC2CodecOpt",
    "DisableALGOSEI",
    "EnableVQScore",
    "PXFSRNewInterface",
    "AudioRMSMonitorEnable",
    "ThirdPubAudioBalanceEnable",
    "UseRedirected",
    "AudioMetric",
    "EnableAudioLoudnessStrategy3",
    "AudioLoudnessStrategy3NoiseGateCompressRatio",
    "ResetCodecWithSideDataEnabled",
    "EnableFixResetAudioLiveBalance",
    "EnableHandleExternalNotSetTargetLuft",
    "AudioLoudnessStrategy3DrcCompressorRatio",
    "AudioLoudnessStrategy3IsFixedDrcCompressorRatio",
    "AudioLoudnessStrategy3GainSmoothingInSeconds",
    "AudioLoudnessStrategy3LimiterMakeupGain",
    "AudioLoudnessStrategy3MaxGain",
    "EnableGetConnectionInfo",
    "EnableUseMixLoudnessInfo",
};
// Fixes the length of the list, so that a line lost or added by accident stops the build; a key
// added on purpose needs this number raised as well. A key listed twice in place of another would
// pass here but fail in the story below, where its entry is already erased at the second meeting.
static_assert(std::size(kEveryKey) == 216);

// Compares the tables and the list in both directions with one pass. Each listed key is looked up,
// checked and erased, so whatever remains in the map was named by a table but not by the list. The
// comparison is by exact text: `auto` and `Auto` are two keys and need a row each.
TEST(SdkKeyTables, TogetherNameEveryKeyOnce) {
  // Rows per key over all tables together, so a key named twice in one table and a key named once
  // in two tables both show up as 2.
  std::map<std::string, int> named;
  // The braced list needs every function to return the same type. A table left out of it would
  // have its keys reported as missing.
  for (const auto& table : {transportKeyRules(), decodingKeyRules(), renderingKeyRules(), bufferingKeyRules(),
                            abrKeyRules(), formatKeyRules(), audioKeyRules(), monitoringKeyRules()}) {
    // A name not met before starts at 0, so its first row makes it 1.
    for (const auto& rule : table) ++named[std::string(rule.key)];
  }
  // Collected and reported together, so that one failure shows the whole set of keys without a row
  // instead of stopping at the first.
  std::vector<std::string> missing;
  for (const auto key : kEveryKey) {
    const auto found = named.find(std::string(key));
    if (found == named.end()) {
      missing.emplace_back(key);
      continue;
    }
    // An EXPECT lets the pass go on after a doubled key. The entry is erased even then, or the
    // same key would be reported a second time below as one that nobody listed.
    EXPECT_EQ(found->second, 1) << key << " is named by more than one row";
    named.erase(found);
  }
  EXPECT_THAT(missing, IsEmpty()) << "keys no table names";
  // A misspelt row gives two reports: the right name among the missing keys above and the wrong
  // one here.
  for (const auto& [key, rows] : named) ADD_FAILURE() << "a row names " << key << ", which is no key";
}

}  // namespace
}  // namespace brio::test
