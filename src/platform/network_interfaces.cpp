/*
 * Lists the system's network interfaces and looks up their indexes, through a source that can be
 * replaced at run time. The free functions at the end ask for the current source on each call, so
 * a replacement takes effect from the next call on; setting null brings the system's source back.
 */
#include "platform/network_interfaces.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include "platform/guarded.h"

namespace brio {
namespace {

// How many bytes to copy for an address, as a Linux sockaddr carries no length of its own. An
// unknown family gets only the size of the generic sockaddr.
size_t addressLength(const sockaddr& address) {
  switch (address.sa_family) {
    case AF_INET: return sizeof(sockaddr_in);
    case AF_INET6: return sizeof(sockaddr_in6);
    case AF_PACKET: return sizeof(sockaddr_ll);
    default: return sizeof(sockaddr);
  }
}

class SystemInterfaces final : public NetworkInterfaceSource {
 public:
  // Gives one entry per address, so an interface with both IPv4 and IPv6 appears more than once. A
  // failed query gives nothing, which differs from an empty list.
  std::optional<std::vector<NetworkInterfaceAddress>> interfaces() const override {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    // Freed on every way out.
    const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);
    std::vector<NetworkInterfaceAddress> result;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
      NetworkInterfaceAddress& added = result.emplace_back();
      added.name = entry->ifa_name ? entry->ifa_name : "";
      added.flags = entry->ifa_flags;
      // An interface may have no address; its entry is kept with the name and flags alone.
      if (entry->ifa_addr) {
        sockaddr_storage storage{};
        std::memcpy(&storage, entry->ifa_addr, std::min(addressLength(*entry->ifa_addr), sizeof storage));
        added.address = storage;
      }
    }
    return result;
  }

  // The copy supplies the terminating zero that a string_view may lack. The result is 0 when no
  // interface has that name.
  unsigned indexOfInterface(std::string_view name) const override { return if_nametoindex(std::string(name).c_str()); }
};

Guarded<std::shared_ptr<const NetworkInterfaceSource>>& installed() {
  static auto* const source = new Guarded<std::shared_ptr<const NetworkInterfaceSource>>;
  return *source;
}

// Returns a shared_ptr by value, so a source replaced on another thread lives until the call using
// it ends.
std::shared_ptr<const NetworkInterfaceSource> currentSource() {
  if (auto replacement = installed().get()) return replacement;
  // Never destroyed: threads may ask while the process exits.
  static const auto* const system =
      new std::shared_ptr<const NetworkInterfaceSource>(std::make_shared<SystemInterfaces>());
  return *system;
}

}  // namespace

std::optional<std::vector<NetworkInterfaceAddress>> networkInterfaces() { return currentSource()->interfaces(); }

unsigned interfaceIndex(std::string_view name) { return currentSource()->indexOfInterface(name); }

void setNetworkInterfaceSource(std::shared_ptr<const NetworkInterfaceSource> source) {
  installed().set(std::move(source));
}

}  // namespace brio
