#include "stream/playable_url.h"

#include <gmock/gmock.h>

#include "platform/value.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "stream/stream_data.h"
#include "support/tool.h"
#include "tests/support/log_capture.h"

namespace brio {
namespace {

using testing::HasSubstr;
using testing::Not;
using Preferences = std::shared_ptr<KRPPlayerItemPreferences>;

// A text that does not parse is recorded as a failure, and a placeholder address lets the test run
// on instead of reading an empty optional.
Url urlOf(std::string_view text) {
  auto parsed = Url::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(*Url::parse("http://invalid.test/"));
}

Preferences variant(std::string_view text, std::string_view format, const Value& options,
                    std::string_view resolution = KRPMediaResolutionTypeHD) {
  // The options go in as JSON text, not as a Value. What is not part of this data, such as the
  // port tables, is set by the tests on the returned object.
  return KRPPlayerItemPreferences::preferencesWithData({
      {KRPPreferencesDataKeyURL, text},
      {KRPPreferencesDataKeyMediaSourceType, KRPMediaSourceTypeMain},
      {KRPPreferencesDataKeyMediaFormatType, format},
      {KRPPreferencesDataKeyMediaResolutionType, resolution},
      {KRPPreferencesDataKeySDKParams, writeJson(options)},
  });
}

std::shared_ptr<KRPPlayableURL> playable(std::string_view text, const Preferences& preferences) {
  // The URL object works on the same preferences object as the test, so a change made to it
  // afterwards shows in the next address it returns.
  return KRPPlayableURL::create(urlOf(text), preferences);
}

/// A manifest of renditions given as (quality, url, defaultSelect), with more members of its adaptation set.
Url manifest(std::initializer_list<std::tuple<std::string, std::string, int>> renditions,
             Value adaptationSet = Value::object()) {
  Value representation = Value::array();
  for (const auto& [quality, text, selected] : renditions) {
    representation.push_back({{"qualityType", quality}, {"url", text}, {"defaultSelect", selected}, {"codec", "h264"}});
  }
  // Set after the caller's members, so a "representation" entry passed in would be overwritten by
  // the list built above.
  adaptationSet["representation"] = std::move(representation);
  const Value mpd = {{"version", "1.0"}, {"startPlayDelay", 0}, {"adaptationSet", std::move(adaptationSet)}};
  return *KRPStreamData::LLASHURLWithMPD(mpd);
}

std::vector<std::string> renditionURLs(const Url& manifestURL) {
  std::vector<std::string> urls;
  // The order of the manifest is kept, and a rendition without an address yields empty text, so
  // positions in the result match positions in the manifest.
  for (const Value& rendition : llashRepresentationList(manifestURL))
    urls.push_back(textAt(rendition, "url").value_or(""));
  return urls;
}

struct SchemeCase {
  std::string name;
  std::string url;
  Value options;
  // Port by transport protocol, for http addresses. The rtmp row fills both tables: it must take
  // 1935 from the other one and ignore the 1 given here.
  Value httpPorts;
  Value rtmpPorts;
  // Switches off only the change of scheme. The port is still looked up, now under the protocol of
  // the scheme that was kept: 8080 for tcp, not 443 for quic.
  bool ignoreSuggestedProtocol;
  std::string playable;
};

TEST(PlayableURL, PicksTheSchemeByProtocolAndThePortFromTheSourceTable) {
  // The scheme is settled first, and the port is then looked up under the protocol that results.
  // An https address with tcp suggested stays https, so it takes the tls port 443 and not 80. If
  // the table has no entry for that protocol, the address keeps what it had: 8080 survives a table
  // that knows only tcp 81. The signature's "%2F" must come out exactly as it went in.
  const SchemeCase cases[] = {
      {"quic with a port",
       "http://cdn.test/live/a.flv?sig=x%2Fy",
       {{"SuggestProtocol", "quic"}},
       {{"quic", 443}},
       {},
       false,
       "httpq://cdn.test:443/live/a.flv?sig=x%2Fy"},
      {"quic keeps its own port",
       "http://cdn.test:8080/live/a.flv",
       {{"SuggestProtocol", "quic"}},
       {{"tcp", 81}},
       {},
       false,
       "httpq://cdn.test:8080/live/a.flv"},
      {"tls",
       "http://cdn.test/live/a.flv",
       {{"SuggestProtocol", "tls"}},
       {{"tls", 8443}},
       {},
       false,
       "https://cdn.test:8443/live/a.flv"},
      {"h2 family", "http://cdn.test/a.flv", {{"SuggestProtocol", "h2qu"}}, {}, {}, false, "httpx://cdn.test/a.flv"},
      {"tls is never moved to plain http, and takes the tls port",
       "https://cdn.test/live/a.flv",
       {{"SuggestProtocol", "tcp"}},
       {{"tcp", 80}, {"tls", 443}},
       {},
       false,
       "https://cdn.test:443/live/a.flv"},
      {"nor through kcp",
       "https://cdn.test/live/a.flv",
       {{"SuggestProtocol", "kcp"}},
       {{"tcp", 80}, {"tls", 8443}},
       {},
       false,
       "https://cdn.test:8443/live/a.flv"},
      {"tls without a tls port keeps its own",
       "https://cdn.test:8443/live/a.flv",
       {{"SuggestProtocol", "tcp"}},
       {{"tcp", 80}},
       {},
       false,
       "https://cdn.test:8443/live/a.flv"},
      {"rtmp keeps its scheme",
       "rtmp://cdn.test/live/a",
       {{"SuggestProtocol", "tls"}},
       {{"tls", 1}},
       {{"tls", 1935}},
       false,
       "rtmp://cdn.test:1935/live/a"},
      {"ignored suggestion keeps the scheme, not the table",
       "http://cdn.test/a.flv",
       {{"SuggestProtocol", "quic"}},
       {{"tcp", 8080}, {"quic", 443}},
       {},
       true,
       "http://cdn.test:8080/a.flv"},
      {"unknown protocol keeps the scheme",
       "http://cdn.test/a.flv",
       {{"SuggestProtocol", "rtp"}},
       {},
       {},
       false,
       "http://cdn.test/a.flv"},
  };
  for (const SchemeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto preferences = variant(c.url, KRPMediaFormatTypeFLV, c.options);
    preferences->setHTTPPorts(c.httpPorts);
    preferences->setRTMPPorts(c.rtmpPorts);
    preferences->ignoreSuggestedProtocolType = c.ignoreSuggestedProtocol;
    EXPECT_EQ(playable(c.url, preferences)->playableString(), c.playable);
  }
}

TEST(PlayableURL, TurnsKcpIntoPlainHttpOnPort80AndLogsIt) {
  // The capture has to exist before the call whose message it is to count.
  const test::LogCapture logs;
  const auto preferences = variant("http://cdn.test:9000/a.flv", KRPMediaFormatTypeFLV, {{"SuggestProtocol", "kcp"}});
  // No port table is set, yet 9000 gives way to 80: this conversion fixes the port itself.
  EXPECT_EQ(playable("http://cdn.test:9000/a.flv", preferences)->playableString(), "http://cdn.test:80/a.flv");
  // The conversion writes back into the shared preferences, so the kcp suggestion no longer counts
  // for later strings built from them.
  EXPECT_TRUE(preferences->ignoreSuggestedProtocolType);
  EXPECT_EQ(std::ranges::count(logs.messages(), "httpk is no longer supported, force switch httpk to http."), 1);
}

TEST(PlayableURL, AddsSvcAndCaptionItemsToFlvOnly) {
  const Value options = {{"SVCEnabled", 1}, {"SEICCInfoEnabled", 1}, {"SEICCInfoInterval", 250}};
  const auto flv = variant("http://cdn.test/a.flv?t=1", KRPMediaFormatTypeFLV, options);
  flv->SVCEnabled = true;
  flv->discardMaxTemporalIdOffset = 2;
  // The caption item carries a derived number: 65786 is the configured interval 250 plus 65536.
  // The new items follow the address's own "t=1".
  EXPECT_EQ(playable("http://cdn.test/a.flv?t=1", flv)->playableString(),
            "http://cdn.test/a.flv?t=1&discard_max_temporal_id_offset=2&sei_cc_interval=65786");
  // Zero is a value to send, distinct from an interval that was not set. The ampersands on both
  // sides show that it stands between other items.
  flv->discardInterval = 0;
  EXPECT_THAT(playable("http://cdn.test/a.flv", flv)->playableString(), HasSubstr("&discard_interval=0&"));

  const auto hls = variant("http://cdn.test/a.m3u8", KRPMediaFormatTypeM3U8, options);
  hls->SVCEnabled = true;
  // The same options and the same SVC flag leave an address of another format untouched.
  EXPECT_EQ(playable("http://cdn.test/a.m3u8", hls)->playableString(), "http://cdn.test/a.m3u8");
}

TEST(PlayableURL, SetsTheTimeShiftItemAndKeepsTheOthersInPlace) {
  // "TimeShiftFormat" holds the name of the item that carries the shift, here "ts_param".
  const std::string text = "http://cdn.test/a.flv?TimeShiftFormat=ts_param&ts_param=5&sig=a%2Bb";
  const auto preferences = variant(text, KRPMediaFormatTypeM3U8, Value::object());
  const auto url = playable(text, preferences);
  // As long as no shift is set the address stays as it is, including the "ts_param=5" it came
  // with.
  EXPECT_EQ(url->URL().absoluteString(), text);
  EXPECT_EQ(url->timeShiftFormat(), "ts_param");

  preferences->timeShiftInSeconds = 30;
  // The old item is taken out and the new one goes to the end, while the signature keeps its
  // "%2B".
  EXPECT_EQ(url->URL().absoluteString(), "http://cdn.test/a.flv?TimeShiftFormat=ts_param&sig=a%2Bb&ts_param=30");
  // A shift is set in these preferences, but support depends on the address, and this one names no
  // time shift item.
  EXPECT_FALSE(playable("http://cdn.test/a.flv?x=1", preferences)->supportsTimeShift());
}

TEST(PlayableURL, PlacesAbrPtsFromCmafTheApiOrTheStrategyInformation) {
  const std::string text = "http://cdn.test/a.mp4?abr_pts=1&sig=s&abr_pts=2";
  const auto cmaf = variant(text, KRPMediaFormatTypeCMAF, Value::object());
  cmaf->cmafAbrPts = 500;
  // Both old items give way to a single one, which stands where the first was, ahead of the
  // signature.
  EXPECT_EQ(playable(text, cmaf)->URL().absoluteString(), "http://cdn.test/a.mp4?abr_pts=500&sig=s");
  // The value that went into the address is written back to the preferences, here and in the cases
  // below.
  EXPECT_EQ(cmaf->finalUseFastOpenDuration, 500);

  const auto flv = variant("http://cdn.test/a.flv?sig=s", KRPMediaFormatTypeFLV, Value::object());
  const auto url = playable("http://cdn.test/a.flv?sig=s", flv);
  // The URL gets its strategy information through the item that holds it; before the item has any,
  // no abr_pts is added.
  const auto item = KRPPlayerItem::initWithPlayableURLs({url});
  EXPECT_EQ(url->URL().absoluteString(), "http://cdn.test/a.flv?sig=s") << "no strategy information yet";

  item->updateCurrenStrategyInfo({{"live_start_fs_time", 2000}});
  EXPECT_EQ(url->URL().absoluteString(), "http://cdn.test/a.flv?sig=s&abr_pts=2000");
  EXPECT_EQ(flv->finalUseFastOpenDuration, 2000);

  // The duration set through the API wins over the strategy's 2000, which is still present.
  flv->setUseFastOpenDurationFromSetAPI(true);
  flv->setFastOpenDuration(700);
  EXPECT_EQ(url->URL().absoluteString(), "http://cdn.test/a.flv?sig=s&abr_pts=700");
}

TEST(PlayableURL, DescribesItsRenditionWithoutAbrPts) {
  const auto preferences = variant("http://cdn.test/a.flv?abr_pts=3", KRPMediaFormatTypeFLV,
                                   {{"VCodec", "h264"}, {"vbitrate", 1200000}}, KRPMediaResolutionTypeSD);
  preferences->ID = 7;
  preferences->defaultSelectd = true;
  // Flags are written as the numbers 0 and 1, not as booleans. The codec and the bitrate come from
  // the SDK options "VCodec" and "vbitrate".
  EXPECT_EQ(playable("http://cdn.test/a.flv?abr_pts=3", preferences)->LLASHRepresentation(),
            (Value{{"id", 7},
                   {"codec", "h264"},
                   {"format", "flv"},
                   {"url", "http://cdn.test/a.flv"},
                   {"bitrate", 1200000},
                   {"qualityType", "sd"},
                   {"hidden", 0},
                   {"enableAdaptive", 0},
                   {"defaultSelect", 1}}));
}

TEST(PlayableURL, RetargetsTheDefaultRenditionOfItsManifest) {
  const Url mpd = manifest({{"hd", "http://cdn.test/hd.flv", 1}, {"sd", "http://cdn.test/sd.flv", 0}});
  const auto url = KRPPlayableURL::create(mpd);
  // Without preferences the manifest address is returned as it is.
  EXPECT_EQ(url->URL(), mpd);

  url->updateMPDToTargetResolution("sd");
  const Value edited = llashMPDData(url->URL());
  // The default is stored twice, as an index and as a mark on each rendition, and both have to
  // move together. The old mark must be cleared, or two renditions would claim to be the default.
  EXPECT_EQ(edited["adaptationSet"]["defaultIndex"], 1);
  EXPECT_EQ(edited["adaptationSet"]["representation"][0]["defaultSelect"], 0);
  EXPECT_EQ(edited["adaptationSet"]["representation"][1]["defaultSelect"], 1);
  EXPECT_EQ(edited["version"], "1.0");
  EXPECT_EQ(krp_CDNPlayURL(url->URL()), "http://cdn.test/sd.flv");

  // With nothing readable inside there is nothing to retarget, so the same address comes back.
  const Url notAManifest = urlOf("mem://llash/not-json");
  EXPECT_EQ(KRPPlayableURL::updateDefaultResolutionOfLLASHMPD(notAManifest, "sd"), notAManifest);
}

TEST(ManifestURL, SurvivesItsRoundTripAndReadsItsDefault) {
  // The address already contains percent escapes and is escaped once more inside the manifest, so
  // exactly one layer may be removed on reading: "%2F" must not become "/".
  const std::string signedURL = "http://cdn.test/live/hd.flv?a=1&sig=x%2Fy%3D%3D&t=%E4%B8%AD";
  const Url mpd = manifest({{"hd", signedURL, 0}, {"sd", "http://cdn.test/live/sd.flv", 0}});
  EXPECT_TRUE(mpd.absoluteString().starts_with("mem://llash/%7B")) << mpd.absoluteString();
  // Parsing the text again checks the form that is really passed around, not just the object that
  // was built.
  EXPECT_EQ(renditionURLs(*Url::parse(mpd.absoluteString())),
            (std::vector<std::string>{signedURL, "http://cdn.test/live/sd.flv"}));

  // Without a marked default the CDN URL is the first rendition's, while the remote URL is the manifest itself.
  EXPECT_EQ(krp_CDNPlayURL(mpd), signedURL);
  EXPECT_EQ(krp_host(mpd), "cdn.test");
  EXPECT_EQ(krp_remoteResponseURL(mpd), mpd);

  const Url marked = manifest({{"hd", "http://a.test/hd.flv", 0}, {"sd", "http://b.test/sd.flv?_session_id=s1", 1}});
  EXPECT_EQ(krp_CDNPlayURL(marked), "http://b.test/sd.flv?_session_id=s1");
  EXPECT_EQ(krp_remoteResponseURL(marked).absoluteString(), "http://b.test/sd.flv?_session_id=s1");
  // The session is read from the default rendition's query, as the manifest address has none of
  // its own.
  EXPECT_EQ(krp_liveStreamSessionID(marked), "s1");

  const Url plain = urlOf("http://cdn.test/a.flv");
  EXPECT_EQ(krp_CDNPlayURL(plain), "http://cdn.test/a.flv");
  // "%7B%7D" is an escaped "{}": a readable manifest without an adaptation set has no list, which
  // is told apart from an empty one.
  EXPECT_TRUE(llashRepresentationList(urlOf("mem://llash/%7B%7D")).is_null());
}

TEST(ManifestURL, EditsEveryRenditionAndKeepsItsOwnHost) {
  const Url mpd = manifest({{"hd", "http://cdn.test/hd.flv?sig=a%2Fb", 1}, {"sd", "http://cdn.test:81/sd.flv", 0}},
                           {{"gopDuration", 2000}});

  const auto hosted = krp_replaceHostWithIp(mpd, "10.0.0.1");
  ASSERT_TRUE(hosted);
  // Only the renditions move to the new host. The manifest's own host is part of its form and has
  // to stay.
  EXPECT_EQ(hosted->host(), "llash");
  EXPECT_EQ(renditionURLs(*hosted),
            (std::vector<std::string>{"http://10.0.0.1/hd.flv?sig=a%2Fb", "http://10.0.0.1:81/sd.flv"}));
  EXPECT_EQ(llashMPDData(*hosted)["adaptationSet"]["gopDuration"], 2000) << "other members pass through";

  // An IPv6 address is given with its brackets, which keep its colons apart from a port.
  const auto v6 = krp_replaceHostWithIp(mpd, "[::1]");
  EXPECT_EQ(renditionURLs(*v6)[0], "http://[::1]/hd.flv?sig=a%2Fb");
  EXPECT_EQ(renditionURLs(*krp_replaceProtocolWithTarget(mpd, "httpq"))[1], "httpq://cdn.test:81/sd.flv");
  // Moving to plain http changes only the second of these two renditions, so one manifest can end
  // up with mixed schemes.
  const Url mixed = manifest({{"hd", "https://cdn.test/hd.flv", 1}, {"sd", "httpq://cdn.test/sd.flv", 0}}, {});
  EXPECT_EQ(renditionURLs(*krp_replaceProtocolWithTarget(mixed, "http")),
            (std::vector<std::string>{"https://cdn.test/hd.flv", "http://cdn.test/sd.flv"}))
      << "a rendition over TLS keeps it";
  EXPECT_EQ(renditionURLs(*krp_replacePort(mpd, 8080))[0], "http://cdn.test:8080/hd.flv?sig=a%2Fb");
  // In a manifest the items are added to each rendition's own query. On a plain address the given
  // list becomes the whole query, as the URLEdits test shows.
  EXPECT_EQ(renditionURLs(*krp_URLWithQueryItems(mpd, {{"net_type", "1"}}))[0],
            "http://cdn.test/hd.flv?sig=a%2Fb&net_type=1");
  EXPECT_EQ(renditionURLs(*modifyLLashContent(mpd, LLashContentEdit::HostIp, int64_t{3})), renditionURLs(mpd))
      << "a value of the wrong kind edits nothing";

  // An unreadable manifest gives an empty result here, whereas updateDefaultResolutionOfLLASHMPD
  // hands such an address back unchanged. Callers have to check before use.
  EXPECT_FALSE(krp_replaceHostWithIp(urlOf("mem://llash/oops"), "10.0.0.1"));
}

TEST(ManifestURL, PlayableStringRewritesTheRenditionsNotTheManifest) {
  const Url mpd = manifest({{"hd", "http://cdn.test/hd.flv", 1}});
  const auto preferences = variant("http://cdn.test/hd.flv", KRPMediaFormatTypeLLASH, {{"SuggestProtocol", "quic"}},
                                   KRPMediaResolutionTypeAuto);
  preferences->setHTTPPorts({{"quic", 443}});
  const auto played = Url::parse(KRPPlayableURL::create(mpd, preferences)->playableString());
  ASSERT_TRUE(played);
  // The quic scheme and port 443 go to the rendition inside, while the outer address remains a
  // manifest.
  EXPECT_EQ(played->scheme(), "mem");
  EXPECT_EQ(renditionURLs(*played), (std::vector<std::string>{"httpq://cdn.test:443/hd.flv"}));
}

TEST(URLEdits, KeepTheBytesOfTheItemsTheyDontTouch) {
  const Url signedURL = urlOf("http://cdn.test/a.flv?b=%2f&sig=AB%2BC");
  // The items are given in decoded form. Where one equals an item already present, the original
  // bytes are kept, so the lower-case "%2f" is not rewritten.
  EXPECT_EQ(krp_URLWithQueryItems(signedURL, {{"b", "/"}, {"sig", "AB+C"}, {"net_type", "1"}})->absoluteString(),
            "http://cdn.test/a.flv?b=%2f&sig=AB%2BC&net_type=1");
  // The list is the complete new query: items it leaves out are dropped, the signature included.
  EXPECT_EQ(krp_URLWithQueryItems(signedURL, {{"net_type", "1"}})->absoluteString(),
            "http://cdn.test/a.flv?net_type=1");
  // A port above 65535 cannot exist, so the address stays as it was.
  EXPECT_EQ(krp_replacePort(signedURL, 99999)->absoluteString(), signedURL.absoluteString());
  // Two to the power of 40 does not fit, so the duration is capped at 2147483647, the largest
  // signed 32-bit value, instead of wrapping around.
  EXPECT_EQ(KRPPlayableURL::generateURLWithAdaptiveGopCache(signedURL, int64_t{1} << 40).absoluteString(),
            "http://cdn.test/a.flv?b=%2f&sig=AB%2BC&abr_pts=2147483647");
  // No address in means no address out, and text that is not an address is treated the same way.
  EXPECT_EQ(modifyUrlWithHostIp(std::nullopt, "1.2.3.4"), std::nullopt);
  EXPECT_EQ(modifyUrlWithPort("not a url", 80), std::nullopt);
}

TEST(ProxyURL, SurvivesItsRoundTrip) {
  // Each stream holds something the wrapping could damage: a second "=" inside a value, an escaped
  // percent sign, brackets with a port, a fragment, or a scheme other than http.
  const std::string streams[] = {
      "http://cdn.test/live/a.flv?x=1&y=a=b&sig=x%2Fy%25&_session_id=abc",
      "http://[::1]:8080/live/%E4%B8%AD.flv#frag",
      "rtmp://cdn.test/live/a",
  };
  for (const std::string& stream : streams) {
    SCOPED_TRACE(stream);
    // Port -1 leaves the stream's own port alone, so 8080 comes back in the second case.
    const Url proxy = makeFerrowUrl(urlOf(stream), {}, -1);
    EXPECT_TRUE(proxy.absoluteString().starts_with("live://127.0.0.1?u0=")) << proxy.absoluteString();
    // The whole stream has to fit into one item, so its own "&" and "=" must be escaped; otherwise
    // its query would spill into the proxy's.
    EXPECT_EQ(proxy.queryItems().size(), 1u);
    EXPECT_EQ(krp_remoteResponseURL(proxy).absoluteString(), stream);
  }
  EXPECT_EQ(krp_liveStreamSessionID(makeFerrowUrl(urlOf(streams[0]), {}, -1)), "abc");

  const Url withItems = makeFerrowUrl(urlOf("http://cdn.test/a.flv?sig=1"), {{"abr_pts", "300"}}, 80);
  // Items and port are applied to the wrapped address, not to the proxy around it.
  EXPECT_EQ(krp_remoteResponseURL(withItems).absoluteString(), "http://cdn.test:80/a.flv?sig=1&abr_pts=300");
  // A proxy address without "u0" wraps nothing and is returned as it is.
  EXPECT_EQ(krp_remoteResponseURL(urlOf("live://127.0.0.1?other=1")).absoluteString(), "live://127.0.0.1?other=1");
}

TEST(ProxyURL, WrapsEachRenditionAndMovesAbrPtsIntoTheManifest) {
  const Url mpd = manifest({{"hd", "http://cdn.test/hd.flv?s=1", 1}, {"sd", "http://cdn.test/sd.flv", 0}});
  const Url proxied = krp_urlWithFerrow(mpd, true, {{"abr_pts", "1500"}, {"p2p", "1"}}, 80);
  const Value edited = llashMPDData(proxied);
  EXPECT_EQ(edited.size(), 1u) << "only the adaptation set is kept";
  // The item arrives as text and is stored as a number, once for the manifest. The other items,
  // like "p2p", go into each rendition.
  EXPECT_EQ(edited["adaptationSet"]["defaultAbrPts"], 1500);
  for (const std::string& rendition : renditionURLs(proxied)) {
    EXPECT_TRUE(rendition.starts_with("live://127.0.0.1?u0=")) << rendition;
    EXPECT_THAT(krp_remoteResponseURL(urlOf(rendition)).absoluteString(), Not(HasSubstr("abr_pts")));
  }
  // Several steps in one: from the manifest to its default rendition, then through that
  // rendition's proxy to the stream.
  EXPECT_EQ(krp_remoteResponseURL(proxied).absoluteString(), "http://cdn.test:80/hd.flv?s=1&p2p=1");

  // Without abr_pts the manifest keeps its other members, such as the version, which the case
  // above loses.
  EXPECT_EQ(llashMPDData(krp_urlWithFerrow(mpd, true, {{"p2p", "1"}}, -1))["version"], "1.0");
  const Url plain = urlOf("http://cdn.test/a.flv");
  // With true, a plain address comes back untouched, even though a port is given; with false it is
  // wrapped like any other stream.
  EXPECT_EQ(krp_urlWithFerrow(plain, true, {}, 80), plain);
  EXPECT_EQ(krp_urlWithFerrow(plain, false, {}, -1), makeFerrowUrl(plain, {}, -1));
}

TEST(ProxyURL, UnwrapsNestedFormsWithoutRecursion) {
  // A proxy of a manifest whose default rendition is itself a proxy.
  const Url inner = makeFerrowUrl(urlOf("http://cdn.test/hd.flv?_session_id=deep"), {}, -1);
  // Three layers have to be opened here: the outer proxy, the manifest and the inner proxy.
  const Url nested = makeFerrowUrl(manifest({{"hd", inner.absoluteString(), 1}}), {}, -1);
  EXPECT_EQ(krp_remoteResponseURL(nested).absoluteString(), "http://cdn.test/hd.flv?_session_id=deep");
  EXPECT_EQ(krp_liveStreamSessionID(nested), "deep");

  // Hostile nesting ends after a bounded number of steps instead of exhausting the stack.
  Url deep = urlOf("http://cdn.test/a.flv");
  // Even levels wrap the address in a manifest and odd levels in a proxy, which makes 40 layers
  // with a proxy outermost.
  for (int level = 0; level < 40; ++level) {
    deep = level % 2 ? makeFerrowUrl(deep, {}, -1) : manifest({{"hd", deep.absoluteString(), 1}});
  }
  const std::string scheme = krp_remoteResponseURL(deep).scheme();
  // Either wrapper will do, since the test does not fix how many layers are opened. Reaching
  // "http" would mean that all 40 had been.
  EXPECT_TRUE(scheme == "live" || scheme == "mem") << scheme;
}

}  // namespace
}  // namespace brio
