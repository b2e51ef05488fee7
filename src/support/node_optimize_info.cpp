/*
 * Turns one node answer and its configuration into a flat log dictionary for a given IP. The
 * constructor reduces both inputs to a dictionary or null, and each log call builds a fresh result
 * from them. Later writes win: configuration first, then the answer's fields, then "common_info".
 */
#include "support/node_optimize_info.h"

#include "platform/saturate.h"
#include "platform/value.h"

namespace brio {
namespace {

Value dictionaryOrNull(Value value) { return value.is_object() ? std::move(value) : Value(); }

/// The member, or `fallback` when it is missing or null.
Value memberOr(const Value& object, std::string_view key, Value fallback) {
  const Value& value = member(object, key);
  return value.is_null() ? std::move(fallback) : value;
}

/// A member that is a number or its text, as an integer; `fallback` for anything else.
int64_t integerOr(const Value& object, std::string_view key, int64_t fallback) {
  const Value& value = member(object, key);
  return isNumber(value) || value.is_string() ? integerValue(value) : fallback;
}

}  // namespace

KRPNodeOptimizeInfo::KRPNodeOptimizeInfo(Value optimizeInfo, Value configInfo)
    : optimizeInfo_(dictionaryOrNull(std::move(optimizeInfo))), configInfo_(dictionaryOrNull(std::move(configInfo))) {}

std::shared_ptr<const KRPNodeOptimizeInfo> KRPNodeOptimizeInfo::nodeOptimizeInfoWithOptimizeInfo(Value optimizeInfo,
                                                                                                 Value configInfo) {
  return std::make_shared<const KRPNodeOptimizeInfo>(std::move(optimizeInfo), std::move(configInfo));
}

const Value& KRPNodeOptimizeInfo::IPs() const { return arrayAt(optimizeInfo_, "ips"); }

Value KRPNodeOptimizeInfo::logInfoWithIP(std::string_view ip) const {
  Value info = configInfo_.is_object() ? configInfo_ : Value::object();
  const Value& ips = IPs();
  const Value& symbols = arrayAt(optimizeInfo_, "symbols");

  // Of any kind, as the strategy gave it.
  Value symbol = memberOr(optimizeInfo_, "symbol", "none");
  // Symbols pair with IPs by position, so lists of different lengths can't be matched and the
  // shared symbol stands. With ips [a, b] and symbols [x, y], b gives y; with symbols [x], b gives
  // "symbol" or "none". The first match wins when an IP is repeated.
  if (symbols.size() == ips.size()) {
    for (size_t index = 0; index < ips.size(); ++index) {
      if (asText(element(ips, index)) == ip) {
        symbol = element(symbols, index);
        break;
      }
    }
  }

  int64_t preConnect = integerOr(optimizeInfo_, "preconnect", 0);
  const Value& preConnects = objectAt(optimizeInfo_, "preconnects");
  // An entry for this IP beats the general value, even when it is 0: "preconnect" 1 with
  // "preconnects" {a: 0} gives 0 for a and 1 for b.
  if (hasMember(preConnects, ip)) preConnect = integerValue(member(preConnects, ip));

  info["dns_resolve_ips"] = memberOr(optimizeInfo_, "dns_resolve_ips", Value::array());
  info["optimize_backup_ips"] = memberOr(optimizeInfo_, "ips", Value::array());
  info["evaluator_symbol"] = std::move(symbol);
  info["evaluator_symbols"] = memberOr(optimizeInfo_, "symbols", Value::array());
  // The fallback -1 keeps a missing setting distinct from an explicit 0.
  info["dns_method"] = saturate<int32_t>(integerOr(optimizeInfo_, "enable_httpdns", -1));
  info["remote_sorted"] = integerOr(optimizeInfo_, "list_type", 0);
  info["pre_connect"] = preConnect;
  info["request_id"] = memberOr(optimizeInfo_, "request_id", "none");
  // These zeros replace configuration values of the same name and must precede the merge, which
  // can then overwrite them.
  for (const char* key :
       {"enable_strategy_httpDNS", "enable_strategy_ipv6", "enable_strategy_node_opt", "hit_strategy_opt"}) {
    info[key] = 0;
  }
  mergeInto(info, objectAt(optimizeInfo_, "common_info"));
  return info;
}

}  // namespace brio
