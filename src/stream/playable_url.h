#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <brio/value.h>

#include "platform/url.h"
#include "stream/playable_url_forms.h"

namespace brio {

class KRPPlayerItem;
class KRPPlayerItemPreferences;

/// One variant's URL with its preferences: it makes the final URL (manifest default, time shift, start-up
/// "abr_pts") and from that the text the controller plays (scheme by protocol, ports, SVC and SEI query items).
///
/// Made by the stream-data reader for each variant, or by the player item for a single URL, and shared by
/// `shared_ptr`. It holds its preferences strongly and they point back weakly. No lock: the main loop uses it.
/// Each `URL` and `playableString` recomputes from the stored URL; what they change goes to the preferences
/// (`finalUseFastOpenDuration`, `ignoreSuggestedProtocolType`).
class KRPPlayableURL : public std::enable_shared_from_this<KRPPlayableURL> {
 public:
  /// With default preferences.
  static std::shared_ptr<KRPPlayableURL> create(const Url& url);
  /// Points the preferences' `originPlayableURL` at the new object. Null preferences read as default ones.
  static std::shared_ptr<KRPPlayableURL> create(const Url& url, std::shared_ptr<KRPPlayerItemPreferences> preferences);

  KRPPlayableURL(const KRPPlayableURL&) = delete;
  KRPPlayableURL& operator=(const KRPPlayableURL&) = delete;

  /// The variant URL as given.
  const Url& URLComponents() const { return URLComponents_; }
  const std::shared_ptr<KRPPlayerItemPreferences>& preferences() const { return preferences_; }

  /// The item that owns this URL; its strategy information feeds "abr_pts". Null until the item sets itself.
  std::shared_ptr<KRPPlayerItem> playerItem() const { return playerItem_.lock(); }
  void setPlayerItem(std::weak_ptr<KRPPlayerItem> item) { playerItem_ = std::move(item); }

  /// The resolution that the next `URL` marks as the default rendition of a manifest.
  const std::optional<std::string>& mpdDefaultResolution() const { return mpdDefaultResolution_; }
  void updateMPDToTargetResolution(std::optional<std::string> resolution);

  /// The final URL. Nothing is stored.
  Url URL() const;
  /// The text handed to the controller: the final URL with its scheme by protocol, its port from the source's
  /// table and the SVC and SEI items of an FLV variant.
  std::string playableString() const;

  /// This variant as a rendition of a synthetic manifest: "id", "codec", "format", "url" (the final URL without
  /// "abr_pts"), "bitrate", "qualityType", "hidden", "enableAdaptive", "defaultSelect".
  Value LLASHRepresentation() const;

  /// The value of the first "TimeShiftFormat" item of the URL as given: the name of its time-shift parameter.
  std::optional<std::string> timeShiftFormat() const;
  bool supportsTimeShift() const { return timeShiftFormat().has_value(); }

  /// The scheme that the effective protocol plays over: "https", "httpq", "httpx", "httpk" or "http"; nothing for
  /// any other protocol, whose URL keeps its scheme.
  std::optional<std::string> mediaProtocolToStr() const;

  // The steps of `URL` and `playableString`.

  /// Marks the renditions of `targetResolution` as the default of the manifest in `url`, and the last of them as
  /// its "defaultIndex". The URL as it is without a target or a manifest.
  static Url updateDefaultResolutionOfLLASHMPD(const Url& url, const std::optional<std::string>& targetResolution);
  /// `url` with "abr_pts" set to `abrPts` (as a 32-bit number); its other items stay as they were.
  static Url generateURLWithAdaptiveGopCache(const Url& url, int64_t abrPts);
  /// `url` with the "abr_pts" that the fast-open duration given through the API or the item's strategy
  /// information asks for; as it is without strategy information.
  Url generateURLWithCurrentStrategy(const Url& url) const;
  std::string parsePlayableString(Url components) const;

  /// For log lines. Computes the playable string, with its effects.
  std::string description() const;

 private:
  KRPPlayableURL(const Url& url, std::shared_ptr<KRPPlayerItemPreferences> preferences);

  Url URLComponents_;
  std::shared_ptr<KRPPlayerItemPreferences> preferences_;
  std::weak_ptr<KRPPlayerItem> playerItem_;
  std::optional<std::string> mpdDefaultResolution_;
};

}  // namespace brio
