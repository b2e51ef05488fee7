#include "net/network_tool.h"

#include <netinet/in.h>

#include "platform/network_interfaces.h"
#include "platform/reachability.h"
#include "platform/text.h"
#include "support/log.h"

namespace brio {
namespace {

constexpr char kCellularInterfaceName[] = "pdp_ip0";
/// The subscription asked when the data service can't tell its generation.
constexpr int32_t kFirstService = 1;

const char* classOfGeneration(CellularGeneration generation) {
  switch (generation) {
    case 2: return "2G";
    case 3: return "3G";
    case 4: return "4G";
    case 5: return "5G";
    default: return "MOBILE";
  }
}

}  // namespace

KRPNetworkTool::NetworkType KRPNetworkTool::getNetworkType() {
  switch (QzReachability::reachabilityForInternetConnection()->currentReachabilityStatus()) {
    case NetworkStatus::ReachableViaWiFi: return kNetworkTypeWifi;
    case NetworkStatus::ReachableViaWWAN: return kNetworkTypeCellular;
    default: return kNetworkTypeNone;
  }
}

std::string KRPNetworkTool::getNetworkClass() {
  const auto reachability = QzReachability::reachabilityForInternetConnection();
  switch (getNetworkType()) {
    case kNetworkTypeWifi: return "WIFI";
    case kNetworkTypeNone: return "NONE";
    case kNetworkTypeCellular: break;
  }
  auto generation = reachability->currentCellularConnectionForDataService();
  if (generation == kUnknownCellularGeneration) {
    generation = reachability->currentCellularConnectionForService(kFirstService);
  }
  return classOfGeneration(generation);
}

bool KRPNetworkTool::isWifiDefault() { return getNetworkType() == kNetworkTypeWifi; }

bool KRPNetworkTool::isCellularDefault() { return getNetworkType() == kNetworkTypeCellular; }

unsigned KRPNetworkTool::getCellularIndex() {
  const auto interfaces = networkInterfaces();
  if (!interfaces) {
    log::error("get interfaces fail");
    return 0;
  }
  for (const auto& entry : *interfaces) {
    if (!entry.address) continue;
    if (IsLoopbackOrUnspecifiedAddress(reinterpret_cast<const sockaddr&>(*entry.address))) continue;
    if (ShouldIgnoreInterface(entry.name, 0) || !contains(entry.name, kCellularInterfaceName)) continue;
    const unsigned index = interfaceIndex(entry.name);
    log::info("cellularIndex is :{}", index);
    return index;
  }
  return 0;
}

bool KRPNetworkTool::IsLoopbackOrUnspecifiedAddress(const sockaddr& address) {
  if (address.sa_family == AF_INET) {
    const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(address);
    const auto host = ntohl(ipv4.sin_addr.s_addr);
    return host == INADDR_ANY || host == INADDR_LOOPBACK;
  }
  if (address.sa_family == AF_INET6) {
    const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(address);
    return IN6_IS_ADDR_UNSPECIFIED(&ipv6.sin6_addr) || IN6_IS_ADDR_LOOPBACK(&ipv6.sin6_addr);
  }
  return true;
}

bool KRPNetworkTool::ShouldIgnoreInterface(std::string_view name, int32_t) {
  return contains(name, "vmnet") || contains(name, "vnic");
}

}  // namespace brio
