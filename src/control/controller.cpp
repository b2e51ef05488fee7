/*
 * Carries out the player object's commands by driving the facade in `player_` and keeping the
 * controller's own record of what was asked. Prepare and play go through the start-up chain with
 * the current playable string, while resume, pause and the option calls reach the facade directly.
 * Stop and close also halt the retry timer and drop the resolver run, so that nothing left from
 * the old start acts later. Changing the URL can itself stop the player, by comparing the new
 * playable string with that of the running start.
 */
#include "control/controller.h"

#include <utility>

#include "platform/value.h"
#include "player/option_numbers.h"
#include "player/player.h"
#include "stream/playable_url.h"
#include "stream/player_item.h"
#include "stream/preferences.h"
#include "support/log.h"

namespace brio {

namespace {

/// The process-wide host-to-IP table; main loop.
Value& processHostIpList() {
  // Built on the first call and null until a table is set. It has no lock of its own.
  static Value table;
  return table;
}

}  // namespace

// The result is a reference and may point into `nodeInfo`, so keep that value alive while using
// it.
const Value& krp_IPAddressesForOptimumNode(const Value& nodeInfo) { return member(nodeInfo, "ips"); }
const Value& krp_IPAddressForOptimumNode(const Value& nodeInfo) { return member(nodeInfo, "ip"); }

std::shared_ptr<KRPController> KRPController::initWithPlayerType(uint64_t playerType) {
  // The constructor is private, which rules out `make_shared`. The facade gets its link back only
  // afterwards, because a shared pointer to the controller must exist first.
  std::shared_ptr<KRPController> controller(new KRPController(KRPPlayer::create(playerType)));
  controller->player_->setController(controller);
  return controller;
}

KRPController::KRPController(std::shared_ptr<KRPPlayer> player) : player_(std::move(player)) {}

KRPController::~KRPController() {
  if (retryer_) retryer_->stop();
}

// Answers a copy, so edits by the caller reach other controllers only through the setter.
Value KRPController::httpDNSHostIpList() { return processHostIpList(); }

void KRPController::setHttpDNSHostIpList(Value table) { processHostIpList() = std::move(table); }

// ---- Commands ---------------------------------------------------------------------------------------------------

void KRPController::prepare() {
  isStalling_ = false;
  // Set before the start, so that code reading the flag during it already sees the request.
  callPrepare_ = true;
  prepareToPlay(playableString());
}

void KRPController::play() {
  isStalling_ = false;
  callPlay_ = true;
  prepareToPlay(playableString());
}

void KRPController::resume() {
  player_->play();
  callPlay_ = true;
  playerDebugState_ = kDebugStatePlaying;
}

void KRPController::pause() {
  playerDebugState_ = kDebugStateIdle;
  player_->pause();
  // A retry tick after this could start the player again. The resolver run and `callPlay_` are
  // left alone.
  stopRetryer();
}

void KRPController::stop() {
  player_->stop();
  stopRetryer();
  endResolution();
  callPlay_ = false;
  callPrepare_ = false;
  hasCallStop_ = true;
}

void KRPController::close() {
  player_->close();
  stopRetryer();
  endResolution();
  callPlay_ = false;
  callPrepare_ = false;
  hasCallStop_ = true;
}

void KRPController::close(bool async) {
  player_->close(async);
  stopRetryer();
  endResolution();
}

void KRPController::updateProgress() {
  // This is the facade's stop, not the controller's own: the flags, the retry timer and the
  // resolver run stay as they were.
  player_->stop();
  player_->prepareToPlay();
}

// Unlike a stop, this keeps `parser_` and leaves `hasCallStop_` unchanged.
void KRPController::reset() {
  player_->reset();
  stopRetryer();
  resetControllerStates();
  callPlay_ = false;
  callPrepare_ = false;
}

void KRPController::resetControllerStates() {
  setIsPrepared(false);
  hasShowedFirstFrame_ = false;
}

void KRPController::stopRetryer() {
  if (retryer_) retryer_->stop();
}

void KRPController::endResolution() {
  // The start has ended: an answer still out, a failure above all, would report an error of a play that is over
  // and write its record after the play's last. Dropping the run drops its answer; the next start runs its own.
  parser_.reset();
}

// ---- Item and URL -----------------------------------------------------------------------------------------------

void KRPController::setCurrentItem(std::shared_ptr<KRPPlayerItem> item) {
  // Detaching comes before attaching, so setting the same item again still leaves it linked to the
  // player. A null item only detaches the old one.
  if (currentItem_) currentItem_->player.reset();
  log::info("CurrentItem changed.");
  currentItem_ = std::move(item);
  if (currentItem_) currentItem_->player = player_;
}

void KRPController::setPlayableURL(std::shared_ptr<KRPPlayableURL> playableURL) {
  log::info("PlayableURL changed.");
  playableURL_ = std::move(playableURL);
  // Nothing to undo before the first start or when the text is the same. With a start running on
  // "a", a URL giving "b" goes on to the stop, and so does a null URL, since no string differs
  // from "a".
  if (!currentPlayURL_ || playableString() == currentPlayURL_) return;
  // For a player already stopped, `stop()` is skipped, so `callPlay_`, `callPrepare_` and
  // `hasCallStop_` keep their values.
  if (player_->playbackState().get() != static_cast<int64_t>(PlaybackState::Stopped)) stop();
  resetControllerStates();
}

void KRPController::updatePlayeyWithDecryptedKey() {
  const auto variant = preferences();
  if (variant && variant->secretKey) player_->setOptionValue(Value(*variant->secretKey), option::StreamKey);
}

std::optional<std::string> KRPController::playableString() const {
  if (!playableURL_) return std::nullopt;
  return playableURL_->playableString();
}

std::shared_ptr<KRPPlayerItemPreferences> KRPController::preferences() const {
  return currentItem_ ? currentItem_->preferences() : nullptr;
}

std::optional<std::string> KRPController::liveStreamSessionID() const {
  if (!currentItem_) return std::nullopt;
  auto identifier = currentItem_->currentLiveStreamSessionID();
  // The text "none" counts as no identifier, just like an empty one.
  if (identifier.empty() || identifier == "none") return std::nullopt;
  return identifier;
}

bool KRPController::currentItemHasBackup() const { return currentItem_ && currentItem_->isBackupPreferencesExistent(); }

// ---- Forwarded to the facade ------------------------------------------------------------------------------------

void KRPController::setImageLayoutType(uint64_t type) {
  imageLayoutType_ = type;
  player_->setImageLayoutType(type);
}

void KRPController::setMuted(bool muted) { player_->setMuted(muted); }
bool KRPController::isMuted() { return player_->isMuted(); }
bool KRPController::isPlaying() { return player_->isPlaying(); }
std::shared_ptr<KRPView> KRPController::playerView() { return player_->playerView(); }
void KRPController::setValue(int32_t value, int32_t key) { player_->setValue(value, key); }
float KRPController::getFloatValueForKey(int32_t key) { return player_->getFloatValueForKey(key); }
std::optional<std::string> KRPController::getStringValueForKey(int32_t key) {
  return player_->getStringValueForKey(key);
}
// Reads through the facade's 64-bit getter, so values beyond the 32-bit range aren't narrowed
// here.
int64_t KRPController::getIntValueForKey(int32_t key) { return player_->getInt64ValueForKey(key); }
std::optional<std::string> KRPController::getIPAddress() { return player_->getIPAddress(); }
int32_t KRPController::getCurrentTime() { return player_->getCurrentTime(); }
void KRPController::takeScreenShot(ScreenShotCompletion completion) { player_->takeScreenShot(std::move(completion)); }
bool KRPController::isControllerOfPlayer(const void* corePlayer) {
  return player_->isContainerOfPlayerCore(corePlayer);
}

}  // namespace brio
