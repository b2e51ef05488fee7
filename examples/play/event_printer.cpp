/*
 * Turns the player's observer calls into output lines, in one of two forms chosen by the options.
 * Each handler builds a JSON event and a sentence for a person, and hands both to emit, which
 * prints one of them under a lock. An empty sentence marks an event that shows up only as JSON.
 * Some handlers also set atomic flags that other code can poll, and they do so before printing.
 */
#include "event_printer.h"

#include <cstdio>
#include <fstream>

namespace brio::play {
namespace {

// Keeps both numbers: errorCode() goes out as "code" and the code member as "internalCode". The
// describe function shows the same pair as "error X (Y)".
Value errorFields(const BrioPlayerError& error) {
  return {{"code", error.errorCode()}, {"internalCode", error.code}, {"message", error.localizedDescription()}};
}

Value withFields(Value event, const Value& fields) {
  // On a name present in both, the value from fields replaces the event's own.
  event.update(fields);
  return event;
}

// Takes any number: one outside 0 to 4 reads "unknown" in the text, while the JSON event still
// carries the number itself.
const char* statusName(int64_t status) {
  switch (status) {
    case 0: return "prepared";
    case 1: return "playing";
    case 2: return "paused";
    case 3: return "stopped";
    case 4: return "error";
    default: return "unknown";
  }
}

std::string describe(const BrioPlayerError& error) {
  return "error " + std::to_string(error.errorCode()) + " (" + std::to_string(error.code) +
         "): " + error.localizedDescription();
}

}  // namespace

void EventPrinter::emit(Value event, const std::string& line) {
  // Held across text, newline and flush, so lines from two threads can't mix.
  const std::lock_guard lock(outputLock_);
  if (options_.json) {
    // SEI text from a stream may be any bytes: replace what isn't UTF-8 rather than fail.
    std::fputs(event.dump(-1, ' ', false, Value::error_handler_t::replace).c_str(), stdout);
    // An indent of -1 puts the whole object on one line and line breaks inside strings are
    // escaped, so this newline alone separates events.
    std::fputc('\n', stdout);
    // Standard output to a pipe is normally block-buffered; the flush lets a reader see each event
    // as it happens.
    std::fflush(stdout);
  } else if (!line.empty()) {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
  }
}

// The text serves as both message and line, so an empty note prints only in JSON form.
void EventPrinter::note(const std::string& text) { emit({{"event", "note"}, {"message", text}}, text); }

void EventPrinter::onError(KRPManager&, const BrioPlayerError& error) {
  // Other error codes are printed but leave the flag alone, and nothing here clears it once set.
  if (error.errorCode() == -103) gaveUp_ = true;
  emit(withFields({{"event", "onError"}}, errorFields(error)), describe(error));
}

void EventPrinter::onPlayerStatusUpdate(KRPManager&, int64_t status) {
  emit({{"event", "onPlayerStatusUpdate"}, {"status", status}}, std::string("status: ") + statusName(status));
}

void EventPrinter::onFirstVideoFrameRender(KRPManager&, bool isFirstFrame) {
  // Set whatever isFirstFrame says, by picture and sound alike, so an audio-only stream counts
  // too.
  sawFrame_ = true;
  emit({{"event", "onFirstVideoFrameRender"}, {"isFirstFrame", isFirstFrame}},
       isFirstFrame ? "first picture shown" : "picture shown again");
}

void EventPrinter::onFirstAudioFrameRender(KRPManager&, bool isFirstFrame) {
  sawFrame_ = true;
  emit({{"event", "onFirstAudioFrameRender"}, {"isFirstFrame", isFirstFrame}},
       isFirstFrame ? "first sound played" : "sound played again");
}

void EventPrinter::onStallStart(KRPManager&) { emit({{"event", "onStallStart"}}, "stalled"); }

void EventPrinter::onStallEnd(KRPManager&) { emit({{"event", "onStallEnd"}}, "playing again after a stall"); }

void EventPrinter::onVideoRenderStall(KRPManager&, int32_t stallTimeMs) {
  emit({{"event", "onVideoRenderStall"}, {"stallTimeMs", stallTimeMs}},
       "video held for " + std::to_string(stallTimeMs) + " ms");
}

void EventPrinter::onAudioRenderStall(KRPManager&, int32_t stallTimeMs) {
  emit({{"event", "onAudioRenderStall"}, {"stallTimeMs", stallTimeMs}},
       "audio held for " + std::to_string(stallTimeMs) + " ms");
}

void EventPrinter::onVideoSizeChanged(KRPManager&, int32_t width, int32_t height) {
  emit({{"event", "onVideoSizeChanged"}, {"width", width}, {"height", height}},
       "video size " + std::to_string(width) + "x" + std::to_string(height));
}

void EventPrinter::onResolutionSwitch(KRPManager&, int64_t resolution, const BrioPlayerError* error, int64_t reason) {
  Value event = {{"event", "onResolutionSwitch"}, {"resolution", resolution}, {"reason", reason}};
  // The key is present in every event, null when the switch succeeded, so a consumer can test its
  // value rather than its existence.
  event["error"] = error ? errorFields(*error) : Value();
  const std::string what =
      BrioPlayerStream::krpResolutionByBrioPlayerResolution(static_cast<BrioPlayerResolution>(resolution));
  // The sentence is built from error and what, never from event, so the move can't disturb it
  // whichever argument is evaluated first.
  emit(std::move(event), error ? "switch to " + what + " failed: " + describe(*error) : "switched to " + what);
}

void EventPrinter::onReceiveSeiMessage(KRPManager&, const std::string& message) {
  emit({{"event", "onReceiveSeiMessage"}, {"message", message}}, "SEI: " + message);
}

void EventPrinter::onReceiveBinarySeiMessage(KRPManager&, const std::vector<uint8_t>& message) {
  // The byte vector becomes a JSON array of numbers, for example [1, 255], and so needs no UTF-8
  // replacement. The text form gives only the size.
  emit({{"event", "onReceiveBinarySeiMessage"}, {"message", message}},
       "SEI of " + std::to_string(message.size()) + " bytes");
}

void EventPrinter::onMainBackupSwitch(KRPManager&, int64_t streamType, const BrioPlayerError& error) {
  emit(withFields({{"event", "onMainBackupSwitch"}, {"streamType", streamType}}, errorFields(error)),
       std::string("now playing the ") + (streamType == BrioStreamTypeBackup ? "backup" : "main") + " source after " +
           describe(error));
}

// The empty line keeps these readings out of the text output. An absent url or videoCodec becomes
// null, so the set of keys is the same in each event.
void EventPrinter::onStatistics(KRPManager&, const BrioPlayerStatistics& statistics) {
  emit({{"event", "onStatistics"},
        {"url", statistics.url() ? Value(*statistics.url()) : Value()},
        {"width", statistics.width()},
        {"height", statistics.height()},
        {"fps", statistics.fps()},
        {"bitrate", statistics.bitrate()},
        {"bandwidthEstimation", statistics.bandwidthEstimation()},
        {"videoBufferMs", statistics.videoBufferMs()},
        {"audioBufferMs", statistics.audioBufferMs()},
        {"format", statistics.format()},
        {"protocol", statistics.protocol()},
        {"isHardWareDecode", statistics.isHardWareDecode()},
        {"delayMs", statistics.delayMs()},
        {"stallTimeMs", statistics.stallTimeMs()},
        {"videoCodec", statistics.videoCodec() ? Value(*statistics.videoCodec()) : Value()}},
       "");
}

void EventPrinter::onMonitorLog(KRPManager&, const Value& record, const std::string& eventName) {
  std::string line;
  // The order of the tests matters: indexing a const object needs the key to exist, and get would
  // throw on a value that isn't a string. A record failing any test leaves the line empty and
  // appears only as JSON.
  if (record.is_object() && record.contains("event_key") && record["event_key"].is_string()) {
    line = "record " + record["event_key"].get<std::string>();
  }
  emit({{"event", "onMonitorLog"}, {"record", record}, {"eventName", eventName}}, line);
}

void EventPrinter::onSnapshotComplete(KRPManager&, const std::vector<uint8_t>& bmpImage) {
  bool written = false;
  if (!options_.snapshotPath.empty()) {
    std::ofstream file(options_.snapshotPath, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bmpImage.data()), static_cast<std::streamsize>(bmpImage.size()));
    // A file that could not be opened leaves the stream failed, the write then does nothing, and
    // this reads false.
    written = static_cast<bool>(file);
    // Follows the latest attempt: a failure after an earlier success turns the flag back to false.
    // With no path set, the flag isn't touched.
    wroteSnapshot_ = written;
  }
  emit({{"event", "onSnapshotComplete"}, {"bytes", bmpImage.size()}, {"path", options_.snapshotPath}},
       written ? "snapshot written to " + options_.snapshotPath : "snapshot could not be written");
}

void EventPrinter::onStreamFailedOpenSuperResolution(KRPManager&, const BrioPlayerError& error) {
  emit(withFields({{"event", "onStreamFailedOpenSuperResolution"}}, errorFields(error)),
       "super resolution failed: " + describe(error));
}

// Reports the request as a JSON event and answers with no data; the text form prints nothing.
std::optional<std::vector<uint8_t>> EventPrinter::getDrmResourceLoaderCertificateData(KRPManager&) {
  emit({{"event", "getDrmResourceLoaderCertificateData"}}, "");
  return std::nullopt;
}

std::optional<std::string> EventPrinter::getDrmResourceLoaderLicenseUrl(KRPManager&) {
  emit({{"event", "getDrmResourceLoaderLicenseUrl"}}, "");
  return std::nullopt;
}

}  // namespace brio::play
