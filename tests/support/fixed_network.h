#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/network_interfaces.h"
#include "platform/reachability.h"

// Stand-ins for the system's view of the network, which a test installs with setReachability and
// setNetworkInterfaceSource and takes back with null. Both answer on any thread.

namespace brio::test {

/// A route of the test's choosing, with the same cellular generation for every connection.
class FixedReachability final : public QzReachability {
 public:
  explicit FixedReachability(NetworkStatus status, CellularGeneration generation = 4)
      : status_(status), generation_(generation) {}
  NetworkStatus currentReachabilityStatus() const override { return status_; }
  CellularGeneration currentCellularConnectionForDataService() const override { return generation_; }
  CellularGeneration currentCellularConnectionForService(int32_t) const override { return generation_; }

 private:
  NetworkStatus status_;
  CellularGeneration generation_;
};

/// One cellular data interface, "pdp_ip0", with an IPv4 address and the interface number `index`; no interface at
/// all for 0.
class CellularInterface final : public NetworkInterfaceSource {
 public:
  explicit CellularInterface(unsigned index) : index_(index) {}
  std::optional<std::vector<NetworkInterfaceAddress>> interfaces() const override {
    std::vector<NetworkInterfaceAddress> list;
    if (index_ == 0) return list;
    sockaddr_storage storage{};
    auto* ipv4 = reinterpret_cast<sockaddr_in*>(&storage);
    ipv4->sin_family = AF_INET;
    inet_pton(AF_INET, "10.64.0.2", &ipv4->sin_addr);
    list.push_back({.name = "pdp_ip0", .address = storage});
    return list;
  }
  unsigned indexOfInterface(std::string_view name) const override { return name == "pdp_ip0" ? index_ : 0; }

 private:
  unsigned index_;
};

}  // namespace brio::test
