/*
 * Steers the bitrate and resolution of a playing stream by writing player options, and keeps a
 * newest-first list of switch requests to know what was asked for and what the core has performed.
 * A new request becomes the head of the list and is bound to a session identifier, then its
 * parameters and packed switch number go to the options; the core's notification later finishes
 * the matching entry and passes on its report. Finished entries tell the current bitrate and
 * session, the head tells the expected one. Stall retries and the default choice work on the
 * manifest carried in the URL, and server-side switches go out through the delegate. The list is
 * touched on one shared queue that must not be entered from itself, while the player's other state
 * belongs to the main loop.
 */
#include "manager/llash.h"

#include <algorithm>
#include <limits>

#include <brio/media_vocabulary.h>
#include <brio/player.h>
#include <brio/player_observer.h>
#include <brio/run_loop.h>

#include "control/controller.h"
#include "manager/manager_internals.h"
#include "platform/core_notifications.h"
#include "platform/headers.h"
#include "platform/saturate.h"
#include "platform/text.h"
#include "platform/value.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "quality/abr_accounting.h"
#include "quality/access_log.h"
#include "stream/playable_url_forms.h"
#include "stream/player_item.h"
#include "stream/player_item_internal.h"
#include "stream/preferences.h"
#include "stream/stream_data.h"
#include "support/errors.h"
#include "support/log.h"
#include "support/tool.h"

namespace brio {

namespace {

// The address serves as the log tag that tells the players of one process apart.
const void* describe(const KRPManager& manager) { return static_cast<const void*>(&manager); }

std::string describe(const std::optional<std::string>& text) { return text.value_or("(null)"); }

/// Through the player's option dispatcher, which hands each of these to the facade as it is.
void setOption(KRPManager& manager, Value value, OptionId identifier, bool shouldCache = true) {
  internalsOf(manager).options.setOptionValue(std::move(value), identifier, shouldCache);
}

Error libraryError(int64_t code, const std::string& message) {
  return errorWithCode(code, Value{{kLocalizedDescriptionKey, message}});
}

/// The manifest in the path of a "llash" URL ("/" and its JSON), when it lists at least one representation.
std::optional<Value> readManifest(const Url& url) {
  // The whole manifest travels as text after the leading slash, so a path such as "/{...}" is
  // parsed from its second character. Callers rely on the representation list being non-empty:
  // they take its last element or count - 1 without checking again.
  const std::string path = url.path();
  if (path.empty() || path.front() != '/') return std::nullopt;
  auto manifest = parseJson(std::string_view(path).substr(1));
  if (!manifest || !manifest->is_object()) return std::nullopt;
  const Value& representations = arrayAt(objectAt(*manifest, "adaptationSet"), "representation");
  if (representations.empty()) return std::nullopt;
  return manifest;
}

// Host names are case-insensitive, so the host is lowercased before it is compared.
bool isManifestURL(const Url& url) { return lowercased(url.host()) == kLLASHHost; }

}  // namespace

// ---- A switch request -----------------------------------------------------------------------------------------------

std::shared_ptr<KRPLLASHSwitchInfo> KRPLLASHSwitchInfo::switchInfoWithTargetBitrate(int64_t targetBitrate,
                                                                                    int64_t identifier,
                                                                                    std::optional<std::string> query,
                                                                                    Value extraReportInfo) {
  // The constructor is private, which std::make_shared can't reach, hence the plain new.
  std::shared_ptr<KRPLLASHSwitchInfo> info(new KRPLLASHSwitchInfo());
  info->targetBitrate = targetBitrate;
  info->identifier = identifier;
  info->query = std::move(query);
  info->extraReportInfo = std::move(extraReportInfo);
  return info;
}

// A null result is allowed: the entry that starts a new play session is finished without one.
// Whether a request was performed is therefore told by `finished`, not by the presence of a
// result.
void KRPLLASHSwitchInfo::switchDidFinish(Value switchResult) {
  result = std::move(switchResult);
  finished = true;
  finishedTimestamp = krp_currentTimestamp();
}

Value KRPLLASHSwitchInfo::reportInfo() const {
  if (result.is_null() && extraReportInfo.is_null()) return nullptr;
  // Works on a copy, so the stored extra information stays as it was and the report can be built
  // again.
  Value report = extraReportInfo.is_object() ? extraReportInfo : Value::object();
  mergeInto(report, result);
  return report;
}

// A bitrate of 0 or less acts as a wildcard: with the same query, 0 equals 3000, while 2000 and
// 3000 differ. Equality is therefore not transitive, and requests can't be grouped or used as keys
// by it.
bool KRPLLASHSwitchInfo::isEqualToSwitchInfo(const KRPLLASHSwitchInfo* other) const {
  if (other == this) return true;
  if (!other) return false;
  if (targetBitrate > 0 && other->targetBitrate > 0 && targetBitrate != other->targetBitrate) return false;
  return query == other->query;
}

std::string KRPLLASHSwitchInfo::description() const {
  return fmt::format("({} {} {} {})", identifier, targetBitrate, finished ? 1 : 0, describe(query));
}

DispatchQueue& get_llash_queue() {
  // Never destroyed: players of any lifetime enter it, up to the end of the process.
  static auto* const queue = new DispatchQueue("com.xv.qzm.qzvideolive.llash");
  return *queue;
}

// ---- The switch list ------------------------------------------------------------------------------------------------

int64_t KRPManagerLLASH::updateLLASHTargetBitrate(int64_t targetBitrate, bool shouldCache) {
  return updateLLASHTargetBitrate(targetBitrate, shouldCache, Value());
}

// Runs in three steps: read the player's state, reorder the list on the queue, then write the
// options. The request stays unfinished until handleLLASHSwitchPerformedNotification gets its
// identifier back from the core.
int64_t KRPManagerLLASH::updateLLASHTargetBitrate(int64_t targetBitrate, bool shouldCache,
                                                  const Value& extraReportInfo) {
  auto& internals = internalsOf(manager_);
  const auto item = internals.currentItem();
  const auto log = internals.accessLog();
  // What the request is made of is read here, on the main loop, where the variant and the access log live; the
  // queue only orders the lists.
  const int64_t identifier = log ? log->playTimeInMilliseconds() : 0;
  // An absent query means no parameters beyond the session identifier. It is both compared with
  // older requests and sent, so the two uses see the same text.
  const auto query = generateLLASHReqParamsWithoutSessionID();

  std::optional<std::string> sessionID;
  // The call returns only after the block has run, which is why the block may capture locals by
  // reference and hand the session identifier back through one.
  get_llash_queue().sync([&] {
    const auto request =
        KRPLLASHSwitchInfo::switchInfoWithTargetBitrate(targetBitrate, identifier, query, extraReportInfo);
    // The old head must be linked before it is replaced, or the earlier requests would be lost.
    request->previousSwitchInfo = latestLLASHSwitchInfo_;
    latestLLASHSwitchInfo_ = request;
    log::info("{} did update latest switch info, targetBitrate: {}, identifier: {}, query: {}", describe(manager_),
              targetBitrate, identifier, describe(query));

    // Looks for the newest finished request and stops there, whether it matches or not. With 2000
    // finished, 3000 still waiting and a new request for 2000 with the same query, the walk passes
    // 3000, finds 2000 and reuses its session identifier: the stream is to stay where it already
    // is.
    for (auto older = request->previousSwitchInfo; older; older = older->previousSwitchInfo) {
      if (!older->isFinished()) continue;
      if (older->isEqualToSwitchInfo(request.get())) {
        log::info("{} waiting switch actions will be ignored, latest finished switch identifier: {}, sessionID: {}",
                  describe(manager_), older->identifier, describe(older->sessionID));
        sessionID = older->sessionID;
      }
      break;
    }
    // A fresh identifier only for a request that can't share one: making one may use up a play-session number.
    // The item guards its identifiers with its own lock, and the main loop waits on this block meanwhile.
    if (!sessionID && item) sessionID = item->generateLiveStreamSessionID();
    // Bound inside the block, so that no other user of the queue sees the new head without its
    // session. The identifier can still be absent when there is no current item and nothing to
    // share.
    request->bindToSession(sessionID);
  });
  // The facade is the main loop's: the options are written once the queue is left, in the order of the requests.
  updateLLASHReqParamsWithSessionID(sessionID, query);
  // The parameters were written just before, so they are in place when the switch request itself
  // is set.
  updatePlayerLLASHTargetBitrate(targetBitrate, identifier, shouldCache);
  log::info("{} did update LLASH target bitrate, targetBitrate: {}, identifier: {}, sessionID: {}, query: {}",
            describe(manager_), targetBitrate, identifier, describe(sessionID), describe(query));
  printCurrentLLASHSwitchInfo(false);
  return identifier;
}

// Used when the session is given from outside rather than derived from a switch. Only the request
// parameters are written; the two switch options keep their values.
void KRPManagerLLASH::updateLLASHReqParamsWithSessionID(const std::optional<std::string>& sessionID) {
  auto& internals = internalsOf(manager_);
  const auto query = generateLLASHReqParamsWithoutSessionID();
  // Has to be read before the block below: it enters the queue itself, and it takes its answer
  // from the list that the block replaces.
  const int64_t bitrate = LLASHCurrentBitrate();
  const auto log = internals.accessLog();
  const int64_t identifier = log ? log->playTimeInMilliseconds() : 0;
  get_llash_queue().sync([&] {
    auto request = KRPLLASHSwitchInfo::switchInfoWithTargetBitrate(bitrate, identifier, query, Value());
    request->bindToSession(sessionID);
    // Finished at once, without waiting for the core, so the current bitrate and session
    // identifier can be answered from this entry immediately.
    request->switchDidFinish(Value());
    // The new head has no predecessor, so the former list is let go. A late notification for one
    // of its requests finds nothing to finish, because the search stops at a finished head.
    latestLLASHSwitchInfo_ = std::move(request);
  });
  updateLLASHReqParamsWithSessionID(sessionID, query);
}

void KRPManagerLLASH::updateLLASHReqParamsWithSessionID(const std::optional<std::string>& sessionID,
                                                        const std::optional<std::string>& otherParams) {
  // The key is written even without an identifier, with an empty value. With identifier "a" and
  // other parameters "x=1" the text is "_session_id=a&x=1".
  std::string params = "_session_id=" + sessionID.value_or(std::string());
  if (otherParams && !otherParams->empty()) params += "&" + *otherParams;
  setOption(manager_, params, option::LLASHRequestParams);
  log::info("{} did update LLASH request params, reqParams: {}", describe(manager_), params);
}

// The order of the parts is fixed, and it matters: requests are compared by this text, so the same
// parameters in another order would count as a different query. With SVC on, an offset of 1 and an
// interval of 2, the text begins "discard_max_temporal_id_offset=1&discard_interval=2".
std::optional<std::string> KRPManagerLLASH::generateLLASHReqParamsWithoutSessionID() {
  std::string params;
  if (const auto current = internalsOf(manager_).preferences()) {
    if (current->isSVCAvailable() && current->SVCEnabled) {
      params = fmt::format("discard_max_temporal_id_offset={}", current->discardMaxTemporalIdOffset);
      // A negative interval means none and is left out; 0 is a value and is sent.
      if (current->discardInterval >= 0) params += fmt::format("&discard_interval={}", current->discardInterval);
    }
    if (current->isSEICCInfoEnabled()) {
      const QueryItem interval = current->SEICCIntervalQueryItem();
      if (!params.empty()) params += "&";
      params += interval.name + "=" + interval.value.value_or(std::string());
    }
  }
  // The app's text is appended as it stands, without escaping, so it must already be in query form
  // and carry no leading "&".
  if (requiredReqParams && !requiredReqParams->empty()) {
    if (!params.empty()) params += "&";
    params += *requiredReqParams;
  }
  if (params.empty()) return std::nullopt;
  return params;
}

void KRPManagerLLASH::updatePlayerLLASHTargetBitrate(int64_t targetBitrate, int64_t identifier, bool shouldCache) {
  // The core takes the bitrate as a 32-bit number, and in the high half of the request. One too large for that is
  // held at the largest that fits, rather than wrapping into the sign bit or being cut to its low bits.
  const int32_t bitrate = saturate<int32_t>(targetBitrate);
  int64_t request = 0;
  if (bitrate >= 1) {
    // Identifier 5000 and bitrate 2 give 2 * 2^32 + 5000 = 8589939592. The halves stay apart while
    // the identifier is non-negative and below 2^32, about 49 days of play time in milliseconds.
    // As the bitrate is at most 2^31 - 1, the shift leaves the sign bit clear.
    request = static_cast<int64_t>(static_cast<uint64_t>(identifier) | (static_cast<uint64_t>(bitrate) << 32));
  }
  setOption(manager_, request, option::LLASHSwitchRequest, shouldCache);
  // The bitrate is also written on its own, even when it is below 1 and the packed request is 0.
  setOption(manager_, bitrate, option::LLASHTargetBitrate, shouldCache);
}

// Afterwards the expected bitrate reads -1 and the current one falls back to the variant's
// default. The options get 0 and -1, so that the player doesn't keep the last request made.
void KRPManagerLLASH::removeAllSwitchInfo() {
  get_llash_queue().sync([&] { latestLLASHSwitchInfo_.reset(); });
  setOption(manager_, 0, option::LLASHSwitchRequest, true);
  setOption(manager_, -1, option::LLASHTargetBitrate, true);
  log::info("{} current switch info did remove", describe(manager_));
}

// Closes the loop opened by updateLLASHTargetBitrate: the identifier packed into the request comes
// back here and selects the entry to finish.
void KRPManagerLLASH::handleLLASHSwitchPerformedNotification(const Notification& notification) {
  auto& internals = internalsOf(manager_);
  const auto player = internals.player();
  // A notification sent by another player's core is dropped before this player's list is touched.
  if (!player || !player->isContainerOfPlayerCore(notification.sender)) return;

  const bool shouldReport = shouldReplaceABRSwitchReportingWithLLASHSwitch();
  const int64_t identifier = integerValue(member(notification.userInfo, core_notification::info::Identifier));
  Value report;
  std::optional<std::string> sessionID;
  get_llash_queue().sync([&] {
    // Only requests newer than the latest finished one can still be waiting, so the walk ends
    // there. With 9000 and 7000 waiting above a finished 1000, a notification for 7000 finishes
    // that entry and drops 1000, while 9000 stays at the head and goes on waiting. Of two waiting
    // requests with equal identifiers, the newer is taken.
    for (auto request = latestLLASHSwitchInfo_; request && !request->isFinished();
         request = request->previousSwitchInfo) {
      if (request->identifier != identifier) continue;
      request->switchDidFinish(notification.userInfo);
      // Cutting the tail keeps the list from growing over a long play. Older requests still
      // waiting go with it, since a newer one has been performed.
      request->previousSwitchInfo.reset();
      report = request->reportInfo();
      sessionID = request->sessionID;
      break;
    }
  });
  log::info("{} handleLLASHSwitchPerformedNotification, shouldReport: {}, switchInfo: {}", describe(manager_),
            shouldReport ? 1 : 0, describe(report.is_object() ? krp_JSONString(report) : std::nullopt));
  const auto item = internals.currentItem();
  if (item) item->updateLiveStreamSessionID(sessionID);
  // Item and log are updated after the queue is left, from copies taken inside the block, so
  // neither runs while other players wait for the queue.
  if (const auto log = internals.accessLog()) log->abr().logLLASHSwitchPerformedWithSwitchInfo(report, shouldReport);
}

// The completion is called before this returns, so callers may capture locals by reference. It
// runs outside the queue and may enter it again. With no finished request it gets false and a null
// pointer.
void KRPManagerLLASH::findLatestFinishedSwitchWithCompletion(const FinishedSwitchCompletion& completion) {
  std::shared_ptr<KRPLLASHSwitchInfo> found;
  get_llash_queue().sync([&] {
    for (auto request = latestLLASHSwitchInfo_; request; request = request->previousSwitchInfo) {
      if (request->isFinished()) {
        found = request;
        break;
      }
    }
  });
  if (completion) completion(found != nullptr, found);
}

int64_t KRPManagerLLASH::LLASHCurrentBitrate() {
  int64_t bitrate = 0;
  findLatestFinishedSwitchWithCompletion([&](bool found, const std::shared_ptr<KRPLLASHSwitchInfo>& info) {
    if (found) bitrate = info->targetBitrate;
  });
  // A finished request may carry a bitrate of 0 or less, which says nothing about what is playing,
  // so the variant's default is used then too. Without a variant the answer is 0.
  if (bitrate >= 1) return bitrate;
  const auto current = internalsOf(manager_).preferences();
  return current ? current->defaultVideoBitrate() : 0;
}

// Differs from LLASHCurrentBitrate while a switch is waiting: after a finished 2000 and a new
// request for 3000, the expected bitrate is 3000 and the current one still 2000.
int64_t KRPManagerLLASH::LLASHExpectBitrate() {
  int64_t bitrate = -1;
  get_llash_queue().sync([&] {
    if (latestLLASHSwitchInfo_) bitrate = latestLLASHSwitchInfo_->targetBitrate;
  });
  return bitrate;
}

std::optional<std::string> KRPManagerLLASH::LLASHCurrentSessionID() {
  std::optional<std::string> sessionID;
  findLatestFinishedSwitchWithCompletion([&](bool found, const std::shared_ptr<KRPLLASHSwitchInfo>& info) {
    if (found) sessionID = info->sessionID;
  });
  return sessionID;
}

int64_t KRPManagerLLASH::latestLLASHSwitchFinishedTimestamp() {
  int64_t timestamp = 0;
  findLatestFinishedSwitchWithCompletion([&](bool found, const std::shared_ptr<KRPLLASHSwitchInfo>& info) {
    if (found) timestamp = info->finishedTimestamp;
  });
  return timestamp;
}

bool KRPManagerLLASH::shouldReplaceABRSwitchReportingWithLLASHSwitch() {
  const auto current = internalsOf(manager_).preferences();
  if (!current) return true;
  return boolAt(current->options, "ReplaceABRSwitchReportingWithLLASHSwitch").value_or(true);
}

// A waiting request above a finished one with older entries behind it prints as "(9000 3000 0 q)
// -> (7000 2000 1 q) -> ...". The dots appear only when entries were left out.
void KRPManagerLLASH::printCurrentLLASHSwitchInfo(bool all) {
  std::string text;
  get_llash_queue().sync([&] {
    for (auto request = latestLLASHSwitchInfo_; request; request = request->previousSwitchInfo) {
      text += request->description() + " -> ";
      if (!all && request->isFinished()) {
        if (request->previousSwitchInfo) text += "...";
        break;
      }
    }
  });
  log::info("{} currentLLASHSwitchInfo: {}", describe(manager_), text);
}

// ---- ABR helpers ----------------------------------------------------------------------------------------------------

bool KRPManagerLLASH::isABREnabled() {
  const auto current = internalsOf(manager_).preferences();
  if (!current) return false;
  return current->resolutionType() == KRPMediaResolutionTypeAuto || current->enableSmoothlySwitch;
}

void KRPManagerLLASH::configABRWithUserInfo(const Value& /*userInfo*/) {
  const auto current = internalsOf(manager_).preferences();
  if (!current) return;
  // Smooth switching counts here only while the weakly held smooth URL still exists. The ABR
  // format is then the LLASH one, whatever format the variant itself has.
  const bool smooth = current->enableSmoothlySwitch && current->smoothlyPlayableURL.lock();
  setOption(manager_, smooth ? std::string(KRPMediaFormatTypeLLASH) : current->formatType(), option::AbrFormat);
  setOption(manager_, isABREnabled() ? 1 : 0, option::AbrEnabled);
}

uint64_t KRPManagerLLASH::shouldAutomaticallySwitchCurrentResolutionToSuggestedResolution(
    const std::optional<std::string>& suggestedResolution, const Value& userInfo) {
  // Holds the player through the delegate's call, which could otherwise release the last reference
  // to it. The lock fails once the player is being destroyed, and the delegate is then not asked.
  const auto keep = manager_.weak_from_this().lock();
  auto& internals = internalsOf(manager_);
  const auto current = internals.preferences();
  if (current && current->isForcedAutomaticSwitchEnabled()) return 0;
  const auto delegate = internals.delegate.lock();
  if (!delegate || !keep) return 0;
  const std::string resolution = current ? current->resolutionType() : std::string();
  if (resolution.empty() || resolution == KRPMediaResolutionTypeUnknow) return 0;
  // Reached only when there is a delegate and a known current resolution; without those the answer
  // is 0 even when the suggestion is missing.
  if (!suggestedResolution || *suggestedResolution == KRPMediaResolutionTypeUnknow) return 2;
  const auto answer =
      delegate->managerShouldAutomaticallySwitchCurrentResolution(manager_, resolution, *suggestedResolution, userInfo);
  // A delegate without an answer is one that doesn't take part.
  return answer.value_or(false) ? 1 : 0;
}

void KRPManagerLLASH::performAutomaticallySwitchWithSuggestedResolution(
    const std::optional<std::string>& suggestedResolution, const Value& userInfo) {
  auto& internals = internalsOf(manager_);
  const auto current = internals.preferences();
  if (!current || !suggestedResolution) return;
  // A variant with one fixed resolution is changed by switching the item, and only if the
  // suggestion differs. An automatic or smoothly switching variant keeps its item and goes on
  // below, where the resolution becomes a bitrate request.
  if (current->resolutionType() != KRPMediaResolutionTypeAuto && !current->enableSmoothlySwitch) {
    if (current->resolutionType() != *suggestedResolution) {
      internals.switching.switchCurrentItemResolution(*suggestedResolution);
    }
    return;
  }
  const Value& bitrate = member(current->videoBitrateMap(), *suggestedResolution);
  // A resolution that the variant's map gives no bitrate for can't be requested, so the stream
  // stays as it is.
  if (!isNumber(bitrate)) return;
  log::info("{} automatically switch, current: {}, expect: {}, target: {}", describe(manager_), LLASHCurrentBitrate(),
            LLASHExpectBitrate(), integerValue(bitrate));
  // `userInfo` travels with the request as its extra report information and comes out again in the
  // report made when the core has performed the switch.
  updateLLASHTargetBitrate(integerValue(bitrate), false, userInfo);
}

// ---- Manifest, stall retry, automatic smooth switch -----------------------------------------------------------------

std::optional<Url> KRPManagerLLASH::changeDefaultSelectedResolutionIfNeed(const std::optional<Url>& url) {
  // A playing bitrate of -1 means that none is set, and the manifest's own default is then left
  // alone.
  const int64_t playing = internalsOf(manager_).currentVideoBitrate;
  if (!url || !isManifestURL(*url) || playing == -1) return url;
  auto manifest = readManifest(*url);
  if (!manifest) return url;

  // References into the local copy of the manifest: the edits below change it in place, and the
  // URL is rebuilt from it at the end.
  Value& adaptationSet = (*manifest)["adaptationSet"];
  Value& representations = adaptationSet["representation"];
  bool matched = false;
  for (size_t index = 0; index < representations.size(); ++index) {
    Value& representation = representations[index];
    if (!representation.is_object()) continue;
    // Each representation's flag is cleared first, so a default set by an earlier pass or by the
    // server doesn't remain beside the new one.
    representation["defaultSelect"] = 0;
    if (int64At(representation, "bitrate") == playing) {
      representation["defaultSelect"] = 1;
      adaptationSet["defaultIndex"] = index;
      matched = true;
    }
  }
  // The loop cleared the flags, so without a match one has to be set again. The manifest's own
  // index is used if it is in range, otherwise the last representation: with three entries, an
  // index of 7 or none at all gives 2. The list is never empty here, so count - 1 is a valid
  // position.
  if (!matched) {
    const int64_t count = static_cast<int64_t>(representations.size());
    int64_t index = int64At(adaptationSet, "defaultIndex").value_or(-1);
    if (index < 0 || index >= count) index = count - 1;
    if (Value& chosen = representations[static_cast<size_t>(index)]; chosen.is_object()) chosen["defaultSelect"] = 1;
  }
  return KRPStreamData::LLASHURLWithMPD(*manifest);
}

void KRPManagerLLASH::degradeResolutionWhenStallRetryWithLLASH() {
  // Keeps the player alive to the end, past the stop, the controller's notice and the replay.
  const auto keep = manager_.weak_from_this().lock();
  auto& internals = internalsOf(manager_);
  internals.session.willRetry();
  const auto item = internals.currentItem();
  if (!item) return;
  const auto url = item->internal() ? item->internal()->currentURL() : std::nullopt;

  const int64_t playing = internals.currentVideoBitrate;
  if (url && isManifestURL(*url) && playing != -1) {
    const auto manifest = readManifest(*url);
    if (!manifest) return;
    const Value& representations = arrayAt(objectAt(*manifest, "adaptationSet"), "representation");
    // Relies on the list running from the highest bitrate to the lowest. From the back, each entry
    // below the playing bitrate replaces the choice until one reaches it: with 4000, 2000, 1000
    // and 4000 playing, 2000 is taken. With 1000 playing the walk ends at once and the last entry
    // stays, so the lowest bitrate is retried as it is.
    const Value* taken = &representations.back();
    for (auto at = representations.rbegin(); at != representations.rend(); ++at) {
      if (integerValue(member(*at, "bitrate")) >= playing) break;
      taken = &*at;
    }
    // Stored before the replay, since changeDefaultSelectedResolutionIfNeed marks the default by
    // this value.
    internals.setCurrentVideoBitrate(integerValue(member(*taken, "bitrate")));
    // The replay opens the variant's own manifest: make the lower rendition its default, or the stream would
    // start again from the bitrate that stalled.
    if (const auto current = internals.preferences()) {
      current->updatePlayableUrlToTargetResolution(textAt(*taken, "qualityType"));
    }
  }

  if (const auto player = internals.player()) player->stop();
  internals.controller->notifyStopToFerrow();
  // A stream without a manifest URL, or with no known bitrate, skips the step-down above and is
  // simply stopped and played again.
  if (url) internals.playback.play(url);
}

void KRPManagerLLASH::autoSmoothSwitchAfterNSeconds() {
  auto& internals = internalsOf(manager_);
  const auto item = internals.currentItem();
  const auto current = internals.preferences();
  if (!item || !current) return;

  const Value& networkType = member(internals.NEQInfo, "net_effective_connection_type");
  // A network type of -1, or one that isn't a number, is not looked up in the item's list and
  // doesn't prevent the switch.
  if (item->disableNetSwitchList.is_array() && isNumber(networkType) && integerValue(networkType) != -1) {
    const int64_t type = integerValue(networkType);
    const bool disabled = std::ranges::any_of(item->disableNetSwitchList, [type](const Value& entry) {
      return isNumber(entry) && integerValue(entry) == type;
    });
    if (disabled) {
      log::info("Current Network type is in disable net list");
      return;
    }
  }
  // Armed only when smooth switching is on, no smooth resolution has been chosen yet and the
  // interval isn't -1.
  if (!current->enableSmoothlySwitch || internals.currentSmoothResolution != KRPMediaResolutionTypeUnknow ||
      current->smoothlySwitchInterval == -1) {
    return;
  }
  // Without an ABR target the variant's own resolution is the goal.
  std::string target = current->abrTargetSmoothlyResolution.value_or(current->resolutionType());
  if (target.empty()) return;

  // The closure holds the player weakly, so a pending timer doesn't prolong its life. Target and
  // default flag are copied now, so the timer acts on the values from arming even if the variant
  // changes meanwhile.
  internals.smoothlySwitchTimer =
      Timer(Seconds(static_cast<double>(current->smoothlySwitchInterval)), false,
            [weak = manager_.weak_from_this(), useExternal = current->useExternalResolutionAsDefault, target] {
              if (const auto manager = weak.lock())
                internalsOf(*manager).llash.smoothSwitchTimerFired(useExternal, target);
            });
  internals.smoothlySwitchTimer.schedule();
}

void KRPManagerLLASH::smoothSwitchTimerFired(bool useExternalResolutionAsDefault, std::string target) {
  const auto keep = manager_.weak_from_this().lock();
  auto& internals = internalsOf(manager_);
  // Checked again because the variant may have been replaced, or smooth switching turned off,
  // while the timer ran.
  if (const auto current = internals.preferences(); current && current->enableSmoothlySwitch) {
    setOption(manager_, useExternalResolutionAsDefault ? 1 : 0, option::SmoothSwitching);
    internals.switching.smoothSwitchCurrentItemResolutionInner(target);
  }
  // Cleared whether or not a switch was made, so a spent timer isn't left in the shared state.
  internals.smoothlySwitchTimer.invalidate();
  internals.smoothlySwitchTimer = Timer();
}

// ---- Server-side switch ---------------------------------------------------------------------------------------------

void KRPManagerLLASH::switchToResolution(const std::string& resolution, SwitchCompletion completion) {
  auto& internals = internalsOf(manager_);
  const auto item = internals.currentItem();
  const auto current = internals.preferences();
  // Refers to the caller's completion, which is moved into `finish` further down; it may therefore
  // be used only for the early refusals.
  const auto complete = [&](bool success, const std::optional<Error>& error, const Value& answer) {
    if (completion) completion(success, error, answer);
  };
  // This refusal goes to the caller alone, while the one for a missing control URL also reaches
  // the session's log step.
  if (current && current->actualResolutionType == resolution) {
    return complete(
        false,
        libraryError(kHASSwitchRefused,
                     "Try To Switch Same Resolution. To Avoid Redundant Request, This Switch Will Be Passed."),
        nullptr);
  }
  const auto controlURL =
      item && current ? item->findHASSwitchControlURLWithPreferences(current, resolution) : std::nullopt;
  const Value params =
      item && current ? item->findHASSwitchControlParametersWithPreferences(current, resolution) : Value();
  if (!controlURL || params.is_null()) {
    const Error error =
        libraryError(kHASSwitchRefused,
                     "Control URL doesn't exist or invalid, the reason might be current stream doesn't support HAS.");
    HASSwitchResolutionFrom(current ? std::optional(current->resolutionType()) : std::nullopt, resolution, error);
    return complete(false, error, nullptr);
  }

  const auto normalised = Url::parse(controlURL->absoluteString());
  // Falls back to the control URL's original text if it doesn't parse a second time.
  const std::string text = normalised ? normalised->absoluteString() : controlURL->absoluteString();
  // Holds the player weakly: if it is gone when the answer arrives, its state is left alone but
  // the caller's completion still runs.
  auto finish = [weak = manager_.weak_from_this(), resolution, completion = std::move(completion)](
                    const std::optional<Error>& requestError, const Value& answer) {
    Value dictionary;
    // Brings each form of answer to a dictionary: one is taken as it is, a JSON text is parsed,
    // and anything else is wrapped, so that null becomes {"response": "none"}.
    if (answer.is_object()) {
      dictionary = answer;
    } else if (auto parsed = answer.is_string() ? parseJson(answer.get<std::string>()) : std::nullopt;
               parsed && parsed->is_object()) {
      dictionary = *std::move(parsed);
    } else {
      dictionary = Value{{"response", answer.is_null() ? Value("none") : answer}};
    }
    const Value& result = member(dictionary, "result");
    const int64_t code = integerValue(member(result, "code"));
    // The answer alone decides. {"result": {"code": 0}} succeeds, while {"result": {"code": 5,
    // "msg": "busy"}} fails with error 5 and "busy", unless the request brought an error of its
    // own, which is preferred. An answer without "result" fails whatever its code reads as.
    const bool success = !result.is_null() && code == 0;
    std::optional<Error> error;
    if (!success) {
      error = requestError ? *requestError : libraryError(code, textAt(result, "msg").value_or("Unknown error."));
    }
    if (const auto manager = weak.lock()) {
      auto& llash = internalsOf(*manager).llash;
      const auto current = internalsOf(*manager).preferences();
      llash.HASSwitchResolutionFrom(current ? std::optional(current->resolutionType()) : std::nullopt, resolution,
                                    error);
    }
    // Called after the variant has been updated, so the caller already sees the new actual
    // resolution.
    if (completion) completion(success, error, dictionary);
  };
  performRequestWithURL(text, "POST", Value{{header_name::Host, krp_host(*controlURL)}}, params,
                        [finish = std::move(finish)](const std::optional<Error>& requestError, const Value& answer) {
                          // The delegate may answer on a thread of its own; the variant and the access log that
                          // the answer changes are the main loop's.
                          if (main_loop::isCurrent()) return finish(requestError, answer);
                          // Error and answer are captured by copy, because the references need not
                          // outlive the delegate's callback.
                          main_loop::post([finish, requestError, answer] { finish(requestError, answer); });
                        });
}

void KRPManagerLLASH::HASSwitchResolutionFrom(const std::optional<std::string>& from, const std::string& to,
                                              const std::optional<Error>& error) {
  auto& internals = internalsOf(manager_);
  // A failed switch leaves the actual resolution unchanged, so asking for the same one again isn't
  // refused as redundant. The session hears of both outcomes.
  if (!error) {
    if (const auto current = internals.preferences()) current->updateActualResolutionType(to);
  }
  internals.session.didSwitchHASResolution(from, to, error);
}

// The completion may run before this returns, either from a delegate that answers immediately or
// from the refusal at the end.
void KRPManagerLLASH::performRequestWithURL(const std::string& url, const std::string& method, const Value& headerField,
                                            const Value& params, RequestCompletion completion) {
  const auto keep = manager_.weak_from_this().lock();
  const auto delegate = internalsOf(manager_).delegate.lock();
  bool performed = false;
  if (delegate && keep) {
    // The returned flag says whether the delegate took the request on. One that answers false must
    // not call the callback as well, or the completion would run twice. The callback gets the
    // response first and the error second, the reverse of `RequestCompletion`.
    performed = delegate->managerPerformRequest(manager_, url, method, headerField, params,
                                                [completion](const Value& response, const std::optional<Error>& error) {
                                                  if (completion) completion(error, response);
                                                });
  }
  // Nobody sends the request: say so, rather than leave the caller waiting for an answer that never comes.
  if (!performed && completion) {
    completion(libraryError(kHASSwitchRefused, "No delegate performs the server-side switch request."), nullptr);
  }
}

// ---- SVC ------------------------------------------------------------------------------------------------------------

void KRPManagerLLASH::updateSVCParamsWithEnabled(bool enabled, int64_t discardMaxTemporalIdOffset,
                                                 int64_t discardInterval) {
  const auto current = internalsOf(manager_).preferences();
  if (!current) return;
  // Unchanged values end here, which spares the core a switch request that would change nothing.
  if (current->SVCEnabled == enabled && current->discardMaxTemporalIdOffset == discardMaxTemporalIdOffset &&
      current->discardInterval == discardInterval) {
    return;
  }
  // Stored before the new request is made, because its query is generated from these fields.
  current->SVCEnabled = enabled;
  current->discardMaxTemporalIdOffset = discardMaxTemporalIdOffset;
  current->discardInterval = discardInterval;
  if (current->formatType() != KRPMediaFormatTypeLLASH) return;
  // The request repeats the bitrate already aimed at, so a switch still waiting isn't undone by a
  // change of SVC values. With an empty list or no positive bitrate at its head, the current one
  // is used.
  int64_t bitrate = LLASHExpectBitrate();
  if (bitrate < 1) bitrate = LLASHCurrentBitrate();
  updateLLASHTargetBitrate(bitrate, false);
}

}  // namespace brio
