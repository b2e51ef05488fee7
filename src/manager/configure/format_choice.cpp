#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include <fmt/format.h>

#include <brio/media_vocabulary.h>

#include "manager/configure/configuration.h"
#include "manager/manager_internals.h"
#include "net/network_tool.h"
#include "quality/access_log.h"
#include "quality/stall_accounting.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/log.h"

// The variant a play really uses: a time shift moves it to the time-shift sibling and back, otherwise the item's
// suggestion is taken, except that an RTS suggestion is taken only when every condition for RTS holds. Runs on the
// play caller's thread, before anything else of the SDK-parameter step reads the variant.

namespace brio {
namespace {

using PreferencesPtr = std::shared_ptr<KRPPlayerItemPreferences>;

/// The first listed variant of `format` with the source and resolution of `current`; null for none.
PreferencesPtr siblingInFormat(const KRPPlayerItem& item, const KRPPlayerItemPreferences& current,
                               std::string_view format) {
  for (const auto& candidate : item.supportedPreferences()) {
    if (candidate->sourceType == current.sourceType && candidate->resolutionType() == current.resolutionType() &&
        candidate->formatType() == format) {
      return candidate;
    }
  }
  return nullptr;
}

}  // namespace

bool KRPManagerConfigure::checkTslTimeShift() {
  auto& internals = internalsOf(manager_);
  const auto item = internals.currentItem();
  const auto current = item ? item->preferences() : nullptr;
  if (!current) return false;

  const int64_t timeShift = current->timeShiftInSeconds;
  const auto timeShifted = siblingInFormat(*item, *current, KRPMediaFormatTypeTSL);
  if (!timeShifted) return false;
  if (timeShift < 1) {
    // No time shift asked: a shift left on the sibling by an earlier play must not carry over.
    if (timeShifted->timeShiftInSeconds >= 1) timeShifted->timeShiftInSeconds = 0;
    return false;
  }
  current->timeShiftInSeconds = 0;
  item->setPreferences(timeShifted);
  timeShifted->timeShiftInSeconds = timeShift;
  return true;
}

void KRPManagerConfigure::useSuggestedFormatOrProtocolTypeIfPossible() {
  if (checkTslTimeShift()) return;

  auto& internals = internalsOf(manager_);
  const auto item = internals.currentItem();
  auto current = item ? item->preferences() : nullptr;
  if (!current) return;

  // A time-shift variant that no longer shifts plays live again, from its FLV sibling.
  if (current->formatType() == KRPMediaFormatTypeTSL && current->timeShiftInSeconds == 0) {
    if (const auto live = siblingInFormat(*item, *current, KRPMediaFormatTypeFLV)) {
      item->setPreferences(live);
      current = live;
    }
  }

  const auto suggested =
      item->suggestedPreferencesWithPreferences(current, {.fallbackInfo = internals.fallback.latestFallbackInfo()});
  if (!suggested) return;
  if (suggested->formatType() != KRPMediaFormatTypeLLS) {
    item->setPreferences(suggested);
    return;
  }

  // RTS only where the network, the device, the business, the tariff and the preload all allow it. Gathered in
  // this order, each asked once: the extension points may log.
  const bool businessChoseRts = internals.modules.hooking_isRtsChoosenByLOB();
  const std::string networkClass = KRPNetworkTool::getNetworkClass();
  const bool tariffAllows = networkClass == "WIFI" || internals.isUserFreeFlowInCellular;
  const int64_t udp = udpProbeResult;
  const bool rtcUsable = internals.modules.hooking_detectRTCUsability();
  const bool codecSupported = internals.modules.hooking_detectRTMCodecSupported();
  const bool preloadFailed = internals.playback.isPreloadFailed();
  const void* self = &manager_;
  log::error("RTM_TRACE_PRELOAD rtsPreloadFailed: {:d}, p: {}", preloadFailed, self);

  struct FallbackTest {
    bool fails;
    int32_t code;
    std::string_view line;
    /// The preload's failure is the reason: the access log stops counting the play as preloading.
    bool endsPreload = false;
  };
  // The first failing test names the fallback; -1 (no probe answer) passes the UDP test.
  const FallbackTest tests[] = {
      {udp == 0, 7, "rts fallback flv! udp not support!"},
      {!rtcUsable, 9, "rts fallback flv! Network Filter!"},
      {!codecSupported, 10, "rts fallback flv! Codec Filter!"},
      {!businessChoseRts, 14, "rts fallback flv! sdk's user hasn't choose rtm protocol for their Business!"},
      {!tariffAllows, 13, "rts fallback flv! Cellular not free flow!"},
      {preloadFailed, 5, "RTM_TRACE_PRELOAD rts fallback flv! preload failed!", true},
  };
  const auto failed = std::ranges::find_if(tests, &FallbackTest::fails);
  if (failed == std::end(tests)) {
    item->setPreferences(suggested);
    return;
  }

  // The play stays on its current variant, over the URL's own protocol.
  current->ignoreSuggestedProtocolType = true;
  const auto accessLog = internals.accessLog();
  if (accessLog) accessLog->stalls().setRtcFallbackCode(failed->code);
  log::error("{}", failed->line);
  if (failed->endsPreload && accessLog) accessLog->setPreloadingState(0);
  if (internals.playback.isPreloading()) {
    log::error("RTM_TRACE_PRELOAD need reset, rtsPreloadFailed!, p: {}", self);
    // The reset stops the controller, whose state changes reach the listeners.
    const auto keepAlive = manager_.weak_from_this().lock();
    internals.playback.resetPreloadPlayer();
  }
}

}  // namespace brio
