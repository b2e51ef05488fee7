#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/http_server.h"

// A live origin on loopback, serving streams generated at build time, and misbehaving on command.
//
//     LiveOrigin origin;
//     play(origin.url(LiveOrigin::kLiveFlv));   // 720p30 H.264 and AAC, without end
//     origin.freeze();                          // the connection stays, the bytes stop
//     origin.serve();                           // and flow again
//
// A stream starts with a burst of `initialBurst` of media, then goes on in real time by the tags' time stamps.

namespace brio::test {

/// A file generated at build time by the ffmpeg program, by name: "live_720p30.flv", "hls/index.m3u8".
std::string mediaFixture(std::string_view name);

class LiveOrigin {
 public:
  /// The fixture's FLV looped without end, its time stamps going on across the loops.
  static constexpr char kLiveFlv[] = "/live/stream.flv";
  /// The same FLV once, paced alike, then a clean end.
  static constexpr char kFiniteFlv[] = "/vod/stream.flv";
  /// An HLS playlist of three two-second segments, under "/hls/".
  static constexpr char kHls[] = "/hls/index.m3u8";

  struct Options {
    std::chrono::milliseconds initialBurst{1000};
    /// An FLV file to serve at `kLiveFlv` and `kFiniteFlv` in place of the fixture; empty for the fixture.
    std::string flvPath;
    /// A text that every key frame of the FLV streams carries as an application SEI message (payload type 100), at
    /// most 254 bytes; empty for none.
    std::string seiText;
    /// In place of `seiText`: the text of each key frame's message, made by the sender as it sends the key frame.
    /// `keyFrame` counts the stream's key frames from 0, the ones the origin drops included; `framesSince` counts
    /// the video frames the sender sent since the key frame before (0 for the first).
    std::function<std::string(int64_t keyFrame, int64_t framesSince)> seiForKeyFrame;
    /// Headers that every answer with an FLV stream carries, with their names as written here (lower case, say,
    /// as HTTP/2 always sends them).
    std::map<std::string, std::string> streamHeaders;
    /// The loopback address to listen on: any of 127.0.0.0/8, so that two origins can have addresses of their own.
    std::string address = "127.0.0.1";
  };

  /// Listens on `Options::address` at a free port from construction to destruction.
  LiveOrigin();
  explicit LiveOrigin(Options options);
  ~LiveOrigin();
  LiveOrigin(const LiveOrigin&) = delete;
  LiveOrigin& operator=(const LiveOrigin&) = delete;

  int port() const;
  /// "http://<address>:<port><pathAndQuery>".
  std::string url(std::string_view pathAndQuery) const;

  // What the origin does from now on; each replaces the one before.

  /// Serves normally; a frozen stream goes on where it stopped.
  void serve();
  /// Refuses connections, and ends the streams that are open.
  void refuse();
  /// Accepts connections and reads their requests, but never answers them until told otherwise.
  void hang();
  /// Answers every request with a redirect to `location`.
  void redirect(std::string location, int status = 302);
  /// Answers every request with `status` and an empty body.
  void fail(int status);
  /// Streams keep their connections but send nothing more.
  void freeze();
  /// Streams close their connections at once, mid-stream; a new one closes right after its initial burst.
  void cut();
  /// Streams send garbage in place of media, at about the media's rate.
  void corrupt();
  /// Streams send their media as fast as the client reads it, without waiting for the tags' times.
  void flood();
  /// Streams send their media at `fraction` of its own pace (0.5: a second of it every two seconds), going on from
  /// where each stream is; a stream that is ahead keeps its lead. `serve` puts the pace back from there.
  void throttle(double fraction);

  // Losses on the way, each for the next `count` key frames that streams send; they add to what is still pending.

  /// Key frames never leave the origin: neither the picture nor its SEI message.
  void dropKeyFrames(int count);
  /// Key frames leave the origin without their SEI message.
  void withholdSei(int count);

  /// The requests received so far, oldest first.
  std::vector<ReceivedRequest> requests() const;
  /// Lets go of the requests received so far, for a story that counts the memory of the process.
  void forgetRequests();
  /// Media bytes written to every stream so far.
  int64_t bytesSent() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace brio::test
