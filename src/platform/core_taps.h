#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include <brio/value.h>

// The ways in which the library listens in on a player core, beside the callbacks of <brio/option_value.h>.
//
// Function records and native traits get decoded media and are called on the core's own threads. Once the call
// that replaces or clears one has returned, no other thread is inside it. Time stamps are in milliseconds.

namespace brio {

class PixelBuffer;

/// A function record for video, handed over as a pointer. Whoever handed it over owns it.
struct KRPVideoWrapper {
  void (*process)(void* context, const std::shared_ptr<PixelBuffer>& buffer, int64_t pts) = nullptr;
  void (*release)(void* context) = nullptr;
  void* context = nullptr;
};

/// A function record for audio, handed over as a pointer. Samples are planar 32-bit floats.
struct KRPAudioWrapper {
  void (*open)(void* context, int32_t sampleRate, int32_t channels, int32_t duration) = nullptr;
  void (*process)(void* context, float** channels, int32_t samples, int64_t pts) = nullptr;
  void (*close)(void* context) = nullptr;
  /// The core is done with the record. Called on the main thread.
  void (*release)(void* context) = nullptr;
  void* context = nullptr;
};

struct QzAudioMediaInfo {
  int32_t sampleRate = 0;
  int32_t channels = 0;
  int32_t duration = 0;
};

struct QzAudioFrameInfo {
  float** channels = nullptr;
  int32_t samples = 0;
  int64_t pts = 0;
};

/// The SEI payload types that carry a stream's messages for the application, as a core reports them: text, and the
/// newer binary form.
inline constexpr int32_t kSeiTextPayloadType = 100;
inline constexpr int32_t kSeiBinaryPayloadType = 101;

/// Keys of the dictionary that a frame callback carries, beside the stream type and time stamps that the access log
/// adds. A video frame's names its picture type, and its text SEI message when it came with one.
namespace core_frame_info {
/// The message's text.
inline constexpr char StreamExternInfo[] = "StreamExternInfo";
/// Its payload type, a number.
inline constexpr char SeiPayloadType[] = "SeiPayLoadType";
}  // namespace core_frame_info

enum class TraitType : int32_t { DrawByPass = 2, ProxyAudio = 3, LiveCallback = 4 };

/// A tap that the core owns.
class NativeTrait {
 public:
  virtual ~NativeTrait() = default;
  virtual TraitType type() const = 0;
  bool equals(const NativeTrait& other) const { return this == &other; }
};

class DrawByPassTrait : public NativeTrait {
 public:
  TraitType type() const final { return TraitType::DrawByPass; }
  virtual void onDraw(const std::shared_ptr<PixelBuffer>& buffer, int64_t pts) = 0;
};

class ProxyAudioTrait : public NativeTrait {
 public:
  TraitType type() const final { return TraitType::ProxyAudio; }
  virtual void audioOpen(const QzAudioMediaInfo& info) = 0;
  virtual void audioWrite(const QzAudioFrameInfo& frame) = 0;
  virtual void audioClose() = 0;
};

/// Packet, frame and SEI callbacks as one object, called on the main loop. The core calls only enabled methods.
class QzAVLiveCallback : public NativeTrait {
 public:
  enum class Method { BinarySei = 0, Packet = 1, Frame = 2, SeiImmediately = 3 };

  explicit QzAVLiveCallback(int32_t version) : version_(version) {}

  TraitType type() const final { return TraitType::LiveCallback; }
  int32_t version() const { return version_; }
  void enableMethod(Method method) { enabled_.set(static_cast<size_t>(method)); }
  bool isEnabled(Method method) const { return enabled_.test(static_cast<size_t>(method)); }

  virtual void frameDidReceiveBinarySei(std::span<const uint8_t> payload) = 0;
  virtual void packetDidReceive(int32_t streamType, int64_t dts, int64_t pts, const Value& info) = 0;
  virtual void frameWillRender(int32_t streamType, int64_t dts, int64_t pts, const Value& data) = 0;
  virtual void onSeiImmediatelyCallback(int32_t kind, std::string_view content) = 0;

 private:
  int32_t version_;
  std::bitset<4> enabled_;
};

/// Carries a trait through the option cache to the core. The trait goes with the last reference to this.
class QzAVTraitObject {
 public:
  explicit QzAVTraitObject(std::unique_ptr<NativeTrait> trait) : trait_(std::move(trait)) {}

  TraitType type() const { return trait_->type(); }
  NativeTrait& trait() const { return *trait_; }

 private:
  std::unique_ptr<NativeTrait> trait_;
};

}  // namespace brio
