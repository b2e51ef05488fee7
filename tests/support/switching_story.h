#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/value.h"
#include "stream/playable_url_forms.h"
#include "tests/support/manager_story.h"

// What the switching stories share: a stream at several resolutions on loopback hosts, and a delegate that writes
// down the switch calls it hears.

namespace brio::test {

/// The app's delegate, as far as switching speaks to it.
class SwitchingDelegate : public KRPDelegate {
 public:
  struct Switch {
    int64_t resolution;
    int64_t errorCode;
    std::string message;
    int64_t reason;
  };
  struct Automatic {
    std::string previous;
    std::string current;
    Value userInfo;
  };
  struct DegradeFailure {
    std::string resolution;
    int64_t code;
    std::string message;
  };
  struct Request {
    std::string url;
    std::string method;
    Value headers;
    Value params;
  };

  void onResolutionSwitch(KRPManager&, int64_t resolution, const BrioPlayerError* error, int64_t reason) override {
    switches.push_back(
        {resolution, error ? error->errorCode() : 0, error ? error->localizedDescription() : "", reason});
    react();
  }
  void managerDidAutomaticallySwitchFromPreviousResolution(KRPManager&, const std::string& previous,
                                                           const std::string& current, const Value& userInfo) override {
    automatic.push_back({previous, current, userInfo});
    react();
  }
  void playerItemWillSwitchFromPreferences(KRPPlayerItem&, const KRPPlayerItemPreferences&,
                                           const KRPPlayerItemPreferences&) override {
    if (duringSwitch) duringSwitch();
  }
  void playerItemDegradeFailed(KRPPlayerItem&, const std::string& resolution, const Error& error) override {
    degradeFailures.push_back({resolution, error.code, error.localizedDescription()});
    react();
  }
  std::optional<bool> managerShouldAutomaticallySwitchCurrentResolution(KRPManager&, const std::string&,
                                                                        const std::string& suggested,
                                                                        const Value&) override {
    asked.push_back(suggested);
    return answer;
  }
  bool managerPerformRequest(KRPManager&, const std::string& url, const std::string& method, const Value& headers,
                             const Value& params, RequestCompletion completion) override {
    requests.push_back({url, method, headers, params});
    if (!performsRequests) return false;
    if (respond) respond(completion);
    return true;
  }

  std::vector<Switch> switches;
  std::vector<Automatic> automatic;
  std::vector<DegradeFailure> degradeFailures;
  std::vector<std::string> asked;
  std::vector<Request> requests;
  /// The answer to the ABR question.
  std::optional<bool> answer;
  bool performsRequests = true;
  /// Answers a request; left unset, a request stays unanswered.
  std::function<void(const RequestCompletion&)> respond;
  /// Runs inside the common switch step, between stopping the old variant and playing the new one.
  std::function<void()> duringSwitch;
  /// Runs at the end of every report above, as an app's reaction to it.
  std::function<void()> reaction;

 private:
  void react() {
    if (reaction) reaction();
  }
};

/// One rung of a stream's ladder: its resolution, its bitrate (bits a second) and its picture size.
struct Rung {
  const char* resolution;
  int64_t bitrate;
  const char* size;
};

// The rungs the stories build their ladders of.
inline constexpr Rung kFHD{"fhd", 3000000, "1920x1080"};
inline constexpr Rung kHD{"hd", 2000000, "1280x720"};
inline constexpr Rung kSD{"sd", 1000000, "854x480"};
inline constexpr Rung kLD{"ld", 500000, "640x360"};

/// A main and a backup FLV stream at each rung, on loopback hosts, with `options` in every rung's "sdk_params";
/// with `adaptive`, an ABR block over the rungs whose default is the first one, which adds an LLASH variant per
/// source.
inline Value ladderStream(std::initializer_list<Rung> rungs, bool adaptive = false, const Value& options = {}) {
  Value data = Value::object();
  Value names = Value::array();
  for (const auto& rung : rungs) {
    Value params = {{"vbitrate", rung.bitrate}, {"resolution", rung.size}};
    if (options.is_object()) mergeInto(params, options);
    for (const char* source : {"main", "backup"}) {
      data[rung.resolution][source] = {
          {"flv", fmt::format("http://127.0.0.1/{}/stream-77_{}.flv", source, rung.resolution)},
          {"sdk_params", writeJson(params)}};
    }
    names.push_back(rung.resolution);
  }
  Value stream = {{"data", data}};
  if (adaptive) {
    stream["common"] = {
        {"auto",
         {{"enable", true}, {"strategy", "abr_bb_4live"}, {"default", *rungs.begin()->resolution}, {"list", names}}}};
  }
  return stream;
}

class SwitchingStory : public ManagerStory {
 public:
  SwitchingStory() { player->setDelegate(delegate); }

  /// The variant of the current item with that source, resolution and format; null for none.
  std::shared_ptr<KRPPlayerItemPreferences> variant(std::string_view source, std::string_view resolution,
                                                    std::string_view format = KRPMediaFormatTypeFLV) {
    for (const auto& candidate : item()->supportedPreferences()) {
      if (candidate->sourceType == source && candidate->resolutionType() == resolution &&
          candidate->formatType() == format) {
        return candidate;
      }
    }
    return nullptr;
  }

  /// Installs `stream`, chooses its variant and plays it until the core has it.
  void playVariant(const Value& stream, std::string_view resolution, std::string_view format = KRPMediaFormatTypeFLV,
                   std::string_view source = "main") {
    useStreamData(stream);
    const auto chosen = variant(source, resolution, format);
    ASSERT_NE(chosen, nullptr) << "the stream has no " << source << " " << resolution << " " << format;
    item()->setPreferences(chosen);
    playUntilCoreHasItem();
  }

  /// The stream behind what the core plays: a manifest's default rendition, or the URL itself.
  std::string playedStream() {
    const auto url = Url::parse(playedURL());
    return url ? krp_CDNPlayURL(*url) : std::string();
  }

  /// The integer the core was given for option `identifier`; nothing when it was given none.
  std::optional<int64_t> coreInteger(OptionId identifier) {
    const auto key = static_cast<int32_t>(KRPOption::keyForIdentifier(identifier));
    if (const auto* address = core()->pointer<int64_t>(key)) return *address;
    const auto value = core()->intValue(key);
    return value ? std::optional<int64_t>(*value) : std::nullopt;
  }
  std::optional<std::string> coreText(OptionId identifier) {
    return core()->stringValue(static_cast<int32_t>(KRPOption::keyForIdentifier(identifier)));
  }

  std::shared_ptr<SwitchingDelegate> delegate = std::make_shared<SwitchingDelegate>();
};

}  // namespace brio::test
