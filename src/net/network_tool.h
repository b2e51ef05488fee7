#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <sys/socket.h>

namespace brio {

/// What kind of network the device uses now. Keeps no state; any thread.
class KRPNetworkTool {
 public:
  /// 0 none, 1 Wi-Fi, 2 cellular.
  enum NetworkType : int32_t { kNetworkTypeNone = 0, kNetworkTypeWifi = 1, kNetworkTypeCellular = 2 };

  static NetworkType getNetworkType();
  /// "NONE", "WIFI", "2G", "3G", "4G", "5G", or "MOBILE" for cellular of an unknown generation.
  static std::string getNetworkClass();
  static bool isWifiDefault();
  static bool isCellularDefault();

  /// The interface number of the cellular data interface, "pdp_ip0", or 0 when it has no usable address.
  static unsigned getCellularIndex();

  /// True for 0.0.0.0, 127.0.0.1, :: and ::1, and for any address that is neither IPv4 nor IPv6.
  static bool IsLoopbackOrUnspecifiedAddress(const sockaddr& address);
  /// True for virtual machines' interfaces. `policy` doesn't change the answer.
  static bool ShouldIgnoreInterface(std::string_view name, int32_t policy);
};

}  // namespace brio
