#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// HTTP and HTTPS servers on loopback for tests, and ports that misbehave in the ways a network can.
//
//     HttpServer server(HttpServer::Https);
//     server.answer("/q", {.body = R"({"ips": ["10.0.0.1"]})"});
//     HttpSession::Configuration trusting{.trustedCertificates = testAuthority().certificate};
//     ... request server.url("/q?host=a") ...
//     EXPECT_EQ(server.requests().at(0).headers.at("User-Agent"), "QzVideoLive(iOS)");

namespace brio::test {

/// A certificate authority made for one test run, and what it signed. All PEM text.
struct TestAuthority {
  /// The authority's own certificate: what a client trusts.
  std::string certificate;
  /// A server certificate for "127.0.0.1", "::1" and "localhost", signed by the authority, and its key.
  std::string serverCertificate;
  std::string serverKey;
};

/// Made once per process: the authority that tests trust.
const TestAuthority& testAuthority();
/// A fresh authority that no client trusts. Each call makes a new one.
TestAuthority untrustedAuthority();

struct ReceivedRequest {
  std::string method;
  /// Without the query.
  std::string path;
  /// Decoded query items.
  std::multimap<std::string, std::string> query;
  /// Names as the client sent them.
  std::map<std::string, std::string> headers;
  std::string body;
};

/// Listens on 127.0.0.1 at a free port from construction to destruction. Handlers run on the server's threads.
class HttpServer {
 public:
  enum Scheme { Http, Https };

  struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::map<std::string, std::string> headers;
    /// When set, the header announces the whole body but the connection closes after this many of its bytes.
    std::optional<size_t> cutAfter;
  };
  using Handler = std::function<Reply(const ReceivedRequest&)>;

  /// HTTPS presents the certificate of `authority`: `testAuthority()` unless another is given.
  explicit HttpServer(Scheme scheme = Http);
  HttpServer(Scheme scheme, const TestAuthority& authority);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const { return port_; }
  /// "http://127.0.0.1:<port><pathAndQuery>", or https.
  std::string url(std::string_view pathAndQuery) const;

  /// Answers GET and POST of `path` with `reply`, or with what `handler` makes. Paths without an answer get 404.
  void answer(const std::string& path, Reply reply);
  void answer(const std::string& path, Handler handler);

  /// The requests received so far, oldest first.
  std::vector<ReceivedRequest> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Scheme scheme_ = Http;
  int port_ = 0;
};

/// A loopback port that accepts connections and never reads or answers them: a silent server, for HTTP and
/// HTTPS alike.
class SilentPort {
 public:
  SilentPort();
  ~SilentPort();
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view scheme, std::string_view pathAndQuery) const;

 private:
  int socket_ = -1;
  int port_ = 0;
};

/// A loopback port that refuses connections. It is held, not listened on, so nothing else takes it meanwhile.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view scheme, std::string_view pathAndQuery) const;

 private:
  int socket_ = -1;
  int port_ = 0;
};

}  // namespace brio::test
