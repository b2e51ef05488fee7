// What playing a live stream without a window costs, on loopback, for the same span of wall time: the processor
// time and resident memory of the library (headless_player: the public API with default settings), against the
// ffmpeg program decoding the same stream into nothing and against mpv; and the processor time of each of 16
// players in one process against one alone.
//
// Each measure is a process of its own, so that the origin's work is not counted: it plays for the span, is ended
// with SIGINT, and its user and system time and peak resident set come from wait4; its resident set is read from
// /proc while it plays, and the median of the second half of the span is its steady figure. The programs take
// turns run by run, so that a change in the machine's load falls on all of them alike.
//
//     playback_cost [--seconds N] [--runs N]      the rows of the table that scripts/bench prints

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <sys/wait.h>

#include "bench/process.h"
#include "bench/table.h"
#include "tests/support/live_origin.h"

namespace brio::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kManyPlayers = 16;
/// The origin's HTTP server serves a stream on a thread of its pool, which may hold as few as eight: the many
/// players share this many origins, none serving more than four.
constexpr int kOriginsForMany = 4;
constexpr auto kResidentSampling = std::chrono::milliseconds(250);
/// How long a program may take to end after SIGINT before it is killed, and the table says so.
constexpr auto kExitGrace = std::chrono::seconds(5);

/// No sound card here: SDL plays into nothing, at the pace of a real device.
const std::vector<std::string> kHeadless = {"SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=dummy"};

struct Sample {
  /// Per cent of one core, over the process's whole life.
  double cpuPercent = 0;
  /// Mebibytes.
  double peakResident = 0;
  std::optional<double> steadyResident;
  /// Bytes the origins sent during the run.
  int64_t bytes = 0;
  /// What the program itself says it played.
  std::string played;
};

struct Series {
  std::vector<Sample> samples;
  /// Only the runs that succeeded, by run number, so that ratios pair runs taken side by side.
  std::vector<std::optional<size_t>> byRun;
  int failures = 0;
  std::string lastFailure;
  /// Runs whose program had to be killed at the end.
  int hangs = 0;
  bool absent = false;

  void add(std::optional<Sample> sample, std::string why) {
    if (sample) {
      byRun.push_back(samples.size());
      samples.push_back(std::move(*sample));
      return;
    }
    byRun.push_back(std::nullopt);
    ++failures;
    lastFailure = std::move(why);
  }
  const Sample* inRun(size_t run) const { return byRun.at(run) ? &samples[*byRun[run]] : nullptr; }
};

struct Played {
  ChildProcess::Exit exit;
  std::string output;
  double wallSeconds = 0;
  std::vector<int64_t> residentKilobytes;
};

/// Starts `arguments`, lets it run for `span` while reading its resident set, ends it with SIGINT and answers what
/// it did.
std::optional<Played> playFor(const std::vector<std::string>& arguments, ChildProcess::Capture capture,
                              std::chrono::seconds span) {
  const auto started = Clock::now();
  auto child = ChildProcess::start(arguments, capture, kHeadless);
  if (!child) return std::nullopt;
  Played played;
  const auto end = started + span;
  // Only the second half of the span counts towards the steady figure, once start-up has settled.
  const auto settled = started + span / 2;
  for (auto next = started + kResidentSampling; next < end; next += kResidentSampling) {
    std::this_thread::sleep_until(next);
    if (next < settled) continue;
    if (const auto resident = residentKilobytes(child->pid())) played.residentKilobytes.push_back(*resident);
  }
  std::this_thread::sleep_until(end);
  played.exit = child->stop(SIGINT, kExitGrace);
  played.wallSeconds = std::chrono::duration<double>(Clock::now() - started).count();
  played.output = child->captured();
  return played;
}

Sample sampleOf(const Played& played, int64_t bytes, std::string what) {
  Sample sample;
  sample.cpuPercent = played.wallSeconds > 0 ? 100 * cpuSeconds(played.exit.usage) / played.wallSeconds : 0;
  // The kernel's high mark is taken as the process ends; a reading while it played may have been higher.
  int64_t highest = played.exit.usage.ru_maxrss;
  std::vector<double> resident;
  for (const int64_t kilobytes : played.residentKilobytes) {
    highest = std::max(highest, kilobytes);
    resident.push_back(static_cast<double>(kilobytes) / 1024);
  }
  sample.peakResident = static_cast<double>(highest) / 1024;
  if (const auto summary = summarize(std::move(resident))) sample.steadyResident = summary->median;
  sample.bytes = bytes;
  sample.played = std::move(what);
  return sample;
}

int64_t bytesSent(const std::vector<std::unique_ptr<test::LiveOrigin>>& origins) {
  int64_t bytes = 0;
  for (const auto& origin : origins) bytes += origin->bytesSent();
  return bytes;
}

/// headless_player with `players` players spread over `origins`; every player must show a picture.
void runLibrary(const std::vector<std::unique_ptr<test::LiveOrigin>>& origins, int players, std::chrono::seconds span,
                Series& series) {
  std::string urls;
  for (const auto& origin : origins) urls += (urls.empty() ? "" : ",") + origin->url(test::LiveOrigin::kLiveFlv);
  const int64_t before = bytesSent(origins);
  const auto played = playFor({siblingProgram("headless_player"), "--players", std::to_string(players), urls},
                              ChildProcess::Capture::Output, span);
  if (!played) return series.add(std::nullopt, "could not be started");
  series.hangs += played->exit.killed ? 1 : 0;
  if (!played->exit.killed && (!WIFEXITED(played->exit.status) || WEXITSTATUS(played->exit.status) != 0)) {
    return series.add(std::nullopt, fmt::format("ended with status {}", played->exit.status));
  }
  int shown = 0;
  int stalls = 0;
  std::vector<double> rates;
  const std::string& output = played->output;
  for (size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string_view line(output.data() + start, end - start);
    shown += line.starts_with("first_frame ") ? 1 : 0;
    stalls += line.starts_with("stall ") ? 1 : 0;
    if (line.starts_with("ended ")) rates.push_back(std::atof(std::string(line.substr(line.rfind(' ') + 1)).c_str()));
  }
  if (shown < players)
    return series.add(std::nullopt, fmt::format("{} of {} players showed a picture", shown, players));
  const auto rate = summarize(rates);
  series.add(sampleOf(*played, bytesSent(origins) - before,
                      fmt::format("{} stall(s), {:.0f} fps at the end", stalls, rate ? rate->median : 0)),
             {});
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

void runFfmpeg(const test::LiveOrigin& origin, const std::string& ffmpeg, std::chrono::seconds span, Series& series) {
  const int64_t before = origin.bytesSent();
  // The decoding work is that of "ffmpeg -threads 1 -i URL -f null -"; the other flags only keep it quiet, off
  // the terminal's input, and have it report how far it got.
  const auto played =
      playFor({ffmpeg, "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error", "-progress", "pipe:1", "-threads",
               "1", "-i", origin.url(test::LiveOrigin::kLiveFlv), "-f", "null", "-"},
              ChildProcess::Capture::Output, span);
  if (!played) return series.add(std::nullopt, "could not be started");
  series.hangs += played->exit.killed ? 1 : 0;
  // ffmpeg ends with 255 when a signal stops it.
  const int status = played->exit.status;
  const bool stopped = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 255);
  const auto media = progressSeconds(played->output);
  if (!stopped || !media || *media <= 0) {
    return series.add(std::nullopt, fmt::format("ended with status {} after {} s of media", status, media.value_or(0)));
  }
  series.add(sampleOf(*played, origin.bytesSent() - before, fmt::format("decoded {:.1f} s of media", *media)), {});
}

void runMpv(const test::LiveOrigin& origin, const std::string& mpv, bool lowLatency, std::chrono::seconds span,
            Series& series) {
  const int64_t before = origin.bytesSent();
  std::vector<std::string> command = {mpv, "--no-config", "--vo=null", "--ao=null", "--msg-level=all=warn,cplayer=v"};
  if (lowLatency) command.push_back("--profile=low-latency");
  command.push_back(origin.url(test::LiveOrigin::kLiveFlv));
  const auto played = playFor(command, ChildProcess::Capture::Output, span);
  if (!played) return series.add(std::nullopt, "could not be started");
  series.hangs += played->exit.killed ? 1 : 0;
  // Under its low-latency profile it doesn't write the first frame's line; the end of its start-up comes in both.
  if (played->output.find("playback restart complete") == std::string::npos) {
    return series.add(std::nullopt, fmt::format("showed no picture (status {})", played->exit.status));
  }
  series.add(sampleOf(*played, origin.bytesSent() - before, "showed pictures"), {});
}

// ---- The rows -------------------------------------------------------------------------------------------------

std::optional<Summary> summaryOf(const Series& series, const std::function<std::optional<double>(const Sample&)>& of) {
  std::vector<double> values;
  for (const Sample& sample : series.samples) {
    if (const auto value = of(sample)) values.push_back(*value);
  }
  return summarize(std::move(values));
}

std::optional<double> cpu(const Sample& sample) { return sample.cpuPercent; }
std::optional<double> peak(const Sample& sample) { return sample.peakResident; }
std::optional<double> steady(const Sample& sample) { return sample.steadyResident; }

/// `over` divided by `under`, run by run, for the runs in which both succeeded.
std::optional<Summary> ratios(const Series& over, const Series& under, double overScale = 1) {
  std::vector<double> values;
  for (size_t run = 0; run < std::min(over.byRun.size(), under.byRun.size()); ++run) {
    const Sample* top = over.inRun(run);
    const Sample* bottom = under.inRun(run);
    if (top && bottom && bottom->cpuPercent > 0) values.push_back(top->cpuPercent * overScale / bottom->cpuPercent);
  }
  return summarize(std::move(values));
}

std::string describe(const Series& series, const std::string& what) {
  if (series.absent) return what;
  std::string note = what;
  std::vector<double> megabytes;
  for (const Sample& sample : series.samples) megabytes.push_back(static_cast<double>(sample.bytes) / 1e6);
  if (const auto received = summarize(std::move(megabytes))) {
    note += fmt::format("{}received {:.1f} MB", note.empty() ? "" : "; ", received->median);
  }
  if (!series.samples.empty()) note += "; last run: " + series.samples.back().played;
  if (series.failures > 0) note += fmt::format("; {} run(s) failed: {}", series.failures, series.lastFailure);
  if (series.hangs > 0) {
    note += fmt::format("; in {} run(s) it did not end within {} s of SIGINT and was killed", series.hangs,
                        kExitGrace.count());
  }
  return note;
}

std::string ratioText(const std::optional<Summary>& ratio) {
  if (!ratio) return "no run of both succeeded";
  return fmt::format("run by run {:.2f}x ({:.2f}-{:.2f})", ratio->median, ratio->min, ratio->max);
}

int compare(std::chrono::seconds span, int runs) {
  const auto ffmpeg = findProgram("ffmpeg");
  const auto mpv = findProgram("mpv");
  std::vector<std::unique_ptr<test::LiveOrigin>> origins;
  for (int i = 0; i < kOriginsForMany; ++i) origins.push_back(std::make_unique<test::LiveOrigin>());
  std::vector<std::unique_ptr<test::LiveOrigin>> one;
  one.push_back(std::make_unique<test::LiveOrigin>());
  const test::LiveOrigin& origin = *one.front();

  Series library, many, reference, player, lowLatency;
  reference.absent = !ffmpeg;
  player.absent = lowLatency.absent = !mpv;
  for (int run = 0; run < runs; ++run) {
    runLibrary(one, 1, span, library);
    if (ffmpeg) runFfmpeg(origin, *ffmpeg, span, reference);
    if (mpv) runMpv(origin, *mpv, false, span, player);
    if (mpv) runMpv(origin, *mpv, true, span, lowLatency);
    runLibrary(origins, kManyPlayers, span, many);
  }

  const std::string spanText = fmt::format("{} s", span.count());
  const auto cpuRow = [&](std::string figure, const Series& series, std::string what) {
    return Row{.figure = std::move(figure),
               .summary = summaryOf(series, cpu),
               .unit = "% of a core",
               .digits = 1,
               .note = describe(series, std::move(what))};
  };
  const auto versusFfmpeg = ratios(library, reference);
  Row libraryCpu = cpuRow("CPU without a window, Brio Player", library, fmt::format("{} spans", spanText));
  libraryCpu.target = "1.3 x ffmpeg's, run by run";
  if (!reference.absent) {
    libraryCpu.note = ratioText(versusFfmpeg) + "; " + libraryCpu.note;
    if (versusFfmpeg) libraryCpu.met = versusFfmpeg->median <= 1.3;
  }
  printRow(libraryCpu);
  printRow(cpuRow("CPU without a window, ffmpeg -threads 1 -i URL -f null -", reference,
                  reference.absent ? "ffmpeg is not installed" : ""));
  printRow(cpuRow("CPU without a window, mpv", player, player.absent ? "mpv is not installed" : "--vo=null --ao=null"));

  const auto mpvSteady = summaryOf(lowLatency, steady);
  const auto mpvPeak = summaryOf(lowLatency, peak);
  /// `against`: the figure of mpv's that the row must stay below, for a row of the library's.
  const auto memoryRow = [&](std::string figure, const Series& series, bool steadyFigure,
                             const std::optional<std::optional<Summary>>& against) {
    Row row{.figure = std::move(figure),
            .summary = summaryOf(series, steadyFigure ? steady : peak),
            .unit = "MiB",
            .digits = 1,
            .note = describe(series, steadyFigure ? "median of the second half of each run" : "the run's high mark")};
    if (against) {
      const auto& mpvFigure = *against;
      row.target = mpvFigure ? fmt::format("below mpv --profile=low-latency: {:.1f} MiB", mpvFigure->median)
                             : "below mpv --profile=low-latency (not measured)";
      if (row.summary && mpvFigure) row.met = row.summary->median < mpvFigure->median;
    }
    return row;
  };
  printRow(memoryRow("resident memory, one player, steady, Brio Player", library, true, mpvSteady));
  printRow(memoryRow("resident memory, one player, peak, Brio Player", library, false, mpvPeak));
  if (lowLatency.absent) {
    printRow(Row{.figure = "resident memory, mpv --profile=low-latency", .note = "mpv is not installed"});
  } else {
    printRow(memoryRow("resident memory, steady, mpv --profile=low-latency", lowLatency, true, std::nullopt));
    printRow(memoryRow("resident memory, peak, mpv --profile=low-latency", lowLatency, false, std::nullopt));
  }

  // The CPU of the whole process, shared out among its players.
  Row perPlayer{.figure = fmt::format("CPU for each of {} players in one process, Brio Player", kManyPlayers),
                .unit = "% of a core",
                .digits = 1,
                .target = "1.2 x one player's, run by run"};
  {
    std::vector<double> shares;
    for (const Sample& sample : many.samples) shares.push_back(sample.cpuPercent / kManyPlayers);
    perPlayer.summary = summarize(std::move(shares));
  }
  const auto versusOne = ratios(many, library, 1.0 / kManyPlayers);
  if (versusOne) perPlayer.met = versusOne->median <= 1.2;
  perPlayer.note = ratioText(versusOne) + "; " + describe(many, fmt::format("{} origins", kOriginsForMany));
  printRow(perPlayer);
  return 0;
}

int run(int argc, char** argv) {
  std::chrono::seconds span(10);
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const bool hasValue = i + 1 < argc;
    if (argument == "--seconds" && hasValue) {
      span = std::chrono::seconds(std::max(2, std::atoi(argv[++i])));
    } else if (argument == "--runs" && hasValue) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fputs("usage: playback_cost [--seconds N] [--runs N]\n", stderr);
      return 2;
    }
  }
  return compare(span, runs);
}

}  // namespace
}  // namespace brio::bench

int main(int argc, char** argv) { return brio::bench::run(argc, argv); }
