// The processor time of playing a live stream without a window, against the ffmpeg program decoding the same
// stream into nothing, on loopback, for the same span of wall time.
//
// Each run starts both as processes of their own (the engine as this program in its player mode, so that the
// origin's own work is not counted), lets them play, ends them with SIGINT and reads their user and system time
// from wait4. Runs alternate, so that a change in the machine's load falls on both alike.
//
//     playback_cpu [--seconds N] [--runs N] [--rows]
//     playback_cpu --play URL          (the player mode: plays URL until SIGINT, then prints what it played)

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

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

// ---- The player mode ----------------------------------------------------------------------------------------------

std::atomic<bool> interrupted{false};

void onSignal(int) { interrupted = true; }

/// Plays `url` until SIGINT or SIGTERM, then prints "played <ms of media> <first frame 0|1>"; exits 1 on failure.
int play(const std::string& url) {
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  auto item = std::make_shared<QzAVPlayerItem>(url);
  auto player = mediaEngine().playerWithItem(item, Value::object());
  player->setValue(core_key::kNoAudioDevice, core_key::AudioRenderDeviceType);
  bool shown = false;
  bool failed = false;
  const auto watch = item->status.observe([&](const ItemStatus&, const ItemStatus& now) {
    shown = shown || now == ItemStatus::FirstFrameRendered;
    failed = failed || now == ItemStatus::Failed;
  });
  player->play();
  // The loop wakes for every picture the engine posts; the signal is seen at the next one, or within a tenth of
  // a second of a stall.
  while (!interrupted && !failed) {
    (void)runMainLoopUntil([&] { return interrupted.load() || failed; }, std::chrono::milliseconds(100));
  }
  const int64_t played = player->currentTime();
  const int code = item->error ? static_cast<int>(item->error->code) : 0;
  player->close();
  while (main_loop::runDue() == std::chrono::nanoseconds::zero()) {
  }
  if (failed) {
    std::fputs(fmt::format("failed {}\n", code).c_str(), stdout);
    return 1;
  }
  std::fputs(fmt::format("played {} {}\n", played, shown ? 1 : 0).c_str(), stdout);
  return 0;
}

// ---- The comparison -----------------------------------------------------------------------------------------------

struct Sample {
  double cpuSeconds = 0;
  /// Media played, in seconds, as the program itself reported it.
  double mediaSeconds = 0;
  /// Bytes the origin sent during the run.
  int64_t bytes = 0;
};

struct Series {
  /// What `Sample::mediaSeconds` counts: the engine's position, or what ffmpeg wrote out.
  std::string media;
  std::vector<Sample> samples;
  int failures = 0;
  std::string lastFailure;

  void failed(std::string why) {
    ++failures;
    lastFailure = std::move(why);
  }
};

/// Starts `arguments`, lets it run for `span`, ends it with SIGINT and answers its exit and what it printed.
std::optional<std::pair<ChildProcess::Exit, std::string>> runFor(const std::vector<std::string>& arguments,
                                                                 std::chrono::seconds span) {
  auto child = ChildProcess::start(arguments, ChildProcess::Capture::Output);
  if (!child) return std::nullopt;
  std::this_thread::sleep_for(span);
  child->signal(SIGINT);
  auto exit = child->wait();
  return std::pair{exit, child->captured()};
}

void runEngine(test::LiveOrigin& origin, const std::string& self, std::chrono::seconds span, Series& series) {
  const int64_t before = origin.bytesSent();
  const auto result = runFor({self, "--play", origin.url(test::LiveOrigin::kLiveFlv)}, span);
  if (!result) return series.failed("could not be started");
  const auto& [exit, output] = *result;
  long long played = 0;
  int shown = 0;
  if (!WIFEXITED(exit.status) || WEXITSTATUS(exit.status) != 0 ||
      std::sscanf(output.c_str(), "played %lld %d", &played, &shown) != 2) {
    return series.failed(output.empty() ? fmt::format("ended with status {}", exit.status) : output);
  }
  if (!shown) return series.failed("no first frame");
  series.samples.push_back({.cpuSeconds = cpuSeconds(exit.usage),
                            .mediaSeconds = static_cast<double>(played) / 1000,
                            .bytes = origin.bytesSent() - before});
}

/// The last "out_time_us=" of ffmpeg's progress report, in seconds.
std::optional<double> progressSeconds(const std::string& progress) {
  constexpr std::string_view kKey = "out_time_us=";
  const size_t at = progress.rfind(kKey);
  if (at == std::string::npos) return std::nullopt;
  char* end = nullptr;
  const long long microseconds = std::strtoll(progress.c_str() + at + kKey.size(), &end, 10);
  if (end == progress.c_str() + at + kKey.size()) return std::nullopt;
  return static_cast<double>(microseconds) / 1e6;
}

void runFfmpeg(test::LiveOrigin& origin, const std::string& ffmpeg, std::chrono::seconds span, Series& series) {
  const int64_t before = origin.bytesSent();
  // The decoding work is that of "ffmpeg -threads 1 -i URL -f null -"; the other flags only keep it quiet, off
  // the terminal's input, and have it report how far it got.
  const auto result =
      runFor({ffmpeg, "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error", "-progress", "pipe:1", "-threads",
              "1", "-i", origin.url(test::LiveOrigin::kLiveFlv), "-f", "null", "-"},
             span);
  if (!result) return series.failed("could not be started");
  const auto& [exit, output] = *result;
  // ffmpeg ends with 255 when a signal stops it.
  const bool stopped = WIFEXITED(exit.status) && (WEXITSTATUS(exit.status) == 0 || WEXITSTATUS(exit.status) == 255);
  const auto media = progressSeconds(output);
  if (!stopped || !media || *media <= 0) {
    return series.failed(fmt::format("ended with status {} after {} s of media", exit.status, media.value_or(0)));
  }
  series.samples.push_back(
      {.cpuSeconds = cpuSeconds(exit.usage), .mediaSeconds = *media, .bytes = origin.bytesSent() - before});
}

std::optional<Summary> summaryOf(const Series& series, double Sample::*field) {
  std::vector<double> values;
  for (const Sample& sample : series.samples) values.push_back(sample.*field);
  return summarize(std::move(values));
}

std::string describe(const Series& series) {
  std::string note;
  if (const auto media = summaryOf(series, &Sample::mediaSeconds)) {
    note = fmt::format("{} {:.1f} s", series.media, media->median);
  }
  std::vector<double> megabytes;
  for (const Sample& sample : series.samples) megabytes.push_back(static_cast<double>(sample.bytes) / 1e6);
  if (const auto received = summarize(std::move(megabytes)))
    note += fmt::format(", received {:.1f} MB", received->median);
  if (series.failures > 0) note += fmt::format("; {} run(s) failed: {}", series.failures, series.lastFailure);
  return note;
}

int compare(std::chrono::seconds span, int runs, bool rows) {
  const auto ffmpeg = findProgram("ffmpeg");
  std::string self(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size());
  if (length <= 0) {
    std::fputs("cannot find this program's own path\n", stderr);
    return 1;
  }
  self.resize(static_cast<size_t>(length));

  test::LiveOrigin origin;
  Series engine{.media = "position reached"};
  Series reference{.media = "media decoded"};
  for (int run = 0; run < runs; ++run) {
    runEngine(origin, self, span, engine);
    if (ffmpeg) {
      runFfmpeg(origin, *ffmpeg, span, reference);
    } else {
      reference.failed("the ffmpeg program is not on PATH");
    }
  }

  // Each engine run over the ffmpeg run beside it.
  std::vector<double> ratios;
  for (size_t i = 0; i < std::min(engine.samples.size(), reference.samples.size()); ++i) {
    if (reference.samples[i].cpuSeconds > 0) {
      ratios.push_back(engine.samples[i].cpuSeconds / reference.samples[i].cpuSeconds);
    }
  }
  const bool paired = engine.failures == 0 && reference.failures == 0;

  const std::string spanText = fmt::format("{} s", span.count());
  const auto engineCpu = summaryOf(engine, &Sample::cpuSeconds);
  const auto referenceCpu = summaryOf(reference, &Sample::cpuSeconds);
  const auto ratio = paired ? summarize(ratios) : std::nullopt;
  if (rows) {
    printRow(fmt::format("CPU playing {} without a window, engine", spanText), engineCpu, "s", 2, describe(engine));
    printRow(fmt::format("CPU for the same {}, ffmpeg -threads 1 -i URL -f null -", spanText), referenceCpu, "s", 2,
             describe(reference));
    printRow("CPU, engine over ffmpeg (run by run)", ratio, "x", 2,
             paired ? "target: at most 1.3" : "absent: not every run of both succeeded");
  } else {
    const auto show = [](const char* name, const std::optional<Summary>& summary, const std::string& note) {
      if (!summary) return std::fputs(fmt::format("{:<8} absent  {}\n", name, note).c_str(), stdout);
      return std::fputs(fmt::format("{:<8} median {:.3f} (min {:.3f}, max {:.3f}) over {}  {}\n", name, summary->median,
                                    summary->min, summary->max, summary->runs, note)
                            .c_str(),
                        stdout);
    };
    std::fputs(fmt::format("CPU seconds (user + system) for {} of playing\n", spanText).c_str(), stdout);
    show("engine", engineCpu, describe(engine));
    show("ffmpeg", referenceCpu, describe(reference));
    show("ratio", ratio, paired ? "" : "not every run of both succeeded");
  }
  return 0;
}

int run(int argc, char** argv) {
  std::chrono::seconds span(10);
  int runs = 3;
  bool rows = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const bool hasValue = i + 1 < argc;
    if (argument == "--play" && hasValue) return play(argv[i + 1]);
    if (argument == "--seconds" && hasValue) {
      span = std::chrono::seconds(std::max(1, std::atoi(argv[++i])));
    } else if (argument == "--runs" && hasValue) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (argument == "--rows") {
      rows = true;
    } else {
      std::fputs("usage: playback_cpu [--seconds N] [--runs N] [--rows] | --play URL\n", stderr);
      return 2;
    }
  }
  return compare(span, runs, rows);
}

}  // namespace
}  // namespace brio::bench

int main(int argc, char** argv) { return brio::bench::run(argc, argv); }
