#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/headers.h"
#include "platform/url.h"

struct AVFormatContext;
struct AVIOContext;

// The engine's HTTP and HTTPS input: libcurl feeding the demuxer through a custom I/O context.
//
//     auto session = HttpInputSession::make({.headers = requestHeaders, .timeout = fromOption5});
//     auto opened = session->open(url);            // blocks until the answer's head, or fails
//     if (!opened.input) return fail(opened.failure->code);
//     AVFormatContext* context = avformat_alloc_context();
//     context->pb = opened.input->avio();
//     session->attach(context);                    // HLS and DASH fetch their playlists and segments through it
//     avformat_open_input(&context, opened.input->exchange().effectiveUrl.c_str(), nullptr, &options);
//     ...
//     session->stop();                             // from any thread: every open and read returns at once
//
// Each input moves its bytes on a thread of its own into a bounded buffer that the demuxer's thread drains, so a
// full buffer holds the server back instead of growing. Certificates and host names are always verified. Only
// "http" and "https" are ever fetched, also after a redirect and for every nested open: nothing a server sends
// can make the engine open a local file.

namespace brio {

/// Failure codes of the input. All are of the kind that makes the library try the next address. An HTTP status
/// comes as -4998xx, a failed connection or transfer as -4997xx.
namespace http_input_error {
/// The server answered 4xx.
inline constexpr int kClientErrorStatus = -499891;
/// The server answered 5xx, or any other status that is neither success nor a redirect that could be followed
/// (too many redirects, or one to a scheme other than "http" and "https").
inline constexpr int kServerErrorStatus = -499890;
inline constexpr int kCannotResolveHost = -499799;
/// Refused, or no route.
inline constexpr int kCannotConnect = -499797;
/// The connection took longer than the time-out, or nothing arrived for that long.
inline constexpr int kTimedOut = -499796;
/// The TLS handshake failed, or the certificate is untrusted, expired or names another host.
inline constexpr int kSecureConnectionFailed = -499795;
/// The connection broke, or closed before the announced body was whole.
inline constexpr int kConnectionLost = -499794;
/// What came back is not HTTP.
inline constexpr int kBadServerResponse = -499793;
/// Any other failure of the transfer, and a URL that can't be fetched.
inline constexpr int kTransferFailed = -499792;
}  // namespace http_input_error

/// What one request measured. Dates are on the library's clock; each is absent until reached.
struct HttpExchange {
  /// As asked for.
  std::string url;
  /// After redirects.
  std::string effectiveUrl;
  int status = 0;
  int redirectCount = 0;
  /// Of the last answer; a header that came more than once has its values joined by ", ".
  Headers responseHeaders;
  /// The address and port the answer came from.
  std::optional<std::string> peerAddress;
  std::optional<int> peerPort;

  std::optional<Date> started;
  std::optional<Date> nameResolved;
  /// TCP connected.
  std::optional<Date> connected;
  /// TLS handshake done; absent for plain HTTP.
  std::optional<Date> secured;
  /// The first byte of the answer's head.
  std::optional<Date> firstResponseByte;
  /// The first byte of the body.
  std::optional<Date> firstBodyByte;

  /// The value of a header, whatever the case of its name.
  std::optional<std::string> header(std::string_view name) const;
};

/// What every request of one play shares.
struct HttpInputConfiguration {
  /// Sent with every request, playlists and segments too. A "Host" header, when the URL's host is an IP address,
  /// also names the server for SNI and certificate verification.
  Headers headers;
  /// Bounds connecting, and each wait for a byte of the answer. Zero or less: 15 seconds.
  std::chrono::microseconds timeout{0};
  /// PEM certificates of the authorities to trust in place of the system's; empty for the system's.
  std::string trustedCertificates;
  /// Redirects followed before a request fails.
  int maxRedirects = 8;
  /// Bytes held between the network and the demuxer.
  size_t bufferCapacity = size_t{2} << 20;
  /// Polled while an open or a read waits; true ends that input as a stop would. May be empty. Called on the
  /// waiting thread, never under a lock of the input.
  std::function<bool()> interrupt;
  /// Called on the opening thread with each final answer's head, main and nested alike, also one whose status fails
  /// the open.
  std::function<void(const HttpExchange&)> onResponse;
};

struct HttpInputFailure {
  /// One of `http_input_error`, or AVERROR_EXIT when the session was stopped.
  int code = 0;
  std::string message;
};

/// One response body being read. Made by `HttpInputSession::open`; owned by whoever opened it.
///
/// `avio()` is read on one thread at a time (the demuxer's); the rest is safe from any thread.
class HttpInput {
 public:
  struct Impl;
  explicit HttpInput(std::unique_ptr<Impl> impl);
  ~HttpInput();
  HttpInput(const HttpInput&) = delete;
  HttpInput& operator=(const HttpInput&) = delete;

  /// Reads the body; not seekable. Owned by the input and freed with it. A read answers AVERROR_EOF at a clean
  /// end, AVERROR_EXIT once stopped, and the failure's code when the transfer failed.
  AVIOContext* avio() const;

  /// A copy of what has been measured so far.
  HttpExchange exchange() const;
  /// Why the body stopped short; nothing while it flows and after a clean end. When the demuxer fails, this is
  /// the better reason: formats often report a broken input as a plain end or as invalid data.
  std::optional<HttpInputFailure> failure() const;
  /// Body bytes received from the network so far.
  int64_t bytesReceived() const;

  /// Ends the transfer; a read waiting for bytes returns AVERROR_EXIT at once. Any thread.
  void stop();

 private:
  std::unique_ptr<Impl> impl_;
};

/// The inputs of one play: the main one and what a playlist opens. Any thread; shared by the player and by the
/// I/O callbacks it installs.
class HttpInputSession : public std::enable_shared_from_this<HttpInputSession> {
 public:
  static std::shared_ptr<HttpInputSession> make(HttpInputConfiguration configuration);
  /// Sets libcurl up for the process, once. Every input does so before its first transfer; it takes about a
  /// millisecond, which a caller may pay ahead of the first play instead. Any thread.
  static void initializeProcess();
  ~HttpInputSession();

  const HttpInputConfiguration& configuration() const { return configuration_; }

  struct Opened {
    /// Null when the request failed.
    std::unique_ptr<HttpInput> input;
    std::optional<HttpInputFailure> failure;
    /// What was measured, also of a failed request.
    HttpExchange exchange;
  };
  /// Requests `url` and waits for a successful answer's head, a failure, the time-out or a stop. A URL that is
  /// not "http" or "https" fails without a request.
  Opened open(const std::string& url);

  /// Makes every nested open of `context` (HLS playlists, segments, keys) go through this session, with its
  /// headers, time-out and trust, and refuses any other scheme. Takes `context->opaque`, `io_open` and `io_close2`;
  /// the session must outlive the context's use. Call before `avformat_open_input`, and pass `demuxerOptions()` to
  /// it.
  ///
  /// FFmpeg's DASH demuxer opens its segments with FFmpeg's own HTTP client instead, past `io_open`: it sends
  /// none of the session's headers and verifies no certificate.
  void attach(AVFormatContext* context);
  /// The demuxer options that nested opens need. HLS must not reuse its segment connections itself, since they are
  /// the session's, not FFmpeg's. DASH may open no local file whatever its manifest names, and is used only where
  /// `allowDash`: a plain-HTTP manifest read beforehand and found to name no https URL, since the DASH demuxer's
  /// own requests would go unverified.
  static std::vector<std::pair<std::string, std::string>> demuxerOptions(bool allowDash);

  /// What the callbacks that `attach` installs do: open `url` for the demuxer, or refuse it; and close what that
  /// opened.
  int openNested(AVIOContext** pb, const std::string& url);
  /// False for a context that this session did not open.
  bool closeNested(AVIOContext* pb);

  /// Stops every input of the session, and fails every later open with AVERROR_EXIT. Any thread; returns at once.
  void stop();
  bool isStopped() const;
  /// Body bytes received so far by every input the session opened, nested ones included. Any thread.
  int64_t bytesReceived() const;

  struct State;

 private:
  explicit HttpInputSession(HttpInputConfiguration configuration);

  const HttpInputConfiguration configuration_;
  std::shared_ptr<State> state_;
};

}  // namespace brio
