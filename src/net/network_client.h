#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <brio/error.h>
#include <brio/value.h>

#include "platform/http.h"
#include "platform/url.h"

namespace brio {

/// Codes of the client's errors, all in the library's undefined domain.
namespace network_error {
/// No HTTP answer at all: refused, silent, unresolvable, untrusted or cancelled.
inline constexpr int64_t kNotHttpResponse = -100008;
/// An HTTP answer came, but the transfer then failed, for instance while the body was read.
inline constexpr int64_t kResponseFail = -100006;
inline constexpr int64_t kStatusCode = -100004;
/// Status 200, but the body is no JSON.
inline constexpr int64_t kInvalidJson = -100000;
/// Status 200, but the JSON is no dictionary or one without keys.
inline constexpr int64_t kDataEmpty = -100011;
}  // namespace network_error

/// Fetches one JSON dictionary at a time by HTTP GET.
///
/// Completions run on the session's queue, never on the main thread: whoever needs the answer elsewhere moves
/// it there. Any thread may call the client, but one at a time.
class KRPNetworkClient {
 public:
  /// Exactly one of `dictionary` and `error` is there. `response` is there whenever a status arrived.
  using Completion = std::function<void(std::optional<Value> dictionary, std::optional<HttpResponse> response,
                                        std::optional<Error> error)>;

  /// A client with a session of its own. Tests pass a configuration with short time-outs or their own
  /// authority.
  explicit KRPNetworkClient(HttpSession::Configuration configuration = {});
  ~KRPNetworkClient();
  KRPNetworkClient(const KRPNetworkClient&) = delete;
  KRPNetworkClient& operator=(const KRPNetworkClient&) = delete;

  /// Sends a GET with "User-Agent: QzVideoLive(iOS)". `completion` runs once, unless the client is cancelled
  /// first. A client that is destroyed without being cancelled still calls back. After `invalidAndCancel`,
  /// nothing is sent and nothing calls back.
  void requestWithURL(const Url& url, Completion completion);

  /// Swallows the answers of every request made so far and cancels the current one. When a completion is
  /// running on another thread, waits for it to return, so that once this returns none runs; a completion may
  /// therefore cancel its own client, but must not wait for the thread that cancels.
  void cancel();
  /// True from `cancel` until the next request.
  bool isCanceled() const;

  /// Cancels as `cancel` does and gives up the session for good.
  void invalidAndCancel();

 private:
  struct Requests;

  std::shared_ptr<HttpSession> session_;
  std::shared_ptr<HttpTask> task_;
  /// Shared with the completions in flight, which outlive the client.
  std::shared_ptr<Requests> requests_;
};

}  // namespace brio
