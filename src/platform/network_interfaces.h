#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>

// The host's network interfaces: one entry for each address of each interface, as the system lists them.
// Tests put a list of their own in its place.

namespace brio {

struct NetworkInterfaceAddress {
  std::string name;
  /// Nothing for an entry without an address, such as a link-layer one the system gives no family to.
  std::optional<sockaddr_storage> address;
  /// IFF_UP, IFF_LOOPBACK and the like.
  unsigned flags = 0;
};

/// Where the list and the interface numbers come from. Any thread.
class NetworkInterfaceSource {
 public:
  virtual ~NetworkInterfaceSource() = default;

  /// Nothing when the system can't tell.
  virtual std::optional<std::vector<NetworkInterfaceAddress>> interfaces() const = 0;
  /// 0 for a name that no interface has.
  virtual unsigned indexOfInterface(std::string_view name) const = 0;
};

/// The entries now, in the system's order. Nothing when the system can't tell.
std::optional<std::vector<NetworkInterfaceAddress>> networkInterfaces();
/// The number of the interface of that name, or 0.
unsigned interfaceIndex(std::string_view name);

/// Replaces the system's source; null restores it. Any thread.
void setNetworkInterfaceSource(std::shared_ptr<const NetworkInterfaceSource> source);

}  // namespace brio
