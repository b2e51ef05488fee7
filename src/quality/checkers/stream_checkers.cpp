/*
 * Turns received packets, SEI and rendered frames into "stream_abnormal" reports that carry a
 * numeric type. Packets and SEI wait in bounded queues until the PTS of a rendered video frame
 * reaches them; the check that follows compares the two sides and drops what it has judged. One
 * checker does this on the calling thread under a single lock, the other on a shared queue, with
 * its index counting kept on the caller's thread. An SEI has to be handed in before the rendering
 * info of its own frame, or the key frame it belongs to is judged without it.
 */
#include "quality/checkers/stream_checkers.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include <brio/run_loop.h>

#include "platform/saturate.h"
#include "platform/value.h"

namespace brio {

namespace {

constexpr char kStreamAbnormalEventKey[] = "stream_abnormal";

bool isEnabledIn(const Value& configuration, std::string_view checkKey) {
  const Value& enabled = member(objectAt(configuration, checkKey), "Enabled");
  // An "Enabled" that is not a number counts as off, and so does one that does not convert to a
  // bool.
  return isNumber(enabled) && asBool(enabled).value_or(false);
}

/// Appends to a bounded queue, dropping the oldest entry when it is full.
template <class Entry>
void appendBounded(std::deque<Entry>& queue, Entry entry) {
  // Making room before the push keeps the size from passing the limit even for a moment: at 1200
  // entries the oldest goes and the new one makes 1200 again.
  if (queue.size() >= KRPChecker::kMaxQueuedEntries) queue.pop_front();
  queue.push_back(std::move(entry));
}

// The separate load and store are not one atomic step, so writers must hold a common lock, as
// checkForArrivalRate does; the atomic type serves the readers, which take none. A counter that
// would overflow stays at UINT64_MAX instead of wrapping to a small number.
void addSaturating(std::atomic<uint64_t>& counter, uint64_t amount) {
  const uint64_t current = counter.load();
  uint64_t sum = 0;
  counter.store(__builtin_add_overflow(current, amount, &sum) ? UINT64_MAX : sum);
}

}  // namespace

DispatchQueue& get_checker_queue() {
  // Never destroyed: checks may still be queued while the process exits.
  static auto* const queue = new DispatchQueue("com.xv.qzm.seichecker");
  return *queue;
}

// ---- Base ---------------------------------------------------------------------------------------------------------

std::shared_ptr<KRPChecker> KRPChecker::checkerWithConfiguration(const Value& /*configuration*/) {
  return std::make_shared<KRPChecker>();
}

std::weak_ptr<KRPCheckerDelegate> KRPChecker::delegate() const {
  // The copy is made under the lock, but callers lock the weak pointer and call the delegate after
  // it is released, so a delegate may call setDelegate without a deadlock.
  std::lock_guard lock(delegateMutex_);
  return delegate_;
}

void KRPChecker::setDelegate(std::weak_ptr<KRPCheckerDelegate> delegate) {
  std::lock_guard lock(delegateMutex_);
  delegate_ = std::move(delegate);
}

void KRPChecker::hasDetectedEventWithKey(const std::string& eventKey, Value eventInfo) {
  // Posting lets a checker report while it holds its own mutex, since the delegate does not run
  // inside this call. The weak capture works only for a checker owned by a shared_ptr; for another
  // one the report is dropped.
  main_loop::post([weakChecker = weak_from_this(), eventKey, eventInfo = std::move(eventInfo)] {
    const std::shared_ptr<KRPChecker> checker = weakChecker.lock();
    if (!checker) return;
    // The delegate is looked up at delivery, so a report goes to whoever is set by then. The
    // strong pointers keep checker and delegate alive for the length of the call.
    if (const std::shared_ptr<KRPCheckerDelegate> delegate = checker->delegate().lock()) {
      delegate->checker(*checker, eventKey, eventInfo);
    }
  });
}

void KRPChecker::hasDetectedStreamAbnormalWithEventInfo(Value eventInfo) {
  hasDetectedEventWithKey(kStreamAbnormalEventKey, std::move(eventInfo));
}

// ---- Abnormal-stream checker --------------------------------------------------------------------------------------

std::shared_ptr<KRPAbnormalStreamChecker> KRPAbnormalStreamChecker::checkerWithConfiguration(
    const Value& configuration) {
  if (!isEnabledIn(configuration, "TransInfoCheck")) return nullptr;
  return std::make_shared<KRPAbnormalStreamChecker>();
}

void KRPAbnormalStreamChecker::appendReliableSEI(const KRPSEI& sei) {
  if (!sei.isReliable()) return;
  std::optional<KRPTransInfo> transInfo = KRPTransInfo::transInfoWithSEI(sei);
  if (!transInfo) return;
  std::lock_guard lock(mutex_);
  // Entries stay in arrival order and are not sorted; checkFrame takes the first two as
  // neighbours.
  appendBounded(transInfoQueue_, std::move(*transInfo));
}

void KRPAbnormalStreamChecker::appendReceivedPacket(const KRPPacket& packet) {
  if (packet.streamType() != kStreamTypeVideo) return;
  std::lock_guard lock(mutex_);
  // Without rendered frames nothing else would ever shorten the queue.
  if (receivedVideoPacketQueue_.size() >= kMaxQueuedEntries) trim();
  // A trim frees nothing when no key frame is queued or the newest one is already at the front;
  // the bounded append then drops the oldest packet.
  appendBounded(receivedVideoPacketQueue_, packet);
}

void KRPAbnormalStreamChecker::appendRenderingInfo(const KRPRenderingInfo& info) {
  std::lock_guard lock(mutex_);
  if (info.streamType == kStreamTypeVideo) checkFrame(info.PTS);
  // Runs for audio frames too, so a full packet queue also shrinks while no video is rendered.
  if (receivedVideoPacketQueue_.size() >= kMaxQueuedEntries) trim();
}

size_t KRPAbnormalStreamChecker::queuedTransInfoCount() const {
  std::lock_guard lock(mutex_);
  return transInfoQueue_.size();
}

size_t KRPAbnormalStreamChecker::queuedVideoPacketCount() const {
  std::lock_guard lock(mutex_);
  return receivedVideoPacketQueue_.size();
}

// Expects mutex_ to be held. With fewer than two transfer infos queued, the finished group is
// dropped without a verdict.
void KRPAbnormalStreamChecker::checkFrame(int64_t renderedPTS) {
  if (receivedVideoPacketQueue_.empty()) return;
  const auto renderedKeyframes =
      std::count_if(receivedVideoPacketQueue_.begin(), receivedVideoPacketQueue_.end(),
                    [&](const KRPPacket& packet) { return packet.containsKeyframe() && packet.PTS() <= renderedPTS; });
  // A group of pictures is complete once the key frame after it has been rendered.
  if (renderedKeyframes < 2) return;

  if (transInfoQueue_.size() >= 2) {
    const KRPTransInfo& last = transInfoQueue_[0];
    const KRPTransInfo& current = transInfoQueue_[1];
    // Saturating keeps indices that lie very far apart from overflowing, and the result still
    // falls in the right branch below.
    const int64_t indexStep = saturatingSub(current.index(), last.index());
    Value eventInfo = {{"stream_type", "video"}};
    std::optional<int64_t> type;
    if (indexStep == 1) {
      // The range is half open, so the key frame that opens the next group is not counted. With
      // infos at PTS 1000 and 3000, packets from 1000 up to 2999 count; if 48 arrived and the
      // newer info says 50 were sent, the report has type 0, and with 51 received it has type 1.
      const auto received = static_cast<int64_t>(
          std::count_if(receivedVideoPacketQueue_.begin(), receivedVideoPacketQueue_.end(),
                        [&](const KRPPacket& p) { return last.PTS() <= p.PTS() && p.PTS() < current.PTS(); }));
      const int64_t sent = current.sentFrames();
      if (received != sent) {
        eventInfo["sent_frames"] = sent;
        eventInfo["received_frames"] = received;
        // Compared unsigned, so a missing count (-1) reads as more than any received.
        type = static_cast<uint64_t>(received) > static_cast<uint64_t>(sent) ? 1 : 0;
      }
    } else if (indexStep >= 2) {
      // At least one transfer info is missing between the two, such as index 7 followed by 9, so
      // there is no frame count to compare for the whole span.
      type = 0;
    } else {
      // The index repeated or went backward, a step of 0 or less.
      type = 1;
    }
    if (type) {
      eventInfo["type"] = *type;
      eventInfo["cur_index"] = current.index();
      eventInfo["last_index"] = last.index();
      hasDetectedStreamAbnormalWithEventInfo(std::move(eventInfo));
    }
  }
  dropOldestGroupOfPictures();
}

void KRPAbnormalStreamChecker::dropOldestGroupOfPictures() {
  // The front goes unconditionally because it is usually the key frame that opens the group; the
  // loop would otherwise stop at it at once. checkFrame calls this with at least two key frames
  // queued, so one is left to become the new front.
  receivedVideoPacketQueue_.pop_front();
  while (!receivedVideoPacketQueue_.empty() && !receivedVideoPacketQueue_.front().containsKeyframe()) {
    receivedVideoPacketQueue_.pop_front();
  }
  if (receivedVideoPacketQueue_.empty()) return;
  const int64_t groupStart = receivedVideoPacketQueue_.front().PTS();
  // An info whose PTS equals the new group start stays and becomes the older side of the next
  // comparison.
  std::erase_if(transInfoQueue_, [&](const KRPTransInfo& info) { return info.PTS() < groupStart; });
}

// Expects mutex_ to be held. It gives up the groups before the newest key frame unchecked, and the
// next comparison needs two new transfer infos.
void KRPAbnormalStreamChecker::trim() {
  const auto newestKeyframe = std::find_if(receivedVideoPacketQueue_.rbegin(), receivedVideoPacketQueue_.rend(),
                                           [](const KRPPacket& packet) { return packet.containsKeyframe(); });
  if (newestKeyframe != receivedVideoPacketQueue_.rend()) {
    // The base of a reverse iterator points one past its element, so stepping back once lands on
    // the key frame itself, which is kept.
    receivedVideoPacketQueue_.erase(receivedVideoPacketQueue_.begin(), std::prev(newestKeyframe.base()));
  }
  transInfoQueue_.clear();
}

// ---- SEI checker --------------------------------------------------------------------------------------------------

std::shared_ptr<KRPSEIChecker> KRPSEIChecker::checkerWithConfiguration(const Value& configuration) {
  if (!isEnabledIn(configuration, "SEICheck")) return nullptr;
  return std::make_shared<KRPSEIChecker>();
}

template <class Work>
void KRPSEIChecker::onCheckerQueue(Work work) {
  // The checker is locked again when the work runs, so queued work does not prolong its life. The
  // cast holds because the weak pointer was taken from a KRPSEIChecker.
  get_checker_queue().async([weakChecker = weak_from_this(), work = std::move(work)]() mutable {
    const std::shared_ptr<KRPChecker> checker = weakChecker.lock();
    if (!checker) return;
    work(static_cast<KRPSEIChecker&>(*checker));
  });
}

void KRPSEIChecker::appendReliableSEI(const KRPSEI& sei) {
  if (!sei.isReliable()) return;
  onCheckerQueue([sei](KRPSEIChecker& checker) {
    std::lock_guard lock(checker.queueMutex_);
    // Set in the same locked step as the append, so while it is empty the SEI queue is empty too.
    if (!checker.firstReliableSEI_) checker.firstReliableSEI_ = sei;
    appendBounded(checker.reliableSEIQueue_, sei);
  });
}

void KRPSEIChecker::appendReceivedPacket(const KRPPacket& packet) {
  if (!packet.containsKeyframe()) return;
  onCheckerQueue([packet](KRPSEIChecker& checker) {
    std::lock_guard lock(checker.queueMutex_);
    appendBounded(checker.keyframeContainerPacketQueue_, packet);
  });
}

void KRPSEIChecker::appendRenderingInfo(const KRPRenderingInfo& info) {
  if (info.streamType != kStreamTypeVideo) return;
  onCheckerQueue([renderedPTS = info.PTS](KRPSEIChecker& checker) { checker.checkKeyframes(renderedPTS); });
}

void KRPSEIChecker::checkKeyframes(int64_t renderedPTS) {
  std::unique_lock lock(queueMutex_);
  const auto reached = [&](const auto& entry) { return entry.PTS() <= renderedPTS; };
  // Counts the run at the front of the queue and stops at the first key frame that is still ahead
  // of the rendered PTS.
  const auto renderedKeyframes = std::distance(
      keyframeContainerPacketQueue_.begin(),
      std::find_if_not(keyframeContainerPacketQueue_.begin(), keyframeContainerPacketQueue_.end(), reached));
  // Before the first SEI, a single key frame may simply have come before the sender started sending SEI.
  if (renderedKeyframes < (firstReliableSEI_ ? 1 : 2)) return;

  std::vector<int64_t> unmatched;
  for (const KRPPacket& packet : keyframeContainerPacketQueue_) {
    if (reached(packet)) unmatched.push_back(packet.PTS());
  }
  const size_t keyframeCount = unmatched.size();
  const auto renderedSEI =
      static_cast<size_t>(std::count_if(reliableSEIQueue_.begin(), reliableSEIQueue_.end(), reached));
  bool passed = false;
  // With fewer SEI than key frames, some key frame must lack its own, so the matching is skipped
  // and the check fails.
  if (renderedSEI >= keyframeCount) {
    for (const KRPSEI& sei : reliableSEIQueue_) {
      if (unmatched.empty()) break;
      if (!reached(sei)) continue;
      // Only an equal PTS matches. For a key frame at 4000, an SEI at 4000 clears it, while one at
      // 3960 leaves it unmatched and the check fails.
      std::erase(unmatched, sei.PTS());
    }
    passed = unmatched.empty();
  }
  const bool seenSEI = firstReliableSEI_.has_value();
  // Everything reached is removed whether or not the check passed, so a key frame is judged once
  // and a missing SEI is not reported again with each later frame.
  std::erase_if(keyframeContainerPacketQueue_, reached);
  std::erase_if(reliableSEIQueue_, reached);
  lock.unlock();

  // Type 2 means no reliable SEI has been seen so far, type 3 that SEI did arrive but the rendered
  // key frames were not all matched.
  if (!passed) hasDetectedStreamAbnormalWithEventInfo({{"type", seenSEI ? 3 : 2}});
}

void KRPSEIChecker::checkForArrivalRate(const KRPSEI& sei) {
  if (!sei.isReliable() || !sei.isIndexAvailable()) return;
  const int64_t index = sei.index();
  std::optional<Value> report;
  {
    std::lock_guard lock(arrivalMutex_);
    const bool isFirst = !lastIndexedSEI_;
    const int64_t lastIndex = isFirst ? index : lastIndexedSEI_->index();
    // A forward jump raises the expected counts by its whole width but the received ones by one.
    // Going from index 5 to 8 adds 3 expected and 1 received, which leaves the two skipped indices
    // visible as the difference.
    if (lastIndex < index) {
      // Exact in unsigned arithmetic, however far apart the two indices are.
      const uint64_t step = static_cast<uint64_t>(index) - static_cast<uint64_t>(lastIndex);
      addSaturating(expectedIndexedSEICount_, step);
      addSaturating(expectedUniqueIndexedSEICount_, step);
      addSaturating(receivedUniqueIndexedSEICount_, 1);
    } else {
      addSaturating(expectedIndexedSEICount_, 1);
      if (isFirst) {
        expectedUniqueIndexedSEICount_ = 1;
        receivedUniqueIndexedSEICount_ = 1;
      } else if (index == 1) {
        // The sender started counting again.
        addSaturating(expectedUniqueIndexedSEICount_, 1);
        addSaturating(receivedUniqueIndexedSEICount_, 1);
      }
      report = Value{{"type", 4}, {"cur_index", index}, {"last_index", lastIndex}};
    }
    addSaturating(receivedIndexedSEICount_, 1);
    // Also stored after a backward step, so the next SEI is measured against the new numbering:
    // after 9, 1, 2 the last step is 1 again.
    lastIndexedSEI_ = sei;
  }
  if (report) hasDetectedStreamAbnormalWithEventInfo(std::move(*report));
}

std::optional<KRPSEI> KRPSEIChecker::lastIndexedSEI() const {
  std::lock_guard lock(arrivalMutex_);
  return lastIndexedSEI_;
}

std::optional<KRPSEI> KRPSEIChecker::firstReliableSEI() const {
  std::lock_guard lock(queueMutex_);
  return firstReliableSEI_;
}

// appendReliableSEI only queues its work, so this can still be false right after the first
// reliable SEI was handed in.
bool KRPSEIChecker::isSEIAvailable() const {
  std::lock_guard lock(queueMutex_);
  return firstReliableSEI_.has_value();
}

size_t KRPSEIChecker::queuedKeyframePacketCount() const {
  std::lock_guard lock(queueMutex_);
  return keyframeContainerPacketQueue_.size();
}

size_t KRPSEIChecker::queuedReliableSEICount() const {
  std::lock_guard lock(queueMutex_);
  return reliableSEIQueue_.size();
}

}  // namespace brio
