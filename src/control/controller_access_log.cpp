// The steps that the controller's operations write to the current item's access log, besides their own work.

#include "control/controller.h"
#include "platform/value.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "quality/access_log.h"
#include "quality/records/event_records.h"
#include "quality/stall_accounting.h"
#include "settings/settings_manager.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/log.h"
#include "support/tool.h"

namespace brio {

std::shared_ptr<KRPPlayerItemAccessLog> KRPController::accessLog() const {
  return currentItem_ ? currentItem_->accessLog() : nullptr;
}

void KRPController::logAutoTestScriptBeforePrepare() {
  const Value script = KRPSettingsManager::defaultManager().autoTestScript();
  if (!script.is_object()) return;
  const auto log = accessLog();
  const auto index = log ? log->records().indexOfCurrentPullStreamEvent() : std::nullopt;
  if (!index) return;
  const Value& session = element(arrayAt(script, "sessions"), *index);
  if (session.is_null()) return;
  if (const auto text = krp_JSONString(session)) player_->setOptionValue(Value(*text), option::AutoTestSession);
}

void KRPController::logNodeOptimizeAfterUpdate() {
  const auto log = accessLog();
  if (!log) return;
  const auto ip = asText(krp_IPAddressForOptimumNode(optimumNodeInfo_));
  const auto variant = preferences();
  if (!ip && variant && variant->enableFerrowCheckNodeOptimizer) {
    log::info("disable ferrow via not hit node optimize: {}", 0);
    // This start plays without the stream-IO module and puts the resolved address in the URL itself.
    variant->enableFerrow = false;
  }
  const Value configInfo{
      {"open_dns_optimizer", optimumNodeInfoRequest ? 1 : 0},
      {"hit_node_optimize", ip ? 1 : 0},
      {"open_strategy_sdk", KRPSettingsManager::defaultManager().shouldUseLiveStreamStrategySDK() ? 1 : 0},
  };
  log->stalls().logNodeOptimizeWithNodeOptimizeInfo(optimumNodeInfo_, configInfo);
  // Without node information there is no text to write, and nothing to warn about either: the records say "none".
  if (!ip) {
    log->stalls().logMissOptimizeWithNodeOptimizeInfo(optimumNodeInfo_.is_object() ? krp_JSONString(optimumNodeInfo_)
                                                                                   : std::nullopt);
  }
  if (!optimumNodeInfo_.is_null()) log->stalls().logDNSResultWithCacheHitted(false);
}

}  // namespace brio
