/*
 * Exercises KRPPlayerItemPreferences, the record of one playable variant, by building it from a
 * dictionary and reading back what it derives. Many answers combine the stored members, the
 * options parsed from the SDK params text and the URL, so tests change one of these and check the
 * result. Smooth switching, time shift and the adaptive manifest also need KRPPlayableURL objects,
 * which attach themselves to the record they are created with. ScopedSetting overrides a value in
 * the shared settings manager, and LogCapture collects log lines.
 */
#include "stream/preferences.h"

#include <gmock/gmock.h>

#include <brio/settings.h>

#include "platform/value.h"
#include "settings/settings_manager.h"
#include "stream/playable_url.h"
#include "support/tool.h"
#include "tests/support/log_capture.h"

namespace brio {
namespace {

using test::LogCapture;
using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::Field;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Key;
using testing::Not;
using testing::Pair;
using Line = LogCapture::Line;
using Preferences = std::shared_ptr<KRPPlayerItemPreferences>;

/// A variant as the stream-data reader makes one.
Preferences variant(std::string_view url, std::string_view format, std::string_view resolution, const Value& options,
                    std::string_view source = KRPMediaSourceTypeMain) {
  // The options go in as JSON text, as the record expects them, so each test also runs the parse
  // in preferencesWithData. params() later answers this same text, which matters when records are
  // compared.
  return KRPPlayerItemPreferences::preferencesWithData({
      {KRPPreferencesDataKeyID, 3},
      {KRPPreferencesDataKeyURL, url},
      {KRPPreferencesDataKeyMediaSourceType, source},
      {KRPPreferencesDataKeyMediaFormatType, format},
      {KRPPreferencesDataKeyMediaResolutionType, resolution},
      {KRPPreferencesDataKeySDKParams, writeJson(options)},
  });
}

// Stands for the common case of an FLV variant from the main source; a test names the resolution
// or the URL only when its outcome depends on them.
Preferences flv(const Value& options, std::string_view resolution = KRPMediaResolutionTypeHD,
                std::string_view url = "http://cdn.test/live/stream-1.flv") {
  return variant(url, KRPMediaFormatTypeFLV, resolution, options);
}

/// Overrides one setting for the length of a test.
class ScopedSetting {
 public:
  // key_ is a copy of the text, so the destructor does not depend on the caller's string still
  // being alive.
  ScopedSetting(std::string_view key, Value value) : key_(key) {
    KRPSettingsManager::defaultManager().updateSettingValue(std::move(value), key_);
  }
  // Writes null under the key and not a remembered earlier value. Scopes on the same key must
  // therefore not be nested, since the inner one would not bring back the outer value.
  ~ScopedSetting() { KRPSettingsManager::defaultManager().updateSettingValue(Value(), key_); }

 private:
  std::string key_;
};

TEST(Preferences, DefaultsAndAnEmptyDictionary) {
  const Preferences record = KRPPlayerItemPreferences::defaultPreferences();
  EXPECT_EQ(record->URL, kUndefinedTypeValue);
  EXPECT_EQ(record->sourceType, kUndefinedTypeValue);
  EXPECT_EQ(record->formatType(), kUndefinedTypeValue);
  EXPECT_EQ(record->initialResolutionType, kUndefinedTypeValue);
  EXPECT_EQ(record->resolutionType(), kUndefinedTypeValue);
  EXPECT_EQ(record->params(), kUndefinedTypeValue);
  EXPECT_EQ(record->options, Value::object());
  EXPECT_THAT(record->HTTPPorts(), IsEmpty());
  EXPECT_THAT(record->RTMPPorts(), IsEmpty());
  EXPECT_EQ(record->priority, 4611686018427387903);
  EXPECT_EQ(record->getFastOpenDuration(), -1);
  EXPECT_EQ(record->smoothlySwitchInterval, -1);
  EXPECT_EQ(record->discardInterval, -1);
  EXPECT_EQ(record->startPlayBufferWaitTime, 2000);
  EXPECT_EQ(record->audioMetricDetectInterval, 60.0);
  EXPECT_EQ(record->audioMetricDetectDelayTime, 10.0);
  EXPECT_TRUE(record->allowsMainBackupSwitch());
  EXPECT_TRUE(record->enableLatencyNetworkAdaptOnRetry);
  EXPECT_TRUE(record->enablePcdnGroupIdReport);
  EXPECT_EQ(record->protocolType(), kUndefinedTypeValue);
  // An undefined protocol is no "tcp", so it is suggested.
  EXPECT_THAT(record->HTTPHeaders(), ElementsAre(Pair("suggest_protocol", kUndefinedTypeValue)));
  EXPECT_TRUE(record->isEqual(record.get()));
  // Two default records are equal because params() answers the undefined text in both. The records
  // built below have no params at all and behave differently.
  EXPECT_TRUE(record->isEqual(KRPPlayerItemPreferences::defaultPreferences().get()));

  // Without options text the params are none, and none never equals none.
  const Preferences empty = KRPPlayerItemPreferences::preferencesWithData(Value::object());
  const Preferences other = KRPPlayerItemPreferences::preferencesWithData(Value());
  EXPECT_EQ(empty->params(), std::nullopt);
  EXPECT_EQ(empty->URL, kUndefinedTypeValue);
  EXPECT_EQ(empty->actualResolutionType, kUndefinedTypeValue);
  EXPECT_FALSE(empty->isEqual(other.get()));
  // A record equals itself even without params, so identity must be settled before the values are
  // compared. Null equals no record.
  EXPECT_TRUE(empty->isEqual(empty.get()));
  EXPECT_FALSE(empty->isEqual(nullptr));
}

TEST(Preferences, ConstructionTakesEachMemberOfItsKindOnly) {
  // A member of the wrong kind is skipped: the numeric source type leaves the field undefined, and
  // X-Count is missing from the headers because 3 is no text. The app ID and the trace are
  // converted instead, 1024 to "1024" and the dictionary to its JSON text.
  const Preferences record = KRPPlayerItemPreferences::preferencesWithData({
      {KRPPreferencesDataKeyID, 7},
      {KRPPreferencesDataKeyURL, "http://cdn.test/live/a.flv"},
      {KRPPreferencesDataKeyMediaSourceType, 1},  // wrong kind
      {KRPPreferencesDataKeyMediaFormatType, "flv"},
      {KRPPreferencesDataKeyMediaResolutionType, "hd"},
      {KRPPreferencesDataKeySDKParams, R"({"VCodec":"h264"})"},
      {KRPPreferencesDataKeyHTTPHeaders, {{"Referer", "app"}, {"X-Count", 3}}},
      {KRPPreferencesDataKeySecretKey, "k"},
      {KRPPreferencesDataKeyAppId, 1024},
      {KRPPreferencesDataKeyCommonOrrinTrace, {{"trace", "t1"}}},
  });
  EXPECT_EQ(record->ID, 7u);
  EXPECT_EQ(record->URL, "http://cdn.test/live/a.flv");
  EXPECT_EQ(record->sourceType, kUndefinedTypeValue);
  EXPECT_EQ(record->storedFormatType(), "flv");
  EXPECT_EQ(record->initialResolutionType, "hd");
  EXPECT_EQ(record->actualResolutionType, "hd");
  EXPECT_EQ(record->videoCodecType(), "h264");
  EXPECT_EQ(record->params(), R"({"VCodec":"h264"})");
  EXPECT_THAT(record->HTTPHeaders(), ElementsAre(Pair("Referer", "app")));
  EXPECT_EQ(record->secretKey, "k");
  EXPECT_EQ(record->appId, "1024");
  EXPECT_EQ(record->commonOrrinTrace, R"({"trace":"t1"})");

  // resolutionType() answers the actual resolution, and this call moves that one alone. The
  // initial hd is kept, so the reset has something to return to.
  record->updateActualResolutionType("sd");
  EXPECT_EQ(record->resolutionType(), "sd");
  record->resetActualResolutionType();
  EXPECT_EQ(record->resolutionType(), "hd");

  // Options text of another kind is none.
  const Preferences mistyped = KRPPlayerItemPreferences::preferencesWithData({{KRPPreferencesDataKeySDKParams, 5}});
  EXPECT_EQ(mistyped->params(), std::nullopt);
  EXPECT_EQ(mistyped->options, Value::object());
}

TEST(Preferences, OptionsTextThatIsNoObjectKeepsTheOptionsAndWarns) {
  const Preferences record = flv({{"VCodec", "h264"}});
  LogCapture log;
  // The text is stored although it is no object, so from here params() and options no longer
  // belong together: the text is [1, 2] while the codec still comes from the earlier options.
  record->setParams("[1, 2]");
  EXPECT_EQ(record->videoCodecType(), "h264");
  EXPECT_EQ(record->params(), "[1, 2]");
  // Unlike setParams, this leaves the stored text alone as well when the JSON is broken.
  record->updateOptionsWithData(R"({"VCodec": )");
  EXPECT_EQ(record->videoCodecType(), "h264");
  EXPECT_EQ(record->params(), "[1, 2]");
  // No text at all must not clear the options either.
  record->updateOptionsWithData(std::nullopt);
  EXPECT_EQ(record->videoCodecType(), "h264");
  // The three calls above leave just two warnings, the first with (null) in place of a parser
  // message.
  EXPECT_THAT(log.lines(2), ElementsAre(Line{3, kLogTag, "KRPPlayerItemPreferences: (null)"},
                                        AllOf(Field(&Line::level, 3),
                                              Field(&Line::message, HasSubstr("KRPPlayerItemPreferences: ")))));

  // Nesting deep enough to exhaust the stack of a recursive copy is refused, not parsed.
  record->setParams(std::string(100000, '[') + std::string(100000, ']'));
  EXPECT_EQ(record->videoCodecType(), "h264");
}

TEST(Preferences, MistypedOptionsAnswerTheirDefaults) {
  // These accessors do not convert between kinds: a vbitrate of "2000000" reads as 0, and the text
  // "1" switches no flag on. PredictFastOpenDuration is an exception and is accepted as text in a
  // later test.
  const Preferences record = flv({
      {"VCodec", 264},
      {"SuggestProtocol", 1},
      {"SuggestFormat", {{"flv", 1}}},
      {"vbitrate", "2000000"},
      {"drType", false},
      {"resolution", 720},
      {"SEICCInfoEnabled", "1"},
      {"SEICCInfoInterval", "250"},
      {"gop", "2000"},
      {"EnableLowLatencyFLV", "1"},
      {"SVCEnabled", "true"},
      {"EnableForcedAutomaticSwitch", "1"},
      {"MainBackupSwitch", {{"Enabled", "0"}}},
      {"HASSessionPath", 7},
  });
  EXPECT_EQ(record->videoCodecType(), kUndefinedTypeValue);
  // The mistyped suggestion counts as none, so the http scheme decides and gives tcp.
  EXPECT_EQ(record->protocolType(), "tcp");
  EXPECT_EQ(record->suggestedFormatType(), kUndefinedTypeValue);
  EXPECT_EQ(record->defaultVideoBitrate(), 0);
  EXPECT_EQ(record->DRType(), kUndefinedTypeValue);
  EXPECT_EQ(record->pushResolution(), kUndefinedTypeValue);
  EXPECT_FALSE(record->isSEICCInfoEnabled());
  EXPECT_EQ(record->SEICCInfoIntervalInMilliseconds(), 0);
  EXPECT_EQ(record->GOPDurationInMillseconds(), 0);
  EXPECT_FALSE(record->isLowLatencyFLV());
  EXPECT_FALSE(record->isSVCAvailable());
  EXPECT_FALSE(record->isForcedAutomaticSwitchEnabled());
  // Switching is allowed unless the option says otherwise, and the text "0" does not say so. The
  // number 0 does, as a later test shows.
  EXPECT_TRUE(record->allowsMainBackupSwitch());
  EXPECT_EQ(record->HASControlURL(), std::nullopt);
}

TEST(Preferences, PortTablesAreReplacedOnlyByOnesWithEntries) {
  const Preferences record = KRPPlayerItemPreferences::defaultPreferences();
  record->setHTTPPorts({{"quic", 443}, {"tcp", 8080}});
  // An empty table, null and a table without a numeric port are all ignored, so an unusable update
  // cannot wipe out the ports that are already known.
  record->setHTTPPorts(Value::object());
  record->setHTTPPorts(Value());
  record->setHTTPPorts({{"tls", "443"}});  // no number: nothing usable
  EXPECT_THAT(record->HTTPPorts(), ElementsAre(Pair("quic", 443), Pair("tcp", 8080)));
  record->setRTMPPorts({{"tcp", 1935}});
  EXPECT_THAT(record->RTMPPorts(), ElementsAre(Pair("tcp", 1935)));
}

// One row: the URL and the options go into the record, the two flags are set on it afterwards, and
// protocol is the expected answer.
struct ProtocolCase {
  const char* url;
  Value options;
  bool ignoreSuggested;
  bool strategyModuleSuggestsQuic;
  const char* protocol;
};

TEST(Preferences, EffectiveProtocol) {
  // A suggestion in the options beats the URL scheme unless the record is told to ignore it. With
  // EnableTZNSuggestProtocol at the number 1, h2q holds only while TZNSuggestQuic is true, and
  // otherwise the http URL answers tcp. With 0 or the text "1" the suggestion stands without that
  // condition.
  const ProtocolCase cases[] = {
      {"http://a/s.flv", {{"SuggestProtocol", "quic"}}, false, false, "quic"},
      {"httpq://a/s.flv", {{"SuggestProtocol", "quic"}}, true, false, "quicu"},
      {"http://a/s.flv", {{"SuggestProtocol", "h2q"}, {"EnableTZNSuggestProtocol", 1}}, false, true, "h2q"},
      {"http://a/s.flv", {{"SuggestProtocol", "h2q"}, {"EnableTZNSuggestProtocol", 1}}, false, false, "tcp"},
      {"http://a/s.flv", {{"SuggestProtocol", "h2q"}, {"EnableTZNSuggestProtocol", 0}}, false, false, "h2q"},
      {"http://a/s.flv", {{"SuggestProtocol", "h2q"}, {"EnableTZNSuggestProtocol", "1"}}, false, false, "h2q"},
      {"HTTPS://a/s.flv", Value::object(), false, false, "tls"},
      // A suggestion that would carry a TLS URL in the clear leaves it on TLS; others still move it.
      {"https://a/s.flv", {{"SuggestProtocol", "tcp"}}, false, false, "tls"},
      {"https://a/s.flv", {{"SuggestProtocol", "kcp"}}, false, false, "tls"},
      {"https://a/s.flv", {{"SuggestProtocol", "quic"}}, false, false, "quic"},
      {"http://a/s.flv", {{"SuggestProtocol", "kcp"}}, false, false, "kcp"},
      {"Httpq://a/s.flv", Value::object(), false, false, "quicu"},
      {"httpk://a/s.flv", Value::object(), false, false, kUndefinedTypeValue},
      {"webrtc://a/s", Value::object(), false, false, "rtp"},
      {"h2qu://a/s", Value::object(), false, false, "h2qu"},
      {"h2q://a/s", Value::object(), false, false, "h2q"},
      {"h2://a/s", Value::object(), false, false, "h2"},
      {"http://a/s.flv", Value::object(), false, false, "tcp"},
      {"rtmp://a/live/s", Value::object(), false, false, kUndefinedTypeValue},
  };
  for (const ProtocolCase& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " " + writeJson(c.options));
    const Preferences record = flv(c.options, KRPMediaResolutionTypeHD, c.url);
    // The flags are set after the record is built and still count, so protocolType() works its
    // answer out on each call instead of keeping it from construction.
    record->ignoreSuggestedProtocolType = c.ignoreSuggested;
    record->TZNSuggestQuic = c.strategyModuleSuggestsQuic;
    EXPECT_EQ(record->protocolType(), c.protocol);
  }
  EXPECT_EQ(KRPPlayerItemPreferences::protocolTypeFromURL(kUndefinedTypeValue), kUndefinedTypeValue);
  EXPECT_EQ(KRPPlayerItemPreferences::protocolTypeFromURL(""), kUndefinedTypeValue);
}

TEST(Preferences, HeadersSuggestEveryProtocolButTcp) {
  const Preferences record = flv(Value::object());
  record->setHTTPHeaders({{"Referer", "app"}, {"suggest_protocol", "stale"}});
  // While the effective protocol is tcp the header set by the caller is left as it is, even a
  // stale one. Once the options suggest quic, the value is replaced and not added a second time.
  EXPECT_THAT(record->HTTPHeaders(), ElementsAre(Pair("Referer", "app"), Pair("suggest_protocol", "stale")));
  record->options["SuggestProtocol"] = "quic";
  EXPECT_THAT(record->HTTPHeaders(), ElementsAre(Pair("Referer", "app"), Pair("suggest_protocol", "quic")));
  EXPECT_THAT(flv({{"SuggestProtocol", "tcp"}})->HTTPHeaders(), Not(Contains(Key("suggest_protocol"))));
}

TEST(Preferences, EffectiveFormat) {
  // The resolution auto outranks the stored format, so an flv variant on auto plays as llash.
  EXPECT_EQ(variant("http://a/s.flv", "flv", "auto", Value::object())->formatType(), "llash");

  // All three members must be texts, IsEnable included: the boolean true in the partial copy below
  // does not count, and the format stays flv.
  const Value lines = {{"IsEnable", "true"}, {"VideoOnly", "only_video=1"}, {"AudioOnly", "only_audio=1"}};
  const Preferences split = flv({{"SuggestFormat", "flv"}, {"AvLines", lines}});
  EXPECT_EQ(split->suggestedFormatType(), "avph");
  EXPECT_EQ(split->formatType(), "avph");
  // Only FLV splits into lines, and only with all three values.
  EXPECT_EQ(variant("http://a/s.m3u8", "hls", "hd", {{"SuggestFormat", "flv"}, {"AvLines", lines}})->formatType(),
            "hls");
  Value partial = lines;
  partial["IsEnable"] = true;
  EXPECT_EQ(flv({{"SuggestFormat", "flv"}, {"AvLines", partial}})->suggestedFormatType(), "flv");
  // A plain suggestion does not change what is played: lls is suggested, but the stored flv
  // stands.
  EXPECT_EQ(flv({{"SuggestFormat", "lls"}})->formatType(), "flv");
}

TEST(Preferences, SmoothSwitchingPlaysTheManifestOfItsSource) {
  const Preferences record = flv(Value::object());
  // Creating a playable URL attaches it to the record passed in, which is why playableURL()
  // answers own below without a setter call.
  const auto own = KRPPlayableURL::create(*Url::parse(record->URL), record);
  const Preferences adaptive = variant("http://a/s.flv", "llash", "auto", Value::object());
  const auto manifest = KRPPlayableURL::create(*Url::parse("mem://llash/%7B%7D"), adaptive);
  // The manifest alone changes nothing. Only with enableSmoothlySwitch on does the record hand it
  // out, and the format then comes from the manifest's own record, the adaptive variant, hence
  // llash.
  record->smoothlyPlayableURL = manifest;

  EXPECT_EQ(record->playableURL(), own);
  EXPECT_EQ(record->formatType(), "flv");
  record->enableSmoothlySwitch = true;
  EXPECT_EQ(record->playableURL(), manifest);
  EXPECT_EQ(record->formatType(), "llash");

  // A manifest that has gone reads as absent.
  record->smoothlyPlayableURL.reset();
  EXPECT_EQ(record->playableURL(), own);
  EXPECT_EQ(record->formatType(), "flv");
}

TEST(Preferences, EqualityComparesEffectiveValuesAsText) {
  const Preferences a = flv({{"VCodec", "h264"}, {"vbitrate", 1}});
  const Preferences b = flv({{"vbitrate", 1}, {"VCodec", "h264"}});
  // The text is set directly so that its member order is sure to differ. params are compared as
  // text, so the records are unequal although their options hold the same members.
  b->setParams(R"({"vbitrate":1,"VCodec":"h264"})");
  EXPECT_FALSE(a->isEqual(b.get()));
  EXPECT_TRUE(a->isEqualToPreferencesIgnoreProperties(b.get(), {KRPPlayerItemPreferencesPropertyParams}));

  // The effective values count, not the stored ones.
  b->options["SuggestProtocol"] = "quic";
  // a reads as tcp from its http URL and b as quic from its options, so they differ even with the
  // params left out.
  EXPECT_FALSE(a->isEqualToPreferencesIgnoreProperties(b.get(), {KRPPlayerItemPreferencesPropertyParams}));
  // This form compares the named properties alone, so the differing protocol and params do not
  // matter.
  EXPECT_TRUE(a->isEqualToPreferencesRequiredProperties(
      b.get(), {KRPPlayerItemPreferencesPropertySourceType, KRPPlayerItemPreferencesPropertyResolutionType}));
  b->updateActualResolutionType("sd");
  EXPECT_FALSE(a->isEqualToPreferencesRequiredProperties(b.get(), {KRPPlayerItemPreferencesPropertyResolutionType}));

  // With nothing required, nothing can differ. A name outside the comparable properties, such as
  // "URL", makes the answer false even though both records hold the same URL.
  EXPECT_TRUE(a->isEqualToPreferencesRequiredProperties(b.get(), {}));
  EXPECT_FALSE(a->isEqualToPreferencesRequiredProperties(b.get(), {"URL"}));
  // The order is checked too. A property added to the default comparison has to be added here at
  // its place.
  EXPECT_THAT(KRPPlayerItemPreferences::defaultComparableProperties(),
              ElementsAre("sourceType", "videoCodecType", "formatType", "protocolType", "resolutionType", "params"));
}

TEST(Preferences, StoredFlagsThatReadOtherwise) {
  const Preferences record = flv({{"MainBackupSwitch", {{"Enabled", 0}}}});
  // Both setters accept true, but the getters still answer false, so neither flag can be used to
  // carry a state.
  record->setHidden(true);
  record->setAdaptiveEnabled(true);
  EXPECT_FALSE(record->isHidden());
  EXPECT_FALSE(record->isAdaptiveEnabled());

  // The options' switch decides and is kept.
  record->setAllowsMainBackupSwitch(true);
  EXPECT_FALSE(record->allowsMainBackupSwitch());
  // The refusal outlives the option: its false was taken over into the stored value, so erasing
  // the option does not allow switching again. The setter has to be called once more, now with no
  // option in its way.
  record->options.erase("MainBackupSwitch");
  EXPECT_FALSE(record->allowsMainBackupSwitch());
  record->setAllowsMainBackupSwitch(true);
  EXPECT_TRUE(record->allowsMainBackupSwitch());

  LogCapture log;
  // Without a duration the flag does not hold, since there is nothing to use. Setting 1500 below
  // turns it on by itself.
  record->setUseFastOpenDurationFromSetAPI(true);
  EXPECT_FALSE(record->isUseFastOpenDurationFromSetAPI());
  record->setFastOpenDuration(1500);
  EXPECT_TRUE(record->isUseFastOpenDurationFromSetAPI());
  EXPECT_THAT(log.lines(2), ElementsAre(Line{2, kLogTag, "setFastOpenDuration : 1500"}));
}

TEST(Preferences, StrategyModuleSettings) {
  const Preferences record = flv({{"SuggestFormat", "lls"}, {"vbitrate", 1}});
  // With true the given settings are not merged: vbitrate stays 1 and no protocol appears. The
  // suggested lls is nevertheless changed to flv.
  record->updateSdkParamsFromTznSettings({{"vbitrate", 2}, {"SuggestProtocol", "quic"}}, true);
  EXPECT_EQ(record->options, Value({{"SuggestFormat", "flv"}, {"vbitrate", 1}}));

  // With false the settings go over the options, so 2 replaces 1. The null VCodec is skipped and
  // not stored as a null member, which the comparison of the whole dictionary would show.
  record->updateSdkParamsFromTznSettings({{"vbitrate", 2}, {"SuggestProtocol", "quic"}, {"VCodec", nullptr}}, false);
  EXPECT_EQ(record->options, Value({{"SuggestFormat", "flv"}, {"vbitrate", 2}, {"SuggestProtocol", "quic"}}));
  // Settings that are no dictionary leave the options as the last call made them.
  record->updateSdkParamsFromTznSettings("not settings", false);
  EXPECT_EQ(record->defaultVideoBitrate(), 2);
}

TEST(Preferences, VideoBitrates) {
  // TargetOriginBitRate counts for the origin resolution only, and hd takes vbitrate. An auto
  // variant goes by its abrDefaultResolution: it answers 2000000 while that is unset and 3000000
  // once it is origin.
  const Value options = {{"vbitrate", 2000000}, {"TargetOriginBitRate", 3000000}};
  EXPECT_EQ(flv(options, "origin")->defaultVideoBitrate(), 3000000);
  EXPECT_EQ(flv(options, "hd")->defaultVideoBitrate(), 2000000);

  const Preferences adaptive = variant("http://a/s.flv", "flv", "auto", options);
  EXPECT_EQ(adaptive->defaultVideoBitrate(), 2000000);
  adaptive->abrDefaultResolution = "origin";
  EXPECT_EQ(adaptive->defaultVideoBitrate(), 3000000);

  // The division drops the remainder: 999 gives 0, and 2500 gives 2.
  EXPECT_EQ(flv({{"vbitrate", 999}})->defaultVideoBitrateInKbps(), 0);
  EXPECT_EQ(flv({{"vbitrate", 2500}})->defaultVideoBitrateInKbps(), 2);
  // 1e300 is far beyond int64_t, and a direct conversion of such a double is undefined behavior in
  // C++, so the value has to be clamped first.
  EXPECT_EQ(flv({{"vbitrate", 1e300}})->defaultVideoBitrate(), INT64_MAX);

  // Where vbitrate is 0, origin takes the 3000 of TargetOriginBitRate, while hd stays at 0. A
  // vbitrate such as 800 is used as it is.
  EXPECT_EQ(flv({{"vbitrate", 0}, {"TargetOriginBitRate", 3000}}, "origin")->defaultVideoBitrateForLLASH(), 3000);
  EXPECT_EQ(flv({{"vbitrate", 0}, {"TargetOriginBitRate", 3000}}, "hd")->defaultVideoBitrateForLLASH(), 0);
  EXPECT_EQ(flv({{"vbitrate", 800}})->defaultVideoBitrateForLLASH(), 800);
}

TEST(Preferences, PlainDerivedValues) {
  // SVCEnabled at 1, EnableLowLatencyFLV at true and EnableForcedAutomaticSwitch at 2 all read as
  // on, unlike the texts of the mistyped test above.
  const Preferences record = flv({
      {"drType", "hdr"},
      {"resolution", "1280x720"},
      {"GopDuration", 2000},
      {"VR", {{"fov", 90}}},
      {"DesignatedNodeInfoMap", {{"ip", "127.0.0.1"}}},
      {"SVCEnabled", 1},
      {"EnableLowLatencyFLV", true},
      {"EnableForcedAutomaticSwitch", 2},
      {"ForcedVideoBitrateChangeReport", 0},
  });
  EXPECT_EQ(record->DRType(), "hdr");
  EXPECT_EQ(record->pushResolution(), "1280x720");
  EXPECT_EQ(record->GOPDurationInMillseconds(), 2000);
  // gop comes before GopDuration: the answer is 2000 while gop is absent and 4000 as soon as it is
  // there.
  record->options["gop"] = 4000;
  EXPECT_EQ(record->GOPDurationInMillseconds(), 4000);
  EXPECT_TRUE(record->isVRModeAvailable());
  EXPECT_EQ(record->VRConfiguration(), Value({{"fov", 90}}));
  EXPECT_EQ(record->designatedNodeInfoMap(), Value({{"ip", "127.0.0.1"}}));
  EXPECT_TRUE(record->isSVCAvailable());
  EXPECT_TRUE(record->isLowLatencyFLV());
  EXPECT_TRUE(record->isForcedAutomaticSwitchEnabled());
  EXPECT_FALSE(record->forcedVideoBitrateChangeReport());
  // The flag holds for FLV only, so the same option on an HLS variant reads as off.
  EXPECT_FALSE(variant("http://a/s.m3u8", "hls", "hd", {{"EnableLowLatencyFLV", 1}})->isLowLatencyFLV());
  EXPECT_FALSE(flv(Value::object())->isVRModeAvailable());
}

TEST(Preferences, SeiCaptionIntervalQueryItem) {
  // The value is 65536 plus the interval, with 100 as the smallest interval: 101 gives 65637 and
  // 250 gives 65786, while an absent interval, 0 and -5 all give 65636.
  const std::pair<Value, const char*> cases[] = {
      {Value(), "65636"}, {0, "65636"}, {100, "65636"}, {101, "65637"}, {250, "65786"}, {-5, "65636"},
  };
  for (const auto& [interval, expected] : cases) {
    SCOPED_TRACE(writeJson(interval));
    Value options = {{"SEICCInfoEnabled", 1}};
    // A null interval is left out of the options, so the first row covers a missing member and not
    // one that is null.
    if (!interval.is_null()) options["SEICCInfoInterval"] = interval;
    const Preferences record = flv(options);
    EXPECT_TRUE(record->isSEICCInfoEnabled());
    EXPECT_EQ(record->SEICCIntervalQueryItem(), (QueryItem{"sei_cc_interval", expected}));
  }
}

TEST(Preferences, AudioOnlyResolution) {
  const Value options = {{"EnableOnlyAudioInAoRes", 1}};
  EXPECT_TRUE(flv(options, "ao")->supportAoResolution());
  // The option must be exactly 1, so 1.5 does not count. A suggested lls rules audio only out as
  // well, while a suggested flv does not.
  EXPECT_FALSE(flv({{"EnableOnlyAudioInAoRes", 1.5}}, "ao")->supportAoResolution());
  EXPECT_FALSE(flv({{"EnableOnlyAudioInAoRes", 1}, {"SuggestFormat", "lls"}}, "ao")->supportAoResolution());
  EXPECT_TRUE(flv({{"EnableOnlyAudioInAoRes", 1}, {"SuggestFormat", "flv"}}, "ao")->supportAoResolution());

  EXPECT_EQ(flv(options, "ao")->getUncommonQueryWithSDKParams(), (QueryItems{{"only_audio", "1"}}));
  // A URL that already asks for only_audio=1 gets no second item. The next case has only_audio=0,
  // which does not count as asking, so the item is still added.
  EXPECT_EQ(flv(options, "ao", "http://a/stream-1.flv?x=1&only_audio=1")->getUncommonQueryWithSDKParams(),
            QueryItems{});
  EXPECT_EQ(flv(options, "ao", "http://a/stream-1.flv?only_audio=0")->getUncommonQueryWithSDKParams(),
            (QueryItems{{"only_audio", "1"}}));
  EXPECT_EQ(flv(Value::object(), "ao")->getUncommonQueryWithSDKParams(), QueryItems{});
  EXPECT_EQ(flv(options, "hd")->getUncommonQueryWithSDKParams(), QueryItems{});
}

TEST(Preferences, StartUpPositionInTheQuery) {
  const Value options = {{"CmafFastOpenDuration", 1500}, {"FastOpenDuration", 800}};
  // Both durations are in the options, so the format decides: cmaf takes 1500, and the flv variant
  // below takes 800. finalUseFastOpenDuration keeps the value that went into the query.
  const Preferences cmaf = variant("http://a/s.mpd", "cmaf", "hd", options);
  EXPECT_EQ(cmaf->getUncommonQueryWithSDKParams(), (QueryItems{{"abr_pts", "1500"}}));
  EXPECT_EQ(cmaf->finalUseFastOpenDuration, 1500);

  const Preferences plain = flv(options);
  EXPECT_EQ(plain->getUncommonQueryWithSDKParams(), (QueryItems{{"abr_pts", "800"}}));
  EXPECT_EQ(plain->finalUseFastOpenDuration, 800);

  // For hls the answer is nullopt, not an empty list. The flv variant without a usable duration at
  // the end of this test gives the empty list, so keep the two apart.
  const Preferences hls = variant("http://a/s.m3u8", "hls", "hd", options);
  EXPECT_EQ(hls->getUncommonQueryWithSDKParams(), std::nullopt);
  EXPECT_EQ(hls->finalUseFastOpenDuration, -1);

  // A duration that the app set wins over the options' plain one.
  const Preferences set = flv(options);
  set->setFastOpenDuration(600);
  set->options[kSDKQueryUseFastOpenDurationFromSetAPI] = 1;
  EXPECT_EQ(set->getUncommonQueryWithSDKParams(), (QueryItems{{"abr_pts", "600"}}));
  EXPECT_EQ(set->fastOpenGOPCacheInMilliseconds(), 600);

  // The text "800" is not converted here, so no item is added and the final duration stays at -1.
  const Preferences none = flv({{"FastOpenDuration", "800"}});
  EXPECT_EQ(none->getUncommonQueryWithSDKParams(), QueryItems{});
  EXPECT_EQ(none->finalUseFastOpenDuration, -1);
}

TEST(Preferences, PredictedStartUpDurationStandsInForTheApps) {
  LogCapture log;
  // The app has set no duration, so with the switch at 1 the predicted 1200 is stored as if the
  // app had set it. That is why the getter, the GOP cache value and the log line show it as well.
  // The prediction may be text, as here, or a number.
  const Preferences record = flv({{"UseFastOpenDurationFromSetAPI", 1}, {"PredictFastOpenDuration", "1200"}});
  EXPECT_EQ(record->getUncommonQueryWithSDKParams(), (QueryItems{{"abr_pts", "1200"}}));
  EXPECT_EQ(record->getFastOpenDuration(), 1200);
  EXPECT_EQ(record->finalUseFastOpenDuration, 1200);
  EXPECT_EQ(record->isUsedPredictFastOpenDuration, 1);
  EXPECT_EQ(record->fastOpenGOPCacheInMilliseconds(), 1200);
  EXPECT_THAT(log.lines(2), ElementsAre(Line{2, kLogTag, "setFastOpenDuration : 1200"}));

  // Without the switch the prediction is only noted for reports.
  const Preferences off = flv({{"UseFastOpenDurationFromSetAPI", 0}, {"PredictFastOpenDuration", 1200}});
  EXPECT_EQ(off->getUncommonQueryWithSDKParams(), QueryItems{});
  EXPECT_EQ(off->getFastOpenDuration(), -1);
  // Building the query leaves this mark at 0. It is the call to fastOpenGOPCacheInMilliseconds()
  // that sets it to 1, although that call still answers -1, so the order of these checks matters.
  EXPECT_EQ(off->isUsedPredictFastOpenDuration, 0);
  EXPECT_EQ(off->fastOpenGOPCacheInMilliseconds(), -1);
  EXPECT_EQ(off->isUsedPredictFastOpenDuration, 1);

  // A switch of 2^32 + 1 is no 1, whatever a 32-bit truncation would make of it.
  const Preferences wrapped = flv({{"UseFastOpenDurationFromSetAPI", 4294967297}, {"PredictFastOpenDuration", 900}});
  EXPECT_EQ(wrapped->getUncommonQueryWithSDKParams(), QueryItems{});
}

TEST(Preferences, UnreliableQuicQueryItems) {
  // The items depend on quicu being the protocol: the plain http record below has a videoTimeout
  // and adds nothing. The audioTimeout is text and is skipped, while the fraction 1.5 is written
  // out unrounded.
  const Preferences record =
      flv({{"SuggestProtocol", "quicu"}, {"videoTimeout", 3000}, {"audioTimeout", "3000"}, {"durationCache", 1.5}});
  EXPECT_EQ(record->getUncommonQueryWithSDKParams(),
            (QueryItems{{"unreliable", "1"}, {"duration_cache", "1.5"}, {"video_timeout", "3000"}}));
  EXPECT_EQ(flv({{"videoTimeout", 3000}})->getUncommonQueryWithSDKParams(), QueryItems{});
}

TEST(Preferences, FormatFallbackFollowsTheSettings) {
  const Preferences lls = variant("http://a/s.sdp", "lls", "hd", Value::object());
  EXPECT_FALSE(lls->allowsFormatFallback());
  {
    // lls is in the list and hls is not, so only the former may fall back. This scope closes
    // before the next override starts, because both use the same key and each destructor writes
    // null under it.
    ScopedSetting setting(KRPSettingsItemKeyFormatFallbackList, {"flv", "lls"});
    EXPECT_TRUE(lls->allowsFormatFallback());
    EXPECT_FALSE(variant("http://a/s.m3u8", "hls", "hd", Value::object())->allowsFormatFallback());
  }
  ScopedSetting empty(KRPSettingsItemKeyFormatFallbackList, Value::array());
  EXPECT_FALSE(lls->allowsFormatFallback());
}

TEST(Preferences, TimeShiftNeedsTheUrlToNameItsParameter) {
  const Preferences record = flv({{"MinTimeShift", 30}});
  // Three answers have to be told apart: the invalid bound without a playable URL, INT64_MAX when
  // the URL does not offer time shift, and the 30 of MinTimeShift when it does. A URL that offers
  // it without MinTimeShift gives the invalid bound again.
  EXPECT_EQ(record->timeShiftLowerBoundInSeconds(), kInvalidTimeShiftLowerBound);
  const auto plain = KRPPlayableURL::create(*Url::parse("http://a/stream-1.flv"), record);
  EXPECT_FALSE(record->supportsTimeShift());
  EXPECT_EQ(record->timeShiftLowerBoundInSeconds(), INT64_MAX);

  // The newer playable URL takes the place of plain as the one the record asks, although plain
  // still exists.
  const auto shifting = KRPPlayableURL::create(*Url::parse("http://a/stream-1.flv?TimeShiftFormat=ts"), record);
  EXPECT_TRUE(record->supportsTimeShift());
  EXPECT_EQ(record->timeShiftLowerBoundInSeconds(), 30);
  record->options.erase("MinTimeShift");
  EXPECT_EQ(record->timeShiftLowerBoundInSeconds(), kInvalidTimeShiftLowerBound);
}

TEST(Preferences, StreamSuffix) {
  // The suffix follows the stream number and an underscore. A number without one means origin,
  // whereas names that do not fit give "none": another ending such as .mp4, nothing after the
  // dash, no scheme, or an ending that comes before the stream name. In the last row the stream
  // URL is percent-encoded in the u0 parameter and is looked up there.
  const std::pair<const char*, const char*> cases[] = {
      {"http://a/live/stream-123_hd.flv", "hd"},
      {"http://a/live/stream-123.flv?x=1", "origin"},
      {"http://a/live/stream-123_sd/index.m3u8", "sd"},
      {"http://a/live/stream-123_ld.sdp", "ld"},
      {"http://a/live/stream-123_hd.mp4", "none"},
      {"http://a/live/stream-.flv", "none"},
      {"http://a/x.flv/stream-123_hd", "none"},
      {"stream-123_hd.flv", "none"},
      {"", "none"},
      {"http://a b/", "none"},
      {"live://127.0.0.1?u0=http%3A%2F%2Fa%2Flive%2Fstream-9_uhd.flv", "uhd"},
  };
  for (const auto& [url, suffix] : cases) {
    EXPECT_EQ(KRPPlayerItemPreferences::getStreamSuffix(url), suffix) << url;
  }
}

TEST(Preferences, ServerSideSwitchControlUrl) {
  const Preferences record = flv({{"HASSessionPath", "/switch/session"}}, "hd", "https://cdn.test:8443/live/a.flv?k=1");
  ASSERT_TRUE(record->HASControlURL());
  // The control URL keeps the scheme and host of the stream URL, but the port 8443 and the query
  // k=1 are dropped and the path is replaced.
  EXPECT_EQ(record->HASControlURL()->absoluteString(), "https://cdn.test/switch/session");

  // The path cannot reach into the query.
  record->options["HASSessionPath"] = "switch?host=evil";
  // The missing leading slash is added and the question mark is written as %3F, so host=evil
  // remains part of the path.
  EXPECT_EQ(record->HASControlURL()->absoluteString(), "https://cdn.test/switch%3Fhost=evil");

  // The undefined URL has no host to build on, so even a given path leads to no control URL.
  EXPECT_EQ(flv({{"HASSessionPath", "/s"}}, "hd", kUndefinedTypeValue)->HASControlURL(), std::nullopt);
  EXPECT_EQ(flv(Value::object())->HASControlURL(), std::nullopt);
}

// One row: a fixed resolution, the ladder and default it is checked against, and whether smooth
// switching is still on afterwards.
struct SmoothCheckCase {
  const char* resolution;
  std::optional<std::vector<std::string>> ladder;
  std::optional<std::string> defaultResolution;
  bool stays;
};

TEST(Preferences, SmoothSwitchingOfAFixedResolutionNeedsALowerReference) {
  // The ladder runs from high to low. hd stays on against sd, which ranks lower, but not against
  // fhd, which ranks higher, nor against hd itself. A missing ladder or default also turns
  // switching off.
  const std::vector<std::string> ladder = {"fhd", "hd", "sd"};
  const SmoothCheckCase cases[] = {
      {"hd", ladder, "sd", true},
      {"hd", ladder, "fhd", false},
      {"hd", ladder, "hd", false},
      {"hd", ladder, "ld", false},  // not in the ladder
      {"hd", ladder, std::nullopt, false},
      {"hd", std::nullopt, "sd", false},
      {"origin", std::vector<std::string>{"origin", "md"}, "md", true},  // "md" ranks after every listed one
      {"md", std::vector<std::string>{"origin", "md"}, "origin", false},
  };
  for (const SmoothCheckCase& c : cases) {
    SCOPED_TRACE(std::string(c.resolution) + " to " + c.defaultResolution.value_or("none"));
    const Preferences record = flv(Value::object(), c.resolution);
    record->enableSmoothlySwitch = true;
    record->abrResolutionList = c.ladder;
    record->abrDefaultResolution = c.defaultResolution;
    record->checkSmoothlyResolutionIsValide();
    EXPECT_EQ(record->enableSmoothlySwitch, c.stays);
    // Once off, it stays off.
    record->checkSmoothlyResolutionIsValide();
    EXPECT_EQ(record->enableSmoothlySwitch, c.stays);
  }

  // hd against sd would pass, so this shows that the check can turn the flag off but does not turn
  // it on.
  const Preferences off = flv(Value::object(), "hd");
  off->abrResolutionList = ladder;
  off->abrDefaultResolution = "sd";
  off->checkSmoothlyResolutionIsValide();
  EXPECT_FALSE(off->enableSmoothlySwitch);
}

TEST(Preferences, SmoothSwitchingToAnExternalReferenceRetargetsTheManifest) {
  const Preferences record = flv(Value::object(), "hd");
  const Preferences adaptive = variant("http://a/s.flv", "llash", "auto", Value::object());
  const auto manifest = KRPPlayableURL::create(*Url::parse("mem://llash/%7B%7D"), adaptive);
  record->smoothlyPlayableURL = manifest;
  record->enableSmoothlySwitch = true;
  // Against the default fhd alone, hd would lose smooth switching, as in the table above. With an
  // external reference and the lower target sd it keeps it.
  record->useExternalResolutionAsDefault = true;
  record->abrResolutionList = {{"fhd", "hd", "sd"}};
  record->abrDefaultResolution = "fhd";
  record->abrTargetSmoothlyResolution = "sd";
  record->checkSmoothlyResolutionIsValide();
  EXPECT_TRUE(record->enableSmoothlySwitch);
  // The check also reaches into the shared manifest and makes the record's own hd its default
  // resolution, so others holding this manifest see the change.
  EXPECT_EQ(manifest->mpdDefaultResolution(), "hd");

  // An adaptive variant keeps smooth switching only with both ends of an external reference in its ladder.
  const Preferences automatic = variant("http://a/s.flv", "flv", "auto", Value::object());
  automatic->enableSmoothlySwitch = true;
  automatic->checkSmoothlyResolutionIsValide();
  EXPECT_TRUE(automatic->enableSmoothlySwitch);  // no ladder: unchanged
  automatic->abrResolutionList = {{"fhd", "hd", "sd"}};
  automatic->abrDefaultResolution = "hd";
  automatic->abrTargetSmoothlyResolution = "sd";
  automatic->checkSmoothlyResolutionIsValide();
  EXPECT_FALSE(automatic->enableSmoothlySwitch);
  // The flag has to be raised again by hand after the check dropped it. hd and sd were both in the
  // ladder before, so the external reference is the one difference that lets them pass now.
  automatic->enableSmoothlySwitch = true;
  automatic->useExternalResolutionAsDefault = true;
  automatic->checkSmoothlyResolutionIsValide();
  EXPECT_TRUE(automatic->enableSmoothlySwitch);
  // The target ld is not in the ladder, and one missing end is enough to turn switching off.
  automatic->abrTargetSmoothlyResolution = "ld";
  automatic->checkSmoothlyResolutionIsValide();
  EXPECT_FALSE(automatic->enableSmoothlySwitch);
}

TEST(Preferences, ManifestMapsOfAnAdaptiveVariant) {
  // The third representation has no qualityType and is skipped. hd appears twice and the later
  // entry wins, which gives 2500 and zephvc1 instead of 2000 and h264. sd names no codec, so it is
  // in the bitrate map but not in the codec map.
  const Value manifest = {
      {"version", "1.0"},
      {"adaptationSet",
       {{"representation",
         {{{"qualityType", "hd"}, {"bitrate", 2000}, {"codec", "h264"}},
          {{"qualityType", "sd"}, {"bitrate", 800}},
          {{"bitrate", 100}, {"codec", "h264"}},
          {{"qualityType", "hd"}, {"bitrate", 2500}, {"codec", "zephvc1"}}}}}},
  };
  const Preferences adaptive = variant("http://a/s.flv", "llash", "auto", Value::object());
  // The manifest is the JSON text after the first slash of the path. The literal URLs in other
  // tests carry it percent-encoded, %7B%7D for an empty object, while setPath is given the plain
  // text.
  auto url = *Url::parse("mem://llash");
  url.setPath("/" + writeJson(manifest));
  const auto playable = KRPPlayableURL::create(url, adaptive);
  EXPECT_EQ(adaptive->LLASHMPD(), manifest);
  EXPECT_EQ(adaptive->videoBitrateMap(), Value({{"hd", 2500}, {"sd", 800}}));
  EXPECT_EQ(adaptive->videoCodecMap(), Value({{"hd", "zephvc1"}}));

  // A variant of its own gives a map of one entry.
  const Preferences single = flv({{"vbitrate", 1200}, {"VCodec", "h264"}}, "hd");
  EXPECT_EQ(single->LLASHMPD(), Value());
  EXPECT_EQ(single->videoBitrateMap(), Value({{"hd", 1200}}));
  EXPECT_EQ(single->videoCodecMap(), Value({{"hd", "h264"}}));

  // A manifest path that is no dictionary gives no manifest.
  const Preferences broken = variant("http://a/s.flv", "llash", "auto", Value::object());
  const auto brokenUrl = KRPPlayableURL::create(*Url::parse("mem://llash/%5B1%5D"), broken);
  EXPECT_EQ(broken->LLASHMPD(), Value());
  // Without a manifest the map falls back to one entry for the variant itself, here auto with 0
  // because no vbitrate is set.
  EXPECT_EQ(broken->videoBitrateMap(), Value({{"auto", 0}}));
  // The path alone is not enough: under http instead of mem the same %7B%7D gives no manifest. The
  // record is read through other because no local holds it.
  const auto other =
      KRPPlayableURL::create(*Url::parse("http://llash/%7B%7D"), variant("http://a", "llash", "auto", {}));
  EXPECT_EQ(other->preferences()->LLASHMPD(), Value());
}

TEST(Preferences, DescriptionShowsThePlayableString) {
  const Preferences record = flv({{"VCodec", "h264"}}, "hd", "http://cdn.test/live/stream-1.flv");
  // The URL shown is that of the playable URL, so it reads (null) until one is created, even
  // though the record already has its URL text.
  EXPECT_THAT(record->description(), AllOf(HasSubstr("Source: main Resolution: hd VCodec: h264 Format: flv"),
                                           HasSubstr("Protocol: tcp URL: (null)")));
  const auto playable = KRPPlayableURL::create(*Url::parse(record->URL), record);
  EXPECT_THAT(record->description(), HasSubstr("URL: http://cdn.test/live/stream-1.flv"));
}

TEST(Preferences, RegisteredLists) {
  // The order counts as well, so a newly registered format type must be added to this list at its
  // place.
  EXPECT_THAT(KRPPlayerItemPreferences::registeredFormatTypes(),
              ElementsAre("flv", "hls", "cmaf", "dash", "llash", "tsl", "lls", "avph"));
  EXPECT_THAT(KRPPlayerItemPreferences::registeredSourceTypes(), ElementsAre("main", "backup"));
}

}  // namespace
}  // namespace brio
