#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <brio/host_resolution.h>

#include "platform/clock.h"

// The system's host-name resolver, behind an interface that tests replace.

namespace brio {

/// The bytes of one socket address (a sockaddr_in or sockaddr_in6), as the system hands them out.
using SocketAddressData = std::vector<uint8_t>;

/// The numeric host text of a socket address: "192.0.2.7", "2001:db8::7". Nothing for bytes that hold no IPv4
/// or IPv6 address.
std::optional<std::string> numericHost(const SocketAddressData& address);
/// The socket address of a numeric IPv4 or IPv6 text, port 0. Nothing for any other text.
std::optional<SocketAddressData> socketAddressOf(std::string_view numericHost);

/// One resolution of one host name: made, started, waited for and destroyed on one thread, while the look-up
/// itself runs on a thread of its own. Its answer is handed to the client on the thread that waits for it, so
/// the client runs nowhere else.
class HostResolution {
 public:
  using Client = std::function<void(HostResolution& host, HostInfoType type, const HostStreamError& error)>;

  virtual ~HostResolution() = default;

  /// An empty function removes the client; an answer that arrives later is dropped.
  virtual void setClient(Client client) = 0;
  /// Starts looking up the addresses. False, with `error` set, when the look-up cannot start.
  virtual bool startInfoResolution(HostInfoType type, HostStreamError& error) = 0;
  /// Waits at most `limit` for the answer and hands it to the client. True when an answer was handled.
  virtual bool runFor(Seconds limit) = 0;
  /// The addresses in the resolver's order, once resolved: nothing before that and after a failure.
  virtual std::optional<std::vector<SocketAddressData>> addressing() const = 0;
};

/// Makes resolutions. Any thread.
class HostResolver {
 public:
  virtual ~HostResolver() = default;
  virtual std::unique_ptr<HostResolution> createWithName(std::string name) = 0;
};

/// The resolver in use: the system's (getaddrinfo), unless one was set. Any thread.
std::shared_ptr<HostResolver> hostResolver();
/// Replaces the resolver; null restores the system's. Resolutions already made keep theirs.
void setHostResolver(std::shared_ptr<HostResolver> resolver);

}  // namespace brio
