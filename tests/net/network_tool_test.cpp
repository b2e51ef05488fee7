/*
 * Checks how KRPNetworkTool names the current network, finds the cellular interface and classifies
 * addresses and interface names. The fixture installs fakes for the global reachability service
 * and interface source; a test changes their public fields and then calls the static functions,
 * which read them. Log lines are captured as well, because a lookup reports its outcome there. The
 * address and name tests need no fixture, as they work on their arguments alone.
 */
#include "net/network_tool.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include "platform/network_interfaces.h"
#include "platform/reachability.h"
#include "support/tool.h"
#include "tests/support/log_capture.h"

namespace brio {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using Line = test::LogCapture::Line;

struct FakeReachability final : QzReachability {
  NetworkStatus status = NetworkStatus::NotReachable;
  CellularGeneration dataService = 0;
  CellularGeneration firstService = 0;

  NetworkStatus currentReachabilityStatus() const override { return status; }
  CellularGeneration currentCellularConnectionForDataService() const override { return dataService; }
  CellularGeneration currentCellularConnectionForService(int32_t service) const override {
    // Only service 1 has a value, so a lookup that asked for another service would get 0 and fail
    // the row that expects 5G.
    return service == 1 ? firstService : 0;
  }
};

struct FakeInterfaces final : NetworkInterfaceSource {
  // No value stands for a list that could not be read, which differs from an empty list.
  std::optional<std::vector<NetworkInterfaceAddress>> list;
  // The transparent std::less<> lets find() take a string_view without building a string.
  std::map<std::string, unsigned, std::less<>> indexes;

  std::optional<std::vector<NetworkInterfaceAddress>> interfaces() const override { return list; }
  unsigned indexOfInterface(std::string_view name) const override {
    const auto found = indexes.find(name);
    // 0 means that no interface has this name; real indexes start at 1.
    return found == indexes.end() ? 0 : found->second;
  }
};

// Tries IPv4, then IPv6, and sets the family only after the text has parsed. Text that is neither,
// such as "link", becomes an AF_UNIX address, which gives the tests a record of a foreign family.
sockaddr_storage address(const char* text) {
  sockaddr_storage storage{};
  if (auto* ipv4 = reinterpret_cast<sockaddr_in*>(&storage); inet_pton(AF_INET, text, &ipv4->sin_addr) == 1) {
    ipv4->sin_family = AF_INET;
  } else if (auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&storage); inet_pton(AF_INET6, text, &ipv6->sin6_addr) == 1) {
    ipv6->sin6_family = AF_INET6;
  } else {
    storage.ss_family = AF_UNIX;
  }
  return storage;
}

// No text gives an entry without any address, unlike a text that fails to parse, which gives one
// of a foreign family.
NetworkInterfaceAddress entry(std::string name, std::optional<const char*> text) {
  return {.name = std::move(name), .address = text ? std::optional(address(*text)) : std::nullopt};
}

class NetworkTool : public ::testing::Test {
 protected:
  NetworkTool() {
    setReachability(reachability);
    setNetworkInterfaceSource(interfaces);
  }
  // The sources are global, so they are reset here; otherwise the fakes would stay in force for
  // tests that run later in the process.
  ~NetworkTool() override {
    setNetworkInterfaceSource(nullptr);
    setReachability(nullptr);
  }

  const std::shared_ptr<FakeReachability> reachability = std::make_shared<FakeReachability>();
  const std::shared_ptr<FakeInterfaces> interfaces = std::make_shared<FakeInterfaces>();
  const test::LogCapture logs;
};

TEST_F(NetworkTool, NamesTheNetworkFromTheReachabilityService) {
  struct Case {
    NetworkStatus status;
    CellularGeneration dataService;
    CellularGeneration firstService;
    KRPNetworkTool::NetworkType type;
    const char* networkClass;
  };
  // The data service's generation comes first: 3 with 5 gives "3G". Only when it is 0 does the
  // first service count: 0 with 5 gives "5G". With both at 0, or with the unlisted generation 6,
  // the class is "MOBILE". An unknown status such as 7 is treated as not reachable, and
  // generations are ignored unless the status is WWAN.
  const Case cases[] = {
      {NetworkStatus::NotReachable, 4, 4, KRPNetworkTool::kNetworkTypeNone, "NONE"},
      {static_cast<NetworkStatus>(7), 0, 0, KRPNetworkTool::kNetworkTypeNone, "NONE"},
      // Wi-Fi wins whenever the service reports it, even with a cellular connection up.
      {NetworkStatus::ReachableViaWiFi, 5, 5, KRPNetworkTool::kNetworkTypeWifi, "WIFI"},
      {NetworkStatus::ReachableViaWWAN, 2, 0, KRPNetworkTool::kNetworkTypeCellular, "2G"},
      {NetworkStatus::ReachableViaWWAN, 3, 5, KRPNetworkTool::kNetworkTypeCellular, "3G"},
      {NetworkStatus::ReachableViaWWAN, 4, 0, KRPNetworkTool::kNetworkTypeCellular, "4G"},
      {NetworkStatus::ReachableViaWWAN, 0, 5, KRPNetworkTool::kNetworkTypeCellular, "5G"},
      {NetworkStatus::ReachableViaWWAN, 0, 0, KRPNetworkTool::kNetworkTypeCellular, "MOBILE"},
      {NetworkStatus::ReachableViaWWAN, 6, 0, KRPNetworkTool::kNetworkTypeCellular, "MOBILE"},
  };
  for (const auto& [status, dataService, firstService, type, networkClass] : cases) {
    SCOPED_TRACE(networkClass);
    reachability->status = status;
    reachability->dataService = dataService;
    reachability->firstService = firstService;
    EXPECT_EQ(KRPNetworkTool::getNetworkType(), type);
    EXPECT_EQ(KRPNetworkTool::getNetworkClass(), networkClass);
    EXPECT_EQ(KRPNetworkTool::isWifiDefault(), type == KRPNetworkTool::kNetworkTypeWifi);
    EXPECT_EQ(KRPNetworkTool::isCellularDefault(), type == KRPNetworkTool::kNetworkTypeCellular);
  }
}

TEST_F(NetworkTool, FindsTheCellularInterfaceByItsUsableAddress) {
  // The look-alike has an index of its own, so choosing it by mistake would show as 9 rather than
  // as a 0 that passes.
  interfaces->indexes = {{"lo0", 1}, {"en0", 4}, {"pdp_ip0", 7}, {"vmnet_pdp_ip0", 9}};
  struct Case {
    const char* what;
    std::vector<NetworkInterfaceAddress> list;
    unsigned index;
  };
  // An entry counts only if its name fits and it has a usable address. The fourth case has the
  // right name four times, but with no address, both unspecified addresses and a foreign family,
  // so the answer is 0.
  const Case cases[] = {
      {"Wi-Fi and loopback only", {entry("lo0", "127.0.0.1"), entry("lo0", "::1"), entry("en0", "192.168.1.5")}, 0},
      {"cellular with IPv4", {entry("lo0", "127.0.0.1"), entry("en0", "192.168.1.5"), entry("pdp_ip0", "10.1.2.3")}, 7},
      {"cellular with IPv6", {entry("pdp_ip0", "2001:db8::7")}, 7},
      {"cellular without a usable address",
       {entry("pdp_ip0", std::nullopt), entry("pdp_ip0", "0.0.0.0"), entry("pdp_ip0", "::"), entry("pdp_ip0", "link")},
       0},
      {"a virtual machine's look-alike", {entry("vmnet_pdp_ip0", "10.1.2.3")}, 0},
  };
  for (const auto& [what, list, index] : cases) {
    SCOPED_TRACE(what);
    interfaces->list = list;
    EXPECT_EQ(KRPNetworkTool::getCellularIndex(), index);
  }
  // Five cases run but only two find an index, so there must be exactly two such lines: a result
  // of 0 logs nothing here.
  EXPECT_THAT(logs.lines(2),
              ElementsAre(Line{2, kLogTag, "cellularIndex is :7"}, Line{2, kLogTag, "cellularIndex is :7"}));
}

TEST_F(NetworkTool, AnswersNoCellularInterfaceWhenTheListCantBeRead) {
  // A failed read gives the same 0 as a missing interface; only the log line tells them apart.
  interfaces->list = std::nullopt;

  EXPECT_EQ(KRPNetworkTool::getCellularIndex(), 0u);
  EXPECT_THAT(logs.lines(), Contains(Line{4, kLogTag, "get interfaces fail"}));
}

TEST(NetworkToolAddresses, TellsLoopbackAndUnspecifiedAddresses) {
  const std::pair<const char*, bool> cases[] = {
      {"0.0.0.0", true},      {"127.0.0.1", true},         {"::", true},
      {"::1", true},          {"not an IP", true},         {"127.0.0.2", false},
      {"10.0.0.1", false},    {"192.168.1.5", false},      {"fe80::1", false},
      {"2001:db8::1", false}, {"::ffff:127.0.0.1", false},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    const auto storage = address(text);
    EXPECT_EQ(KRPNetworkTool::IsLoopbackOrUnspecifiedAddress(reinterpret_cast<const sockaddr&>(storage)), expected);
  }
}

TEST(NetworkToolAddresses, IgnoresVirtualMachineInterfaces) {
  // The markers "vmnet" and "vnic" count anywhere in the name, as in "bridge-vmnet8" and
  // "my_vnic", and the second argument changes nothing for these names.
  for (const char* name : {"vmnet1", "bridge-vmnet8", "vnic0", "my_vnic"}) {
    EXPECT_TRUE(KRPNetworkTool::ShouldIgnoreInterface(name, 0)) << name;
    EXPECT_TRUE(KRPNetworkTool::ShouldIgnoreInterface(name, 3)) << name;
  }
  // "vmne" stops one letter short of a marker, and an empty name matches none, so neither is
  // ignored.
  for (const char* name : {"pdp_ip0", "en0", "wlan0", "vmne", ""}) {
    EXPECT_FALSE(KRPNetworkTool::ShouldIgnoreInterface(name, 0)) << name;
  }
}

}  // namespace
}  // namespace brio
