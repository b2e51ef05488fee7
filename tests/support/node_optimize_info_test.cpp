/*
 * Checks how node selection data, given as an answer and a second dictionary of extra fields,
 * turns into the log fields for one IP. The first test covers a full answer, the others a symbol
 * list of the wrong length and input of the wrong kind. Whole dictionaries are compared where
 * possible, so an unexpected extra field fails too.
 */
#include "support/node_optimize_info.h"

#include <gmock/gmock.h>

#include "platform/value.h"

namespace brio {
namespace {

Value json(std::string_view text) { return parseJson(text).value(); }

TEST(NodeOptimizeInfo, LogsTheSymbolAndPreConnectOfTheGivenIp) {
  const auto info = KRPNodeOptimizeInfo::nodeOptimizeInfoWithOptimizeInfo(
      json(R"({"ips": ["1.1.1.1", "2.2.2.2", "3.3.3.3"], "symbols": ["a", "b", "c"], "symbol": "s",
               "preconnects": {"2.2.2.2": 2}, "preconnect": 1, "enable_httpdns": 1, "list_type": 3,
               "request_id": "r1", "dns_resolve_ips": ["9.9.9.9"], "common_info": {"remote_sorted": 9, "x": 1}})"),
      json(R"({"cdn": "c", "pre_connect": 7})"));
  EXPECT_EQ(info->IPs(), json(R"(["1.1.1.1", "2.2.2.2", "3.3.3.3"])"));

  EXPECT_EQ(info->logInfoWithIP("2.2.2.2"), json(R"({
      "cdn": "c", "dns_resolve_ips": ["9.9.9.9"], "optimize_backup_ips": ["1.1.1.1", "2.2.2.2", "3.3.3.3"],
      "evaluator_symbol": "b", "evaluator_symbols": ["a", "b", "c"], "dns_method": 1, "remote_sorted": 9,
      "pre_connect": 2, "request_id": "r1", "enable_strategy_httpDNS": 0, "enable_strategy_ipv6": 0,
      "enable_strategy_node_opt": 0, "hit_strategy_opt": 0, "x": 1})"));

  // An IP outside the list has no position and no preconnect entry, so both common values apply.
  const Value other = info->logInfoWithIP("8.8.8.8");
  EXPECT_EQ(other["evaluator_symbol"], "s");
  EXPECT_EQ(other["pre_connect"], 1);
}

TEST(NodeOptimizeInfo, UsesTheCommonSymbolWhenSymbolsDontMatchTheIps) {
  // Two IPs but one symbol: even the first IP, which has an "a" at its position, gets the common
  // "s".
  const KRPNodeOptimizeInfo info(json(R"({"ips": ["1.1.1.1", "2.2.2.2"], "symbols": ["a"], "symbol": "s"})"),
                                 Value::object());
  EXPECT_EQ(info.logInfoWithIP("1.1.1.1")["evaluator_symbol"], "s");
  const KRPNodeOptimizeInfo numbered(json(R"({"ips": ["1.1.1.1"], "symbol": 7})"), Value::object());
  EXPECT_EQ(numbered.logInfoWithIP("1.1.1.1")["evaluator_symbol"], 7) << "a symbol of any kind, as given";
}

TEST(NodeOptimizeInfo, FillsWhatTheAnswerLacks) {
  // Neither argument is a dictionary, so each field shows its default.
  const KRPNodeOptimizeInfo info(Value::array({1}), Value("not a dictionary"));
  EXPECT_TRUE(info.IPs().is_null());
  EXPECT_EQ(info.logInfoWithIP("1.1.1.1"), json(R"({
      "dns_resolve_ips": [], "optimize_backup_ips": [], "evaluator_symbol": "none", "evaluator_symbols": [],
      "dns_method": -1, "remote_sorted": 0, "pre_connect": 0, "request_id": "none", "enable_strategy_httpDNS": 0,
      "enable_strategy_ipv6": 0, "enable_strategy_node_opt": 0, "hit_strategy_opt": 0})"));
}

}  // namespace
}  // namespace brio
