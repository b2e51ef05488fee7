#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Which network carries the traffic now.
//
// The system's answer comes from the default route: no default route is no network, one through a cellular
// modem is cellular, and any other is Wi-Fi. Tests put an answer of their own in its place.

namespace brio {

/// The numbers are part of the contract: 1 Wi-Fi, 2 cellular, anything else no network.
enum class NetworkStatus : int32_t { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

/// The generation of a cellular connection: 2 to 5, or 0 when it can't be told.
using CellularGeneration = int32_t;
inline constexpr CellularGeneration kUnknownCellularGeneration = 0;

/// Answers for the current moment. Any thread.
class QzReachability {
 public:
  virtual ~QzReachability() = default;

  virtual NetworkStatus currentReachabilityStatus() const = 0;
  /// Of the connection that carries mobile data.
  virtual CellularGeneration currentCellularConnectionForDataService() const = 0;
  /// Of the connection of one subscription, numbered from 1.
  virtual CellularGeneration currentCellularConnectionForService(int32_t service) const = 0;

  /// The installed service: the system's, unless a test replaced it.
  static std::shared_ptr<const QzReachability> reachabilityForInternetConnection();
};

/// Replaces the system's service; null restores it. Any thread.
void setReachability(std::shared_ptr<const QzReachability> reachability);

/// The system's service, reading the routing tables and interfaces under `root`: "proc/net/route",
/// "proc/net/ipv6_route" and "sys/class/net". Tests point it at a directory of their own.
std::shared_ptr<const QzReachability> makeRouteReachability(std::string root = "/");

}  // namespace brio
