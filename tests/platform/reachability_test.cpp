#include "platform/reachability.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <net/if.h>

#include "platform/network_interfaces.h"

namespace brio {
namespace {

namespace fs = std::filesystem;

constexpr char kRouteHeading[] =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

/// A directory laid out like the parts of /proc and /sys that reachability reads.
class SystemFiles {
 public:
  SystemFiles() {
    std::string pattern = (fs::temp_directory_path() / "brio-routes-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    fs::create_directories(root_ / "proc/net");
    write("proc/net/route", kRouteHeading);
    write("proc/net/ipv6_route", "");
  }
  ~SystemFiles() { fs::remove_all(root_); }

  void write(const std::string& file, const std::string& text) {
    fs::create_directories((root_ / file).parent_path());
    std::ofstream(root_ / file) << text;
  }
  void interface(const std::string& name, const std::string& flags, const std::string& uevent = "") {
    write("sys/class/net/" + name + "/flags", flags + "\n");
    write("sys/class/net/" + name + "/uevent", uevent);
  }

  NetworkStatus status() const { return makeRouteReachability(root_.string())->currentReachabilityStatus(); }

 private:
  fs::path root_;
};

TEST(Reachability, FollowsTheDefaultRoute) {
  struct Case {
    const char* what;
    std::string ipv4;
    std::string ipv6;
    NetworkStatus expected;
  };
  const std::string lanRoute = "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
  const std::string ethDefault = "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
  const std::string wwanDefault = "wwan0\t00000000\t0100000A\t0003\t0\t0\t700\t00000000\t0\t0\t0\n";
  const std::string modemDefault = "usb0\t00000000\t0100000A\t0003\t0\t0\t50\t00000000\t0\t0\t0\n";
  const std::string downDefault = "eth1\t00000000\t0100A8C0\t0003\t0\t0\t10\t00000000\t0\t0\t0\n";
  const std::string v6Default =
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fe800000000000000000000000000001 "
      "00000400 00000001 00000000 00450003     eth0\n";
  const std::string v6Unreachable =
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 00000000000000000000000000000000 "
      "ffffffff 00000001 00000000 00200200       lo\n";
  const Case cases[] = {
      {"no routes", "", "", NetworkStatus::NotReachable},
      {"only a local network", lanRoute, v6Unreachable, NetworkStatus::NotReachable},
      {"ethernet", lanRoute + ethDefault, "", NetworkStatus::ReachableViaWiFi},
      {"modem named wwan", wwanDefault, "", NetworkStatus::ReachableViaWWAN},
      {"modem by device type", modemDefault, "", NetworkStatus::ReachableViaWWAN},
      {"lowest metric wins", wwanDefault + ethDefault, "", NetworkStatus::ReachableViaWiFi},
      {"interface down", downDefault, "", NetworkStatus::NotReachable},
      {"IPv6 only", "", v6Default + v6Unreachable, NetworkStatus::ReachableViaWiFi},
  };
  for (const auto& [what, ipv4, ipv6, expected] : cases) {
    SCOPED_TRACE(what);
    SystemFiles files;
    files.interface("eth0", "0x1003");
    files.interface("eth1", "0x1002");
    files.interface("wwan0", "0x1003", "DEVTYPE=wwan\n");
    files.interface("usb0", "0x1003", "INTERFACE=usb0\nDEVTYPE=wwan\n");
    files.write("proc/net/route", kRouteHeading + ipv4);
    files.write("proc/net/ipv6_route", ipv6);
    EXPECT_EQ(files.status(), expected);
  }
}

TEST(Reachability, CanBeReplacedAndRestored) {
  struct Offline final : QzReachability {
    NetworkStatus currentReachabilityStatus() const override { return NetworkStatus::NotReachable; }
    CellularGeneration currentCellularConnectionForDataService() const override { return 0; }
    CellularGeneration currentCellularConnectionForService(int32_t) const override { return 0; }
  };
  const auto system = QzReachability::reachabilityForInternetConnection();
  const auto offline = std::make_shared<Offline>();

  setReachability(offline);
  EXPECT_EQ(QzReachability::reachabilityForInternetConnection(), offline);
  setReachability(nullptr);
  EXPECT_EQ(QzReachability::reachabilityForInternetConnection(), system);
}

TEST(NetworkInterfaces, ListsTheLoopbackInterfaceWithItsNumber) {
  const auto interfaces = networkInterfaces();
  ASSERT_TRUE(interfaces);
  const auto loopback = std::ranges::find_if(*interfaces, [](const NetworkInterfaceAddress& entry) {
    return entry.name == "lo" && entry.address && entry.address->ss_family == AF_INET;
  });
  ASSERT_NE(loopback, interfaces->end());
  EXPECT_TRUE(loopback->flags & IFF_LOOPBACK);
  EXPECT_GT(interfaceIndex("lo"), 0u);
  EXPECT_EQ(interfaceIndex("no-such-interface"), 0u);
}

}  // namespace
}  // namespace brio
