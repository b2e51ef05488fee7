#include "engine/http_input.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "platform/curl_tls.h"
#include "platform/dispatch_queue.h"
#include "platform/text.h"

namespace brio {
namespace {

// Time-outs are measured in real time: the sockets and libcurl's own timers live in it.
using RealClock = std::chrono::steady_clock;

constexpr std::chrono::microseconds kDefaultTimeout = std::chrono::seconds(15);
/// How often a waiting open or read asks the configuration's interrupt hook.
constexpr std::chrono::milliseconds kInterruptPoll{10};
/// The longest the transfer thread sleeps without looking at its time-out; a stop or a drained buffer wakes it.
constexpr std::chrono::milliseconds kLongestSleep{250};
constexpr int kAvioBufferSize = 32 * 1024;

void initializeCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isIpAddress(const std::string& host) {
  unsigned char address[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

/// The host that a "Host" header names, without its port; empty when it names none.
std::string hostOfHeader(std::string_view value) {
  value = trimmed(value);
  if (value.starts_with('[')) return {};  // an IPv6 literal names no server
  const auto colon = value.find(':');
  return std::string(value.substr(0, colon));
}

int failureCodeOf(CURLcode result, int status) {
  namespace e = http_input_error;
  switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return e::kCannotResolveHost;
    case CURLE_COULDNT_CONNECT: return e::kCannotConnect;
    case CURLE_OPERATION_TIMEDOUT: return e::kTimedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED: return e::kSecureConnectionFailed;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return e::kConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING: return e::kBadServerResponse;
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL:
      // A redirect that may not be followed: the answer is the redirect's status.
      if (status >= 300) return e::kServerErrorStatus;
      return e::kTransferFailed;
    default: return e::kTransferFailed;
  }
}

int failureCodeOfStatus(int status) {
  return status >= 400 && status < 500 ? http_input_error::kClientErrorStatus : http_input_error::kServerErrorStatus;
}

}  // namespace

std::optional<std::string> HttpExchange::header(std::string_view name) const {
  return headerValue(responseHeaders, name);
}

/// One request and the bytes of its body, between the transfer thread, which alone touches libcurl's handles,
/// and the thread that reads.
class Transfer {
 public:
  Transfer(std::string url, const HttpInputConfiguration& configuration)
      : configuration_(configuration), url_(std::move(url)) {
    exchange_.url = url_;
    timeout_ = configuration.timeout > std::chrono::microseconds::zero() ? configuration.timeout : kDefaultTimeout;
  }

  ~Transfer() {
    stop();
    if (thread_.joinable()) thread_.join();
  }

  /// Adds every body byte to `counter` as well. Call before `start`.
  void countInto(std::shared_ptr<std::atomic<int64_t>> counter) { sessionReceived_ = std::move(counter); }

  void start() {
    initializeCurlOnce();
    exchange_.started = currentDate();
    startedAt_ = RealClock::now();
    thread_ = std::thread([this] { run(); });
  }

  /// Waits until the final answer's head has come or the transfer ended. False when it was stopped first.
  bool waitForHead() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stopped_) return false;
      if (headComplete_ || finished_) return true;
      if (!waitPolling(lock)) return false;
    }
  }

  int read(uint8_t* destination, int size) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stopped_) return AVERROR_EXIT;
      const size_t available = buffer_.size() - readOffset_;
      if (available > 0) {
        const size_t count = std::min(available, static_cast<size_t>(size));
        std::memcpy(destination, buffer_.data() + readOffset_, count);
        readOffset_ += count;
        if (readOffset_ == buffer_.size()) {
          buffer_.clear();
          readOffset_ = 0;
        }
        // Resume the network once half the room is free, not at every byte.
        if (paused_ && buffer_.size() - readOffset_ <= configuration_.bufferCapacity / 2) wake();
        return static_cast<int>(count);
      }
      if (failure_) return failure_->code;
      if (finished_) return AVERROR_EOF;
      if (!waitPolling(lock)) return AVERROR_EXIT;
    }
  }

  void stop() {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    if (!failure_ && !finished_) failure_ = HttpInputFailure{AVERROR_EXIT, "stopped"};
    changed_.notify_all();
    wake();
  }

  bool isStopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

  HttpExchange exchange() const {
    std::lock_guard lock(mutex_);
    return exchange_;
  }

  std::optional<HttpInputFailure> failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
  }

  int64_t bytesReceived() const {
    std::lock_guard lock(mutex_);
    return bytesReceived_;
  }

 private:
  /// Waits for a change, asking the interrupt hook meanwhile. False when the hook said stop.
  bool waitPolling(std::unique_lock<std::mutex>& lock) {
    if (!configuration_.interrupt) {
      changed_.wait(lock);
      return true;
    }
    changed_.wait_for(lock, kInterruptPoll);
    if (stopped_) return true;
    // The hook is the caller's: never called under our lock.
    lock.unlock();
    const bool interrupted = configuration_.interrupt();
    lock.lock();
    if (!interrupted) return true;
    lock.unlock();
    stop();
    lock.lock();
    return false;
  }

  /// Wakes the transfer thread from its poll. Under `mutex_`, so the multi handle can't go away meanwhile.
  void wake() {
    if (multi_) curl_multi_wakeup(multi_);
  }

  // The transfer thread from here on.

  void run() {
    nameCurrentThread("brio.engine.http");
    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    curl_slist* headers = nullptr;
    curl_slist* resolve = nullptr;
    if (!easy || !multi) {
      end(CURLE_OUT_OF_MEMORY, "The transfer could not be created.");
    } else {
      configure(easy, headers, resolve);
      curl_multi_add_handle(multi, easy);
      {
        std::lock_guard lock(mutex_);
        multi_ = multi;
      }
      transfer(easy, multi);
      std::lock_guard lock(mutex_);
      multi_ = nullptr;
    }
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
    curl_slist_free_all(resolve);
  }

  void configure(CURL* easy, curl_slist*& headerList, curl_slist*& resolveList) {
    std::string url = url_;
    // An IP address in the URL and the server's name in "Host": connect to the address, but present and verify
    // the name, as a browser given the name would.
    if (auto parsed = Url::parse(url_);
        parsed && equalsIgnoringCase(parsed->scheme(), "https") && isIpAddress(parsed->host())) {
      const auto name = hostOfHeader(headerValue(configuration_.headers, header_name::Host).value_or(""));
      if (!name.empty() && !isIpAddress(name) && isSafeHeaderText(name)) {
        const int port = parsed->port().value_or(443);
        const auto address = contains(parsed->host(), ":") ? "[" + parsed->host() + "]" : parsed->host();
        resolveList = curl_slist_append(resolveList, fmt::format("{}:{}:{}", name, port, address).c_str());
        parsed->setHost(name);
        url = parsed->absoluteString();
        curl_easy_setopt(easy, CURLOPT_RESOLVE, resolveList);
      }
    }

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A stop must not wait for a name lookup that hangs.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(std::max(0, configuration_.maxRedirects)));
    curl_easy_setopt(
        easy, CURLOPT_CONNECTTIMEOUT_MS,
        static_cast<long>(std::max<int64_t>(1, std::chrono::ceil<std::chrono::milliseconds>(timeout_).count())));

    // Verification is never switched off, for segments neither. A session may only replace the authorities.
    requireVerifiedTls(easy, configuration_.trustedCertificates);

    for (const auto& [name, value] : configuration_.headers) {
      // A line break would let a value smuggle in headers of its own.
      if (name.empty() || !isSafeHeaderText(name) || !isSafeHeaderText(value)) continue;
      // libcurl sends "Name;" as a header without a value; "Name:" would remove it.
      const auto line = value.empty() ? name + ";" : name + ": " + value;
      headerList = curl_slist_append(headerList, line.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    easy_ = easy;
  }

  void transfer(CURL* easy, CURLM* multi) {
    lastActivity_ = RealClock::now();
    for (;;) {
      bool resume = false;
      {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        if (paused_ && buffer_.size() - readOffset_ <= configuration_.bufferCapacity / 2) {
          paused_ = false;
          resume = true;
        }
      }
      if (resume) {
        lastActivity_ = RealClock::now();
        // May deliver the held bytes at once, through onData.
        curl_easy_pause(easy, CURLPAUSE_CONT);
      }

      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) {
          end(message->data.result, errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(message->data.result));
          return;
        }
      }
      if (isDone()) return;

      bool paused = false;
      {
        std::lock_guard lock(mutex_);
        paused = paused_;
      }
      // A full buffer is the reader's delay, not the server's.
      const auto now = RealClock::now();
      if (paused) lastActivity_ = now;
      if (now - lastActivity_ >= timeout_) {
        fail(http_input_error::kTimedOut,
             fmt::format("Nothing arrived for {} ms.",
                         std::chrono::duration_cast<std::chrono::milliseconds>(timeout_).count()));
        return;
      }
      const auto wait = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(lastActivity_ + timeout_ - now),
                                   std::chrono::milliseconds(1), kLongestSleep);
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
  }

  bool isDone() {
    std::lock_guard lock(mutex_);
    return finished_ || failure_.has_value();
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* context) {
    auto& self = *static_cast<Transfer*>(context);
    const std::string_view line(data, size * count);
    const auto text = trimmed(line);
    self.lastActivity_ = RealClock::now();
    std::lock_guard lock(self.mutex_);
    if (self.stopped_) return 0;
    auto& exchange = self.exchange_;
    if (text.starts_with("HTTP/")) {
      // A new status line: an interim answer or a redirect came before it.
      if (!exchange.firstResponseByte) exchange.firstResponseByte = self.dateNow();
      exchange.responseHeaders.clear();
      const auto pieces = split(text, " ");
      exchange.status = pieces.size() > 1 ? static_cast<int>(leadingInteger(pieces[1])) : 0;
      self.measure();
    } else if (text.empty()) {
      const bool interim = exchange.status < 200;
      // libcurl follows a redirect that has somewhere to go; its body is never delivered.
      const bool followed = exchange.status >= 300 && exchange.status < 400 && exchange.header(header_name::Location) &&
                            exchange.redirectCount < self.configuration_.maxRedirects;
      if (!interim && !followed) {
        self.measure();
        self.headComplete_ = true;
        self.changed_.notify_all();
        // The answer to an error needs no body: the status says it all, and at once.
        if (exchange.status >= 300) return 0;
      } else if (followed) {
        ++exchange.redirectCount;
      }
    } else {
      appendHeaderLine(exchange.responseHeaders, text);
    }
    return line.size();
  }

  static size_t onData(char* data, size_t size, size_t count, void* context) {
    auto& self = *static_cast<Transfer*>(context);
    const size_t length = size * count;
    std::lock_guard lock(self.mutex_);
    if (self.stopped_) return 0;
    const size_t buffered = self.buffer_.size() - self.readOffset_;
    if (buffered > 0 && buffered + length > self.configuration_.bufferCapacity) {
      // libcurl keeps these bytes and hands them over again once resumed.
      self.paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    self.lastActivity_ = RealClock::now();
    if (!self.exchange_.firstBodyByte) self.exchange_.firstBodyByte = self.dateNow();
    if (self.readOffset_ > 0 && self.readOffset_ >= self.buffer_.size() / 2) {
      self.buffer_.erase(0, self.readOffset_);
      self.readOffset_ = 0;
    }
    self.buffer_.append(data, length);
    self.bytesReceived_ += static_cast<int64_t>(length);
    if (self.sessionReceived_) *self.sessionReceived_ += static_cast<int64_t>(length);
    self.changed_.notify_all();
    return length;
  }

  /// The date `sinceStart` after the request began.
  Date dateAt(std::chrono::microseconds sinceStart) const {
    return *exchange_.started + std::chrono::duration_cast<Date::duration>(sinceStart);
  }
  Date dateNow() const {
    return dateAt(std::chrono::duration_cast<std::chrono::microseconds>(RealClock::now() - startedAt_));
  }

  /// Takes what libcurl measured of the connection. Under `mutex_`, on the transfer thread.
  void measure() {
    auto milestone = [&](CURLINFO info, std::optional<Date>& date) {
      curl_off_t micros = 0;
      if (curl_easy_getinfo(easy_, info, &micros) == CURLE_OK && micros > 0) {
        date = dateAt(std::chrono::microseconds(micros));
      }
    };
    milestone(CURLINFO_NAMELOOKUP_TIME_T, exchange_.nameResolved);
    milestone(CURLINFO_CONNECT_TIME_T, exchange_.connected);
    milestone(CURLINFO_APPCONNECT_TIME_T, exchange_.secured);
    // An address in the URL needs no lookup, but it was still "resolved" by the time of connecting.
    if (!exchange_.nameResolved && exchange_.connected) exchange_.nameResolved = exchange_.started;
    char* text = nullptr;
    if (curl_easy_getinfo(easy_, CURLINFO_PRIMARY_IP, &text) == CURLE_OK && text && *text) {
      exchange_.peerAddress = text;
    }
    long port = 0;
    if (curl_easy_getinfo(easy_, CURLINFO_PRIMARY_PORT, &port) == CURLE_OK && port > 0) {
      exchange_.peerPort = static_cast<int>(port);
    }
    text = nullptr;
    if (curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &text) == CURLE_OK && text) exchange_.effectiveUrl = text;
  }

  /// The transfer ended with `result`.
  void end(CURLcode result, std::string message) {
    std::lock_guard lock(mutex_);
    if (easy_) measure();
    const int status = exchange_.status;
    if (headComplete_ && (status < 200 || status >= 300)) {
      failure_ = HttpInputFailure{failureCodeOfStatus(status), fmt::format("The server answered {}.", status)};
    } else if (result == CURLE_WRITE_ERROR && stopped_) {
      // Our own callbacks refused the bytes because of a stop; that failure is recorded already.
    } else if (result != CURLE_OK) {
      failure_ = HttpInputFailure{failureCodeOf(result, status), std::move(message)};
    } else if (!headComplete_) {
      failure_ = HttpInputFailure{http_input_error::kBadServerResponse, "The server sent no answer."};
    }
    finished_ = true;
    changed_.notify_all();
  }

  void fail(int code, std::string message) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = HttpInputFailure{code, std::move(message)};
    finished_ = true;
    changed_.notify_all();
  }

  // A copy: an input may outlive its session.
  const HttpInputConfiguration configuration_;
  const std::string url_;
  std::chrono::microseconds timeout_;
  std::thread thread_;
  RealClock::time_point startedAt_;

  // The transfer thread's own.
  CURL* easy_ = nullptr;
  RealClock::time_point lastActivity_;
  char errorBuffer_[CURL_ERROR_SIZE] = {};

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  CURLM* multi_ = nullptr;
  HttpExchange exchange_;
  bool headComplete_ = false;
  /// libcurl's part is over: the body ended, or the transfer failed.
  bool finished_ = false;
  bool stopped_ = false;
  /// The buffer was full and libcurl holds the bytes that didn't fit.
  bool paused_ = false;
  std::optional<HttpInputFailure> failure_;
  std::string buffer_;
  size_t readOffset_ = 0;
  int64_t bytesReceived_ = 0;
  /// The session's count of body bytes over all its transfers; shared, as a transfer may outlive its session.
  std::shared_ptr<std::atomic<int64_t>> sessionReceived_;
};

namespace {

/// The opaque of an input's I/O context. FFmpeg looks for options behind an I/O context's opaque, so it begins
/// with a class pointer, null: "no options here".
struct AvioOpaque {
  const AVClass* noOptions = nullptr;
  Transfer* transfer = nullptr;
};

int readPacket(void* opaque, uint8_t* buffer, int size) {
  return static_cast<AvioOpaque*>(opaque)->transfer->read(buffer, size);
}

}  // namespace

struct HttpInput::Impl {
  explicit Impl(std::shared_ptr<Transfer> transfer) : transfer(std::move(transfer)) {
    opaque.transfer = this->transfer.get();
    auto* buffer = static_cast<unsigned char*>(av_malloc(kAvioBufferSize));
    if (buffer) avio = avio_alloc_context(buffer, kAvioBufferSize, 0, &opaque, &readPacket, nullptr, nullptr);
    if (avio) {
      avio->seekable = 0;
    } else {
      av_free(buffer);
    }
  }

  ~Impl() {
    transfer->stop();
    if (avio) {
      av_freep(&avio->buffer);
      avio_context_free(&avio);
    }
  }

  std::shared_ptr<Transfer> transfer;
  AvioOpaque opaque;
  AVIOContext* avio = nullptr;
};

HttpInput::HttpInput(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpInput::~HttpInput() = default;

AVIOContext* HttpInput::avio() const { return impl_->avio; }
HttpExchange HttpInput::exchange() const { return impl_->transfer->exchange(); }
std::optional<HttpInputFailure> HttpInput::failure() const {
  auto failure = impl_->transfer->failure();
  return failure;
}
int64_t HttpInput::bytesReceived() const { return impl_->transfer->bytesReceived(); }
void HttpInput::stop() { impl_->transfer->stop(); }

struct HttpInputSession::State {
  std::mutex mutex;
  bool stopped = false;
  /// Every transfer that may still run, to stop them together.
  std::vector<std::weak_ptr<Transfer>> transfers;
  /// The inputs that nested opens handed to the demuxer, until it closes them.
  std::map<AVIOContext*, std::unique_ptr<HttpInput>> nested;
  /// Body bytes over every transfer of the session, main and nested, closed or not.
  std::shared_ptr<std::atomic<int64_t>> received = std::make_shared<std::atomic<int64_t>>(0);
};

std::shared_ptr<HttpInputSession> HttpInputSession::make(HttpInputConfiguration configuration) {
  return std::shared_ptr<HttpInputSession>(new HttpInputSession(std::move(configuration)));
}

HttpInputSession::HttpInputSession(HttpInputConfiguration configuration)
    : configuration_(std::move(configuration)), state_(std::make_shared<State>()) {}

HttpInputSession::~HttpInputSession() {
  // Inputs that `open` handed out are their owners'; those the demuxer never closed end here.
  std::map<AVIOContext*, std::unique_ptr<HttpInput>> nested;
  {
    std::lock_guard lock(state_->mutex);
    std::swap(nested, state_->nested);
  }
}

HttpInputSession::Opened HttpInputSession::open(const std::string& url) {
  Opened opened;
  opened.exchange.url = url;
  const auto parsed = Url::parse(url);
  if (!parsed || !(equalsIgnoringCase(parsed->scheme(), "http") || equalsIgnoringCase(parsed->scheme(), "https"))) {
    opened.failure = HttpInputFailure{http_input_error::kTransferFailed, "Only http and https URLs are fetched."};
    return opened;
  }

  auto transfer = std::make_shared<Transfer>(url, configuration_);
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopped) {
      opened.failure = HttpInputFailure{AVERROR_EXIT, "stopped"};
      return opened;
    }
    std::erase_if(state_->transfers, [](const auto& entry) { return entry.expired(); });
    state_->transfers.push_back(transfer);
  }
  transfer->countInto(state_->received);
  transfer->start();
  const bool answered = transfer->waitForHead();
  opened.exchange = transfer->exchange();
  if (!answered) {
    opened.failure = HttpInputFailure{AVERROR_EXIT, "stopped"};
    return opened;
  }
  if (opened.exchange.status > 0 && configuration_.onResponse) configuration_.onResponse(opened.exchange);
  const int status = opened.exchange.status;
  if (auto failure = transfer->failure(); failure && (status < 200 || status >= 300 || !transfer->bytesReceived())) {
    // A body that failed before its first byte fails the open; one that began fails at the read that reaches it.
    opened.failure = std::move(failure);
    return opened;
  }
  if (status < 200 || status >= 300) {
    opened.failure = HttpInputFailure{failureCodeOfStatus(status), fmt::format("The server answered {}.", status)};
    return opened;
  }
  auto impl = std::make_unique<HttpInput::Impl>(std::move(transfer));
  if (!impl->avio) {
    opened.failure = HttpInputFailure{AVERROR(ENOMEM), "The input could not be created."};
    return opened;
  }
  opened.input = std::make_unique<HttpInput>(std::move(impl));
  return opened;
}

namespace {

int openNestedInput(AVFormatContext* context, AVIOContext** pb, const char* url, int flags, AVDictionary**) {
  auto* session = static_cast<HttpInputSession*>(context->opaque);
  if (!session || !url || (flags & AVIO_FLAG_WRITE)) return AVERROR(EPERM);
  return session->openNested(pb, url);
}

int closeNestedInput(AVFormatContext* context, AVIOContext* pb) {
  auto* session = static_cast<HttpInputSession*>(context->opaque);
  if (session && session->closeNested(pb)) return 0;
  // A demuxer that opened this itself (DASH does) is handed it back to close, as FFmpeg's own closing would.
  return avio_close(pb);
}

}  // namespace

int HttpInputSession::openNested(AVIOContext** pb, const std::string& url) {
  // A playlist names what it likes; only the network is ever opened from it.
  const auto parsed = Url::parse(url);
  if (!parsed || !(equalsIgnoringCase(parsed->scheme(), "http") || equalsIgnoringCase(parsed->scheme(), "https"))) {
    return AVERROR(EPERM);
  }
  auto opened = open(url);
  if (!opened.input) return opened.failure ? opened.failure->code : AVERROR(EIO);
  *pb = opened.input->avio();
  std::lock_guard lock(state_->mutex);
  state_->nested.emplace(*pb, std::move(opened.input));
  return 0;
}

bool HttpInputSession::closeNested(AVIOContext* pb) {
  std::unique_ptr<HttpInput> input;
  {
    std::lock_guard lock(state_->mutex);
    auto found = state_->nested.find(pb);
    if (found == state_->nested.end()) return false;
    input = std::move(found->second);
    state_->nested.erase(found);
  }
  return true;
}

void HttpInputSession::initializeProcess() { initializeCurlOnce(); }

void HttpInputSession::attach(AVFormatContext* context) {
  context->opaque = this;
  context->io_open = &openNestedInput;
  context->io_close2 = &closeNestedInput;
}

std::vector<std::pair<std::string, std::string>> HttpInputSession::demuxerOptions(bool allowDash) {
  // The DASH demuxer opens "file" URLs whose extension is listed; a control character is no extension that a
  // manifest (XML, which can't carry one) could name.
  std::vector<std::pair<std::string, std::string>> options{{"http_persistent", "0"}, {"allowed_extensions", "\x01"}};
  if (!allowDash) {
    std::string allowed;
    void* at = nullptr;
    while (const AVInputFormat* format = av_demuxer_iterate(&at)) {
      if (std::string_view(format->name) == "dash") continue;
      if (!allowed.empty()) allowed += ',';
      allowed += format->name;
    }
    options.emplace_back("format_whitelist", std::move(allowed));
  }
  return options;
}

void HttpInputSession::stop() {
  std::vector<std::weak_ptr<Transfer>> transfers;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    transfers = state_->transfers;
  }
  for (const auto& transfer : transfers) {
    if (auto alive = transfer.lock()) alive->stop();
  }
}

int64_t HttpInputSession::bytesReceived() const { return state_->received->load(); }

bool HttpInputSession::isStopped() const {
  std::lock_guard lock(state_->mutex);
  return state_->stopped;
}

}  // namespace brio
