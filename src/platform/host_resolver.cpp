/*
 * Resolves host names through getaddrinfo without tying the caller to its duration, and converts
 * between socket address bytes and numeric text. startInfoResolution hands the name to a detached
 * thread, which leaves its Answer in a Shared block; runFor waits there, stores the addresses and
 * calls the client on the waiting thread. A resolution is therefore started first and then run
 * until it answers, by one thread at a time, as its own fields have no lock. hostResolver picks
 * the registered resolver or the system's.
 */
#include "platform/host_resolver.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/dispatch_queue.h"
#include "platform/guarded.h"

namespace brio {
namespace {

template <class Address>
SocketAddressData bytesOf(const Address& address) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&address);
  return SocketAddressData(bytes, bytes + sizeof address);
}

struct Answer {
  HostStreamError error;
  std::vector<SocketAddressData> addresses;
};

/// Blocks for as long as the system takes, which may be many seconds.
Answer lookUp(const std::string& name) {
  // A name with a NUL in it would be cut short, and another host resolved in its place.
  if (name.find('\0') != name.npos) return {{kHostErrorDomainAddressInfo, EAI_NONAME}, {}};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // One entry per address rather than one per socket type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (const int status = getaddrinfo(name.c_str(), nullptr, &hints, &list); status != 0) {
    // EAI_SYSTEM only says that errno holds the reason, so errno is read before another call can
    // change it.
    if (status == EAI_SYSTEM) return {{kHostErrorDomainPOSIX, errno}, {}};
    return {{kHostErrorDomainAddressInfo, status}, {}};
  }
  Answer answer;
  for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
    if (!entry->ai_addr) continue;
    const auto* bytes = reinterpret_cast<const uint8_t*>(entry->ai_addr);
    // Copied at the entry's own length, as IPv4 and IPv6 addresses differ in size and freeaddrinfo
    // ends the originals.
    answer.addresses.emplace_back(bytes, bytes + entry->ai_addrlen);
  }
  freeaddrinfo(list);
  return answer;
}

/// getaddrinfo on a detached thread of its own: it can't be interrupted, so a resolution that is given up
/// leaves the thread to finish and drop its answer.
class SystemHostResolution final : public HostResolution {
 public:
  explicit SystemHostResolution(std::string name) : name_(std::move(name)) {}

  void setClient(Client client) override { client_ = std::move(client); }

  bool startInfoResolution(HostInfoType, HostStreamError& error) override {
    if (started_) {
      error = {kHostErrorDomainPOSIX, EALREADY};
      return false;
    }
    try {
      // Captures copies of the pointer and the name, not this, as the resolution may be destroyed
      // while the thread is still in getaddrinfo.
      std::thread([shared = shared_, name = name_] {
        nameCurrentThread("brio.resolver");
        Answer answer = lookUp(name);
        std::lock_guard lock(shared->mutex);
        shared->answer = std::move(answer);
        shared->arrived.notify_all();
      }).detach();
    } catch (const std::system_error& failure) {
      error = {kHostErrorDomainPOSIX, failure.code().value()};
      return false;
    }
    // Set only once the thread is launched, so a failed launch can be tried again.
    started_ = true;
    return true;
  }

  bool runFor(Seconds limit) override {
    // Once the answer is in, or before anything was started, nothing can arrive, so there is no wait.
    if (!started_ || handled_) return false;
    std::unique_lock lock(shared_->mutex);
    // The predicate is checked before waiting, so an answer that came before runFor is taken at
    // once; after a time-out a later call can still collect it.
    if (!shared_->arrived.wait_for(lock, limit, [&] { return shared_->answer.has_value(); })) return false;
    const Answer answer = std::move(*shared_->answer);
    lock.unlock();
    // Both fields are settled before the client runs: it can read addressing(), which holds
    // nothing after a failure, and a nested runFor returns false.
    handled_ = true;
    if (answer.error == HostStreamError{}) addressing_ = answer.addresses;
    if (client_) client_(*this, HostInfoType::Addresses, answer.error);
    return true;
  }

  std::optional<std::vector<SocketAddressData>> addressing() const override { return addressing_; }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<Answer> answer;
  };

  const std::string name_;
  const std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  Client client_;
  bool started_ = false;
  bool handled_ = false;
  std::optional<std::vector<SocketAddressData>> addressing_;
};

class SystemHostResolver final : public HostResolver {
 public:
  std::unique_ptr<HostResolution> createWithName(std::string name) override {
    return std::make_unique<SystemHostResolution>(std::move(name));
  }
};

Guarded<std::shared_ptr<HostResolver>>& replacement() {
  static auto& resolver = *new Guarded<std::shared_ptr<HostResolver>>;
  return resolver;
}

}  // namespace

std::optional<std::string> numericHost(const SocketAddressData& address) {
  sockaddr_storage storage{};
  if (address.size() < sizeof(sa_family_t) || address.size() > sizeof storage) return std::nullopt;
  // Copied into aligned storage, since the bytes promise no alignment for a sockaddr.
  std::memcpy(&storage, address.data(), address.size());
  socklen_t length = 0;
  switch (storage.ss_family) {
    case AF_INET: length = sizeof(sockaddr_in); break;
    case AF_INET6: length = sizeof(sockaddr_in6); break;
    default: return std::nullopt;
  }
  // Bytes shorter than their family's structure are refused: 16 bytes marked AF_INET6 fall short
  // of the 28 that sockaddr_in6 takes on Linux.
  if (address.size() < length) return std::nullopt;
  char text[NI_MAXHOST];
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&storage), length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) !=
      0) {
    return std::nullopt;
  }
  return std::string(text);
}

std::optional<SocketAddressData> socketAddressOf(std::string_view numericHost) {
  const std::string text(numericHost);
  if (text.find('\0') != text.npos) return std::nullopt;
  sockaddr_in v4{};
  // IPv4 is tried first, so "::1" fails here and fills v6 below. The port stays 0, and a host name
  // fails both, as inet_pton looks nothing up.
  if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    return bytesOf(v4);
  }
  sockaddr_in6 v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    return bytesOf(v6);
  }
  return std::nullopt;
}

std::shared_ptr<HostResolver> hostResolver() {
  if (auto resolver = replacement().get()) return resolver;
  // Reached when no resolver is registered or null was set. Built once and never destroyed, so
  // threads still running at exit can use it.
  static const auto& system = *new std::shared_ptr<HostResolver>(std::make_shared<SystemHostResolver>());
  return system;
}

void setHostResolver(std::shared_ptr<HostResolver> resolver) { replacement().set(std::move(resolver)); }

}  // namespace brio
