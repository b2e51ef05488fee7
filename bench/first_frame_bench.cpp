// How soon a picture comes, on loopback, against a live origin that sends one second of 720p30 FLV at once and the
// rest in real time:
//
// - from the origin seeing the request to the first picture, for the library (a fresh process of headless_player,
//   through the public API with default settings), ffplay tuned for low delay, ffplay and mpv as they come, and
//   FFmpeg's API with nothing around it;
// - from play() to the request reaching the origin;
// - from a main source refused, or cut mid-stream, to the backup's first picture, for the library and for mpv given
//   both URLs as a playlist.
//
// Every client reaches the origin through one relay, which stamps the moment each request arrives. Each play of a
// program is a process of its own, started cold, as a user would start it.
//
//     first_frame_bench                 Google Benchmark's own report
//     first_frame_bench --rows          the rows of the table that scripts/bench prints

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "bench/process.h"
#include "bench/stamping_relay.h"
#include "bench/table.h"
#include "tests/support/live_origin.h"

namespace brio::bench {
namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr int kFirstFrameRepetitions = 15;
constexpr int kRecoveryRepetitions = 7;
constexpr auto kPatience = std::chrono::seconds(15);
/// How long the main source plays before it is cut: past the origin's burst, so that the cut comes mid-stream.
constexpr auto kPlayBeforeCut = std::chrono::milliseconds(1500);
/// How long a program may take to end after SIGTERM before it is killed, and the table says so.
constexpr auto kExitGrace = std::chrono::seconds(3);

/// No window and no sound card here: SDL draws and plays into nothing, at the pace of a real device.
const std::vector<std::string> kHeadless = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};

/// What every benchmark plays from: made and ended by `run`, since left to the exit handlers they would go on
/// serving while the HTTP library's own static objects are destroyed under them.
struct Loopback {
  test::LiveOrigin origin;
  StampingRelay relay{origin.port()};
  /// The main sources of the recovery benchmarks, reached directly: one that cuts on command, and one that refuses
  /// every connection from the start.
  test::LiveOrigin main;
  test::LiveOrigin refusing;

  std::string stream() const { return relay.url(test::LiveOrigin::kLiveFlv); }
  std::string mainStream(bool cut) const { return (cut ? main : refusing).url(test::LiveOrigin::kLiveFlv); }
};
Loopback* loopback = nullptr;

std::string headlessPlayer() { return siblingProgram("headless_player"); }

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

/// Runs of each benchmark whose program had to be killed at the end.
std::map<std::string, int>& hangs() {
  static std::map<std::string, int> hangs;
  return hangs;
}

/// One run's measure, or why there is none.
struct Measure {
  std::optional<Milliseconds> time;
  std::map<std::string, double> counters;
  std::string error;
  /// The program did not end after SIGTERM.
  bool hung = false;

  static Measure failed(std::string why) { return {.error = std::move(why)}; }
};

void record(benchmark::State& state, const std::string& name, const std::function<Measure()>& measure) {
  for (auto _ : state) {
    const Measure run = measure();
    if (run.hung) ++hangs()[name];
    if (!run.time) {
      fail(state, name, run.error);
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(*run.time).count());
    for (const auto& [name, value] : run.counters) state.counters[name] = value;
  }
}

/// The time on the monotonic clock that ends a line of headless_player.
std::optional<Clock::time_point> stampOf(const std::string& line) {
  const size_t space = line.rfind(' ');
  if (space == std::string::npos) return std::nullopt;
  char* end = nullptr;
  const long long ns = std::strtoll(line.c_str() + space + 1, &end, 10);
  if (end == line.c_str() + space + 1) return std::nullopt;
  return Clock::time_point(std::chrono::nanoseconds(ns));
}

// ---- Request to first picture ---------------------------------------------------------------------------------

/// Starts `arguments` and times from the relay's next request to the first line of its captured stream that holds
/// `marker`.
Measure programFirstFrame(const std::vector<std::string>& arguments, ChildProcess::Capture capture,
                          const std::string& marker) {
  const size_t requestIndex = loopback->relay.requestCount();
  auto child = ChildProcess::start(arguments, capture, kHeadless);
  if (!child) return Measure::failed("could not be started");
  const auto deadline = Clock::now() + kPatience;
  const auto shown = child->waitForLine(marker, deadline);
  const auto requested = loopback->relay.waitForRequest(requestIndex, deadline);
  Measure measure;
  if (!requested) {
    measure.error = "no request reached the origin";
  } else if (!shown) {
    measure.error = "no first picture in time";
  } else {
    measure.time = shown->arrived - *requested;
    // headless_player says when it called play(), before its first picture; other programs never do.
    if (const auto played = child->waitForLine("play 0 ", Clock::now()); played && played->number < shown->number) {
      if (const auto called = stampOf(played->text)) {
        measure.counters["play_to_request_ms"] = Milliseconds(*requested - *called).count();
      }
    }
  }
  measure.hung = child->stop(SIGTERM, kExitGrace).killed;
  return measure;
}

Measure libraryFirstFrame() {
  return programFirstFrame({headlessPlayer(), loopback->stream()}, ChildProcess::Capture::Output, "first_frame 0 ");
}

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
/// Answers when it did.
std::optional<Clock::time_point> bareFirstFrame(const std::string& url, std::string& error) {
  const auto deadline = Clock::now() + kPatience;
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) {
    error = "no memory";
    return std::nullopt;
  }
  raw->interrupt_callback = {[](void* at) { return Clock::now() >= *static_cast<Clock::time_point*>(at) ? 1 : 0; },
                             const_cast<Clock::time_point*>(&deadline)};
  const int opened = avformat_open_input(&raw, url.c_str(), av_find_input_format("flv"), nullptr);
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
      if (avcodec_receive_frame(decoder.get(), frame.get()) == 0) return Clock::now();
    }
    av_packet_unref(packet.get());
  }
}

Measure ffmpegApiFirstFrame() {
  const size_t requestIndex = loopback->relay.requestCount();
  std::string error;
  const auto shown = bareFirstFrame(loopback->stream(), error);
  if (!shown) return Measure::failed(error);
  const auto requested = loopback->relay.waitForRequest(requestIndex, Clock::now());
  if (!requested) return Measure::failed("no request reached the origin");
  return {.time = *shown - *requested};
}

// ---- Main source refused or cut, to the backup's first picture ------------------------------------------------

/// Ends a recovery run with `why` it failed (empty when it didn't): stops the player, notes whether it had to be
/// killed, and has the main source serve again for the next run.
Measure endRecoveryRun(Measure measure, ChildProcess& child, test::LiveOrigin& main, std::string why) {
  measure.error = std::move(why);
  measure.hung = child.stop(SIGTERM, kExitGrace).killed;
  main.serve();
  return measure;
}

/// The library, given the main and the relayed backup as one description. Refused: from play(), after which the
/// refused connection comes at once. Cut: from the cut, after the main source played a while, to the first
/// picture after the switch to the backup.
Measure libraryBackup(bool cut) {
  test::LiveOrigin& main = loopback->main;
  auto child = ChildProcess::start({headlessPlayer(), "--backup", loopback->stream(), loopback->mainStream(cut)},
                                   ChildProcess::Capture::Output, kHeadless);
  if (!child) return Measure::failed("could not be started");
  const auto deadline = Clock::now() + kPatience;
  Measure measure;
  const auto finish = [&](std::string why) { return endRecoveryRun(measure, *child, main, std::move(why)); };
  std::optional<Clock::time_point> from;
  size_t after = 0;
  if (cut) {
    const auto first = child->waitForLine("first_frame 0 ", deadline);
    if (!first) return finish("the main source showed no picture");
    std::this_thread::sleep_for(kPlayBeforeCut);
    from = Clock::now();
    main.cut();
    after = first->number + 1;
  } else if (const auto played = child->waitForLine("play 0 ", deadline)) {
    from = stampOf(played->text);
    after = played->number + 1;
  }
  if (!from) return finish("no play stamp");
  const auto switched = child->waitForLine("switch 0 ", deadline, after);
  if (!switched) return finish("no switch to the backup");
  const auto shown = child->waitForLine("first_frame 0 ", deadline, switched->number + 1);
  if (!shown) return finish("the backup showed no picture");
  measure.time = shown->arrived - *from;
  return finish({});
}

/// mpv, given the main and then the relayed backup as a playlist: a main source that fails to open, or that ends,
/// moves it on to the backup. From its line that it begins to play the main source (refused) or from the cut, to
/// its first picture after it begins to play the backup.
Measure mpvBackup(const std::string& mpv, bool cut) {
  test::LiveOrigin& main = loopback->main;
  auto child = ChildProcess::start({mpv, "--no-config", "--vo=null", "--ao=null", "--msg-level=all=warn,cplayer=v",
                                    loopback->mainStream(cut), loopback->stream()},
                                   ChildProcess::Capture::Output, kHeadless);
  if (!child) return Measure::failed("could not be started");
  const auto deadline = Clock::now() + kPatience;
  Measure measure;
  const auto finish = [&](std::string why) { return endRecoveryRun(measure, *child, main, std::move(why)); };
  std::optional<Clock::time_point> from;
  if (const auto opening = child->waitForLine("Playing: " + loopback->mainStream(cut), deadline); opening && !cut) {
    from = opening->arrived;
  } else if (opening) {
    if (!child->waitForLine("first video frame", deadline, opening->number + 1)) {
      return finish("the main source showed no picture");
    }
    std::this_thread::sleep_for(kPlayBeforeCut);
    from = Clock::now();
    main.cut();
  }
  if (!from) return finish("it never began to play the main source");
  const auto backup = child->waitForLine("Playing: " + loopback->stream(), deadline);
  if (!backup) return finish("it never turned to the backup");
  const auto shown = child->waitForLine("first video frame", deadline, backup->number + 1);
  if (!shown) return finish("the backup showed no picture");
  measure.time = shown->arrived - *from;
  return finish({});
}

// ---- The table's rows -----------------------------------------------------------------------------------------

/// A benchmark's aggregates over its repetitions, by statistic: of its time, and of each counter.
struct Aggregates {
  std::map<std::string, double> time;
  std::map<std::string, std::map<std::string, double>> counters;
};

std::optional<Summary> summaryOf(const std::map<std::string, double>& statistics, int runs) {
  if (!statistics.contains("median") || runs <= 0) return std::nullopt;
  return Summary{.median = statistics.at("median"),
                 .min = statistics.at("min"),
                 .max = statistics.at("max"),
                 .stddev = statistics.at("stddev"),
                 .runs = static_cast<size_t>(runs)};
}

/// Gathers the aggregates of every benchmark, in place of Google Benchmark's console report; `finish` makes the
/// rows from them once all have run.
class RowReporter : public benchmark::BenchmarkReporter {
 public:
  using Finish = std::function<void(const std::map<std::string, Aggregates>& aggregates)>;
  explicit RowReporter(Finish finish) : finish_(std::move(finish)) {}

  bool ReportContext(const Context&) override { return true; }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate) continue;
      auto& found = aggregates_[run.run_name.function_name];
      found.time[run.aggregate_name] = run.GetAdjustedRealTime();
      for (const auto& [counter, value] : run.counters) found.counters[counter][run.aggregate_name] = value.value;
    }
  }

  void Finalize() override { finish_(aggregates_); }

 private:
  Finish finish_;
  std::map<std::string, Aggregates> aggregates_;
};

double minimum(const std::vector<double>& values) { return *std::ranges::min_element(values); }
double maximum(const std::vector<double>& values) { return *std::ranges::max_element(values); }

struct Entry {
  std::string name;
  std::string figure;
  std::string note;
  int repetitions = 0;
};

int run(int argc, char** argv) {
  bool rows = false;
  bool interleaving = false;
  std::vector<char*> arguments;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rows") == 0) {
      rows = true;
    } else {
      interleaving = interleaving || std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
      arguments.push_back(argv[i]);
    }
  }
  // Repetitions of the programs take turns, so that a change in the machine's load falls on all of them alike.
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  if (!interleaving) arguments.insert(arguments.begin() + 1, interleave);
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  av_log_set_level(AV_LOG_ERROR);
  Loopback live;
  live.refusing.refuse();
  loopback = &live;

  std::vector<Entry> entries;
  std::set<std::string> skipped;
  const auto add = [&](Entry entry, std::function<Measure()> measure) {
    benchmark::RegisterBenchmark(
        entry.name.c_str(), [name = entry.name, measure](benchmark::State& state) { record(state, name, measure); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(entry.repetitions)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", minimum)
        ->ComputeStatistics("max", maximum);
    entries.push_back(std::move(entry));
  };
  const auto absent = [&](Entry entry, const std::string& why) {
    entry.note = why;
    skipped.insert(entry.name);
    entries.push_back(std::move(entry));
  };

  add({"library", "request to first frame, Brio Player", "headless_player: public API, default settings",
       kFirstFrameRepetitions},
      libraryFirstFrame);
  const auto ffplay = findProgram("ffplay");
  const auto mpv = findProgram("mpv");
  // showinfo, without its checksums, writes a line as each picture leaves the decoder for the screen.
  const std::vector<std::string> lowDelay = {"-probesize", "32",        "-analyzeduration", "0",
                                             "-flags",     "low_delay", "-threads",         "1"};
  for (const bool tuned : {true, false}) {
    Entry entry{tuned ? "ffplay_low_delay" : "ffplay",
                tuned ? "request to first frame, ffplay -probesize 32 -analyzeduration 0 -flags low_delay -threads 1"
                      : "request to first frame, ffplay",
                "SDL's dummy video and audio drivers; its line as the picture leaves its filter for display",
                kFirstFrameRepetitions};
    if (!ffplay) {
      absent(std::move(entry), "ffplay is not installed");
      continue;
    }
    std::vector<std::string> command = {*ffplay, "-hide_banner", "-nostats", "-vf", "showinfo=checksum=0"};
    if (tuned) command.insert(command.begin() + 1, lowDelay.begin(), lowDelay.end());
    command.push_back(live.stream());
    add(std::move(entry), [command] { return programFirstFrame(command, ChildProcess::Capture::Error, "] n:"); });
  }
  {
    Entry entry{"mpv", "request to first frame, mpv", "--vo=null --ao=null, no config; its line for the first frame",
                kFirstFrameRepetitions};
    if (mpv) {
      const std::vector<std::string> command = {
          *mpv, "--no-config", "--vo=null", "--ao=null", "--msg-level=all=warn,cplayer=v", live.stream()};
      add(std::move(entry),
          [command] { return programFirstFrame(command, ChildProcess::Capture::Output, "first video frame"); });
    } else {
      absent(std::move(entry), "mpv is not installed");
    }
  }
  add({"ffmpeg_api", "request to first frame, FFmpeg API: FLV demuxer without probing, one decoder",
       "in this process, warm; the floor of demuxing and decoding", kFirstFrameRepetitions},
      ffmpegApiFirstFrame);
  for (const bool cut : {false, true}) {
    add({cut ? "library_cut" : "library_refused",
         cut ? "main cut mid-stream to backup's first frame, Brio Player"
             : "main refused to backup's first frame, Brio Player",
         cut ? "from the cut, after 1.5 s of the main source" : "from play(); the refused connection comes first",
         kRecoveryRepetitions},
        [cut] { return libraryBackup(cut); });
    Entry entry{cut ? "mpv_cut" : "mpv_refused",
                cut ? "main cut mid-stream to backup's first frame, mpv" : "main refused to backup's first frame, mpv",
                cut ? "both URLs as a playlist: the cut main ends, and it moves on once it has played what it holds"
                    : "both URLs as a playlist: from its line that it plays the main source",
                kRecoveryRepetitions};
    if (mpv) {
      add(std::move(entry), [mpv = *mpv, cut] { return mpvBackup(mpv, cut); });
    } else {
      absent(std::move(entry), "mpv is not installed");
    }
  }
  absent({"ffplay_backup", "main refused or cut to backup's first frame, ffplay", "", 0},
         ffplay ? "does not recover: it plays one input and has no backup to turn to" : "ffplay is not installed");

  // One unmeasured play of each kind first, so that loading the programs and codecs from disk and the origin's
  // first read of its file are not counted against the first repetition.
  programFirstFrame({headlessPlayer(), live.stream()}, ChildProcess::Capture::Output, "first_frame 0 ");
  ffmpegApiFirstFrame();

  const auto finish = [&](const std::map<std::string, Aggregates>& aggregates) {
    const auto median = [&](const std::string& name) -> std::optional<double> {
      const auto found = aggregates.find(name);
      if (found == aggregates.end() || !found->second.time.contains("median")) return std::nullopt;
      return found->second.time.at("median");
    };
    for (const Entry& entry : entries) {
      const bool ran = aggregates.contains(entry.name);
      // A benchmark left out by --benchmark_filter has no row.
      if (!ran && !skipped.contains(entry.name) && !failures().contains(entry.name)) continue;
      const auto failed = failures().find(entry.name);
      const int failedRuns = failed == failures().end() ? 0 : failed->second.first;
      Row row{.figure = entry.figure, .unit = "ms", .digits = 1, .note = entry.note};
      if (ran) row.summary = summaryOf(aggregates.at(entry.name).time, entry.repetitions - failedRuns);
      if (failedRuns > 0) row.note += fmt::format("; {} run(s) failed: {}", failedRuns, failed->second.second);
      if (const auto hung = hangs().find(entry.name); hung != hangs().end()) {
        row.note += fmt::format("; in {} run(s) it did not end within {} s of SIGTERM and was killed", hung->second,
                                kExitGrace.count());
      }
      if (entry.name == "library") {
        const auto reference = median("ffplay_low_delay");
        row.target = reference ? fmt::format("half of ffplay low-delay: {:.1f} ms", *reference / 2)
                               : "half of ffplay low-delay (not measured)";
        if (row.summary && reference) row.met = row.summary->median <= *reference / 2;
      }
      if (entry.name == "library_refused" || entry.name == "library_cut") {
        row.target = "50 ms";
        if (row.summary) row.met = row.summary->median <= 50;
      }
      printRow(row);
      if (entry.name == "library") {
        Row leaving{.figure = "play() to the request reaching the origin, Brio Player",
                    .unit = "ms",
                    .digits = 2,
                    .target = "3 ms",
                    .note = "the same runs: headless_player's stamp before play() to the relay's"};
        if (ran && aggregates.at(entry.name).counters.contains("play_to_request_ms")) {
          leaving.summary =
              summaryOf(aggregates.at(entry.name).counters.at("play_to_request_ms"), entry.repetitions - failedRuns);
        }
        if (leaving.summary) leaving.met = leaving.summary->median <= 3;
        printRow(leaving);
      }
    }
  };

  if (rows) {
    RowReporter reporter(finish);
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  loopback = nullptr;
  return 0;
}

}  // namespace
}  // namespace brio::bench

int main(int argc, char** argv) { return brio::bench::run(argc, argv); }
