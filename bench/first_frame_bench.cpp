// Request to first frame on loopback, against a live origin that sends one second of 720p30 FLV at once and the
// rest in real time: through the engine, through FFmpeg's own API with nothing around it, and through desktop
// players found on PATH.
//
//     first_frame_bench                 Google Benchmark's own report
//     first_frame_bench --rows          the rows of the table that scripts/bench prints

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/wait.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <brio/run_loop.h>

#include "bench/main_loop_wait.h"
#include "bench/process.h"
#include "bench/table.h"
#include "platform/core_keys.h"
#include "platform/media_engine.h"
#include "platform/value.h"
#include "tests/support/live_origin.h"

namespace brio::bench {
namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr int kRepetitions = 20;
constexpr auto kPatience = std::chrono::seconds(15);

/// Made and ended by `run`: left to the exit handlers, it would go on serving while the HTTP library's own static
/// objects are destroyed under it.
test::LiveOrigin* liveOrigin = nullptr;

test::LiveOrigin& origin() { return *liveOrigin; }

std::string streamUrl() { return origin().url(test::LiveOrigin::kLiveFlv); }

/// Runs of each benchmark that failed, and why the last one did; Google Benchmark leaves failed repetitions out of
/// its statistics, and the table says how many there were.
std::map<std::string, std::pair<int, std::string>>& failures() {
  static std::map<std::string, std::pair<int, std::string>> failures;
  return failures;
}

void fail(benchmark::State& state, const std::string& name, const std::string& why) {
  auto& [count, last] = failures()[name];
  ++count;
  last = why;
  state.SkipWithError(why.c_str());
}

void drainMainLoop() {
  while (main_loop::runDue() == std::chrono::nanoseconds::zero()) {
  }
}

// ---- Through the engine -------------------------------------------------------------------------------------------

struct EngineRun {
  std::optional<Seconds> firstFrame;
  std::string error;
  /// The engine's own stamps, in ms after it began to open the input; absent where it recorded none.
  std::optional<double> connected, firstVideoPacket, firstVideoDecoded;
};

EngineRun playToFirstFrame() {
  EngineRun run;
  auto item = std::make_shared<QzAVPlayerItem>(streamUrl());
  auto player = mediaEngine().playerWithItem(item, Value::object());
  // No window and no sound device: what is measured is fetching, demuxing and decoding.
  player->setValue(core_key::kNoAudioDevice, core_key::AudioRenderDeviceType);
  std::optional<Clock::time_point> shown;
  bool failed = false;
  const auto watch = item->status.observe([&](const ItemStatus&, const ItemStatus& now) {
    if (now == ItemStatus::FirstFrameRendered && !shown) shown = Clock::now();
    if (now == ItemStatus::Failed) failed = true;
  });

  const auto requested = Clock::now();
  player->play();
  const bool ended = runMainLoopUntil([&] { return shown || failed; }, kPatience);
  if (shown) {
    run.firstFrame = *shown - requested;
    const int64_t opened = player->getInt64Value(0, core_key::PlayerOpenInputStart);
    const auto since = [&](int32_t key) -> std::optional<double> {
      const int64_t at = player->getInt64Value(0, key);
      if (opened <= 0 || at <= 0) return std::nullopt;
      return static_cast<double>(at - opened);
    };
    run.connected = since(core_key::TcpConnected);
    run.firstVideoPacket = since(core_key::FirstVideoPacket);
    run.firstVideoDecoded = since(core_key::FirstVideoFrameDecoded);
  } else if (failed) {
    run.error = item->error ? fmt::format("failed with {}", item->error->code) : "failed";
  } else if (!ended) {
    run.error = "no first frame in time";
  }
  player->close();
  drainMainLoop();
  return run;
}

void engineFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    const EngineRun run = playToFirstFrame();
    if (!run.firstFrame) {
      fail(state, "engine", run.error);
      break;
    }
    state.SetIterationTime(run.firstFrame->count());
    // Counters hold only what was recorded, so that a missing stamp is not averaged in as zero.
    if (run.connected) state.counters["connected_ms"] = *run.connected;
    if (run.firstVideoPacket) state.counters["first_video_packet_ms"] = *run.firstVideoPacket;
    if (run.firstVideoDecoded) state.counters["first_video_decoded_ms"] = *run.firstVideoDecoded;
  }
}

// ---- FFmpeg's API alone -------------------------------------------------------------------------------------------

struct FormatContextDeleter {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecContextDeleter {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

std::string averror(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

/// Opens the stream with FFmpeg's HTTP input and its FLV demuxer named outright (no format probing, no look for
/// stream information), opens the decoder from the first video packet and decodes until a picture comes out.
std::optional<Seconds> bareFirstFrame(std::string& error) {
  const auto requested = Clock::now();
  const auto deadline = requested + kPatience;
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) {
    error = "no memory";
    return std::nullopt;
  }
  raw->interrupt_callback = {[](void* at) { return Clock::now() >= *static_cast<Clock::time_point*>(at) ? 1 : 0; },
                             const_cast<Clock::time_point*>(&deadline)};
  const int opened = avformat_open_input(&raw, streamUrl().c_str(), av_find_input_format("flv"), nullptr);
  if (opened < 0) {
    error = "open: " + averror(opened);
    return std::nullopt;
  }
  std::unique_ptr<AVFormatContext, FormatContextDeleter> context(raw);
  std::unique_ptr<AVCodecContext, CodecContextDeleter> decoder;
  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
  int videoIndex = -1;
  for (;;) {
    const int read = av_read_frame(context.get(), packet.get());
    if (read < 0) {
      error = "read: " + averror(read);
      return std::nullopt;
    }
    const AVStream* stream = context->streams[packet->stream_index];
    if (videoIndex < 0 && stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
      decoder.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
      if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) {
        error = "no video decoder";
        return std::nullopt;
      }
      decoder->thread_count = 1;
      if (const int open = avcodec_open2(decoder.get(), codec, nullptr); open < 0) {
        error = "decoder: " + averror(open);
        return std::nullopt;
      }
      videoIndex = packet->stream_index;
    }
    if (packet->stream_index == videoIndex) {
      avcodec_send_packet(decoder.get(), packet.get());
      if (avcodec_receive_frame(decoder.get(), frame.get()) == 0) return Clock::now() - requested;
    }
    av_packet_unref(packet.get());
  }
}

void ffmpegFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    std::string error;
    const auto firstFrame = bareFirstFrame(error);
    if (!firstFrame) {
      fail(state, "ffmpeg", error);
      break;
    }
    state.SetIterationTime(firstFrame->count());
  }
}

// ---- Desktop players ----------------------------------------------------------------------------------------------

/// From starting `arguments` until its captured stream shows `marker`, or, with no marker, until it exits cleanly.
void programFirstFrame(benchmark::State& state, const std::string& name, const std::vector<std::string>& arguments,
                       ChildProcess::Capture capture, const std::string& marker) {
  // No window and no sound card here: SDL draws and plays into nothing.
  const std::vector<std::string> environment = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
  for (auto _ : state) {
    const auto started = Clock::now();
    auto child = ChildProcess::start(arguments, capture, environment);
    if (!child) {
      fail(state, name, "could not be started");
      break;
    }
    std::optional<Clock::time_point> reached;
    if (!marker.empty()) {
      if (child->waitForLine(marker, started + kPatience)) reached = Clock::now();
      child->signal(SIGTERM);
      child->wait();
    } else {
      const auto exit = child->wait();
      if (WIFEXITED(exit.status) && WEXITSTATUS(exit.status) == 0) reached = Clock::now();
    }
    if (!reached) {
      fail(state, name, "no first frame in time");
      break;
    }
    state.SetIterationTime(Seconds(*reached - started).count());
  }
}

// ---- The table's rows ---------------------------------------------------------------------------------------------

struct Row {
  std::string figure;
  std::string key;
  std::string note;
};

/// Prints one row per benchmark from its aggregates, in place of Google Benchmark's console report.
class RowReporter : public benchmark::BenchmarkReporter {
 public:
  explicit RowReporter(std::map<std::string, Row> rows) : rows_(std::move(rows)) {}

  bool ReportContext(const Context&) override { return true; }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      ran_.insert(run.run_name.function_name);
      if (run.run_type != Run::RT_Aggregate) continue;
      auto& found = aggregates_[run.run_name.function_name];
      found.time[run.aggregate_name] = run.GetAdjustedRealTime();
      for (const auto& [counter, value] : run.counters) found.counters[counter][run.aggregate_name] = value.value;
    }
  }

  void Finalize() override {
    for (const auto& [name, row] : rows_) {
      // A benchmark left out by --benchmark_filter has no row.
      if (!ran_.contains(name)) continue;
      const auto found = aggregates_.find(name);
      const auto failed = failures().find(row.key);
      const int failedRuns = failed == failures().end() ? 0 : failed->second.first;
      std::string note = row.note;
      std::optional<Summary> summary;
      if (found != aggregates_.end() && found->second.time.contains("median")) {
        auto& time = found->second.time;
        summary = Summary{.median = time["median"],
                          .min = time["min"],
                          .max = time["max"],
                          .stddev = time["stddev"],
                          .runs = static_cast<size_t>(kRepetitions - failedRuns)};
        std::string stamps;
        for (const auto& [counter, label] : kStamps) {
          const auto value = found->second.counters.find(counter);
          if (value == found->second.counters.end()) continue;
          stamps += fmt::format("{}{} +{:.0f}", stamps.empty() ? "" : ", ", label, value->second.at("median"));
        }
        if (!stamps.empty()) note += "; engine's stamps after opening (median ms): " + stamps;
      }
      if (failedRuns > 0) note += fmt::format("; {} run(s) failed: {}", failedRuns, failed->second.second);
      printRow(row.figure, summary, "ms", 1, note);
    }
  }

 private:
  static constexpr std::pair<const char*, const char*> kStamps[] = {
      {"connected_ms", "connected"},
      {"first_video_packet_ms", "first video packet"},
      {"first_video_decoded_ms", "decoded"},
  };
  struct Aggregates {
    std::map<std::string, double> time;
    std::map<std::string, std::map<std::string, double>> counters;
  };
  std::map<std::string, Row> rows_;
  std::set<std::string> ran_;
  std::map<std::string, Aggregates> aggregates_;
};

double minimum(const std::vector<double>& values) { return *std::ranges::min_element(values); }
double maximum(const std::vector<double>& values) { return *std::ranges::max_element(values); }

benchmark::internal::Benchmark* configure(benchmark::internal::Benchmark* benchmark) {
  return benchmark->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(kRepetitions)
      ->ReportAggregatesOnly(true)
      ->ComputeStatistics("min", minimum)
      ->ComputeStatistics("max", maximum);
}

int run(int argc, char** argv) {
  bool rows = false;
  std::vector<char*> arguments;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rows") == 0) {
      rows = true;
    } else {
      arguments.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  av_log_set_level(AV_LOG_ERROR);
  test::LiveOrigin live;
  liveOrigin = &live;

  const std::string url = streamUrl();
  std::map<std::string, Row> table;
  const auto add = [&](const std::string& name, Row row, auto function) {
    configure(benchmark::RegisterBenchmark(name.c_str(), function));
    table.emplace(name, std::move(row));
  };
  // Names sort into the order of the table.
  add("1_engine_first_frame",
      {"first frame, engine: play() to first-frame status", "engine",
       "720p30 FLV over HTTP on loopback, target within 20 ms"},
      engineFirstFrame);
  add("2_ffmpeg_first_frame",
      {"first frame, FFmpeg API alone: FLV demuxer without probing", "ffmpeg", "FFmpeg's HTTP input, one decoder"},
      ffmpegFirstFrame);
  if (const auto ffplay = findProgram("ffplay")) {
    const std::vector<std::string> command = {*ffplay, "-hide_banner", "-nostats", "-vf", "showinfo", url};
    add("3_ffplay_first_frame",
        {"first frame, ffplay: start of the program to first decoded frame", "ffplay",
         "its own probing; includes starting the program"},
        [command](benchmark::State& state) {
          programFirstFrame(state, "ffplay", command, ChildProcess::Capture::Error, "] n:");
        });
  }
  if (const auto mpv = findProgram("mpv")) {
    const std::vector<std::string> command = {
        *mpv, "--no-config", "--really-quiet", "--vo=null", "--ao=null", "--frames=1", url};
    add("4_mpv_first_frame",
        {"first frame, mpv: start of the program to exit after one frame", "mpv",
         "its own probing; includes starting and ending the program"},
        [command](benchmark::State& state) {
          programFirstFrame(state, "mpv", command, ChildProcess::Capture::Output, "");
        });
  }

  // One unmeasured play of each kind first, so that loading codecs and the origin's first read of its file are
  // not counted against the first repetition.
  playToFirstFrame();
  std::string ignored;
  bareFirstFrame(ignored);

  if (rows) {
    RowReporter reporter(table);
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  liveOrigin = nullptr;
  return 0;
}

}  // namespace
}  // namespace brio::bench

int main(int argc, char** argv) { return brio::bench::run(argc, argv); }
