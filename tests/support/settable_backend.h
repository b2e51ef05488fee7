#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <brio/geometry.h>
#include <brio/value.h>

#include "platform/observable.h"
#include "player/option.h"
#include "player/player_backend.h"

// A player backend whose answers a test sets, for tests that read the core's values through the facade without
// playing anything: hand it to `KRPPlayer::createWithBackend`. Numbers, floats and texts are set by core key, or by
// option number through the option table; anything the test didn't set answers `unsetNumber`, 0.0 or nothing.
// Main thread, like the backends it stands in for. Header only: the test programs that use it link the player
// layer, the test support library doesn't.

namespace brio::test {

class SettableBackend : public KRPPlayerInternal {
 public:
  /// The core key of an option number.
  static int32_t keyOf(OptionId option) { return static_cast<int32_t>(KRPOption::keyForIdentifier(option)); }

  /// What an unset number answers: -1, as the core answers a key it doesn't know.
  int64_t unsetNumber = -1;
  std::map<int32_t, int64_t> numbers;
  std::map<int32_t, float> floats;
  std::map<int32_t, std::string> texts;
  /// Cached option values, as `optionForIdentifier` answers them.
  std::map<OptionId, int64_t> cachedOptions;
  std::optional<std::string> address;
  /// How often `getIPAddress` was asked.
  int addressReads = 0;
  Value request;
  std::optional<std::string> quic, httpx, cmaf;
  Rect crop;
  float playerVolume = 1.0f;
  int64_t itemStatus = 0;
  bool hardwareDecode = false;
  int32_t decibel = 0;

  void setOption(OptionId option, int64_t value) { numbers[keyOf(option)] = value; }
  void setOptionText(OptionId option, std::string value) { texts[keyOf(option)] = std::move(value); }

  int64_t getInt64ValueForKey(int32_t key) override {
    const auto found = numbers.find(key);
    return found == numbers.end() ? unsetNumber : found->second;
  }
  int32_t getIntValueForKey(int32_t key) override { return static_cast<int32_t>(getInt64ValueForKey(key)); }
  float getFloatValueForKey(int32_t key) override {
    const auto found = floats.find(key);
    return found == floats.end() ? 0.0f : found->second;
  }
  std::optional<std::string> getStringValueForKey(int32_t key) override {
    const auto found = texts.find(key);
    return found == texts.end() ? std::nullopt : std::optional(found->second);
  }
  std::shared_ptr<const KRPOption> optionForIdentifier(OptionId identifier) override {
    const auto found = cachedOptions.find(identifier);
    return found == cachedOptions.end() ? nullptr : KRPOption::optionWithValue(Value(found->second), identifier);
  }
  std::optional<std::string> getIPAddress() override {
    ++addressReads;
    return address;
  }
  int32_t getDecibelFromAudioStream() override { return decibel; }
  Value requestInfo() override { return request; }
  std::optional<std::string> quicParams() override { return quic; }
  void setQuicParams(std::optional<std::string> params) override { quic = std::move(params); }
  std::optional<std::string> httpxParams() override { return httpx; }
  void setHttpxParams(std::optional<std::string> params) override { httpx = std::move(params); }
  std::optional<std::string> cmafParams() override { return cmaf; }
  void setCmafParams(std::optional<std::string> params) override { cmaf = std::move(params); }
  Rect videoCropAreaFrame() override { return crop; }
  void setVideoCropAreaFrame(Rect frame) override { crop = frame; }
  float volume() override { return playerVolume; }
  void setVolume(float volume) override { playerVolume = volume; }
  int64_t playerItemStatus() override { return itemStatus; }
  bool isHardwareDecodeEnabled() override { return hardwareDecode; }
  void setHardwareDecodeEnabled(bool enabled) override { hardwareDecode = enabled; }

  // The rest of a backend: stored, never acted on.
  std::shared_ptr<KRPPlayerController> controller() const override { return controller_.lock(); }
  void setController(std::weak_ptr<KRPPlayerController> controller) override { controller_ = std::move(controller); }
  std::shared_ptr<KRPView> playerView() override { return nullptr; }
  bool isPlaying() override { return false; }
  const Observable<std::optional<SeiMessage>>& SEI() const override { return sei_; }
  void setSEI(std::optional<SeiMessage> sei) override { sei_.set(std::move(sei)); }
  uint64_t audioRenderDeviceType() override { return audioRenderDeviceType_; }
  void setAudioRenderDeviceType(uint64_t type) override { audioRenderDeviceType_ = type; }
  const Observable<int64_t>& playbackState() const override { return playbackState_; }
  bool setupPlayerViewInAdvanceEnabled() override { return setupViewInAdvance_; }
  void setSetupPlayerViewInAdvanceEnabled(bool enabled) override { setupViewInAdvance_ = enabled; }
  Rect videoAreaFrame() override { return {}; }
  int64_t playerViewAlignMode() override { return alignMode_; }
  void setPlayerViewAlignMode(int64_t mode) override { alignMode_ = mode; }
  int64_t playerViewScaleMode() override { return scaleMode_; }
  void setPlayerViewScaleMode(int64_t mode) override { scaleMode_ = mode; }
  int64_t playerViewRotateType() override { return rotateType_; }
  void setPlayerViewRotateType(int64_t type) override { rotateType_ = type; }

 private:
  std::weak_ptr<KRPPlayerController> controller_;
  Observable<std::optional<SeiMessage>> sei_;
  Observable<int64_t> playbackState_{0};
  uint64_t audioRenderDeviceType_ = 0;
  bool setupViewInAdvance_ = false;
  int64_t alignMode_ = 0;
  int64_t scaleMode_ = 0;
  int64_t rotateType_ = 0;
};

}  // namespace brio::test
