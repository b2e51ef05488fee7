#include "platform/reachability.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

#include <net/if.h>
#include <net/route.h>

#include "platform/guarded.h"
#include "platform/text.h"

namespace brio {
namespace {

struct DefaultRoute {
  std::string interface;
  uint64_t metric = 0;
};

std::optional<uint64_t> hexNumber(std::string_view text) {
  if (text.empty() || text.size() > 16) return std::nullopt;
  uint64_t number = 0;
  for (const char digit : text) {
    number <<= 4;
    if (digit >= '0' && digit <= '9') {
      number |= static_cast<uint64_t>(digit - '0');
    } else if (digit >= 'a' && digit <= 'f') {
      number |= static_cast<uint64_t>(digit - 'a' + 10);
    } else if (digit >= 'A' && digit <= 'F') {
      number |= static_cast<uint64_t>(digit - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return number;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> result;
  std::istringstream stream(line);
  for (std::string field; stream >> field;) result.push_back(std::move(field));
  return result;
}

bool isAllZeros(std::string_view text) { return !text.empty() && text.find_first_not_of('0') == text.npos; }

/// Reads the system's files through the root that was given, so that tests can lay out routing tables of their
/// own. A file that can't be read counts as empty.
class RouteReachability final : public QzReachability {
 public:
  explicit RouteReachability(std::string root) : root_(std::move(root)) {
    if (root_.empty() || root_.back() != '/') root_ += '/';
  }

  NetworkStatus currentReachabilityStatus() const override {
    const auto route = defaultRoute();
    if (!route) return NetworkStatus::NotReachable;
    return isCellular(route->interface) ? NetworkStatus::ReachableViaWWAN : NetworkStatus::ReachableViaWiFi;
  }

  // Linux tells no radio generation without a modem manager, so it is honestly unknown.
  CellularGeneration currentCellularConnectionForDataService() const override { return kUnknownCellularGeneration; }
  CellularGeneration currentCellularConnectionForService(int32_t) const override { return kUnknownCellularGeneration; }

 private:
  /// The default route of lowest metric, IPv4 or IPv6, through an interface that is up.
  std::optional<DefaultRoute> defaultRoute() const {
    std::optional<DefaultRoute> best;
    const auto consider = [&](std::string interface, uint64_t metric) {
      if (interface == "lo" || !isUp(interface)) return;
      if (!best || metric < best->metric) best = DefaultRoute{std::move(interface), metric};
    };

    // Iface Destination Gateway Flags RefCnt Use Metric Mask ..., after a heading line.
    std::ifstream ipv4(root_ + "proc/net/route");
    std::string line;
    std::getline(ipv4, line);
    while (std::getline(ipv4, line)) {
      const auto row = fields(line);
      if (row.size() < 8) continue;
      const auto flags = hexNumber(row[3]);
      const auto metric = leadingInteger(row[6]);
      if (isAllZeros(row[1]) && isAllZeros(row[7]) && flags && (*flags & RTF_UP) && !(*flags & RTF_REJECT)) {
        consider(row[0], static_cast<uint64_t>(std::max<int64_t>(metric, 0)));
      }
    }

    // Destination, prefix length, source, its prefix length, next hop, metric, use, references, flags, device.
    std::ifstream ipv6(root_ + "proc/net/ipv6_route");
    while (std::getline(ipv6, line)) {
      const auto row = fields(line);
      if (row.size() < 10) continue;
      const auto prefixLength = hexNumber(row[1]);
      const auto metric = hexNumber(row[5]);
      const auto flags = hexNumber(row[8]);
      if (isAllZeros(row[0]) && prefixLength == 0 && metric && flags && (*flags & RTF_UP) && !(*flags & RTF_REJECT)) {
        consider(row[9], *metric);
      }
    }
    return best;
  }

  std::string interfaceFile(std::string_view interface, std::string_view file) const {
    std::ifstream stream(root_ + "sys/class/net/" + std::string(interface) + "/" + std::string(file));
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
  }

  /// An interface whose state can't be read is taken to be up, as the route through it says.
  bool isUp(std::string_view interface) const {
    if (interface.find('/') != interface.npos || interface.starts_with(".")) return false;
    const std::string file = interfaceFile(interface, "flags");
    const auto flags = trimmed(file);
    if (flags.empty()) return true;
    const auto number = hexNumber(flags.starts_with("0x") ? flags.substr(2) : flags);
    return !number || (*number & IFF_UP);
  }

  /// A modem of a mobile network, as the kernel's device type names it.
  bool isCellular(std::string_view interface) const {
    if (interface.starts_with("wwan")) return true;
    for (const auto& line : split(interfaceFile(interface, "uevent"), "\n")) {
      if (trimmed(line) == "DEVTYPE=wwan") return true;
    }
    return false;
  }

  std::string root_;
};

Guarded<std::shared_ptr<const QzReachability>>& installed() {
  static auto* const reachability = new Guarded<std::shared_ptr<const QzReachability>>;
  return *reachability;
}

}  // namespace

std::shared_ptr<const QzReachability> makeRouteReachability(std::string root) {
  return std::make_shared<RouteReachability>(std::move(root));
}

std::shared_ptr<const QzReachability> QzReachability::reachabilityForInternetConnection() {
  if (auto replacement = installed().get()) return replacement;
  // Never destroyed: threads may ask while the process exits.
  static const auto* const system = new std::shared_ptr<const QzReachability>(makeRouteReachability("/"));
  return *system;
}

void setReachability(std::shared_ptr<const QzReachability> reachability) { installed().set(std::move(reachability)); }

}  // namespace brio
