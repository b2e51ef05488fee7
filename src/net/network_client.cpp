#include "net/network_client.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "platform/value.h"
#include "support/errors.h"

namespace brio {
namespace {

constexpr char kUserAgent[] = "QzVideoLive(iOS)";
constexpr int kStatusOk = 200;

Error clientError(int64_t code, std::string message) {
  return errorWithCode(code, Value{{kLocalizedDescriptionKey, std::move(message)}});
}

/// Turns what the session answered into exactly one of a dictionary and an error.
void deliver(const KRPNetworkClient::Completion& completion, std::optional<HttpResponse> response,
             const std::string& body, const std::optional<Error>& error) {
  if (!response) {
    return completion(std::nullopt, std::nullopt,
                      clientError(network_error::kNotHttpResponse, "URL response is not http response."));
  }
  if (error) {
    return completion(std::nullopt, std::move(response),
                      clientError(network_error::kResponseFail, "NSURLSession response fail."));
  }
  if (response->status != kStatusOk) {
    auto message = fmt::format("Response status code is {}.", response->status);
    return completion(std::nullopt, std::move(response), clientError(network_error::kStatusCode, std::move(message)));
  }
  // A lone number or text at the top is no answer, as a dictionary or list would be.
  auto json = parseJson(body);
  if (!json || !(json->is_object() || json->is_array())) {
    return completion(std::nullopt, std::move(response),
                      clientError(network_error::kInvalidJson, "The data is not valid JSON."));
  }
  // A list is no dictionary either, so it counts as an answer without keys.
  if (!json->is_object() || json->empty()) {
    return completion(std::nullopt, std::move(response),
                      clientError(network_error::kDataEmpty, "NSURLSession response data empty."));
  }
  completion(std::move(json), std::move(response), std::nullopt);
}

}  // namespace

/// What the client and the completions of its requests share. Requests are numbered from 1; those up to
/// `swallowedThrough` were made before a cancel and never call back.
struct KRPNetworkClient::Requests {
  std::mutex mutex;
  std::condition_variable completionReturned;
  bool canceled = false;
  uint64_t issued = 0;
  uint64_t swallowedThrough = 0;
  /// The thread inside a completion, if any. The session's queue is serial, so there is at most one.
  std::optional<std::thread::id> running;

  /// Swallows every request made so far and waits for a completion under way elsewhere.
  void swallowAll() {
    std::unique_lock lock(mutex);
    canceled = true;
    swallowedThrough = issued;
    completionReturned.wait(lock, [&] { return !running || *running == std::this_thread::get_id(); });
  }
};

KRPNetworkClient::KRPNetworkClient(HttpSession::Configuration configuration)
    : session_(std::make_shared<HttpSession>(std::move(configuration))), requests_(std::make_shared<Requests>()) {}

KRPNetworkClient::~KRPNetworkClient() = default;

void KRPNetworkClient::requestWithURL(const Url& url, Completion completion) {
  if (!session_) return;
  uint64_t number = 0;
  {
    std::lock_guard lock(requests_->mutex);
    requests_->canceled = false;
    number = ++requests_->issued;
  }
  HttpRequest request(url);
  request.headers["User-Agent"] = kUserAgent;
  auto answered = [requests = requests_, number, completion = std::move(completion)](
                      std::optional<HttpResponse> response, std::string body, std::optional<Error> error) {
    {
      std::lock_guard lock(requests->mutex);
      if (number <= requests->swallowedThrough) return;
      requests->running = std::this_thread::get_id();
    }
    struct Returned {
      Requests& requests;
      ~Returned() {
        std::lock_guard lock(requests.mutex);
        requests.running.reset();
        requests.completionReturned.notify_all();
      }
    } returned{*requests};
    deliver(completion, std::move(response), body, error);
  };
  task_ = session_->dataTask(std::move(request), std::move(answered));
  task_->resume();
}

void KRPNetworkClient::cancel() {
  // Marked first, so that an answer arriving meanwhile is swallowed rather than delivered.
  requests_->swallowAll();
  if (const auto task = std::exchange(task_, nullptr)) task->cancel();
}

bool KRPNetworkClient::isCanceled() const {
  std::lock_guard lock(requests_->mutex);
  return requests_->canceled;
}

void KRPNetworkClient::invalidAndCancel() {
  requests_->swallowAll();
  task_ = nullptr;
  if (const auto session = std::exchange(session_, nullptr)) session->invalidateAndCancel();
}

}  // namespace brio
