#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include <brio/global_manager.h>
#include <brio/media_vocabulary.h>

#include "manager/configure/configuration.h"
#include "manager/manager_internals.h"
#include "net/network_tool.h"
#include "platform/saturate.h"
#include "platform/value.h"
#include "player/option.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "quality/access_log.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/log.h"

// How a play reaches the network: bound to the cellular interface or not, and through the stream-IO module's local
// proxy (with P2P and PCDN delivery) or not. Runs on the play caller's thread, after the SDK-parameter keys.

namespace brio {
namespace {

/// The stream-IO module's value numbers asked here.
constexpr uint64_t kFerrowProtocolHandleKey = 50007;
/// The global manager's values of the PCDN container configuration.
constexpr int64_t kGlobalWatchThreshold = 0;
constexpr int64_t kGlobalH2pCache = 1;
constexpr int64_t kGlobalFreeFlow = -1;

// A schedule forced by the PCDN switches plays through the proxy in this IO mode and A/B group.
constexpr int64_t kForcedPcdnIOType = 8;
constexpr int64_t kForcedDownloadGroup = 2002;
constexpr int64_t kForcedUploadGroup = 2003;

/// What the "FerrowConfig" block and the PCDN switches decide for one play, with the defaults of a block that says
/// nothing. The variant's own proxy switches are written through `variant` as they are read.
struct FerrowPlay {
  KRPPlayerItemPreferences& variant;
  std::shared_ptr<KRPPlayerItemAccessLog> accessLog;

  bool p2p = false;
  bool prepare = false;
  bool readBlock = false;
  bool keepOriginAgent = false;
  bool keepRedirectIP = false;
  bool internalTimeout = false;
  bool p2pUpload = false;
  bool schedule = false;
  bool notifyInAsync = false;
  bool checkNodeOptimizer = false;
  int64_t readBlockDelay = -1;
  int64_t ioType = 0;
  int64_t abGroup = 0;
  std::optional<std::string> experiment;
};

// A switch is on exactly when its number is 1; a value that is no number leaves the target as it is.

template <bool FerrowPlay::*Target>
void setFlag(FerrowPlay& play, const Value& value) {
  if (const auto number = asInt64(value)) play.*Target = *number == 1;
}

template <bool KRPPlayerItemPreferences::*Target>
void setVariantFlag(FerrowPlay& play, const Value& value) {
  if (const auto number = asInt64(value)) play.variant.*Target = *number == 1;
}

template <int64_t FerrowPlay::*Target>
void setInteger(FerrowPlay& play, const Value& value) {
  if (const auto number = asInt64(value)) play.*Target = *number;
}

void setExperiment(FerrowPlay& play, const Value& value) {
  if (value.is_object()) play.experiment = writeJson(value);
}

void setABGroup(FerrowPlay& play, const Value& value) {
  const auto group = asInt64(value);
  if (!group) return;
  play.abGroup = *group;
  if (play.accessLog) play.accessLog->pcdnGroupIdList.logPcdnGroupList(*group);
}

struct FerrowConfigRow {
  std::string_view key;
  void (*apply)(FerrowPlay& play, const Value& value);
};

// The keys of the "FerrowConfig" block. "EnableFerrow" is read before these; "EnableQuicMinVersion" is accepted
// and means nothing here; any other key is ignored.
constexpr FerrowConfigRow kFerrowConfigRows[] = {
    {"EnableP2P", setFlag<&FerrowPlay::p2p>},
    {"EnableHttpPrepare", setFlag<&FerrowPlay::prepare>},
    {"EnableHttpReadBlock", setFlag<&FerrowPlay::readBlock>},
    {"EnableHttpKeepOriginAgent", setFlag<&FerrowPlay::keepOriginAgent>},
    {"EnableHttpKeepRedirectIP", setFlag<&FerrowPlay::keepRedirectIP>},
    {"EnableFerrowTimeoutInternal", setFlag<&FerrowPlay::internalTimeout>},
    {"HttpReadBlockDelay", setInteger<&FerrowPlay::readBlockDelay>},
    {"EnableP2pUp", setFlag<&FerrowPlay::p2pUpload>},
    {"PcdnIOType", setInteger<&FerrowPlay::ioType>},
    {"EnableQuic", setVariantFlag<&KRPPlayerItemPreferences::enableFerrowSupprotQuic>},
    {"EnablePcdnRts", setVariantFlag<&KRPPlayerItemPreferences::enablePcdnUseRTS>},
    {"EnableABR", setVariantFlag<&KRPPlayerItemPreferences::enableFerrowUseABR>},
    {"EnablePcdnSchedule", setFlag<&FerrowPlay::schedule>},
    {"FerrowExperimentParam", setExperiment},
    {"FerrowABGroupID", setABGroup},
    {"EnableNotifyFerrowFinishInAsync", setFlag<&FerrowPlay::notifyInAsync>},
    {"EnableFerrowCheckNodeOptimizer", setFlag<&FerrowPlay::checkNodeOptimizer>},
    {"EnablePcdnGroupIdReport", setVariantFlag<&KRPPlayerItemPreferences::enablePcdnGroupIdReport>},
};

int64_t flag(bool on) { return on ? 1 : 0; }

/// The facade's current value of an option, by the core key the option table gives it.
int32_t currentOptionValue(const KRPManager::Internals& internals, OptionId identifier) {
  const auto player = internals.player();
  return player ? player->getIntValueForKey(static_cast<int32_t>(KRPOption::keyForIdentifier(identifier))) : 0;
}

}  // namespace

void KRPManagerConfigure::getCellularIndexForNetworkSwitching() {
  auto& internals = internalsOf(manager_);
  const auto item = internals.currentItem();
  if (!item) return;

  // Decided again at every play: a play bound to the cellular interface before may not be now.
  item->cellularIndex = 0;
  internals.options.setOptionValue(Value(0), option::CellularInterfaceIndex);
  if (!item->enableNetworkSwitching) return log::info("enableNetworkSwitching is false");
  if (!item->usingCellular && !item->switchedToCellularWithWifiOn) return log::info("has not triggered using cellular");
  // Traffic goes over cellular anyway; binding adds nothing.
  if (KRPNetworkTool::isCellularDefault()) return log::info("cellular is default");
  if (const unsigned index = KRPNetworkTool::getCellularIndex(); index != 0) {
    item->succeedTimesOfNetworkSwitching = saturatingAdd(item->succeedTimesOfNetworkSwitching, 1);
    item->cellularIndex = index;
    internals.options.setOptionValue(Value(index), option::CellularInterfaceIndex);
    return;
  }
  log::info("cellular is unavaliable");
}

void KRPManagerConfigure::checkFerrowParams() {
  auto& internals = internalsOf(manager_);
  const auto item = internals.currentItem();
  const auto variant = item ? item->preferences() : nullptr;
  if (!variant) return;
  auto& global = BrioPlayerGlobalManager::defaultManager();

  const Value& parameters = variant->options;
  const Value& block = objectAt(parameters, "FerrowConfig");
  // The proxy is wanted, and possible only once the module started.
  if (const auto enable = int64At(block, "EnableFerrow")) {
    variant->enableFerrowOriginConfig = true;
    variant->enableFerrow = *enable == 1 && global.ferrowStartSuccess();
  }

  FerrowPlay play{.variant = *variant, .accessLog = internals.accessLog()};
  if (block.is_object()) {
    for (const auto& row : kFerrowConfigRows) {
      if (const Value& value = member(block, row.key); !value.is_null()) row.apply(play, value);
    }
    const bool download = int64At(parameters, "PCDNDownloadEnabled") == 1;
    const bool upload = int64At(parameters, "PCDNUploadEnabled") == 1;
    log::info("schedule pcdn enable:{:d}, config dn:{:d} up:{:d}", play.schedule, download, upload);
    if (play.schedule && (download || upload)) {
      // The schedule decides for the proxy, whether or not the module started; the handle check below tells.
      variant->enableFerrow = true;
      variant->enableFerrowOriginConfig = true;
      play.prepare = true;
      play.p2p = true;
      play.ioType = kForcedPcdnIOType;
      play.abGroup = download ? kForcedDownloadGroup : kForcedUploadGroup;
      if (!download) play.p2pUpload = true;
      log::info("schedule pcdn force happen, group id:{}", play.abGroup);
    }
  }
  variant->enableFerrowP2p = play.p2p;
  variant->enableFerrowCheckNodeOptimizer = play.checkNodeOptimizer;
  item->checkCurrentStateSupportOrNot(-1);

  if (variant->enableFerrow) {
    std::string protocol = variant->protocolType();
    if (protocol == KRPMediaProtocolTypeQUICU) protocol = KRPMediaProtocolTypeQUIC;
    ferrowPlayInfo = Value{
        {"http_is_enable_prepare", flag(play.prepare)},
        {"http_read_block", flag(play.readBlock)},
        {"http_read_block_delay", play.readBlockDelay},
        {"socket_recv_buffer", currentOptionValue(internals, option::SocketReceiveBufferSize)},
        {"http_keep_origin_host", false},
        {"http_keep_origin_agent", play.keepOriginAgent},
        {"network_handle", item->cellularIndex},
        {"http_keep_redirect_ip", play.keepRedirectIP},
        {"trans_open_timeout", currentOptionValue(internals, option::NetworkTimeout) <= 999 ? 5000 : 1},
        {"ff_enable_internal_timeout", play.internalTimeout},
        {"is_pcdn", play.p2p},
        {"is_pcdn_up", play.p2pUpload},
        {"ab_group_id", play.abGroup},
        {"pcdn_io_type", play.ioType},
        {"fastopen", false},
        {"suggest_protocol", protocol},
        {"is_freeflow", integerValue(global.getValueByKey(kGlobalFreeFlow))},
        {"qznet_nqe_info", internals.NEQInfo.is_null() ? std::string("none") : writeJson(internals.NEQInfo)},
        {"ferrow_experiment_param", play.experiment.value_or("{}")},
    };
    variant->enableNotifyFerrowFinishInAsync = play.notifyInAsync;

    // Without the module's protocol handle the core can't read through the proxy. A null handle is none.
    if (void* handle = BrioPlayerPointerFromValue(global.hook_ferrowGetValue(kFerrowProtocolHandleKey, std::nullopt))) {
      internals.options.setOptionValue(OptionValue(std::in_place_type<void*>, handle), option::FerrowProtocolHandle);
    } else {
      variant->enableFerrow = false;
      log::info("ferrow proxy not support format:{}, protocol:{}, set protocol handle failure", variant->formatType(),
                variant->protocolType());
    }
  }

  variant->ferrowLogInfo = Value{
      {"enable_ferrow_play", flag(variant->enableFerrowOriginConfig)},
      {"ferrow_p2p", flag(play.p2p)},
      {"ferrow_p2p_upload", flag(play.p2pUpload)},
      {"enable_pcdn_rts", 0},
  };

  if (variant->enableFerrow && variant->enablePcdnAndFlvAdapt >= 1) {
    internals.options.setOptionValue(Value(1), option::PcdnEnabled);
    internals.options.setOptionValue(Value(variant->enablePcdnAndFlvAdapt), option::PcdnAndFlvAdapt);
    variant->pcdnH2pCache = global.getValueByKey(kGlobalH2pCache);
    variant->pcdnWatchThreshold = global.getValueByKey(kGlobalWatchThreshold);
    if (!variant->pcdnH2pCache.is_null() && !variant->pcdnWatchThreshold.is_null()) {
      internals.options.setOptionValue(Value(integerValue(variant->pcdnWatchThreshold)), option::PcdnWatchThreshold);
      internals.options.setOptionValue(Value(integerValue(variant->pcdnH2pCache)), option::PcdnH2pCache);
    }
  }
}

Value KRPManagerConfigure::getFerrowParamsIfNeeded() { return ferrowPlayInfo; }

}  // namespace brio
