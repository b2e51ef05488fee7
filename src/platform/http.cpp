/*
 * Runs HTTP and HTTPS transfers through one libcurl multi handle that the engine's worker thread
 * drives. A session makes a suspended task; resuming it queues it for the worker, which gives it
 * an easy handle, gathers status, headers and body in callbacks, and finishes it. Whichever ending
 * comes first, be it a result, a time-out or a cancel, moves the task to Done and queues its
 * completion; later endings are dropped. Callers reach the worker through two mutex-guarded lists
 * and a wake-up, so the table of live transfers needs no lock.
 */
#include "platform/http.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <curl/curl.h>

#include "platform/curl_tls.h"
#include "platform/dispatch_queue.h"
#include "platform/headers.h"
#include "platform/text.h"

namespace brio {
namespace {

// Network time-outs are measured in real time, whatever clock the rest of the library reads: the sockets live
// in it, and so do libcurl's own timers.
using RealClock = std::chrono::steady_clock;

/// How long the worker sleeps when it has nothing to do; new work wakes it at once.
constexpr std::chrono::milliseconds kIdleWait{std::chrono::minutes(10)};
// A long because curl_easy_setopt is variadic and reads a long for this option. The 17th redirect
// ends the transfer with TooManyRedirects.
constexpr long kMaxRedirects = 16;

// Callers pass the URL of the request, so after redirects the error still names the address that
// was asked for, while the response names the one that answered.
Error httpError(HttpErrorCode code, std::string message, std::string_view url) {
  return Error{.domain = kHttpErrorDomain,
               .code = static_cast<int64_t>(code),
               .userInfo = {{kLocalizedDescriptionKey, std::move(message)}, {"url", std::string(url)}}};
}

// Folds libcurl's results into the smaller set that callers see; a result not listed becomes
// Unknown. For example, a reply cut short gives CURLE_PARTIAL_FILE and so NetworkConnectionLost.
// Called for failures only: CURLE_OK would also come out as Unknown.
HttpErrorCode errorCodeOf(CURLcode result) {
  switch (result) {
    case CURLE_URL_MALFORMAT: return HttpErrorCode::BadUrl;
    case CURLE_UNSUPPORTED_PROTOCOL: return HttpErrorCode::UnsupportedUrl;
    case CURLE_OPERATION_TIMEDOUT: return HttpErrorCode::TimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return HttpErrorCode::CannotFindHost;
    case CURLE_COULDNT_CONNECT: return HttpErrorCode::CannotConnectToHost;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return HttpErrorCode::NetworkConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING: return HttpErrorCode::BadServerResponse;
    case CURLE_TOO_MANY_REDIRECTS: return HttpErrorCode::TooManyRedirects;
    case CURLE_PEER_FAILED_VERIFICATION:
    // Without authorities to check against, no certificate can be trusted.
    case CURLE_SSL_CACERT_BADFILE: return HttpErrorCode::ServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED: return HttpErrorCode::SecureConnectionFailed;
    default: return HttpErrorCode::Unknown;
  }
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const { return headerValue(headers, name); }

// The domain is compared too, because the same number can mean something else in another domain.
bool isHttpError(const Error& error, HttpErrorCode code) {
  return error.domain == kHttpErrorDomain && error.code == static_cast<int64_t>(code);
}

// Shared by the session object and its tasks. Tasks own the state, while the state knows them only
// weakly, so there is no ownership cycle. The configuration is const, which lets the worker read
// it without the mutex.
struct HttpSession::State {
  explicit State(Configuration configuration) : configuration(std::move(configuration)) {}

  const Configuration configuration;
  /// Serial, so that completions come one at a time and in the order the transfers ended.
  DispatchQueue queue{"brio.http.session"};

  // Guards `invalidated` and `tasks`.
  std::mutex mutex;
  bool invalidated = false;
  std::vector<std::weak_ptr<HttpTask::Impl>> tasks;
};

struct HttpTask::Impl : std::enable_shared_from_this<Impl> {
  // Phases only move forward: Suspended to Running to Done, or straight from Suspended to Done
  // when the task is cancelled or its session invalidated before it starts.
  enum class Phase { Suspended, Running, Done };

  Impl(std::shared_ptr<HttpSession::State> session, HttpRequest request, HttpSession::Completion completion)
      : session(std::move(session)), request(std::move(request)), completion(std::move(completion)) {}

  void resume();
  void cancel();
  /// Queues the completion, unless it has been queued already. Answers whether this call queued it.
  bool finish(std::optional<HttpResponse> response, std::string body, std::optional<Error> error);
  bool isDone() {
    std::lock_guard lock(mutex);
    return phase == Phase::Done;
  }

  const std::shared_ptr<HttpSession::State> session;
  // Const and kept for the life of the task, since libcurl reads the body from here without
  // copying it.
  const HttpRequest request;

  // Guards `phase` and `completion`, which callers and the worker both reach.
  std::mutex mutex;
  Phase phase = Phase::Suspended;
  HttpSession::Completion completion;
};

namespace {

/// Moves the bytes of every transfer of the process, on one thread of its own. Created at the first transfer and
/// never destroyed: completions may be queued from exiting threads.
class TransferEngine {
 public:
  static TransferEngine& shared() {
    static auto* const engine = new TransferEngine;
    return *engine;
  }

  // The wake-up is not lost if the worker is not polling yet: libcurl remembers it and the next
  // poll returns at once.
  void start(std::shared_ptr<HttpTask::Impl> task) {
    std::lock_guard lock(mutex_);
    arriving_.push_back(std::move(task));
    curl_multi_wakeup(multi_);
  }

  /// Drops the transfer of a task that has already been finished as cancelled.
  void cancel(std::shared_ptr<HttpTask::Impl> task) {
    std::lock_guard lock(mutex_);
    cancelling_.push_back(std::move(task));
    curl_multi_wakeup(multi_);
  }

 private:
  // Lives on the heap behind a unique_ptr because libcurl keeps raw pointers to it and to its
  // error buffer; its address must not change while the easy handle exists.
  struct Transfer {
    std::shared_ptr<HttpTask::Impl> task;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    HttpResponse response;
    /// The blank line after a status and its header lines has arrived.
    bool headersComplete = false;
    std::string body;
    RealClock::time_point lastActivity;
    curl_off_t uploaded = 0;
    char errorBuffer[CURL_ERROR_SIZE] = {};
  };

  // libcurl and the multi handle must be ready before the thread starts, since `run` uses them at
  // once. The thread captures `this` instead of calling `shared()`, whose static is not set until
  // this constructor returns.
  TransferEngine() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    thread_ = std::thread([this] { run(); });
    // The TLS library frees its tables in a handler of its own at exit; handlers run in the reverse order of their
    // registration, so this one, registered after it, stops the transfers first.
    std::atexit([] { shared().stopAtExit(); });
  }

  // Waits for the worker to leave its loop. If the worker itself is the thread that exits the
  // process, joining would wait for itself, so it is detached instead.
  void stopAtExit() {
    exiting_ = true;
    curl_multi_wakeup(multi_);
    if (thread_.get_id() != std::this_thread::get_id()) {
      thread_.join();
    } else {
      thread_.detach();
    }
  }

  // The order of each round matters. New requests are added before libcurl runs, so they start in
  // the same round; finished transfers are collected before idle ones expire, so a complete answer
  // is not reported as a time-out; and the wait is computed last, from the transfers that remain.
  void run() {
    nameCurrentThread("brio.http");
    while (!exiting_) {
      takeRequests();
      int running = 0;
      curl_multi_perform(multi_, &running);
      collectFinished();
      expireIdle();
      curl_multi_poll(multi_, nullptr, 0, static_cast<int>(nextWait().count()), nullptr);
    }
  }

  // Swaps the lists out under the lock, so callers are not held up while handles are made or
  // removed. A cancel may overtake its own start; it then finds no transfer, and the Done check
  // below drops the task when it arrives.
  void takeRequests() {
    std::vector<std::shared_ptr<HttpTask::Impl>> arriving;
    std::vector<std::shared_ptr<HttpTask::Impl>> cancelling;
    {
      std::lock_guard lock(mutex_);
      std::swap(arriving, arriving_);
      std::swap(cancelling, cancelling_);
    }
    // Cancels first: a task cancelled right after it was started then never opens a connection.
    for (const auto& task : cancelling) {
      auto found = std::ranges::find_if(transfers_, [&](const auto& entry) { return entry.second->task == task; });
      if (found != transfers_.end()) remove(found);
    }
    for (auto& task : arriving) {
      if (!task->isDone()) add(std::move(task));
    }
  }

  void add(std::shared_ptr<HttpTask::Impl> task) {
    auto transfer = std::make_unique<Transfer>();
    transfer->task = std::move(task);
    transfer->lastActivity = RealClock::now();
    CURL* easy = curl_easy_init();
    if (!easy) {
      transfer->task->finish(std::nullopt, {},
                             httpError(HttpErrorCode::Unknown, "The transfer could not be created.", url(*transfer)));
      return;
    }
    transfer->easy = easy;
    configure(*transfer);
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
      transfer->task->finish(std::nullopt, {},
                             httpError(HttpErrorCode::Unknown, "The transfer could not be started.", url(*transfer)));
      // The handle never joined the multi handle, so it is released directly and not through
      // `remove`.
      release(*transfer);
      return;
    }
    transfers_.emplace(easy, std::move(transfer));
  }

  static std::string url(const Transfer& transfer) { return transfer.task->request.url.absoluteString(); }

  void configure(Transfer& transfer) {
    CURL* easy = transfer.easy;
    const HttpRequest& request = transfer.task->request;
    const HttpSession::Configuration& configuration = transfer.task->session->configuration;

    // libcurl copies this string, so the temporary may go. The error buffer, the request body and
    // the header list are not copied and must outlive the handle.
    curl_easy_setopt(easy, CURLOPT_URL, url(transfer).c_str());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorBuffer);
    // Keeps libcurl from using signals, which are unsuitable in a process with several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A URL with another scheme ends as UnsupportedUrl. The next option holds redirects to the
    // same two schemes, so a server cannot send the client to a local file, for instance.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    // Bounds the whole transfer, seven days or 604800000 ms by default. Zero means no limit to
    // libcurl, whereas a zero `timeoutForRequest` expires a transfer in its first round.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(configuration.timeoutForResource.count()));

    // Verification is never switched off. A session may only replace the authorities it trusts.
    requireVerifiedTls(easy, configuration.trustedCertificates);

    if (request.method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.method == "POST") {
      // The explicit size lets a body contain zero bytes and makes an empty one a POST of length
      // 0. `POSTFIELDS` keeps only the pointer, which stays valid because the transfer holds the
      // task.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    } else if (request.method != "GET") {
      // Replaces just the method word. With a body, `POSTFIELDS` makes libcurl send it as for a
      // POST, but under this name.
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
      if (!request.body.empty()) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
      }
    }

    for (const auto& [name, value] : request.headers) {
      // A line break would let a value smuggle in headers, or a second request, of its own.
      if (name.empty() || !isSafeHeaderText(name) || !isSafeHeaderText(value)) continue;
      // libcurl sends "Name;" as a header without a value; "Name:" would remove it.
      const auto line = value.empty() ? name + ";" : name + ": " + value;
      transfer.headerList = curl_slist_append(transfer.headerList, line.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headerList);

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &TransferEngine::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &TransferEngine::onData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &TransferEngine::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  }

  // libcurl calls this once for each header line, including those of interim answers and
  // redirects. "HTTP/1.1 404 Not Found" sets the status to 404; the blank line then completes the
  // headers. After a 100 the blank line completes nothing, as the real answer is still to come.
  static size_t onHeader(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    transfer.lastActivity = RealClock::now();
    const std::string_view line(data, size * count);
    const auto text = trimmed(line);
    if (text.starts_with("HTTP/")) {
      // A new status line: an interim answer or a redirect came before it.
      transfer.response.headers.clear();
      transfer.headersComplete = false;
      const auto pieces = split(text, " ");
      transfer.response.status = pieces.size() > 1 ? static_cast<int>(leadingInteger(pieces[1])) : 0;
    } else if (text.empty()) {
      transfer.headersComplete = transfer.response.status >= 200;
    } else {
      appendHeaderLine(transfer.response.headers, text);
    }
    // Any other count would make libcurl abort the transfer.
    return line.size();
  }

  static size_t onData(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    transfer.lastActivity = RealClock::now();
    transfer.body.append(data, size * count);
    return size * count;
  }

  // Uploads cause no header or data callbacks, so without this a long one would look idle. Only a
  // changed byte count is activity, because libcurl also calls this while nothing moves. Returning
  // 0 lets the transfer go on.
  static int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    auto& transfer = *static_cast<Transfer*>(context);
    if (uploaded != transfer.uploaded) {
      transfer.uploaded = uploaded;
      transfer.lastActivity = RealClock::now();
    }
    return 0;
  }

  // The result is read before `remove`, because taking the handle out of the multi handle
  // invalidates the message.
  void collectFinished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      auto found = transfers_.find(message->easy_handle);
      if (found == transfers_.end()) continue;
      finish(*found->second, message->data.result);
      remove(found);
    }
  }

  /// What arrived of the answer, once a status and its header lines are whole.
  static std::optional<HttpResponse> takeResponse(Transfer& transfer) {
    if (!transfer.headersComplete) return std::nullopt;
    std::optional<HttpResponse> response = std::move(transfer.response);
    char* effective = nullptr;
    curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &effective);
    response->url = effective ? effective : url(transfer);
    return response;
  }

  // The buffer's text is preferred as it is more specific than the general one for the code. If
  // the task was cancelled meanwhile, its own `finish` ignores all of this.
  void finish(Transfer& transfer, CURLcode result) {
    auto response = takeResponse(transfer);
    std::optional<Error> error;
    if (result != CURLE_OK) {
      std::string message = transfer.errorBuffer[0] ? transfer.errorBuffer : curl_easy_strerror(result);
      error = httpError(errorCodeOf(result), std::move(message), url(transfer));
    } else if (!response) {
      error = httpError(HttpErrorCode::BadServerResponse, "The server sent no status line.", url(transfer));
    }
    transfer.task->finish(std::move(response), std::move(transfer.body), std::move(error));
  }

  /// Ends transfers that have waited too long for a byte. libcurl's own limits cover whole transfers only.
  void expireIdle() {
    const auto now = RealClock::now();
    for (auto entry = transfers_.begin(); entry != transfers_.end();) {
      Transfer& transfer = *entry->second;
      // With the default of 60 s, a transfer last active 59 s ago stays and one at exactly 60 s
      // expires.
      if (now - transfer.lastActivity < transfer.task->session->configuration.timeoutForRequest) {
        ++entry;
        continue;
      }
      transfer.task->finish(takeResponse(transfer), std::move(transfer.body),
                            httpError(HttpErrorCode::TimedOut, "The request timed out.", url(transfer)));
      entry = remove(entry);
    }
  }

  // Time until the earliest idle deadline: last active 50 s ago with a 60 s limit gives 10000 ms.
  // Rounding up keeps a remainder under a millisecond from becoming 0, which would make the loop
  // spin; a deadline already past gives 0.
  std::chrono::milliseconds nextWait() const {
    if (transfers_.empty()) return kIdleWait;
    auto soonest = RealClock::time_point::max();
    for (const auto& [easy, transfer] : transfers_) {
      soonest = std::min(soonest, transfer->lastActivity + transfer->task->session->configuration.timeoutForRequest);
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(soonest - RealClock::now());
    return std::clamp(wait, std::chrono::milliseconds(0), kIdleWait);
  }

  using Transfers = std::unordered_map<CURL*, std::unique_ptr<Transfer>>;

  // Returns the entry after the erased one, so `expireIdle` can remove while it iterates. The
  // handle must leave the multi handle before it is cleaned up.
  Transfers::iterator remove(Transfers::iterator entry) {
    curl_multi_remove_handle(multi_, entry->second->easy);
    release(*entry->second);
    return transfers_.erase(entry);
  }

  // The header list is freed after the handle that refers to it.
  static void release(Transfer& transfer) {
    curl_easy_cleanup(transfer.easy);
    curl_slist_free_all(transfer.headerList);
    transfer.easy = nullptr;
    transfer.headerList = nullptr;
  }

  CURLM* multi_ = nullptr;
  std::thread thread_;
  std::atomic<bool> exiting_{false};

  std::mutex mutex_;
  std::vector<std::shared_ptr<HttpTask::Impl>> arriving_;
  std::vector<std::shared_ptr<HttpTask::Impl>> cancelling_;

  // The worker's own.
  Transfers transfers_;
};

}  // namespace

// The phase changes under the lock, so of several calls only one starts the transfer. An
// invalidated task stays Suspended here, and `finish` takes it to Done. If the session is
// invalidated just after the check, `invalidateAndCancel` cancels the task itself.
void HttpTask::Impl::resume() {
  bool invalidated = false;
  {
    std::lock_guard lock(session->mutex);
    invalidated = session->invalidated;
  }
  {
    std::lock_guard lock(mutex);
    if (phase != Phase::Suspended) return;
    if (!invalidated) phase = Phase::Running;
  }
  if (invalidated) {
    finish(std::nullopt, {},
           httpError(HttpErrorCode::SessionInvalidated, "The session has been invalidated.",
                     request.url.absoluteString()));
    return;
  }
  TransferEngine::shared().start(shared_from_this());
}

void HttpTask::Impl::cancel() {
  bool wasRunning = false;
  {
    std::lock_guard lock(mutex);
    if (phase == Phase::Done) return;
    wasRunning = phase == Phase::Running;
  }
  // The engine is told only if this call ended the task and it had been resumed; a suspended task
  // has no transfer to drop.
  if (finish(std::nullopt, {}, httpError(HttpErrorCode::Cancelled, "cancelled", request.url.absoluteString())) &&
      wasRunning) {
    TransferEngine::shared().cancel(shared_from_this());
  }
}

// The single gate for all endings. The completion is moved out under the lock and queued after it
// is released, so it runs at most once and never under the task's mutex.
bool HttpTask::Impl::finish(std::optional<HttpResponse> response, std::string body, std::optional<Error> error) {
  HttpSession::Completion finished;
  {
    std::lock_guard lock(mutex);
    if (phase == Phase::Done) return false;
    phase = Phase::Done;
    finished = std::move(completion);
  }
  if (finished) {
    session->queue.async(
        [finished = std::move(finished), response = std::move(response), body = std::move(body),
         error = std::move(error)]() mutable { finished(std::move(response), std::move(body), std::move(error)); });
  }
  return true;
}

HttpSession::HttpSession(Configuration configuration) : state_(std::make_shared<State>(std::move(configuration))) {}

HttpSession::~HttpSession() = default;

const HttpSession::Configuration& HttpSession::configuration() const { return state_->configuration; }

std::shared_ptr<HttpTask> HttpSession::dataTask(HttpRequest request, Completion completion) {
  auto impl = std::make_shared<HttpTask::Impl>(state_, std::move(request), std::move(completion));
  std::lock_guard lock(state_->mutex);
  // Clears out tasks that are gone, so the list of a long-lived session does not grow with every
  // request.
  std::erase_if(state_->tasks, [](const auto& task) { return task.expired(); });
  state_->tasks.push_back(impl);
  return std::make_shared<HttpTask>(std::move(impl));
}

void HttpSession::invalidateAndCancel() {
  std::vector<std::weak_ptr<HttpTask::Impl>> tasks;
  {
    std::lock_guard lock(state_->mutex);
    state_->invalidated = true;
    // Taking the list out lets the cancels run without the session's mutex, so no task mutex is
    // taken while it is held.
    std::swap(tasks, state_->tasks);
  }
  for (const auto& task : tasks) {
    if (const auto alive = task.lock()) alive->cancel();
  }
}

HttpTask::HttpTask(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Does not cancel: the engine holds a running task until it ends. A task dropped before `resume`
// goes away without calling its completion.
HttpTask::~HttpTask() = default;

void HttpTask::resume() { impl_->resume(); }

void HttpTask::cancel() { impl_->cancel(); }

}  // namespace brio
