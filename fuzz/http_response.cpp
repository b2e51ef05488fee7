// HTTP answers as an origin or an API server sends them, status line, header lines and all, over loopback: to the
// library's HTTP client, which the network client and the resolvers use, and to the engine's input, which fetches
// streams and playlists. Each connection is answered with the input, then closed.
//
// An answer that could redirect anywhere but to the same server is passed over: the targets talk to loopback only.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/http_input.h"
#include "fuzz/input.h"
#include "platform/http.h"

namespace {

/// Accepts connections on 127.0.0.1 and answers each with the current answer.
class Origin {
 public:
  Origin() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::abort();
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

  void setAnswer(std::string answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }

 private:
  [[noreturn]] void serve() {
    for (;;) {
      const int connection = accept(listener_, nullptr, nullptr);
      if (connection < 0) continue;
      // The request's head, so that the client is not cut off while it still writes.
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<size_t>(got));
      }
      std::string answer;
      {
        std::lock_guard lock(mutex_);
        answer = answer_;
      }
      for (size_t sent = 0; sent < answer.size();) {
        const ssize_t wrote = send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (wrote <= 0) break;
        sent += static_cast<size_t>(wrote);
      }
      shutdown(connection, SHUT_RDWR);
      close(connection);
    }
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  std::mutex mutex_;
  std::string answer_;
  std::thread thread_;
};

/// Whether every mention of a location is a redirect to a plain path on the same server.
bool redirectsOnlyHome(std::string_view answer) {
  std::string lower(answer);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (size_t at = lower.find("location"); at != std::string::npos; at = lower.find("location", at + 1)) {
    const bool atLineStart = at == 0 || lower[at - 1] == '\n';
    if (!atLineStart || lower.compare(at, 10, "location: ") != 0) return false;
    const size_t value = at + 10;
    const size_t end = lower.find_first_of("\r\n", value);
    const std::string_view path = std::string_view(lower).substr(value, end - value);
    const bool plain = path.size() > 1 && path[0] == '/' && path[1] != '/' &&
                       std::all_of(path.begin(), path.end(), [](unsigned char c) {
                         return std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-';
                       });
    // A folded line would continue the value.
    const bool folded =
        end != std::string::npos && end + 2 < lower.size() &&
        (lower[end + 1] == ' ' || lower[end + 1] == '\t' || lower[end + 2] == ' ' || lower[end + 2] == '\t');
    if (!plain || folded) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brio;
  // Never destroyed: its thread serves until the process ends.
  static Origin& origin = *new Origin;
  const std::string answer(fuzz::textOf(data, size));
  if (!redirectsOnlyHome(answer)) return 0;
  origin.setAnswer(answer);

  HttpSession session({.timeoutForRequest = std::chrono::seconds(5)});
  std::promise<void> done;
  auto task = session.dataTask(HttpRequest(*Url::parse(origin.url("/q?host=a"))),
                               [&done](std::optional<HttpResponse> response, std::string, std::optional<Error>) {
                                 if (response) (void)response->header("Content-Type");
                                 done.set_value();
                               });
  task->resume();
  done.get_future().wait();

  const auto input = HttpInputSession::make({.timeout = std::chrono::seconds(5)});
  const auto opened = input->open(origin.url("/live/stream.flv"));
  if (opened.input) {
    const auto exchange = opened.input->exchange();
    (void)exchange.header("Content-Type");
    opened.input->stop();
  }
  input->stop();
  return 0;
}
