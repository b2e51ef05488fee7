#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <brio/dispatch_queue.h>
#include <brio/error.h>
#include <brio/notification_center.h>
#include <brio/value.h>

#include "platform/url.h"

namespace brio {

class KRPManager;

/// One bitrate-switch request made to the core for an LLASH stream. Requests form a list, newest first, through
/// `previousSwitchInfo`; a request the core reports as performed is finished and forgets the older ones.
///
/// Read and written only on the LLASH queue (`get_llash_queue`), which every player shares.
class KRPLLASHSwitchInfo {
 public:
  static std::shared_ptr<KRPLLASHSwitchInfo> switchInfoWithTargetBitrate(int64_t targetBitrate, int64_t identifier,
                                                                         std::optional<std::string> query,
                                                                         Value extraReportInfo);

  void bindToSession(std::optional<std::string> sessionID) { this->sessionID = std::move(sessionID); }
  /// Marks it performed, with what the core's notification carried, at the current time.
  void switchDidFinish(Value result);
  bool isFinished() const { return finished; }
  /// `extraReportInfo` overlaid by `result`; null when both are null.
  Value reportInfo() const;
  /// The same object, or the same query (both none or equal texts) and, when both are positive, the same bitrate.
  bool isEqualToSwitchInfo(const KRPLLASHSwitchInfo* other) const;
  /// "(identifier bitrate finished query)".
  std::string description() const;

  /// Milliseconds of play time at the request; also sent to the core, in the low half of option 404.
  int64_t identifier = 0;
  /// In the unit of the manifest's "bitrate".
  int64_t targetBitrate = 0;
  /// The request parameters without the session identifier.
  std::optional<std::string> query;
  std::optional<std::string> sessionID;
  /// A dictionary or null.
  Value result;
  /// A dictionary or null.
  Value extraReportInfo;
  bool finished = false;
  /// Milliseconds since 1970; 0 until finished.
  int64_t finishedTimestamp = 0;
  std::shared_ptr<KRPLLASHSwitchInfo> previousSwitchInfo;

 private:
  KRPLLASHSwitchInfo() = default;
};

/// The serial queue "com.xv.qzm.qzvideolive.llash" on which every player's switch list is read and written, always
/// entered synchronously; nothing that runs on it enters it again. Made on first use, for the life of the process.
DispatchQueue& get_llash_queue();

/// LLASH switch requests, the ABR helpers, the automatic smooth switch, the LLASH stall step-down, the SVC update and
/// the server-side ("HAS") switch.
///
/// One of the concerns a player is split into; owned by the player's internals and used on the main loop unless a
/// comment says otherwise. Reaches the other concerns and the shared state through `internalsOf(manager)`.
class KRPManagerLLASH {
 public:
  /// The error code of a server-side switch refused before any request.
  static constexpr int64_t kHASSwitchRefused = -299999;

  using FinishedSwitchCompletion = std::function<void(bool found, const std::shared_ptr<KRPLLASHSwitchInfo>& info)>;
  /// Success, the error when not, and the server's answer as a dictionary.
  using SwitchCompletion = std::function<void(bool success, const std::optional<Error>& error, const Value& answer)>;
  /// The request's error, if any, and its answer (a dictionary, a JSON text or null).
  using RequestCompletion = std::function<void(const std::optional<Error>& error, const Value& answer)>;

  explicit KRPManagerLLASH(KRPManager& manager) : manager_(manager) {}
  KRPManagerLLASH(const KRPManagerLLASH&) = delete;
  KRPManagerLLASH& operator=(const KRPManagerLLASH&) = delete;

  // ---- The switch list ------------------------------------------------------------------------------------------

  /// A new switch request to `targetBitrate`: options 50047, 404 and 286 are written. Answers its identifier.
  int64_t updateLLASHTargetBitrate(int64_t targetBitrate, bool shouldCache);
  int64_t updateLLASHTargetBitrate(int64_t targetBitrate, bool shouldCache, const Value& extraReportInfo);
  /// A new play session: the list restarts with one finished request at the current bitrate.
  void updateLLASHReqParamsWithSessionID(const std::optional<std::string>& sessionID);
  /// Writes option 50047: "_session_id=<id>" and, when there are any, "&" and `otherParams`.
  void updateLLASHReqParamsWithSessionID(const std::optional<std::string>& sessionID,
                                         const std::optional<std::string>& otherParams);
  /// The SVC, SEI and app parameters of the current variant's requests, joined with "&"; nothing when none.
  std::optional<std::string> generateLLASHReqParamsWithoutSessionID();
  /// Option 404 (identifier in the low 32 bits, bitrate above; 0 for a bitrate below 1) and option 286.
  void updatePlayerLLASHTargetBitrate(int64_t targetBitrate, int64_t identifier, bool shouldCache);
  void removeAllSwitchInfo();
  /// "QzPlayerLLASHSwitchPerformedNotification" of this player's core: "identifier" of the request performed.
  /// Main loop.
  void handleLLASHSwitchPerformedNotification(const Notification& notification);
  /// Calls `completion` with the newest finished request, after leaving the queue.
  void findLatestFinishedSwitchWithCompletion(const FinishedSwitchCompletion& completion);
  /// The newest finished request's bitrate; the variant's default bitrate when that is below 1 or there is none.
  int64_t LLASHCurrentBitrate();
  /// The newest request's bitrate; -1 for an empty list.
  int64_t LLASHExpectBitrate();
  /// The newest finished request's session identifier. Any thread.
  std::optional<std::string> LLASHCurrentSessionID();
  /// Milliseconds since 1970; 0 when none is finished.
  int64_t latestLLASHSwitchFinishedTimestamp();
  /// The variant's "ReplaceABRSwitchReportingWithLLASHSwitch"; true when absent.
  bool shouldReplaceABRSwitchReportingWithLLASHSwitch();
  /// Logs the list, newest first, up to the newest finished request unless `all`.
  void printCurrentLLASHSwitchInfo(bool all);

  // ---- ABR helpers ------------------------------------------------------------------------------------------------

  /// The variant is "auto", or switches smoothly.
  bool isABREnabled();
  /// Options 39 and 40. `userInfo` is not used.
  void configABRWithUserInfo(const Value& userInfo);
  /// For an outside ABR strategy: 0 not decided here, 2 no suggestion, else the delegate's answer (1 yes, 0 no).
  uint64_t shouldAutomaticallySwitchCurrentResolutionToSuggestedResolution(
      const std::optional<std::string>& suggestedResolution, const Value& userInfo);
  void performAutomaticallySwitchWithSuggestedResolution(const std::optional<std::string>& suggestedResolution,
                                                         const Value& userInfo);

  // ---- Manifest, stall retry, automatic smooth switch --------------------------------------------------------------

  /// An LLASH manifest URL with the representation of `currentVideoBitrate` marked as the default; any other URL,
  /// or one that can't be read, unchanged.
  std::optional<Url> changeDefaultSelectedResolutionIfNeed(const std::optional<Url>& url);
  /// A stall retry on an LLASH stream: the next lower bitrate, then the stream played again from it.
  void degradeResolutionWhenStallRetryWithLLASH();
  /// At the first video frame: arms the one-shot smooth-switch timer when the variant asks for it.
  void autoSmoothSwitchAfterNSeconds();

  // ---- Server-side switch ---------------------------------------------------------------------------------------

  /// Asks the stream's control URL, through the delegate, to switch the resolution served. Completes on the main
  /// loop, whichever thread the delegate answers on.
  void switchToResolution(const std::string& resolution, SwitchCompletion completion);
  /// Takes the target as the actual resolution on success, then the access log's step.
  void HASSwitchResolutionFrom(const std::optional<std::string>& from, const std::string& to,
                               const std::optional<Error>& error);
  /// Hands the request to the delegate. Without a delegate that performs it, completes with an error.
  void performRequestWithURL(const std::string& url, const std::string& method, const Value& headerField,
                             const Value& params, RequestCompletion completion);

  // ---- SVC --------------------------------------------------------------------------------------------------------

  /// Stores new SVC values in the variant; an LLASH stream makes a new request so that they are sent.
  void updateSVCParamsWithEnabled(bool enabled, int64_t discardMaxTemporalIdOffset, int64_t discardInterval);

  // ---- State ----------------------------------------------------------------------------------------------------

  /// Extra request parameters the app sets, appended to every LLASH request.
  std::optional<std::string> requiredReqParams;

 private:
  /// The smooth-switch timer's work.
  void smoothSwitchTimerFired(bool useExternalResolutionAsDefault, std::string target);

  KRPManager& manager_;
  /// Head of the request list. On the LLASH queue only.
  std::shared_ptr<KRPLLASHSwitchInfo> latestLLASHSwitchInfo_;
};

}  // namespace brio
