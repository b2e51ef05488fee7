/*
 * Runs an HTTP or HTTPS server on loopback in a thread of its own, and holds ports that stay
 * silent or refuse connections. Each GET or POST is copied into a log, matched by exact path to a
 * handler, and answered with the reply which that handler returns. The log and the handlers are
 * shared between the test and the server's threads under one mutex. Construction returns once the
 * server is running, and destruction stops it before its state goes away.
 */
#include "tests/support/http_server.h"

#include <atomic>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fmt/format.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brio::test {
namespace {

constexpr char kLoopback[] = "127.0.0.1";

/// A TCP socket bound to a free loopback port. Throws when the system has none to give.
int boundLoopbackSocket(int& port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) throw std::runtime_error("no socket for a test port");
  // The zeroed port asks the system to choose a free one, which getsockname then reads back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Nothing owns the descriptor yet, so it has to be closed before the throw.
    close(socket);
    throw std::runtime_error("no loopback port for a test");
  }
  port = ntohs(address.sin_port);
  return socket;
}

std::string loopbackUrl(std::string_view scheme, int port, std::string_view pathAndQuery) {
  // The path is appended as it stands, so it must bring its own leading slash.
  return fmt::format("{}://{}:{}{}", scheme, kLoopback, port, pathAndQuery);
}

std::unique_ptr<httplib::Server> tlsServer(const TestAuthority& authority) {
  struct Free {
    void operator()(BIO* bio) const { BIO_free(bio); }
    void operator()(X509* certificate) const { X509_free(certificate); }
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };
  // The BIO reads the authority's text in place without copying it, so the text must stay alive
  // until the parsing below is done.
  std::unique_ptr<BIO, Free> certificateText(
      BIO_new_mem_buf(authority.serverCertificate.data(), static_cast<int>(authority.serverCertificate.size())));
  std::unique_ptr<BIO, Free> keyText(
      BIO_new_mem_buf(authority.serverKey.data(), static_cast<int>(authority.serverKey.size())));
  std::unique_ptr<X509, Free> certificate(PEM_read_bio_X509(certificateText.get(), nullptr, nullptr, nullptr));
  std::unique_ptr<EVP_PKEY, Free> key(PEM_read_bio_PrivateKey(keyText.get(), nullptr, nullptr, nullptr));
  // The PEM readers return null for text they can't parse, and a null BIO ends up here too.
  if (!certificate || !key) throw std::runtime_error("unreadable test certificate");
  // The server's context takes references of its own.
  auto server = std::make_unique<httplib::SSLServer>(certificate.get(), key.get());
  if (!server->is_valid()) throw std::runtime_error("the test HTTPS server has no valid context");
  return server;
}

}  // namespace

struct HttpServer::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  // Set when listening ends for whatever reason, so the constructor's wait also finishes if the
  // server never gets to run.
  std::atomic<bool> listenReturned{false};

  // Guards the handlers and the received requests, which the test may touch while requests are
  // being served.
  mutable std::mutex mutex;
  std::map<std::string, Handler> handlers;
  std::vector<ReceivedRequest> received;

  void serve(const httplib::Request& request, httplib::Response& response) {
    ReceivedRequest copy{.method = request.method, .path = request.path, .body = request.body};
    for (const auto& [name, value] : request.params) copy.query.emplace(name, value);
    // A header that is sent twice keeps its first value, whereas repeated query items are all
    // kept.
    for (const auto& [name, value] : request.headers) copy.headers.try_emplace(name, value);
    Handler handler;
    {
      std::lock_guard lock(mutex);
      // Logged before the handler runs, so a handler that asks for the requests finds its own
      // among them.
      received.push_back(copy);
      // The handler is copied out and called after the lock is released. It can then call answer
      // or requests without a deadlock, and a slow one doesn't hold up other requests.
      if (auto found = handlers.find(request.path); found != handlers.end()) handler = found->second;
    }
    const Reply reply = handler ? handler(copy) : Reply{.status = 404, .body = {}, .contentType = "text/plain"};
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    if (!reply.cutAfter) {
      response.set_content(reply.body, reply.contentType.c_str());
      return;
    }
    // The header promises the whole body; the connection closes once the first bytes are out.
    response.set_content_provider(reply.body.size(), reply.contentType.c_str(),
                                  [body = reply.body, cut = std::min(*reply.cutAfter, reply.body.size())](
                                      size_t offset, size_t, httplib::DataSink& sink) {
                                    // With a body of 10 bytes and a cut of 4, the header says 10
                                    // and this writes bytes 0 to 3. A cut of 0 writes nothing, and
                                    // one beyond the end is capped at the body's size.
                                    if (offset < cut) sink.write(body.data() + offset, cut - offset);
                                    // False tells the library to give up on the response, which
                                    // closes the connection early.
                                    return false;
                                  });
  }
};

HttpServer::HttpServer(Scheme scheme) : HttpServer(scheme, testAuthority()) {}

HttpServer::HttpServer(Scheme scheme, const TestAuthority& authority) : impl_(std::make_unique<Impl>()) {
  impl_->server = scheme == Https ? tlsServer(authority) : std::make_unique<httplib::Server>();
  scheme_ = scheme;
  // Captures the heap-allocated state, which stays in place until the destructor has joined the
  // thread.
  const auto serve = [impl = impl_.get()](const httplib::Request& request, httplib::Response& response) {
    impl->serve(request, response);
  };
  // One request a connection: a server that lingers on an idle connection makes its own stop wait for it.
  impl_->server->set_keep_alive_max_count(1);
  // One pattern takes every path, so requests without an answer are logged as well before they get
  // their 404.
  impl_->server->Get(".*", serve);
  impl_->server->Post(".*", serve);
  // Binding comes before the thread starts, so the port is known and a failure can be thrown from
  // the constructor while there is no thread to join.
  port_ = impl_->server->bind_to_any_port(kLoopback);
  if (port_ <= 0) throw std::runtime_error("the test HTTP server found no port");
  // Bound and listening already, so connections made before the thread runs wait in the backlog.
  impl_->thread = std::thread([impl = impl_.get()] {
    impl->server->listen_after_bind();
    impl->listenReturned = true;
  });
  // A stop that comes before the thread listens is lost, and the listen after it never returns.
  while (!impl_->server->is_running() && !impl_->listenReturned) std::this_thread::yield();
}

HttpServer::~HttpServer() {
  // Stopping makes the listen call return, which lets the thread end. The join must come before
  // the state is destroyed, because the thread and its handlers still use it.
  impl_->server->stop();
  impl_->thread.join();
}

std::string HttpServer::url(std::string_view pathAndQuery) const {
  return loopbackUrl(scheme_ == Https ? "https" : "http", port_, pathAndQuery);
}

void HttpServer::answer(const std::string& path, Reply reply) {
  // A fixed reply becomes a handler that returns a fresh copy for each request.
  answer(path, [reply = std::move(reply)](const ReceivedRequest&) { return reply; });
}

void HttpServer::answer(const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  // Replaces an earlier answer for the same path. A request that has already copied the old
  // handler still finishes with it.
  impl_->handlers[path] = std::move(handler);
}

std::vector<ReceivedRequest> HttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}

SilentPort::SilentPort() {
  socket_ = boundLoopbackSocket(port_);
  // The system completes the handshakes of the backlog by itself; nobody ever accepts or reads them.
  if (listen(socket_, SOMAXCONN) != 0) {
    // The destructor doesn't run when a constructor throws, so the socket is closed here.
    close(socket_);
    throw std::runtime_error("a silent test port could not listen");
  }
}

SilentPort::~SilentPort() { close(socket_); }

std::string SilentPort::url(std::string_view scheme, std::string_view pathAndQuery) const {
  return loopbackUrl(scheme, port_, pathAndQuery);
}

// Bound but never put into listening, so the system itself turns connection attempts away.
ClosedPort::ClosedPort() { socket_ = boundLoopbackSocket(port_); }

ClosedPort::~ClosedPort() { close(socket_); }

std::string ClosedPort::url(std::string_view scheme, std::string_view pathAndQuery) const {
  return loopbackUrl(scheme, port_, pathAndQuery);
}

}  // namespace brio::test
