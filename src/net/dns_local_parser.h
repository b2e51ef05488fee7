#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include <brio/export.h>

#include "net/dns_parsing.h"
#include "platform/host_resolver.h"

namespace brio {

/// Resolves a host through the system's resolver, on a background thread of its own per run, giving up after
/// about 10 seconds.
///
/// Started and cancelled on any one thread. Its delegate hears it on the run's background thread.
class KRPLocalDNSParser : public KRPBaseDNSParser {
 public:
  /// How long the addresses of a local answer may be kept, in seconds.
  static constexpr double kTimeToLive = 600;
  /// The wait for an answer: at most this many passes of at most `kPassLength` each.
  static constexpr int kMaximumPasses = 200;
  static constexpr Seconds kPassLength{0.05};

  using KRPBaseDNSParser::KRPBaseDNSParser;

  /// Clears both flags and runs `parseHostname` on a new background thread.
  void start() override;
  /// Ends the wait for an answer within one pass.
  void cancel() override;

  /// The background work of one run: resolve, then tell the delegate.
  void parseHostname();
  /// The numeric texts of the socket addresses that hold one, in order; nothing for nothing.
  static std::optional<IPAddresses> resolvedAddressesWithAddressArrayRef(
      const std::optional<std::vector<SocketAddressData>>& addresses);

  /// Set by the resolver's answer; read between the passes of the wait.
  std::atomic<bool> resolutionSucceeded = false;
  std::atomic<bool> canceled = false;
};

}  // namespace brio
