#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <brio/error.h>

#include "platform/headers.h"
#include "platform/url.h"

// HTTP and HTTPS transfers.
//
// One worker thread, shared by every session, moves the bytes of all transfers; a session hands each answer to
// its completion on a serial queue of its own, never on the main thread and never on the worker. Server
// certificates and host names are always verified; a session may only choose which authorities it trusts.

namespace brio {

/// The domain of transfer errors. Their codes are those of `HttpErrorCode`.
inline constexpr char kHttpErrorDomain[] = "BrioHttpErrorDomain";

/// Why a transfer ended without a complete answer.
enum class HttpErrorCode : int64_t {
  Unknown = 1,
  Cancelled = 2,
  BadUrl = 3,
  /// A scheme other than "http" and "https".
  UnsupportedUrl = 4,
  TimedOut = 5,
  CannotFindHost = 6,
  CannotConnectToHost = 7,
  /// The connection broke, or closed before the answer was whole.
  NetworkConnectionLost = 8,
  BadServerResponse = 9,
  TooManyRedirects = 10,
  SecureConnectionFailed = 11,
  /// The server's certificate is not signed by a trusted authority, has expired or names another host.
  ServerCertificateUntrusted = 12,
  /// The session was invalidated before the transfer began.
  SessionInvalidated = 13,
};

struct HttpRequest {
  explicit HttpRequest(Url url) : url(std::move(url)) {}

  Url url;
  /// "GET", "POST", "HEAD", or any other method name.
  std::string method = "GET";
  Headers headers;
  /// Sent as it is; ignored by GET and HEAD.
  std::string body;
};

/// The status and header lines of an answer. After redirects, those of the last one.
struct HttpResponse {
  /// The URL that answered, after redirects.
  std::string url;
  int status = 0;
  /// As the server named them; a header that came more than once has its values joined by ", ".
  Headers headers;

  /// The value of a header, whatever the case of its name.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpSessionConfiguration {
  /// How long a transfer may wait for the connection or go without receiving anything.
  std::chrono::milliseconds timeoutForRequest{std::chrono::seconds(60)};
  /// How long a whole transfer may take.
  std::chrono::milliseconds timeoutForResource{std::chrono::hours(24 * 7)};
  /// PEM certificates of the authorities to trust in place of the system's; empty for the system's.
  std::string trustedCertificates;
};

class HttpTask;

/// Transfers that share a configuration and the queue of their completions. Any thread.
///
/// Tasks keep their session's state alive, so a session may be released while its transfers run; their
/// completions still come.
class HttpSession {
 public:
  using Configuration = HttpSessionConfiguration;

  /// Called once for each task that was resumed or cancelled, on the session's queue. `response` is there when
  /// a status and header lines arrived, also when the transfer then failed; `error` is there when it failed.
  using Completion =
      std::function<void(std::optional<HttpResponse> response, std::string body, std::optional<Error> error)>;

  explicit HttpSession(Configuration configuration = {});
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  const Configuration& configuration() const;

  /// A task that waits for `resume`.
  std::shared_ptr<HttpTask> dataTask(HttpRequest request, Completion completion);

  /// Cancels every task of the session. Tasks made or resumed afterwards fail at once with
  /// `SessionInvalidated`.
  void invalidateAndCancel();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

/// One transfer. Any thread.
class HttpTask {
 public:
  struct Impl;
  explicit HttpTask(std::shared_ptr<Impl> impl);
  ~HttpTask();

  /// Starts the transfer; later calls do nothing.
  void resume();
  /// Ends the transfer with `Cancelled`, unless its completion has already been queued. Also before `resume`.
  void cancel();

 private:
  std::shared_ptr<Impl> impl_;
};

/// Whether `error` is a transfer error of that code.
bool isHttpError(const Error& error, HttpErrorCode code);

}  // namespace brio
