#include "engine/pipeline.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>

#include <SDL2/SDL.h>
#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <brio/media_info_keys.h>
#include <brio/pixel_buffer.h>
#include <brio/run_loop.h>

#include "engine/dash_manifest.h"
#include "engine/hls_playlist.h"
#include "engine/http_input.h"
#include "engine/picture_convert.h"
#include "engine/sei.h"
#include "platform/clock.h"
#include "platform/core_errors.h"
#include "platform/core_taps.h"
#include "platform/headers.h"
#include "platform/text.h"
#include "platform/value.h"

namespace brio::engine {
namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

/// Low-latency transports that this engine does not speak; the library falls back to another protocol for them.

/// Against a server whose time stamps never advance, the queues are also bounded by size and count.
constexpr size_t kMaxQueuedBytes = size_t{48} << 20;
constexpr size_t kMaxQueuedPackets = 6000;
/// After a stall, play resumes once this much is buffered again (or the stream has ended).
constexpr int64_t kRefillMs = 300;
/// A frame this late is shown late rather than called a stall: a live origin's own timing wavers by about a frame.
constexpr int64_t kLateGraceMs = 40;
/// The picture rate assumed until two pictures tell it, and the longest gap between pictures taken as their rate.
constexpr int64_t kDefaultFrameMs = 40;
constexpr int64_t kMaxFrameMs = 1000;
/// How often a wait that nothing else wakes looks again.
constexpr milliseconds kRecheck{50};
/// Sound queued in the device ahead of what is heard.
constexpr int64_t kAudioLeadMs = 120;
/// A jump in time stamps beyond this restarts the clock instead of waiting it out.
constexpr int64_t kDiscontinuityMs = 3000;
/// Sound waits this long for the first picture to set the clock before it sets the clock itself, for a stream that
/// announces video and sends none.
constexpr milliseconds kFirstPicturePatience{1000};
/// The most of a playlist that is read before the demuxer sees it; a longer one is no playlist.
constexpr size_t kMaxPlaylistBytes = size_t{4} << 20;

int64_t nowMs() { return std::chrono::duration_cast<milliseconds>(currentDate().time_since_epoch()).count(); }

int64_t dateMs(const std::optional<Date>& date) {
  return date ? std::chrono::duration_cast<milliseconds>(date->time_since_epoch()).count() : 0;
}

void setOnce(std::atomic<int64_t>& date, int64_t value) {
  int64_t expected = 0;
  date.compare_exchange_strong(expected, value);
}

struct PacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

struct CodecDeleter {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;

struct QueuedPacket {
  PacketPtr packet;
  /// The stream's parameters when they changed with this packet; the decoder reopens from them.
  std::shared_ptr<AVCodecParameters> parameters;
  AVRational timeBase{1, 1000};
  int64_t ptsMs = 0;
  std::vector<SeiMessage> sei;
};

/// Packets between the demuxer and one decoder thread.
class PacketQueue {
 public:
  void push(QueuedPacket packet) {
    std::lock_guard lock(mutex_);
    bytes_ += static_cast<size_t>(packet.packet->size);
    packets_.push_back(std::move(packet));
    changed_.notify_all();
  }

  /// Waits for a packet until the queue ends; nothing at its end.
  std::optional<QueuedPacket> pop(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [&] { return aborted_ || ended_ || !packets_.empty(); });
    if (aborted_ || packets_.empty()) return std::nullopt;
    QueuedPacket packet = std::move(packets_.front());
    packets_.pop_front();
    bytes_ -= static_cast<size_t>(packet.packet->size);
    changed_.notify_all();
    return packet;
  }

  int64_t spanMs() const { return packets_.size() < 2 ? 0 : packets_.back().ptsMs - packets_.front().ptsMs; }
  bool full(double maxSeconds) const {
    return bytes_ >= kMaxQueuedBytes || packets_.size() >= kMaxQueuedPackets ||
           static_cast<double>(spanMs()) >= maxSeconds * 1000;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<QueuedPacket> packets_;
  size_t bytes_ = 0;
  bool ended_ = false;
  bool aborted_ = false;
};

/// The presentation clock: a stream time anchored to a moment, frozen while paused or refilling after a stall. When
/// there is a picture, its first frame sets the time, so that it is shown the moment it is decoded; sound that comes
/// earlier waits for it. Afterwards the audio thread re-anchors it as the device plays, so that video follows the
/// sound.
class SyncClock {
 public:
  /// Waits until something else has set the time, `stopping`, `giveUp` or `patience` has passed; false unless the
  /// time was set.
  bool waitForAnchor(milliseconds patience, const std::atomic<bool>& stopping, const std::atomic<bool>& giveUp) {
    std::unique_lock lock(mutex_);
    const auto deadline = SteadyClock::now() + patience;
    while (!anchored_) {
      if (stopping.load() || giveUp.load()) return false;
      if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return anchored_;
    }
    return true;
  }
  /// The stream time now, or nothing before the time is set.
  std::optional<int64_t> streamTime() const {
    std::lock_guard lock(mutex_);
    if (!anchored_) return std::nullopt;
    return streamTimeLocked(frozenLocked() ? pausedAt_ : SteadyClock::now());
  }

  /// Waits until `ptsMs` is due. False when `stopping` came first.
  bool waitUntil(int64_t ptsMs, const std::atomic<bool>& stopping) {
    std::unique_lock lock(mutex_);
    while (true) {
      if (stopping.load()) return false;
      if (frozenLocked()) {
        changed_.wait(lock);
        continue;
      }
      const auto now = SteadyClock::now();
      if (!anchored_) {
        anchorLocked(now, ptsMs);
        return true;
      }
      const int64_t ahead = ptsMs - streamTimeLocked(now);
      if (ahead <= 0) {
        if (ahead < -kDiscontinuityMs) anchorLocked(now, ptsMs);
        return true;
      }
      if (ahead > kDiscontinuityMs) {
        anchorLocked(now, ptsMs);
        return true;
      }
      changed_.wait_for(lock, milliseconds(ahead));
    }
  }

  void anchor(int64_t ptsMs) {
    std::lock_guard lock(mutex_);
    anchorLocked(SteadyClock::now(), ptsMs);
  }
  /// Frozen while the app has paused the play.
  void setPaused(bool paused) {
    std::lock_guard lock(mutex_);
    if (paused == paused_) return;
    paused_ = paused;
    frozenChanged(SteadyClock::now());
  }
  /// Frozen while a stall refills the buffer, so that the play goes on where it stopped and what was buffered
  /// meanwhile becomes the lead, instead of being late and shown all at once.
  void setRefilling(bool refilling) {
    std::lock_guard lock(mutex_);
    if (refilling == refilling_) return;
    refilling_ = refilling;
    frozenChanged(SteadyClock::now());
  }
  /// Frozen for either reason.
  bool paused() const {
    std::lock_guard lock(mutex_);
    return frozenLocked();
  }
  /// How long until `ptsMs` is due; nothing while the time stands still or is not set yet.
  std::optional<milliseconds> untilDue(int64_t ptsMs) const {
    std::lock_guard lock(mutex_);
    if (!anchored_ || frozenLocked()) return std::nullopt;
    return milliseconds(ptsMs - streamTimeLocked(SteadyClock::now()));
  }
  /// Taken under the lock, so that a waiter that has just found nothing to do cannot miss it.
  void wake() {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }

 private:
  bool frozenLocked() const { return paused_ || refilling_; }
  /// Called after either reason to freeze changed: the time stands still from the moment it froze.
  void frozenChanged(SteadyClock::time_point now) {
    const bool frozen = frozenLocked();
    if (frozen == wasFrozen_) return;
    wasFrozen_ = frozen;
    if (frozen) {
      pausedAt_ = now;
    } else {
      wall_ += now - pausedAt_;
    }
    changed_.notify_all();
  }
  void anchorLocked(SteadyClock::time_point now, int64_t ptsMs) {
    anchored_ = true;
    wall_ = now;
    pts_ = ptsMs;
    // Set while frozen, the time stands at `ptsMs` until it runs again.
    if (wasFrozen_) pausedAt_ = now;
    changed_.notify_all();
  }
  int64_t streamTimeLocked(SteadyClock::time_point now) const {
    return pts_ + std::chrono::duration_cast<milliseconds>(now - wall_).count();
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool anchored_ = false;
  bool paused_ = false;
  bool refilling_ = false;
  bool wasFrozen_ = false;
  SteadyClock::time_point wall_;
  SteadyClock::time_point pausedAt_;
  int64_t pts_ = 0;
};

/// A rate over the last second or so, on whichever clock the caller reads.
constexpr std::chrono::milliseconds kRateWindow{1000};

class RateMeter {
 public:
  /// Answers the rate when a new one is due.
  std::optional<double> add(int64_t amount, Instant now) {
    total_ += amount;
    if (!started_) {
      started_ = true;
      since_ = now;
      return std::nullopt;
    }
    const double elapsed = std::chrono::duration<double>(now - since_).count();
    if (elapsed < std::chrono::duration<double>(kRateWindow).count()) return std::nullopt;
    const double rate = static_cast<double>(total_) / elapsed;
    total_ = 0;
    since_ = now;
    return rate;
  }

 private:
  bool started_ = false;
  Instant since_;
  int64_t total_ = 0;
};

/// An RTS session description fetched over HTTP(S), which needs the real-time transport this engine lacks.
bool isSessionDescription(std::string_view scheme, std::string_view url) {
  if (scheme != "http" && scheme != "https") return false;
  url = url.substr(0, std::min(url.find_first_of("?#"), url.size()));
  return lowercased(url).ends_with(".sdp");
}

std::string schemeOf(std::string_view url) {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  for (size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
  }
  return lowercased(url.substr(0, colon));
}

std::string errorText(int code) {
  char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buffer, sizeof buffer);
  return buffer;
}

/// How SEI is framed in a stream's packets.
struct NalLayout {
  bool parsed = false;
  bool hevc = false;
  NalFormat format = NalFormat::AnnexB;
  int lengthSize = 4;
};

NalLayout nalLayout(const AVCodecParameters& parameters) {
  NalLayout layout;
  layout.hevc = parameters.codec_id == AV_CODEC_ID_HEVC;
  layout.parsed = parameters.codec_id == AV_CODEC_ID_H264 || layout.hevc;
  const uint8_t* extra = parameters.extradata;
  const int size = parameters.extradata_size;
  if (extra && size > 0 && extra[0] == 1) {
    layout.format = NalFormat::LengthPrefixed;
    if (!layout.hevc && size >= 5) layout.lengthSize = (extra[4] & 3) + 1;
    if (layout.hevc && size >= 22) layout.lengthSize = (extra[21] & 3) + 1;
  }
  return layout;
}

/// What a video frame's callback carries: its picture type, and the first text SEI message that came with it.
Value videoFrameData(AVPictureType pictureType, const std::vector<SeiMessage>& sei) {
  Value data = Value::object();
  // FFmpeg numbers picture types as the readers of this dictionary do; they take the number as text.
  data[KRPRenderingFrameInfoPictureType] = std::to_string(static_cast<int>(pictureType));
  for (const SeiMessage& message : sei) {
    if (message.payloadType != kSeiTextPayloadType) continue;
    data[core_frame_info::StreamExternInfo] = std::string(message.payload.begin(), message.payload.end());
    data[core_frame_info::SeiPayloadType] = message.payloadType;
    break;
  }
  return data;
}

bool looksLikePlaylist(const HttpExchange& exchange) {
  if (const auto type = exchange.header(header_name::ContentType); type && contains(lowercased(*type), "mpegurl"))
    return true;
  std::string_view url = exchange.effectiveUrl;
  url = url.substr(0, std::min(url.find_first_of("?#"), url.size()));
  return lowercased(url).ends_with(".m3u8");
}

/// A playlist already read, handed to the demuxer as its input: it reads the first playlist from its input and
/// fetches the rest through the session.
class MemoryInput {
 public:
  explicit MemoryInput(std::string data) : data_(std::move(data)) {
    constexpr int kBufferSize = 4096;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (!buffer) return;
    avio_ = avio_alloc_context(buffer, kBufferSize, 0, this, &MemoryInput::read, nullptr, nullptr);
    if (!avio_) av_free(buffer);
  }
  ~MemoryInput() {
    if (!avio_) return;
    av_freep(&avio_->buffer);
    avio_context_free(&avio_);
  }
  MemoryInput(const MemoryInput&) = delete;
  MemoryInput& operator=(const MemoryInput&) = delete;

  AVIOContext* avio() const { return avio_; }

 private:
  static int read(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<MemoryInput*>(opaque);
    const size_t left = self->data_.size() - self->at_;
    if (left == 0) return AVERROR_EOF;
    const size_t count = std::min(left, static_cast<size_t>(std::max(size, 0)));
    std::copy_n(self->data_.data() + self->at_, count, buffer);
    self->at_ += count;
    return static_cast<int>(count);
  }

  std::string data_;
  size_t at_ = 0;
  AVIOContext* avio_ = nullptr;
};

/// The whole body of `input`, unless it fails or runs past `kMaxPlaylistBytes`.
std::optional<std::string> readWhole(HttpInput& input) {
  std::string body;
  std::vector<unsigned char> chunk(16384);
  while (true) {
    const int read = avio_read(input.avio(), chunk.data(), static_cast<int>(chunk.size()));
    if (read == AVERROR_EOF) return body;
    if (read < 0) return std::nullopt;
    body.append(reinterpret_cast<const char*>(chunk.data()), static_cast<size_t>(read));
    if (body.size() > kMaxPlaylistBytes) return std::nullopt;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Taps

namespace {

/// The taps whose video tap the current thread is inside, if any.
thread_local const PipelineTaps* tInsideVideoTap = nullptr;

}  // namespace

void PipelineTaps::updateFlags() { videoActive_ = videoWrapper_ != nullptr || drawByPass_ != nullptr; }

void PipelineTaps::awaitVideoCalls(std::unique_lock<std::mutex>& lock) {
  // A thread that changes the taps from inside one of their calls can't wait for that call to end.
  const int own = tInsideVideoTap == this ? 1 : 0;
  videoCallEnded_.wait(lock, [&] { return videoCalls_ <= own; });
}

void PipelineTaps::setVideoWrapper(KRPVideoWrapper* wrapper) {
  std::unique_lock lock(videoMutex_);
  videoWrapper_ = wrapper;
  updateFlags();
  awaitVideoCalls(lock);
}

void PipelineTaps::setDrawByPass(std::shared_ptr<QzAVTraitObject> trait) {
  std::shared_ptr<QzAVTraitObject> previous;
  std::unique_lock lock(videoMutex_);
  previous = std::exchange(drawByPass_, std::move(trait));
  updateFlags();
  awaitVideoCalls(lock);
  // Released outside the lock: the trait's owner may be torn down with it.
  lock.unlock();
}

void PipelineTaps::setAudioWrapper(KRPAudioWrapper* wrapper) {
  std::lock_guard lock(audioMutex_);
  if (audioWrapper_ && audioOpen_ && audioWrapper_->close) audioWrapper_->close(audioWrapper_->context);
  audioWrapper_ = wrapper;
  if (audioWrapper_ && audioOpen_ && audioWrapper_->open) {
    audioWrapper_->open(audioWrapper_->context, audioInfo_.sampleRate, audioInfo_.channels, audioInfo_.duration);
  }
  audioActive_ = audioWrapper_ != nullptr || proxyAudio_ != nullptr;
}

void PipelineTaps::setProxyAudio(std::shared_ptr<QzAVTraitObject> trait) {
  std::shared_ptr<QzAVTraitObject> previous;
  std::lock_guard lock(audioMutex_);
  previous = std::exchange(proxyAudio_, std::move(trait));
  if (proxyAudio_ && audioOpen_) static_cast<ProxyAudioTrait&>(proxyAudio_->trait()).audioOpen(audioInfo_);
  audioActive_ = audioWrapper_ != nullptr || proxyAudio_ != nullptr;
}

void PipelineTaps::clear() {
  setVideoWrapper(nullptr);
  setDrawByPass(nullptr);
  setAudioWrapper(nullptr);
  setProxyAudio(nullptr);
}

void PipelineTaps::drawVideo(const std::function<std::shared_ptr<PixelBuffer>()>& buffer, int64_t pts) {
  KRPVideoWrapper* wrapper = nullptr;
  std::shared_ptr<QzAVTraitObject> byPass;
  {
    std::lock_guard lock(videoMutex_);
    if (!videoWrapper_ && !drawByPass_) return;
    wrapper = videoWrapper_;
    byPass = drawByPass_;
    ++videoCalls_;
  }
  // The picture is this call's own reference, valid for as long as a tap keeps it.
  if (const auto pixels = buffer()) {
    const PipelineTaps* const outer = std::exchange(tInsideVideoTap, this);
    if (wrapper && wrapper->process) wrapper->process(wrapper->context, pixels, pts);
    // Held by this call, the trait outlives a listener that turned the taps off from inside the wrapper.
    if (byPass) static_cast<DrawByPassTrait&>(byPass->trait()).onDraw(pixels, pts);
    tInsideVideoTap = outer;
  }
  byPass.reset();
  std::lock_guard lock(videoMutex_);
  --videoCalls_;
  videoCallEnded_.notify_all();
}

void PipelineTaps::openAudio(int32_t sampleRate, int32_t channels, int32_t duration) {
  std::lock_guard lock(audioMutex_);
  audioInfo_ = {sampleRate, channels, duration};
  audioOpen_ = true;
  if (audioWrapper_ && audioWrapper_->open) audioWrapper_->open(audioWrapper_->context, sampleRate, channels, duration);
  if (proxyAudio_) static_cast<ProxyAudioTrait&>(proxyAudio_->trait()).audioOpen(audioInfo_);
}

void PipelineTaps::writeAudio(float** channels, int32_t samples, int64_t pts) {
  std::lock_guard lock(audioMutex_);
  if (audioWrapper_ && audioWrapper_->process) audioWrapper_->process(audioWrapper_->context, channels, samples, pts);
  if (proxyAudio_) static_cast<ProxyAudioTrait&>(proxyAudio_->trait()).audioWrite({channels, samples, pts});
}

void PipelineTaps::closeAudio() {
  std::lock_guard lock(audioMutex_);
  if (!audioOpen_) return;
  audioOpen_ = false;
  if (audioWrapper_ && audioWrapper_->close) audioWrapper_->close(audioWrapper_->context);
  if (proxyAudio_) static_cast<ProxyAudioTrait&>(proxyAudio_->trait()).audioClose();
}

// ---------------------------------------------------------------------------------------------------------------
// The play

struct Pipeline::Impl : std::enable_shared_from_this<Pipeline::Impl> {
  PipelineConfig config;
  std::weak_ptr<PipelineEvents> events;
  std::shared_ptr<PipelineTaps> taps;
  std::shared_ptr<PipelineControls> controls;
  PipelineStats stats;

  /// Set by `stop` (main thread) and on failure; every wait of the threads gives way to it.
  std::atomic<bool> stopping{false};
  /// Main thread only: events posted before `stop` that run after it are dropped.
  bool stopped = false;
  std::mutex sessionMutex;
  /// Written on the demuxing thread, stopped from the main one; guarded by `sessionMutex` until the demuxer ends.
  std::shared_ptr<HttpInputSession> session;
  /// When the blocking call in progress began, for the time-out of inputs other than HTTP; 0 for none.
  std::atomic<int64_t> ioSince{0};
  std::atomic<bool> timedOut{false};
  /// When `stats.downloadSpeed` was last measured (library clock) and the bytes received then; written by the
  /// demuxing thread and by whoever reads a stale rate.
  std::mutex rateMutex;
  std::optional<Instant> rateMeasured;
  int64_t rateBytes = 0;

  PacketQueue video;
  PacketQueue audio;
  SyncClock clock;
  std::atomic<int> decodersRunning{2};
  /// The video thread has ended: sound no longer waits for a picture.
  std::atomic<bool> videoEnded{false};
  /// The first video picture has been shown.
  std::atomic<bool> firstFrameShown{false};
  /// Something has been rendered, so that an empty buffer from now on is a stall.
  std::atomic<bool> started{false};
  std::atomic<bool> failed{false};
  std::atomic<int64_t> firstPtsMs{INT64_MIN};
  /// The demuxer waits for room in a full queue.
  std::atomic<bool> demuxBlocked{false};

  /// The variant choice asked of the main loop; the demuxing thread waits for it under `questionMutex`.
  struct VariantChoice {
    size_t variant = 0;
    /// -1: the playlist's default.
    int32_t rendition = -1;
  };
  std::mutex questionMutex;
  std::condition_variable questionAnswered;
  std::optional<VariantChoice> variantChoice;
  /// The playlist that the demuxer reads as its input, when it was read before; freed after the demuxer.
  std::unique_ptr<MemoryInput> playlistInput;

  std::thread demuxThread;
  std::thread videoThread;
  std::thread audioThread;

  /// Runs `call` on the main loop with the player, unless the play has been stopped by then.
  void post(std::function<void(PipelineEvents&)> call) {
    main_loop::post([self = shared_from_this(), call = std::move(call)] {
      if (self->stopped) return;
      if (const auto listener = self->events.lock()) call(*listener);
    });
  }

  void fail(int64_t code, std::string message) {
    if (failed.exchange(true) || stopping.load()) return;
    post([code, message = std::move(message)](PipelineEvents& e) { e.pipelineFailed(code, message); });
    abortQueues();
  }

  void abortQueues() {
    for (PacketQueue* queue : {&video, &audio}) {
      std::lock_guard lock(queue->mutex_);
      queue->aborted_ = true;
      queue->changed_.notify_all();
    }
    clock.wake();
  }

  void endQueues() {
    for (PacketQueue* queue : {&video, &audio}) {
      std::lock_guard lock(queue->mutex_);
      queue->ended_ = true;
      queue->changed_.notify_all();
    }
  }

  void decoderFinished() {
    if (decodersRunning.fetch_sub(1) == 1 && !failed.load() && !stopping.load()) {
      post([](PipelineEvents& e) { e.pipelineDriedUp(); });
    }
  }

  void demux();
  void decodeVideo();
  void decodeAudio();

  // Demuxing, on the demuxing thread.
  AVFormatContext* openInput(std::unique_ptr<HttpInput>& input);
  /// Reads a playlist that `input` answers. For a master playlist, offers its variants to the player and answers
  /// the chosen variant's URL; for a media playlist, keeps it for the demuxer. False when the play must end.
  bool readPlaylist(std::unique_ptr<HttpInput>& input, std::optional<std::string>& variantUrl);
  /// Reads a DASH manifest whole and hands it to the demuxer from memory, unless it names a URL that the DASH
  /// demuxer's own client would fetch over an unverified TLS connection. False once failed.
  bool readDashManifest(HttpInput& input);
  VariantChoice askForVariant(std::vector<HlsVariant> variants, std::string playlistUrl);
  void onResponse(const HttpExchange& exchange, bool main);
  void waitForRoom(PacketQueue& queue);

  // Shared by the decoder threads.
  /// Waits, with `queue` locked and empty, until a packet comes. Once the clock has passed `dueMs`, the time the
  /// next frame is due, that is a stall: reported, and the clock held until the buffer has refilled. True when the
  /// play ends meanwhile.
  bool starved(PacketQueue& queue, std::unique_lock<std::mutex>& lock, int streamType, int64_t dueMs);
};

const PipelineStats& Pipeline::stats() const { return impl_->stats; }

int64_t Pipeline::downloadSpeed() const {
  Impl& impl = *impl_;
  std::lock_guard lock(impl.rateMutex);
  const Instant now = currentInstant();
  if (!impl.rateMeasured || now - *impl.rateMeasured < kRateWindow) return impl.stats.downloadSpeed.load();
  // No packet has been read for a window, so the demuxer's figure is stale: the rate is what reached the inputs
  // since it, over that time, and a reading a window later measures afresh. A frozen server brings it to 0.
  int64_t bytes = impl.stats.bytesTransferred.load();
  {
    std::lock_guard sessionLock(impl.sessionMutex);
    if (impl.session) bytes = impl.session->bytesReceived();
  }
  const double seconds = std::chrono::duration<double>(now - *impl.rateMeasured).count();
  const auto rate = std::max<int64_t>(0, static_cast<int64_t>(static_cast<double>(bytes - impl.rateBytes) / seconds));
  impl.rateMeasured = now;
  impl.rateBytes = bytes;
  impl.stats.downloadSpeed = rate;
  return rate;
}

std::shared_ptr<Pipeline> Pipeline::start(PipelineConfig config, std::weak_ptr<PipelineEvents> events,
                                          std::shared_ptr<PipelineTaps> taps,
                                          std::shared_ptr<PipelineControls> controls) {
  std::shared_ptr<Pipeline> pipeline(new Pipeline());
  auto impl = std::make_shared<Impl>();
  impl->config = std::move(config);
  impl->events = std::move(events);
  impl->taps = std::move(taps);
  impl->controls = std::move(controls);
  impl->clock.setPaused(impl->controls->paused.load());
  impl->demuxThread = std::thread([raw = impl.get()] { raw->demux(); });
  impl->videoThread = std::thread([raw = impl.get()] { raw->decodeVideo(); });
  impl->audioThread = std::thread([raw = impl.get()] { raw->decodeAudio(); });
  pipeline->impl_ = std::move(impl);
  return pipeline;
}

Pipeline::~Pipeline() { stop(false); }

void Pipeline::controlsChanged() { impl_->clock.setPaused(impl_->controls->paused.load()); }

void Pipeline::stop(bool async) {
  if (!impl_ || impl_->stopped) return;
  impl_->stopped = true;
  impl_->stopping = true;
  {
    std::lock_guard lock(impl_->sessionMutex);
    if (impl_->session) impl_->session->stop();
  }
  impl_->abortQueues();
  {
    // Taken so that a demuxing thread about to wait for the variant choice sees `stopping` or this wake-up.
    std::lock_guard lock(impl_->questionMutex);
  }
  impl_->questionAnswered.notify_all();
  auto join = [impl = impl_] {
    for (std::thread* thread : {&impl->demuxThread, &impl->videoThread, &impl->audioThread}) {
      if (thread->joinable()) thread->join();
    }
  };
  if (async) {
    std::thread(join).detach();
  } else {
    join();
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Demuxing

void Pipeline::Impl::onResponse(const HttpExchange& exchange, bool main) {
  if (main) {
    setOnce(stats.dnsStarted, dateMs(exchange.started));
    setOnce(stats.dnsResolved, dateMs(exchange.nameResolved));
    setOnce(stats.socketCreated, dateMs(exchange.connected));
    setOnce(stats.tcpConnected, dateMs(exchange.connected));
    setOnce(stats.requestSent, dateMs(exchange.secured ? exchange.secured : exchange.connected));
    setOnce(stats.responseReceived, dateMs(exchange.firstResponseByte));
    setOnce(stats.firstPacket, dateMs(exchange.firstBodyByte ? exchange.firstBodyByte : exchange.firstResponseByte));
    if (exchange.redirectCount > 0) {
      setOnce(stats.redirected, dateMs(exchange.firstResponseByte));
      stats.redirectUrl.set(exchange.effectiveUrl);
    }
    if (exchange.peerAddress) stats.peerAddress.set(*exchange.peerAddress);
  }
  post([text = headerLines(exchange.responseHeaders)](PipelineEvents& e) { e.pipelineResponseHeaders(text); });
}

AVFormatContext* Pipeline::Impl::openInput(std::unique_ptr<HttpInput>& input) {
  const std::string& url = config.url;
  const std::string scheme = schemeOf(url);
  stats.openInputStarted = nowMs();
  if (scheme == "httpq" || scheme == "httpx" || scheme == "artc" || scheme == "rts" || scheme == "webrtc" ||
      isSessionDescription(scheme, url)) {
    fail(core_error::ProtocolUnsupported, fmt::format("unsupported transport: {}", scheme));
    return nullptr;
  }
  AVFormatContext* context = avformat_alloc_context();
  if (!context) {
    fail(AVERROR(ENOMEM), "out of memory");
    return nullptr;
  }
  context->interrupt_callback = {
      [](void* opaque) -> int {
        auto* self = static_cast<Impl*>(opaque);
        if (self->stopping.load()) return 1;
        const int64_t since = self->ioSince.load();
        const auto limit = self->config.timeout;
        if (since == 0 || limit.count() <= 0) return 0;
        const int64_t now =
            std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now().time_since_epoch()).count();
        if (now - since < limit.count()) return 0;
        self->timedOut = true;
        return 1;
      },
      this};
  AVDictionary* options = nullptr;
  std::string openUrl = url;
  if (scheme == "http" || scheme == "https") {
    stats.httpOpenStarted = nowMs();
    HttpInputConfiguration http;
    http.headers = config.headers;
    http.timeout = config.timeout;
    http.trustedCertificates = config.trustedCertificates;
    http.interrupt = [this] { return stopping.load(); };
    http.onResponse = [this, first = std::make_shared<bool>(true)](const HttpExchange& exchange) {
      onResponse(exchange, std::exchange(*first, false));
    };
    {
      // `stop` on the main thread stops the session; one made after that starts stopped.
      std::lock_guard lock(sessionMutex);
      session = HttpInputSession::make(std::move(http));
      if (stopping.load()) session->stop();
    }
    stats.transportOpenStarted = nowMs();
    auto opened = session->open(url);
    if (!opened.input) {
      avformat_free_context(context);
      const int code = opened.failure ? opened.failure->code : http_input_error::kTransferFailed;
      if (code != AVERROR_EXIT) fail(code, opened.failure ? opened.failure->message : "request failed");
      return nullptr;
    }
    input = std::move(opened.input);
    if (looksLikePlaylist(input->exchange())) {
      std::optional<std::string> variantUrl;
      if (!readPlaylist(input, variantUrl)) {
        avformat_free_context(context);
        return nullptr;
      }
      if (variantUrl) {
        auto variant = session->open(*variantUrl);
        if (!variant.input) {
          avformat_free_context(context);
          const int code = variant.failure ? variant.failure->code : http_input_error::kTransferFailed;
          if (code != AVERROR_EXIT) fail(code, variant.failure ? variant.failure->message : "request failed");
          return nullptr;
        }
        input = std::move(variant.input);
      }
    }
    openUrl = input->exchange().effectiveUrl;
    // Over HTTPS the DASH demuxer is never used; over HTTP only for a manifest that was read and names no https.
    bool dashChecked = false;
    if (!playlistInput && schemeOf(openUrl) != "https" &&
        mayBeDashManifest(input->exchange().header(header_name::ContentType).value_or(""), openUrl)) {
      if (!readDashManifest(*input)) {
        avformat_free_context(context);
        return nullptr;
      }
      dashChecked = true;
    }
    context->pb = playlistInput ? playlistInput->avio() : input->avio();
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    session->attach(context);
    for (const auto& [key, value] : HttpInputSession::demuxerOptions(dashChecked)) {
      av_dict_set(&options, key.c_str(), value.c_str(), 0);
    }
  } else if (scheme == "rtmp" || scheme == "rtmps") {
    stats.transportOpenStarted = nowMs();
    av_dict_set(&options, "protocol_whitelist", scheme == "rtmp" ? "rtmp,tcp" : "rtmps,tls,tcp", 0);
  } else if (scheme.empty() || scheme == "file") {
    av_dict_set(&options, "protocol_whitelist", "file", 0);
  } else {
    avformat_free_context(context);
    fail(AVERROR_PROTOCOL_NOT_FOUND, fmt::format("no input for the scheme \"{}\"", scheme));
    return nullptr;
  }
  ioSince = std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now().time_since_epoch()).count();
  const int opened = avformat_open_input(&context, openUrl.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) {
    ioSince = 0;
    int code = opened;
    if (input && input->failure()) code = input->failure()->code;
    if (timedOut.load()) code = http_input_error::kTimedOut;
    if (!stopping.load()) fail(code, errorText(opened));
    return nullptr;
  }
  if (!input) setOnce(stats.firstPacket, nowMs());
  // FLV announces its streams with their first packets, so the decoders open from those and start-up costs no
  // probing. Other containers describe their streams only after a look at them.
  const bool flv = context->iformat && std::string_view(context->iformat->name).find("flv") != std::string_view::npos;
  if (!flv) {
    const int found = avformat_find_stream_info(context, nullptr);
    if (found < 0 && !stopping.load()) {
      ioSince = 0;
      avformat_close_input(&context);
      fail(found, errorText(found));
      return nullptr;
    }
  }
  ioSince = 0;
  stats.streamInfoFound = nowMs();
  return context;
}

bool Pipeline::Impl::readPlaylist(std::unique_ptr<HttpInput>& input, std::optional<std::string>& variantUrl) {
  const std::string url = input->exchange().effectiveUrl;
  auto text = readWhole(*input);
  if (!text) {
    if (stopping.load()) return false;
    if (const auto failure = input->failure()) {
      fail(failure->code, failure->message);
    } else {
      fail(AVERROR_INVALIDDATA, "the playlist is too long");
    }
    return false;
  }
  const auto variants = parseMasterPlaylist(*text, url);
  if (!variants) {
    playlistInput = std::make_unique<MemoryInput>(std::move(*text));
    if (playlistInput->avio()) return true;
    fail(AVERROR(ENOMEM), "out of memory");
    return false;
  }
  const VariantChoice choice = askForVariant(*variants, url);
  if (stopping.load()) return false;
  const HlsVariant& variant = (*variants)[choice.variant];
  const auto renditions = chooseHlsRenditions(variant, choice.rendition);
  if (renditions.empty()) {
    variantUrl = variant.url;
    return true;
  }
  // Sound or picture from playlists of their own: the demuxer reads a master of this variant alone and fetches
  // each of its playlists through the session.
  playlistInput = std::make_unique<MemoryInput>(hlsMasterPlaylist(variant, renditions));
  if (playlistInput->avio()) return true;
  fail(AVERROR(ENOMEM), "out of memory");
  return false;
}

bool Pipeline::Impl::readDashManifest(HttpInput& input) {
  auto text = readWhole(input);
  if (!text) {
    if (stopping.load()) return false;
    if (const auto failure = input.failure()) {
      fail(failure->code, failure->message);
    } else {
      fail(AVERROR_INVALIDDATA, "the manifest is too long");
    }
    return false;
  }
  if (dashManifestNamesHttps(*text)) {
    fail(AVERROR_INVALIDDATA, "the manifest names an https URL, which would be fetched without verification");
    return false;
  }
  playlistInput = std::make_unique<MemoryInput>(std::move(*text));
  if (playlistInput->avio()) return true;
  fail(AVERROR(ENOMEM), "out of memory");
  return false;
}

Pipeline::Impl::VariantChoice Pipeline::Impl::askForVariant(std::vector<HlsVariant> variants, std::string playlistUrl) {
  main_loop::post([self = shared_from_this(), variants = std::move(variants), playlistUrl = std::move(playlistUrl)] {
    VariantChoice choice;
    int64_t bandwidth = 0;
    const auto listener = self->stopped ? nullptr : self->events.lock();
    if (listener) bandwidth = listener->pipelineChooseVariant(hlsStreamInfo(variants, playlistUrl));
    choice.variant = chooseHlsVariant(variants, bandwidth);
    // The listener may have stopped the play while it chose.
    if (listener && !self->stopped && !variants[choice.variant].renditions.empty()) {
      choice.rendition = listener->pipelineChooseRendition(static_cast<int32_t>(choice.variant));
    }
    std::lock_guard lock(self->questionMutex);
    self->variantChoice = choice;
    self->questionAnswered.notify_all();
  });
  std::unique_lock lock(questionMutex);
  questionAnswered.wait(lock, [&] { return stopping.load() || variantChoice.has_value(); });
  return variantChoice.value_or(VariantChoice{});
}

void Pipeline::Impl::waitForRoom(PacketQueue& queue) {
  std::unique_lock lock(queue.mutex_);
  const auto room = [&] { return stopping.load() || queue.aborted_ || !queue.full(config.maxCacheSeconds); };
  if (room()) return;
  demuxBlocked = true;
  queue.changed_.wait(lock, room);
  demuxBlocked = false;
}

void Pipeline::Impl::demux() {
  std::unique_ptr<HttpInput> input;
  AVFormatContext* context = openInput(input);
  if (!context) {
    endQueues();
    return;
  }
  if (context->nb_streams > 0) {
    const int best = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    stats.hasVideo = best >= 0 ? 1 : -1;
  }
  // FLV carries its metadata in a tag that comes with the packets, so it may arrive or change after the open.
  int metadataCount = 0;
  const auto readMetadata = [&] {
    const int count = av_dict_count(context->metadata);
    if (!(context->event_flags & AVFMT_EVENT_FLAG_METADATA_UPDATED) && count == metadataCount) return;
    context->event_flags &= ~AVFMT_EVENT_FLAG_METADATA_UPDATED;
    metadataCount = count;
    Value metadata = Value::object();
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(context->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)))
      metadata[entry->key] = entry->value;
    stats.metaData.set(writeJson(metadata));
  };
  readMetadata();
  post([](PipelineEvents& e) { e.pipelineOpened(); });

  int videoIndex = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  int audioIndex = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  std::map<int, NalLayout> layouts;
  std::map<int, std::vector<uint8_t>> extradata;
  RateMeter download;
  int64_t lastBytes = 0;
  PacketPtr packet(av_packet_alloc());
  while (!stopping.load()) {
    ioSince = std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now().time_since_epoch()).count();
    const int read = av_read_frame(context, packet.get());
    ioSince = 0;
    if (read == AVERROR(EAGAIN)) continue;
    if (read < 0) {
      if (stopping.load()) break;
      if (input && input->failure()) {
        fail(input->failure()->code, input->failure()->message);
      } else if (timedOut.load()) {
        fail(http_input_error::kTimedOut, "timed out");
      } else if (read == AVERROR_EOF || avio_feof(context->pb)) {
        endQueues();
      } else {
        fail(read, errorText(read));
      }
      break;
    }
    readMetadata();
    // Over HTTP the session counts what every input received: HLS and DASH fetch their segments through it.
    const int64_t bytes = session ? session->bytesReceived() : (context->pb ? avio_tell(context->pb) : 0);
    stats.bytesTransferred = bytes;
    const Instant now = currentInstant();
    if (const auto rate = download.add(bytes - lastBytes, now)) {
      std::lock_guard lock(rateMutex);
      stats.downloadSpeed = static_cast<int64_t>(*rate);
      rateMeasured = now;
      rateBytes = bytes;
    }
    lastBytes = bytes;

    AVStream* stream = context->streams[packet->stream_index];
    const AVMediaType type = stream->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_VIDEO && videoIndex < 0) videoIndex = packet->stream_index;
    if (type == AVMEDIA_TYPE_AUDIO && audioIndex < 0) audioIndex = packet->stream_index;
    const bool isVideo = packet->stream_index == videoIndex;
    const bool isAudio = packet->stream_index == audioIndex;
    if ((!isVideo && !isAudio) || packet->size <= 0) {
      av_packet_unref(packet.get());
      continue;
    }
    // The audio thread must know that a picture is coming before it starts the clock; FLV makes the video stream
    // with its sequence header, which may come before the first video packet.
    if (stats.hasVideo.load() != 1) {
      for (unsigned i = 0; i < context->nb_streams; ++i) {
        if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) stats.hasVideo = 1;
      }
    }
    if (isVideo && stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0) {
      stats.containerFps = static_cast<float>(av_q2d(stream->avg_frame_rate));
    }

    QueuedPacket queued;
    queued.timeBase = stream->time_base;
    const int64_t timestamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    queued.ptsMs = timestamp == AV_NOPTS_VALUE ? 0 : av_rescale_q(timestamp, stream->time_base, {1, 1000});
    const int64_t dtsMs =
        packet->dts == AV_NOPTS_VALUE ? queued.ptsMs : av_rescale_q(packet->dts, stream->time_base, {1, 1000});
    // A change of the stream's parameters (a new sequence header) travels with the packet, so that the decoder
    // reopens at the right place.
    auto& known = extradata[packet->stream_index];
    const AVCodecParameters* parameters = stream->codecpar;
    size_t sideSize = 0;
    const uint8_t* side = av_packet_get_side_data(packet.get(), AV_PKT_DATA_NEW_EXTRADATA, &sideSize);
    std::vector<uint8_t> current =
        side ? std::vector<uint8_t>(side, side + sideSize)
             : std::vector<uint8_t>(parameters->extradata, parameters->extradata + parameters->extradata_size);
    if (current != known || !layouts.contains(packet->stream_index)) {
      known = current;
      auto copy = std::shared_ptr<AVCodecParameters>(avcodec_parameters_alloc(),
                                                     [](AVCodecParameters* p) { avcodec_parameters_free(&p); });
      avcodec_parameters_copy(copy.get(), parameters);
      if (side) {
        av_freep(&copy->extradata);
        copy->extradata = static_cast<uint8_t*>(av_mallocz(sideSize + AV_INPUT_BUFFER_PADDING_SIZE));
        if (copy->extradata) {
          std::copy(side, side + sideSize, copy->extradata);
          copy->extradata_size = static_cast<int>(sideSize);
        }
      }
      layouts[packet->stream_index] = nalLayout(*copy);
      queued.parameters = std::move(copy);
    }
    if (isVideo) {
      setOnce(stats.firstVideoPacket, nowMs());
      stats.videoCodec = parameters->codec_id == AV_CODEC_ID_H264   ? 0
                         : parameters->codec_id == AV_CODEC_ID_HEVC ? 1
                                                                    : 2;
      const NalLayout& layout = layouts[packet->stream_index];
      if (layout.parsed) {
        queued.sei = findApplicationSei({packet->data, static_cast<size_t>(packet->size)}, layout.hevc, layout.format,
                                        layout.lengthSize);
        for (const SeiMessage& message : queued.sei) {
          post([message](PipelineEvents& e) { e.pipelineSei(message.payloadType, message.payload, true); });
        }
      }
    } else {
      setOnce(stats.firstAudioPacket, nowMs());
      stats.audioCodec = parameters->codec_id == AV_CODEC_ID_AAC ? 0 : 1;
    }
    if (controls->wantsPackets.load()) {
      Value info = Value::object();
      info["size"] = packet->size;
      // A key frame is a picture's: FFmpeg marks every packet of sound as a key too.
      info[KRPPacketInfoContainsKeyframe] = isVideo && (packet->flags & AV_PKT_FLAG_KEY) ? 1 : 0;
      const int32_t streamType = isVideo ? 0 : 1;
      post([streamType, dtsMs, ptsMs = queued.ptsMs, info = std::move(info)](PipelineEvents& e) {
        e.pipelinePacket(streamType, dtsMs, ptsMs, info);
      });
    }
    queued.packet.reset(av_packet_alloc());
    av_packet_move_ref(queued.packet.get(), packet.get());
    PacketQueue& queue = isVideo ? video : audio;
    waitForRoom(queue);
    if (stopping.load()) break;
    queue.push(std::move(queued));
    {
      std::lock_guard lock(queue.mutex_);
      (isVideo ? stats.videoBufferMs : stats.audioBufferMs) = queue.spanMs();
    }
  }
  ioSince = 0;
  avformat_close_input(&context);
  playlistInput.reset();
  input.reset();
  if (stopping.load()) abortQueues();
}

// ---------------------------------------------------------------------------------------------------------------
// Decoding

bool Pipeline::Impl::starved(PacketQueue& queue, std::unique_lock<std::mutex>& lock, int streamType, int64_t dueMs) {
  const auto arrived = [&] { return !queue.packets_.empty() || queue.ended_ || queue.aborted_; };
  if (arrived() || !started.load()) return false;
  // An empty queue is no stall while the next packet may still come before the clock needs it: a live origin that
  // sends in real time leaves nothing queued between frames. The clock does not tell the queue when it runs again
  // after a pause, hence the bounded waits.
  while (true) {
    const auto untilDue = clock.untilDue(dueMs + kLateGraceMs);
    if (untilDue && untilDue->count() <= 0) break;
    if (queue.changed_.wait_for(lock, untilDue ? std::min(*untilDue, kRecheck) : kRecheck, arrived)) return false;
    if (stopping.load()) return false;
  }
  const auto began = SteadyClock::now();
  post([streamType](PipelineEvents& e) { e.pipelineStall(true, streamType, 0); });
  clock.setRefilling(true);
  // The other queue fills while the clock is held; once it is full, the demuxer waits for room there and this one
  // can grow no more. It tells only its own queue, hence the bounded waits.
  const auto refilled = [&] {
    return queue.aborted_ || queue.ended_ || queue.spanMs() >= kRefillMs || queue.full(config.maxCacheSeconds) ||
           demuxBlocked.load();
  };
  while (!queue.changed_.wait_for(lock, kRecheck, refilled)) {
  }
  clock.setRefilling(false);
  if (queue.aborted_) return true;
  const int64_t stalledMs = std::chrono::duration_cast<milliseconds>(SteadyClock::now() - began).count();
  post([streamType, stalledMs](PipelineEvents& e) { e.pipelineStall(false, streamType, stalledMs); });
  return false;
}

namespace {

CodecPtr openDecoder(const AVCodecParameters& parameters, AVRational timeBase) {
  const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
  if (!codec) return nullptr;
  CodecPtr context(avcodec_alloc_context3(codec));
  if (!context || avcodec_parameters_to_context(context.get(), &parameters) < 0) return nullptr;
  context->pkt_timebase = timeBase;
  context->thread_count = 1;
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
  return context;
}

/// Audio devices are opened and closed on the audio threads of several pipelines, one ending as the next starts.
/// Done at once, that leaves SDL's table of open devices wrong, and SDL_Quit at exit then waits for a device thread
/// that is long gone: one at a time, for the process.
std::mutex& audioDevicesMutex() {
  static std::mutex mutex;
  return mutex;
}

SDL_AudioDeviceID openAudioDevice(const SDL_AudioSpec& want, SDL_AudioSpec& have) {
  std::lock_guard lock(audioDevicesMutex());
  return SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
}

void closeAudioDevice(SDL_AudioDeviceID device) {
  std::lock_guard lock(audioDevicesMutex());
  SDL_CloseAudioDevice(device);
}

int64_t framePtsMs(const AVFrame& frame, AVRational timeBase, int64_t fallback) {
  const int64_t pts = frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
  return pts == AV_NOPTS_VALUE ? fallback : av_rescale_q(pts, timeBase, {1, 1000});
}

/// Hands `packet` to the decoder (null drains it at the end of a stream) and passes each frame it gives back to
/// `use`, until it has none ready or `stopping` is set. A decoder that is full takes the packet once its frames are
/// out.
template <class Use>
void decodePacket(AVCodecContext& decoder, const AVPacket* packet, AVFrame& frame, const std::atomic<bool>& stopping,
                  Use&& use) {
  const auto drain = [&] {
    while (avcodec_receive_frame(&decoder, &frame) == 0) {
      use(frame);
      av_frame_unref(&frame);
      if (stopping.load()) return;
    }
  };
  if (avcodec_send_packet(&decoder, packet) == AVERROR(EAGAIN)) {
    drain();
    avcodec_send_packet(&decoder, packet);
  }
  drain();
}

}  // namespace

void Pipeline::Impl::decodeVideo() {
  CodecPtr decoder;
  AVRational timeBase{1, 1000};
  FramePtr frame(av_frame_alloc());
  std::map<int64_t, std::vector<SeiMessage>> pendingSei;
  int lastWidth = 0;
  int lastHeight = 0;
  int64_t lastPts = 0;
  /// The time between the last two pictures, for when the next is due.
  int64_t frameMs = kDefaultFrameMs;
  RateMeter fps;

  auto present = [&](AVFrame& decoded) {
    const int64_t ptsMs = framePtsMs(decoded, timeBase, lastPts);
    if (ptsMs > lastPts && ptsMs - lastPts <= kMaxFrameMs) frameMs = ptsMs - lastPts;
    lastPts = ptsMs;
    setOnce(stats.firstVideoDecoded, nowMs());
    std::vector<SeiMessage> sei;
    if (const auto found = pendingSei.find(ptsMs); found != pendingSei.end()) {
      sei = std::move(found->second);
      pendingSei.erase(pendingSei.begin(), std::next(found));
    }
    if (!clock.waitUntil(ptsMs, stopping)) return;
    auto picture = pictureFromFrame(decoded);
    if (!picture) return;
    int64_t expected = INT64_MIN;
    firstPtsMs.compare_exchange_strong(expected, ptsMs);
    stats.positionMs = ptsMs - firstPtsMs.load();
    stats.videoFrameRendered = nowMs();
    if (const auto rate = fps.add(1, SteadyClock::now())) stats.renderFps = static_cast<float>(*rate);
    if (controls->rendering.load() && taps->wantsPixelBuffers()) {
      taps->drawVideo([&] { return pixelBufferFromPicture(*picture); }, ptsMs);
    }
    const bool first = !firstFrameShown.exchange(true);
    started = true;
    const bool resized = picture->width != lastWidth || picture->height != lastHeight;
    lastWidth = picture->width;
    lastHeight = picture->height;
    stats.width = lastWidth;
    stats.height = lastHeight;
    const int64_t dtsMs =
        decoded.pkt_dts == AV_NOPTS_VALUE ? ptsMs : av_rescale_q(decoded.pkt_dts, timeBase, {1, 1000});
    const bool wantsFrames = controls->wantsFrames.load();
    post([picture = std::move(picture), first, resized, sei = std::move(sei), ptsMs, dtsMs, wantsFrames,
          pictureType = decoded.pict_type](PipelineEvents& e) {
      if (resized) e.pipelineVideoSize(picture->width, picture->height);
      e.pipelinePicture(picture, first);
      for (const SeiMessage& message : sei) e.pipelineSei(message.payloadType, message.payload, false);
      if (wantsFrames) e.pipelineFrame(0, dtsMs, ptsMs, videoFrameData(pictureType, sei));
    });
  };

  const auto decode = [&](const AVPacket* packet) { decodePacket(*decoder, packet, *frame, stopping, present); };

  while (!stopping.load()) {
    std::optional<QueuedPacket> next;
    {
      std::unique_lock lock(video.mutex_);
      if (stats.hasVideo.load() == 1 && starved(video, lock, 1, lastPts + frameMs)) break;
      next = video.pop(lock);
      stats.videoBufferMs = video.spanMs();
    }
    if (!next) break;
    if (next->parameters) {
      if (decoder) decode(nullptr);
      timeBase = next->timeBase;
      decoder = openDecoder(*next->parameters, timeBase);
    }
    if (!decoder) continue;
    if (!next->sei.empty()) pendingSei[next->ptsMs] = std::move(next->sei);
    stats.bytesPlayed += next->packet->size;
    decode(next->packet.get());
  }
  if (decoder && !stopping.load() && !failed.load()) decode(nullptr);
  videoEnded = true;
  clock.wake();
  decoderFinished();
}

void Pipeline::Impl::decodeAudio() {
  CodecPtr decoder;
  AVRational timeBase{1, 1000};
  FramePtr frame(av_frame_alloc());
  SwrContext* resampler = nullptr;
  int rate = 0;
  int channels = 0;
  SDL_AudioDeviceID device = 0;
  bool deviceTried = false;
  int64_t queuedEndPts = 0;
  int64_t lastPts = 0;
  std::vector<float> planar;
  std::vector<float> interleaved;
  bool tapsOpen = false;
  int tapDuration = 0;
  bool firstRendered = false;
  /// Until sound plays (at the start, or after it waited for a picture), what ends before the time that a picture
  /// has set is dropped, not played late.
  bool catchingUp = true;

  auto openOutput = [&](int sampleRate, int channelCount) {
    if (device) closeAudioDevice(device);
    device = 0;
    if (!config.audioDevice) return;
    static std::once_flag initialized;
    static bool available = false;
    std::call_once(initialized, [] {
      // A library must leave the app's signals alone: SDL would otherwise turn SIGINT and SIGTERM into quit events
      // that nobody reads, and the app could no longer be stopped by them.
      SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
      available = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
      // The subsystem lives as long as the process; players are gone by the time it exits.
      std::atexit(SDL_Quit);
    });
    if (!available) return;
    SDL_AudioSpec want{};
    want.freq = sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(std::min(channelCount, 8));
    want.samples = 1024;
    SDL_AudioSpec have{};
    const int64_t openStarted = nowMs();
    device = openAudioDevice(want, have);
    if (!device) return;
    // The first device of the play is the one the records time; a change of format that opens another is not. The
    // end goes first, so that whoever reads a start reads its end too.
    if (stats.audioDeviceOpenEnded.load() == 0) {
      stats.audioDeviceOpenEnded = nowMs();
      stats.audioDeviceOpenStarted = openStarted;
    }
    SDL_PauseAudioDevice(device, controls->paused.load() ? 1 : 0);
  };

  auto render = [&](AVFrame& decoded) {
    if (decoded.sample_rate != rate || decoded.ch_layout.nb_channels != channels || !resampler) {
      swr_free(&resampler);
      rate = decoded.sample_rate;
      channels = decoded.ch_layout.nb_channels;
      swr_alloc_set_opts2(&resampler, &decoded.ch_layout, AV_SAMPLE_FMT_FLTP, rate, &decoded.ch_layout,
                          static_cast<AVSampleFormat>(decoded.format), rate, 0, nullptr);
      if (!resampler || swr_init(resampler) < 0) {
        swr_free(&resampler);
        return;
      }
      stats.sampleRate = rate;
      stats.channels = channels;
      if (!deviceTried || device) openOutput(rate, channels);
      deviceTried = true;
      if (tapsOpen) taps->closeAudio();
      tapsOpen = false;
      tapDuration = rate > 0 ? static_cast<int>(int64_t{decoded.nb_samples} * 1000 / rate) : 0;
    }
    // A play readied to take over opens the taps only once it renders.
    if (!tapsOpen && controls->rendering.load()) {
      taps->openAudio(rate, channels, tapDuration);
      tapsOpen = true;
    }
    const int samples = decoded.nb_samples;
    if (samples <= 0 || channels <= 0) return;
    planar.assign(static_cast<size_t>(samples) * static_cast<size_t>(channels), 0.f);
    std::vector<uint8_t*> outPlanes(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c) {
      outPlanes[static_cast<size_t>(c)] =
          reinterpret_cast<uint8_t*>(planar.data() + static_cast<size_t>(c) * static_cast<size_t>(samples));
    }
    const int converted =
        swr_convert(resampler, outPlanes.data(), samples, const_cast<const uint8_t**>(decoded.extended_data), samples);
    if (converted <= 0) return;
    const int64_t ptsMs = framePtsMs(decoded, timeBase, lastPts);
    lastPts = ptsMs + int64_t{converted} * 1000 / rate;
    setOnce(stats.firstAudioDecoded, nowMs());

    double energy = 0;
    for (float sample : planar) energy += double{sample} * sample;
    const double rms = std::sqrt(energy / static_cast<double>(planar.size()));
    stats.audioDecibel = rms > 0 ? static_cast<int32_t>(std::lround(20 * std::log10(rms))) : -100;

    // With a picture to come, the picture starts the clock when it is decoded; sound waits for it.
    if (stats.hasVideo.load() == 1 && !videoEnded.load() && !clock.streamTime()) {
      catchingUp = clock.waitForAnchor(kFirstPicturePatience, stopping, videoEnded);
      if (stopping.load()) return;
    }
    if (catchingUp) {
      const auto now = clock.streamTime();
      if (now && ptsMs + int64_t{converted} * 1000 / rate <= *now) return;
      catchingUp = false;
    }

    if (device) {
      // The device paces sound: keep a little queued ahead, and let the clock follow what is heard.
      while (!stopping.load()) {
        if (clock.paused()) {
          SDL_PauseAudioDevice(device, 1);
          std::this_thread::sleep_for(milliseconds(10));
          continue;
        }
        SDL_PauseAudioDevice(device, 0);
        const int64_t queuedMs =
            int64_t{SDL_GetQueuedAudioSize(device)} * 1000 / (int64_t{rate} * channels * int64_t{sizeof(float)});
        if (queuedMs < kAudioLeadMs) break;
        std::this_thread::sleep_for(milliseconds(5));
      }
      if (stopping.load()) return;
      const float gain = controls->muted.load() ? 0.f : std::clamp(controls->volume.load(), 0.f, 1.f);
      interleaved.resize(static_cast<size_t>(converted) * static_cast<size_t>(channels));
      for (int s = 0; s < converted; ++s) {
        for (int c = 0; c < channels; ++c) {
          interleaved[static_cast<size_t>(s * channels + c)] =
              planar[static_cast<size_t>(c) * static_cast<size_t>(samples) + static_cast<size_t>(s)] * gain;
        }
      }
      SDL_QueueAudio(device, interleaved.data(), static_cast<Uint32>(interleaved.size() * sizeof(float)));
      queuedEndPts = ptsMs + int64_t{converted} * 1000 / rate;
      const int64_t queuedMs =
          int64_t{SDL_GetQueuedAudioSize(device)} * 1000 / (int64_t{rate} * channels * int64_t{sizeof(float)});
      if (stats.hasVideo.load() != 1 || firstFrameShown.load()) clock.anchor(queuedEndPts - queuedMs);
    } else if (!clock.waitUntil(ptsMs, stopping)) {
      return;
    }
    if (stats.hasVideo.load() != 1) {
      int64_t expected = INT64_MIN;
      firstPtsMs.compare_exchange_strong(expected, ptsMs);
      stats.positionMs = ptsMs - firstPtsMs.load();
      started = true;
    }
    if (tapsOpen && taps->wantsAudio()) {
      std::vector<float*> pointers(static_cast<size_t>(channels));
      for (int c = 0; c < channels; ++c) {
        pointers[static_cast<size_t>(c)] = planar.data() + static_cast<size_t>(c) * static_cast<size_t>(samples);
      }
      taps->writeAudio(pointers.data(), converted, ptsMs);
    }
    if (!firstRendered) {
      firstRendered = true;
      stats.firstAudioRendered = nowMs();
      post([](PipelineEvents& e) { e.pipelineAudioStarted(); });
    }
    if (controls->wantsFrames.load()) {
      post([ptsMs](PipelineEvents& e) { e.pipelineFrame(1, ptsMs, ptsMs, Value()); });
    }
  };

  const auto decode = [&](const AVPacket* packet) { decodePacket(*decoder, packet, *frame, stopping, render); };

  while (!stopping.load()) {
    std::optional<QueuedPacket> next;
    {
      std::unique_lock lock(audio.mutex_);
      if (stats.hasVideo.load() != 1 && starved(audio, lock, 0, lastPts)) break;
      next = audio.pop(lock);
      stats.audioBufferMs = audio.spanMs();
    }
    if (!next) break;
    if (next->parameters) {
      timeBase = next->timeBase;
      decoder = openDecoder(*next->parameters, timeBase);
    }
    if (!decoder) continue;
    stats.bytesPlayed += next->packet->size;
    decode(next->packet.get());
  }
  if (decoder && !stopping.load() && !failed.load()) {
    decode(nullptr);
    // What the device still holds is part of the stream's end.
    while (device && !stopping.load() && SDL_GetQueuedAudioSize(device) > 0)
      std::this_thread::sleep_for(milliseconds(5));
  }
  if (tapsOpen) taps->closeAudio();
  swr_free(&resampler);
  if (device) closeAudioDevice(device);
  decoderFinished();
}

}  // namespace brio::engine
