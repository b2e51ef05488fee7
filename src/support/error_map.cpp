#include <brio/player_error.h>

#include "support/errors.h"

namespace brio {
namespace {

constexpr int64_t kUnknownPublicCode = -999;

struct CodeRange {
  int64_t first;  // The lower internal code; every code from here to `last` maps alike.
  int64_t last;
  int64_t publicCode;
};

constexpr CodeRange row(int64_t internalCode, int64_t publicCode) { return {internalCode, internalCode, publicCode}; }

// Internal codes of the library (-1000xx), the player core (-499xxx), its demuxing library (tags), the key loader
// (-5000xx) and a few others, and the public code each stands for.
constexpr CodeRange kInternalCodeMap[] = {
    row(0, 0),
    row(-100001, -100),
    row(-100002, -100),
    row(-100003, -999),
    row(-100007, -102),
    row(-100009, -101),
    row(-100010, -200),
    row(-100011, -201),
    row(-100015, -102),
    row(-499998, -301),
    row(-499997, -301),
    row(-499996, -301),
    row(-499992, -302),
    row(-499990, -302),
    row(-499988, -100),
    row(-499987, -100),
    row(-499984, -101),
    row(-499983, -300),
    row(-499981, -301),
    row(-499980, -100),
    row(-499978, -301),
    row(-499977, -301),
    row(-499975, -300),
    row(-499971, -300),
    {-499899, -499891, -201},
    row(-499799, -200),
    row(-499798, -200),
    {-499797, -499791, -201},
    row(-499499, -4),
    row(-499494, -102),
    row(demuxerErrorTag(0xF8, 'D', 'E', 'C'), -301),  // No decoder.
    row(demuxerErrorTag(0xF8, 'D', 'E', 'M'), -300),  // No demuxer.
    row(demuxerErrorTag(0xF8, 'O', 'P', 'T'), -999),  // No such option.
    row(demuxerErrorTag(0xF8, 'P', 'R', 'O'), -300),  // No protocol.
    row(demuxerErrorTag(0xF8, 'S', 'T', 'R'), -999),  // No stream.
    row(demuxerErrorTag('B', 'U', 'G', '!'), -999),   // An internal fault.
    row(kDemuxerExitCode, -999),
    row(demuxerErrorTag('E', 'X', 'I', ' '), -999),
    row(demuxerErrorTag('I', 'N', 'D', 'A'), -300),  // Invalid data.
    row(demuxerErrorTag('P', 'A', 'W', 'E'), -999),  // Not supported.
    row(demuxerErrorTag('U', 'N', 'K', 'N'), -999),  // Unspecified failure.
    row(-1668179713, -999),                          // The input changed.
    row(-1668179714, -999),                          // The output changed.
    row(-59980, -200),
    row(-5, -201),
    row(-500001, -401),
    row(-500002, -400),
};

Value userInfoWithMessage(const std::optional<std::string>& message) {
  return {{kLocalizedDescriptionKey, message.value_or("")}};
}

}  // namespace

const BrioPlayerErrorMapOption& BrioPlayerErrorMapOption::sharedInstance() {
  static const BrioPlayerErrorMapOption instance;
  return instance;
}

int64_t BrioPlayerErrorMapOption::brioPlayerErrorCode(int64_t internalCode) const {
  for (const CodeRange& range : kInternalCodeMap) {
    if (internalCode >= range.first && internalCode <= range.last) return range.publicCode;
  }
  return kUnknownPublicCode;
}

BrioPlayerError::BrioPlayerError(int64_t code, int64_t errorCode, std::optional<std::string> errorMessage)
    : Error{.domain = kDomain, .code = code, .userInfo = userInfoWithMessage(errorMessage)},
      errorCode_(errorCode),
      errorMsg_(std::move(errorMessage)) {}

BrioPlayerError::BrioPlayerError(int64_t code, std::optional<std::string> errorMessage)
    : BrioPlayerError(code, code, std::move(errorMessage)) {}

BrioPlayerError::BrioPlayerError(InternalCode internalCode, std::optional<std::string> errorMessage)
    : BrioPlayerError(internalCode.value,
                      BrioPlayerErrorMapOption::sharedInstance().brioPlayerErrorCode(internalCode.value),
                      std::move(errorMessage)) {}

}  // namespace brio
