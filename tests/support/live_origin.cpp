#include "tests/support/live_origin.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>

#include <arpa/inet.h>
#include <fmt/format.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/generated_media.h"

namespace brio::test {
namespace {

using RealClock = std::chrono::steady_clock;

/// Streams served at once: a crowd of players and the few requests that come and go beside them.
constexpr size_t kWorkers = 40;
constexpr char kLiveFixture[] = "live_720p30.flv";
/// How often a frozen stream looks whether its client is still there.
constexpr std::chrono::milliseconds kFrozenPoll{50};

std::string readFile(const std::string& path) {
  std::string bytes = fileContent(path);
  if (bytes.empty()) throw std::runtime_error("missing media fixture " + path);
  return bytes;
}

uint32_t bigEndian24(const std::string& bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 | static_cast<uint8_t>(bytes[at + 2]);
}

/// An FLV file split into its tags, so that it can be paced and looped.
struct FlvFile {
  struct Tag {
    size_t offset = 0;
    /// The tag's header, data and the size that follows it.
    size_t size = 0;
    int64_t timestamp = 0;
    /// Metadata and the decoders' configuration: sent once, at the start of a stream.
    bool once = false;
  };

  explicit FlvFile(std::string data) : bytes(std::move(data)) {
    constexpr size_t kFileHeader = 9 + 4;
    constexpr size_t kTagHeader = 11;
    if (bytes.size() < kFileHeader || bytes.compare(0, 3, "FLV") != 0) throw std::runtime_error("not an FLV fixture");
    for (size_t at = kFileHeader; at + kTagHeader <= bytes.size();) {
      const auto type = static_cast<uint8_t>(bytes[at]) & 0x1f;
      const size_t dataSize = bigEndian24(bytes, at + 1);
      const int64_t timestamp = bigEndian24(bytes, at + 4) | static_cast<int64_t>(static_cast<uint8_t>(bytes[at + 7]))
                                                                 << 24;
      const size_t size = kTagHeader + dataSize + 4;
      if (at + size > bytes.size()) break;
      const uint8_t first = dataSize > 1 ? static_cast<uint8_t>(bytes[at + kTagHeader + 1]) : 1;
      // A packet type of 0 after the codec byte: AVC sequence header or AAC configuration.
      const bool configuration = (type == 8 || type == 9) && first == 0;
      tags.push_back({.offset = at, .size = size, .timestamp = timestamp, .once = type == 18 || configuration});
      if ((type == 8 || type == 9) && !configuration) {
        auto& [last, interval] = type == 8 ? audio : video;
        interval = timestamp - last;
        last = timestamp;
      }
      at += size;
    }
    if (tags.empty()) throw std::runtime_error("an FLV fixture without tags");
    // The next loop starts where the longer of the two would go on, so neither steps back.
    loopDuration = std::max(audio.first + audio.second, video.first + video.second) + 1;
  }

  std::string bytes;
  std::vector<Tag> tags;
  /// Time stamp of the last packet, and the step before it, of each kind.
  std::pair<int64_t, int64_t> audio{0, 0};
  std::pair<int64_t, int64_t> video{0, 0};
  /// How far the time stamps move on at each loop.
  int64_t loopDuration = 0;

  std::string_view header() const { return std::string_view(bytes).substr(0, 13); }
};

const FlvFile& liveFlv() {
  static const FlvFile file(readFile(mediaFixture(kLiveFixture)));
  return file;
}

std::string contentTypeOf(std::string_view name) {
  if (name.ends_with(".m3u8")) return "application/vnd.apple.mpegurl";
  if (name.ends_with(".ts")) return "video/mp2t";
  return "application/octet-stream";
}

}  // namespace

std::string mediaFixture(std::string_view name) { return fmt::format("{}/{}", BRIO_MEDIA_FIXTURES_DIR, name); }

struct LiveOrigin::Impl {
  enum class Mode { Serve, Refuse, Hang, Redirect, Fail, Freeze, Cut, Corrupt, Flood, Throttle };

  explicit Impl(Options options)
      : options(std::move(options)),
        flv(this->options.flvPath.empty() ? liveFlv() : own.emplace(readFile(this->options.flvPath))) {}

  const Options options;
  std::optional<FlvFile> own;
  /// What the FLV paths serve.
  const FlvFile& flv;
  int port = 0;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  std::atomic<bool> listenReturned{false};
  /// Holds the port while connections are refused: bound, never listened on.
  int blocker = -1;

  mutable std::mutex mutex;
  std::condition_variable changed;
  Mode mode = Mode::Serve;
  std::string location;
  int status = 0;
  /// Media time a second of real time, while throttled.
  double pace = 1;
  /// Goes up each time the server stops, which ends whatever its connections wait for.
  uint64_t generation = 0;
  /// While the server stops: a request accepted after the generation went up must not wait for the next one.
  bool stopping = false;
  std::vector<ReceivedRequest> received;
  std::atomic<int64_t> bytesSent{0};
  /// Key frames still to drop, and to send without their SEI.
  int keyFramesToDrop = 0;
  int seiToWithhold = 0;

  void start() {
    server = std::make_unique<httplib::Server>();
    // A paused player stops reading for a while; that must not end its stream.
    server->set_write_timeout(std::chrono::minutes(5));
    server->set_keep_alive_max_count(1);
    // Each live stream holds a worker for as long as it plays; the library's default pool is one a core.
    server->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    server->Get(".*",
                [this](const httplib::Request& request, httplib::Response& response) { handle(request, response); });
    if (port == 0) {
      port = server->bind_to_any_port(options.address);
    } else if (!server->bind_to_port(options.address, port)) {
      port = -1;
    }
    if (port <= 0) throw std::runtime_error("the live origin found no port");
    listenReturned = false;
    thread = std::thread([this] {
      server->listen_after_bind();
      listenReturned = true;
    });
    // A stop that comes before the thread listens is lost, and the listen after it never returns.
    while (!server->is_running() && !listenReturned) std::this_thread::yield();
  }

  void stop() {
    if (!server) return;
    {
      std::lock_guard lock(mutex);
      ++generation;
      stopping = true;
      changed.notify_all();
    }
    server->stop();
    thread.join();
    server.reset();
    std::lock_guard lock(mutex);
    stopping = false;
  }

  void setMode(Mode next, std::string nextLocation = {}, int nextStatus = 0) {
    if (next == Mode::Refuse) {
      {
        std::lock_guard lock(mutex);
        mode = next;
      }
      stop();
      if (blocker < 0) blocker = blockPort();
      return;
    }
    {
      std::lock_guard lock(mutex);
      mode = next;
      location = std::move(nextLocation);
      status = nextStatus;
      changed.notify_all();
    }
    if (!server) {
      close(blocker);
      blocker = -1;
      start();
    }
  }

  int blockPort() const {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (socket < 0 || inet_pton(AF_INET, options.address.c_str(), &address.sin_addr) != 1 ||
        bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      if (socket >= 0) close(socket);
      throw std::runtime_error("the live origin could not hold its port");
    }
    return socket;
  }

  void handle(const httplib::Request& request, httplib::Response& response) {
    std::unique_lock lock(mutex);
    ReceivedRequest copy{.method = request.method, .path = request.path, .body = request.body};
    for (const auto& [name, value] : request.params) copy.query.emplace(name, value);
    for (const auto& [name, value] : request.headers) copy.headers.try_emplace(name, value);
    received.push_back(std::move(copy));

    const uint64_t born = generation;
    changed.wait(lock, [&] { return mode != Mode::Hang || generation != born || stopping; });
    if (generation != born || stopping) {
      response.status = 503;
      return;
    }
    if (mode == Mode::Redirect) {
      response.status = status;
      response.set_header("Location", location);
      return;
    }
    if (mode == Mode::Fail) {
      response.status = status;
      return;
    }
    lock.unlock();

    if (request.path == kLiveFlv || request.path == kFiniteFlv) {
      auto stream = std::make_shared<Stream>(flv, request.path == kLiveFlv, born, options.initialBurst);
      for (const auto& [name, value] : options.streamHeaders) response.set_header(name, value);
      response.set_chunked_content_provider(
          "video/x-flv", [this, stream](size_t, httplib::DataSink& sink) { return stream->next(*this, sink); });
      return;
    }
    const std::string_view path = request.path;
    if (path.starts_with("/hls/") && path.find("..") == path.npos) {
      try {
        const std::string name(path.substr(1));
        response.set_content(readFile(mediaFixture(name)), contentTypeOf(name).c_str());
      } catch (const std::runtime_error&) {
        response.status = 404;
      }
      return;
    }
    response.status = 404;
  }

  /// One FLV response, tag by tag.
  struct Stream {
    Stream(const FlvFile& flv, bool loops, uint64_t generation, std::chrono::milliseconds initialBurst)
        : flv(flv), loops(loops), generation(generation), anchor(RealClock::now() - initialBurst) {}

    /// Writes what is due, or waits until something is; false ends the connection.
    bool next(Impl& origin, httplib::DataSink& sink) {
      std::unique_lock lock(origin.mutex);
      for (;;) {
        if (origin.generation != generation) return false;
        if (origin.mode != Mode::Freeze) break;
        origin.changed.wait_for(lock, kFrozenPoll);
        if (!sink.is_writable()) return false;
      }
      const Mode mode = origin.mode;
      const double pace = mode == Mode::Throttle ? origin.pace : 1;
      lock.unlock();

      if (!headerSent) {
        headerSent = true;
        return write(origin, sink, flv.header());
      }
      while (index < flv.tags.size() && loop > 0 && flv.tags[index].once) ++index;
      if (index >= flv.tags.size()) {
        if (!loops) {
          sink.done();
          return true;
        }
        index = 0;
        ++loop;
        return true;
      }
      const auto& tag = flv.tags[index];
      const int64_t timestamp = tag.timestamp + loop * flv.loopDuration;
      if (pace != anchorPace) {
        // A new pace starts at this tag, no earlier than it was due at the old one.
        anchor = std::max(RealClock::now(), dueAt(timestamp));
        anchorTimestamp = timestamp;
        anchorPace = pace;
      }
      const auto due = dueAt(timestamp);
      if (mode != Mode::Flood && RealClock::now() < due) {
        // Past its burst, a cut stream ends; the others wait for the tag's time, or for a change.
        if (mode == Mode::Cut) return false;
        lock.lock();
        origin.changed.wait_until(lock, due);
        return true;
      }
      ++index;
      std::string bytes(flv.bytes, tag.offset, tag.size);
      if (isVideoFrame(bytes)) {
        if (isKeyFrame(bytes)) {
          const int64_t since = std::exchange(framesSinceKeyFrame, 0);
          std::string text =
              origin.options.seiForKeyFrame ? origin.options.seiForKeyFrame(keyFrames, since) : origin.options.seiText;
          ++keyFrames;
          lock.lock();
          const bool drop = origin.keyFramesToDrop > 0;
          const bool withhold = !drop && origin.seiToWithhold > 0;
          origin.keyFramesToDrop -= drop ? 1 : 0;
          origin.seiToWithhold -= withhold ? 1 : 0;
          lock.unlock();
          ++framesSinceKeyFrame;
          if (drop) return true;
          if (!withhold && !text.empty()) withSei(bytes, text);
        } else {
          ++framesSinceKeyFrame;
        }
      }
      if (mode == Mode::Corrupt) {
        for (auto& byte : bytes) byte = static_cast<char>(garbage());
      } else {
        bytes[4] = static_cast<char>(timestamp >> 16 & 0xff);
        bytes[5] = static_cast<char>(timestamp >> 8 & 0xff);
        bytes[6] = static_cast<char>(timestamp & 0xff);
        bytes[7] = static_cast<char>(timestamp >> 24 & 0xff);
      }
      return write(origin, sink, bytes);
    }

    static constexpr size_t kTagHeader = 11;
    // Codec byte, packet type and composition time come before the length-prefixed units.
    static constexpr size_t kVideoHeader = 5;

    /// An H.264 picture's tag, as opposed to audio, metadata and the decoder's configuration.
    static bool isVideoFrame(const std::string& tag) {
      constexpr uint8_t kAvc = 7;
      constexpr uint8_t kNalus = 1;
      return tag.size() >= kTagHeader + kVideoHeader + 4 && (static_cast<uint8_t>(tag[0]) & 0x1f) == 9 &&
             (static_cast<uint8_t>(tag[kTagHeader]) & 0x0f) == kAvc && tag[kTagHeader + 1] == kNalus;
    }

    static bool isKeyFrame(const std::string& tag) { return (static_cast<uint8_t>(tag[kTagHeader]) >> 4) == 1; }

    /// Puts an SEI unit with `text` in front of the pictures of an H.264 key frame's tag; other tags stay.
    static void withSei(std::string& tag, const std::string& text) {
      constexpr char kSeiUnit = 6;
      constexpr char kApplicationText = 100;
      if (!isVideoFrame(tag) || !isKeyFrame(tag)) return;
      if (text.size() >= 255) throw std::runtime_error("an SEI text of the live origin is too long");
      std::string unit{kSeiUnit, kApplicationText, static_cast<char>(text.size())};
      unit += text;
      unit += static_cast<char>(0x80);
      std::string inserted = bigEndian(unit.size(), 4) + unit;
      tag.insert(kTagHeader + kVideoHeader, inserted);
      const size_t dataSize = tag.size() - kTagHeader - 4;
      tag.replace(1, 3, bigEndian(dataSize, 3));
      tag.replace(tag.size() - 4, 4, bigEndian(kTagHeader + dataSize, 4));
    }

    static std::string bigEndian(size_t value, int bytes) {
      std::string out;
      for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i) & 0xff);
      return out;
    }

    /// When the tag of `timestamp` goes out at the present pace.
    RealClock::time_point dueAt(int64_t timestamp) const {
      const std::chrono::duration<double, std::milli> after((timestamp - anchorTimestamp) / anchorPace);
      return anchor + std::chrono::duration_cast<RealClock::duration>(after);
    }

    static bool write(Impl& origin, httplib::DataSink& sink, std::string_view bytes) {
      if (!sink.write(bytes.data(), bytes.size())) return false;
      origin.bytesSent += static_cast<int64_t>(bytes.size());
      return true;
    }

    const FlvFile& flv;
    const bool loops;
    const uint64_t generation;
    // The pace: the tag of `anchorTimestamp` is due at `anchor`, later ones `anchorPace` times as fast as real time.
    RealClock::time_point anchor;
    int64_t anchorTimestamp = 0;
    double anchorPace = 1;
    bool headerSent = false;
    size_t index = 0;
    int64_t loop = 0;
    // What the sender has sent of the video, the frames the origin drops included.
    int64_t keyFrames = 0;
    int64_t framesSinceKeyFrame = 0;
    std::minstd_rand garbage{20240601};
  };
};

LiveOrigin::LiveOrigin() : LiveOrigin(Options{}) {}

LiveOrigin::LiveOrigin(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
  // The FLV is read before the first request, so a missing one fails here.
  impl_->start();
}

LiveOrigin::~LiveOrigin() {
  impl_->stop();
  if (impl_->blocker >= 0) close(impl_->blocker);
}

int LiveOrigin::port() const { return impl_->port; }

std::string LiveOrigin::url(std::string_view pathAndQuery) const {
  return fmt::format("http://{}:{}{}", impl_->options.address, impl_->port, pathAndQuery);
}

void LiveOrigin::serve() { impl_->setMode(Impl::Mode::Serve); }
void LiveOrigin::refuse() { impl_->setMode(Impl::Mode::Refuse); }
void LiveOrigin::hang() { impl_->setMode(Impl::Mode::Hang); }
void LiveOrigin::redirect(std::string location, int status) {
  impl_->setMode(Impl::Mode::Redirect, std::move(location), status);
}
void LiveOrigin::fail(int status) { impl_->setMode(Impl::Mode::Fail, {}, status); }
void LiveOrigin::freeze() { impl_->setMode(Impl::Mode::Freeze); }
void LiveOrigin::cut() { impl_->setMode(Impl::Mode::Cut); }
void LiveOrigin::corrupt() { impl_->setMode(Impl::Mode::Corrupt); }
void LiveOrigin::flood() { impl_->setMode(Impl::Mode::Flood); }
void LiveOrigin::throttle(double fraction) {
  if (!(fraction > 0)) throw std::invalid_argument("a live origin's pace is above 0");
  {
    std::lock_guard lock(impl_->mutex);
    impl_->pace = fraction;
  }
  impl_->setMode(Impl::Mode::Throttle);
}

void LiveOrigin::dropKeyFrames(int count) {
  std::lock_guard lock(impl_->mutex);
  impl_->keyFramesToDrop += count;
}

void LiveOrigin::withholdSei(int count) {
  std::lock_guard lock(impl_->mutex);
  impl_->seiToWithhold += count;
}

std::vector<ReceivedRequest> LiveOrigin::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}

void LiveOrigin::forgetRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->received.clear();
  impl_->received.shrink_to_fit();
}

int64_t LiveOrigin::bytesSent() const { return impl_->bytesSent; }

}  // namespace brio::test
