#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <brio/error.h>

#include "platform/http.h"
#include "platform/system_player.h"
#include "player/player_backend.h"

namespace brio {

/// The domain of the key loader's own errors.
inline constexpr char kBrioPlayerErrorDomainFairPlay[] = "kBrioPlayerErrorDomainFairPlay";

/// Fetches the content keys of a protected stream for the system-player backend: it takes the application
/// certificate and the key server's URL from the facade, asks the loading request for the key request message,
/// posts that to the key server and hands the answer back. One key request at a time, never retried; a request
/// that arrives while another is in flight is finished with an error.
///
/// The system player calls it on the high-priority global queue; the key server's answers arrive on the HTTP
/// session's queue. The facade is asked and told on the main loop, so a loading request waits there for the
/// certificate and URL: the main loop must not wait for this loader.
class BrioPlayerFairPlayLoaderDelegate : public ResourceLoaderDelegate,
                                         public std::enable_shared_from_this<BrioPlayerFairPlayLoaderDelegate> {
 public:
  /// The scheme of key URLs.
  static constexpr char kKeyUrlScheme[] = "skd";
  /// No key request message could be made.
  static constexpr int64_t kRequestDataErrorCode = -500001;
  /// The key server gave no key: no HTTP answer, or a status other than 200.
  static constexpr int64_t kKeyServerErrorCode = -500002;

  using Completion = std::function<void(std::optional<Bytes> data, std::optional<Error> error)>;

  /// Made by `std::make_shared`: a key request keeps the loader alive until its answer. Holds the facade weakly.
  /// `configuration` is that of the session of each key request: the system's
  /// authorities unless it names others.
  explicit BrioPlayerFairPlayLoaderDelegate(std::weak_ptr<KRPPlayerController> player,
                                            HttpSessionConfiguration configuration = {});

  /// True when the loader took the request on and will finish it; false when it declines it.
  bool shouldWaitForLoadingOfRequestedResource(std::shared_ptr<ResourceLoadingRequest> request) override;
  /// Handled like a loading request.
  bool shouldWaitForRenewalOfRequestedResource(std::shared_ptr<ResourceLoadingRequest> request) override;

  /// The UTF-8 bytes of `text`, without a terminator.
  static Bytes getData(const std::string& text);

  /// Posts `requestData` to `tokenUrl` and calls `completion` on the session's queue with the key server's answer
  /// or the error. The content identifier is not sent.
  void getlicenseFromExpressPlay(const Bytes& requestData, const Bytes& contentIdentifierHost,
                                 const std::string& tokenUrl, Completion completion);

  /// Whether a key request is in flight. Any thread.
  bool isConnecting() const { return isConnecting_.load(); }

 private:
  struct Credentials {
    std::optional<Bytes> certificate;
    std::optional<std::string> tokenUrl;
  };

  Credentials askPlayer() const;
  void tellPlayer(const Error& error) const;

  const std::weak_ptr<KRPPlayerController> controller_;
  const HttpSessionConfiguration configuration_;
  std::atomic<bool> isConnecting_{false};
};

}  // namespace brio
