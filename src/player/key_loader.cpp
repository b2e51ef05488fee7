/*
 * Answers the system player's key requests by getting a certificate and server URL from the player
 * object, building a request message and posting it to the key server. The loading method declines
 * with false until it has that message; from then on it returns true and the request gets
 * finished, with a key or an error. `isConnecting_` is shared between threads and admits one
 * loading request at a time: it is taken before the post and released after the completion has
 * run.
 */
#include "player/key_loader.h"

#include <source_location>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include <brio/log_manager.h>
#include <brio/run_loop.h>
#include <brio/services.h>

#include "platform/headers.h"
#include "platform/url.h"
#include "support/errors.h"

namespace brio {
namespace {

constexpr char kLogTag[] = "brioplayer_drm";

// One line with this file's name, the operation that writes it and its line.
template <class... Arguments>
void writeLog(uint64_t level, const char* function, std::source_location where, fmt::format_string<Arguments...> format,
              Arguments&&... arguments) {
  // Formatted first and passed on as an argument of "%s", so a percent sign in a URL isn't read as
  // a conversion.
  const std::string line = fmt::format(format, std::forward<Arguments>(arguments)...);
  const std::string_view path = where.file_name();
  const char* fileName = where.file_name() + (path.rfind('/') + 1);  // npos + 1 is 0: a bare name stays whole.
  BrioPlayerLogManager::writeLogLevel(level, kLogTag, fileName, function, static_cast<int32_t>(where.line()), "%s",
                                      line.c_str());
}

// A macro, because `__func__` and the source location have to be evaluated where the message is
// written; inside a function they would name that function.
#define BRIO_DRM_LOG(level, ...) writeLog(level, __func__, std::source_location::current(), __VA_ARGS__)

// The key server's URL carries the app's token in its query: logs and errors name the server without it.
std::string redacted(const std::string& url) {
  const auto parsed = Url::parse(url);
  // The text itself is not echoed, since a string that fails to parse may still hold the token.
  if (!parsed) return "(not a URL)";
  const std::string host = parsed->host();
  // The text is rebuilt from scheme, host, port and path. A colon in the host means an IPv6
  // address, which needs brackets to keep it apart from the port.
  std::string text = parsed->scheme() + "://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host);
  if (const auto port = parsed->port()) text += fmt::format(":{}", *port);
  return text + parsed->path();
}

std::string hex(const Bytes& bytes, size_t from, size_t to) {
  std::string text;
  // `to` is exclusive, and the loop also stops at the end of the bytes, so a short input gives
  // fewer digits.
  for (size_t i = from; i < to && i < bytes.size(); ++i) text += fmt::format("{:02x}", bytes[i]);
  return text;
}

}  // namespace

BrioPlayerFairPlayLoaderDelegate::BrioPlayerFairPlayLoaderDelegate(std::weak_ptr<KRPPlayerController> player,
                                                                   HttpSessionConfiguration configuration)
    : controller_(std::move(player)), configuration_(std::move(configuration)) {}

Bytes BrioPlayerFairPlayLoaderDelegate::getData(const std::string& text) { return Bytes(text.begin(), text.end()); }

BrioPlayerFairPlayLoaderDelegate::Credentials BrioPlayerFairPlayLoaderDelegate::askPlayer() const {
  Credentials credentials;
  // The facade is the main loop's: the loader waits there for its answers.
  dispatch_on_main_queue(
      [&] {
        if (const auto player = controller_.lock()) {
          credentials.certificate = player->getDRMCertificateData();
          credentials.tokenUrl = player->getDRMTokenUrl();
        }
      },
      KRPDispatchMode::Sync);
  return credentials;
}

void BrioPlayerFairPlayLoaderDelegate::tellPlayer(const Error& error) const {
  // Posted without waiting. The weak pointer and the error are copied in, so the block needs
  // nothing of the loader, and the error is dropped if the player is gone by then.
  main_loop::post([player = controller_, error] {
    if (const auto facade = player.lock()) facade->recieveError(error);
  });
}

bool BrioPlayerFairPlayLoaderDelegate::shouldWaitForRenewalOfRequestedResource(
    std::shared_ptr<ResourceLoadingRequest> request) {
  // A renewal competes for the same single slot, so it too can be finished with the in-flight
  // error.
  return shouldWaitForLoadingOfRequestedResource(std::move(request));
}

bool BrioPlayerFairPlayLoaderDelegate::shouldWaitForLoadingOfRequestedResource(
    std::shared_ptr<ResourceLoadingRequest> request) {
  if (!request) return false;
  const std::string keyUrl = request->url();
  const auto url = Url::parse(keyUrl);
  if (!url || url->scheme() != kKeyUrlScheme) {
    BRIO_DRM_LOG(4, "drm url not contain skd, url is {}", keyUrl);
    return false;
  }
  // The host part alone is the identifier: for a key URL with host asset42, these are its seven
  // bytes.
  const Bytes contentIdentifier = getData(url->host());

  const Credentials credentials = askPlayer();
  // Both values are checked before returning, so one attempt logs everything that is missing.
  if (!credentials.certificate) {
    BRIO_DRM_LOG(4, "drm certificateData is nil, please check whether impl getDrmResourceLoaderCertificateData");
  }
  if (!credentials.tokenUrl) {
    BRIO_DRM_LOG(4, "drm token url is nil, please check whether impl getDrmResourceLoaderTokenUrl");
  }
  if (!credentials.certificate || !credentials.tokenUrl) return false;

  // Made before the slot is taken, so the failure below can return without releasing anything.
  const auto requestData = request->streamingContentKeyRequestData(*credentials.certificate, contentIdentifier);
  if (!requestData) {
    const Error error = errorWithCode(kRequestDataErrorCode, Value{{"error", "request bytes is nil"}});
    tellPlayer(error);
    BRIO_DRM_LOG(4, "drm request bytes is nil, error : {}", error.description());
    return false;
  }

  // One key request at a time. Another one is not left open: it fails now, and the platform may ask again.
  bool idle = false;
  // Test and set are one atomic step; with a separate load and store, two threads could both see
  // false and go on. On failure `idle` receives the current value, which isn't used.
  if (!isConnecting_.compare_exchange_strong(idle, true)) {
    BRIO_DRM_LOG(4, "drm key request already in flight, url is {}", keyUrl);
    request->finishLoading(Error{.domain = kBrioPlayerErrorDomainFairPlay,
                                 .code = kKeyServerErrorCode,
                                 .userInfo = Value{{"description", "another key request is in flight"}}});
    // True, because the request has been finished here; false would say that the loader declined
    // it.
    return true;
  }

  getlicenseFromExpressPlay(
      *requestData, contentIdentifier, *credentials.tokenUrl,
      [self = shared_from_this(), request](std::optional<Bytes> data, std::optional<Error> error) {
        if (error || !data) {
          const Error failure = error.value_or(errorWithCode(kKeyServerErrorCode));
          self->tellPlayer(failure);
          request->finishLoading(failure);
          return;
        }
        // The data has to be handed over before the request is finished.
        request->respondWithData(*data);
        request->finishLoading(std::nullopt);
      });
  return true;
}

void BrioPlayerFairPlayLoaderDelegate::getlicenseFromExpressPlay(const Bytes& requestData,
                                                                 const Bytes& /*contentIdentifierHost*/,
                                                                 const std::string& tokenUrl, Completion completion) {
  // Already true when the loading method calls; for a direct call, the flag is set here.
  isConnecting_ = true;
  const std::string server = redacted(tokenUrl);
  BRIO_DRM_LOG(1, "going to send payload to URL {}, payload length = {}", server, requestData.size());
  // Bytes 152 to 171 print as 40 digits; a shorter message skips the line.
  if (requestData.size() >= 172) BRIO_DRM_LOG(1, "cert hash : {}", hex(requestData, 152, 172));
  BRIO_DRM_LOG(1, "request url : {}", server);

  // Every way out below has to go through this, once: a path that skipped it would leave the flag
  // set and later loading requests refused. The flag drops after the completion, so a request
  // arriving while that runs is still turned away.
  auto finish = [self = shared_from_this(), completion = std::move(completion)](std::optional<Bytes> data,
                                                                                std::optional<Error> error) {
    completion(std::move(data), std::move(error));
    self->isConnecting_ = false;
  };

  const auto url = Url::parse(tokenUrl);
  if (!url) {
    // Runs the completion at once on the caller's thread, so the loading request can be finished
    // before its method has returned true.
    finish(std::nullopt, Error{.domain = kHttpErrorDomain, .code = static_cast<int64_t>(HttpErrorCode::BadUrl)});
    return;
  }
  HttpRequest request(*url);
  request.method = "POST";
  request.headers = {{header_name::ContentType, "application/octet-stream"},
                     {"Content-Length", std::to_string(requestData.size())}};
  // Copied by range, so zero bytes in the message are kept.
  request.body.assign(requestData.begin(), requestData.end());

  HttpSession session(configuration_);
  session
      .dataTask(std::move(request),
                [finish = std::move(finish), server](std::optional<HttpResponse> response, std::string body,
                                                     std::optional<Error> error) {
                  if (error) return finish(std::nullopt, std::move(error));
                  // Exactly 200 counts; a 204 is an error. An empty body with status 200 is passed
                  // on as a key of zero length, not as a failure.
                  if (response && response->status == 200) return finish(Bytes(body.begin(), body.end()), std::nullopt);
                  // Doubled braces print as single ones: a 403 ends in "{ Status Code: 403 }". The
                  // redacted server name goes in, so the token stays out of the error; without a
                  // response the description is empty.
                  const std::string description =
                      response ? fmt::format("{{ URL: {} }} {{ Status Code: {} }}", server, response->status) : "";
                  finish(std::nullopt, Error{.domain = kBrioPlayerErrorDomainFairPlay,
                                             .code = kKeyServerErrorCode,
                                             .userInfo = Value{{"description", description}}});
                })
      ->resume();
}

}  // namespace brio
