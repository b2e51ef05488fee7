#pragma once

#include <memory>
#include <string_view>

#include <brio/value.h>

namespace brio {

/// One optimum-node answer, and the configuration recorded with it, as the access log writes them.
///
/// The answer may hold "ips" (IP texts), "dns_resolve_ips", "symbols" (one per IP), "symbol", "preconnects"
/// (IP to number), "preconnect", "enable_httpdns", "list_type", "request_id" and "common_info". Immutable once made.
class KRPNodeOptimizeInfo {
 public:
  /// Anything but a dictionary is taken as none.
  KRPNodeOptimizeInfo(Value optimizeInfo, Value configInfo);

  static std::shared_ptr<const KRPNodeOptimizeInfo> nodeOptimizeInfoWithOptimizeInfo(Value optimizeInfo,
                                                                                     Value configInfo);

  const Value& optimizeInfo() const { return optimizeInfo_; }
  const Value& configInfo() const { return configInfo_; }

  /// The answer's "ips", or null.
  const Value& IPs() const;

  /// The log dictionary for one of the IPs: the configuration, the answer's fields under their log names with
  /// the symbol and pre-connect value of that IP, and the answer's "common_info" over all.
  Value logInfoWithIP(std::string_view ip) const;

 private:
  Value optimizeInfo_;
  Value configInfo_;
};

}  // namespace brio
