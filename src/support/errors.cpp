#include "support/errors.h"

namespace brio {
namespace {

struct KindRange {
  int64_t first;  // Every code from here to `last` is of `kind`.
  int64_t last;
  unsigned kind;
};

// The codes of kinds 1 to 3; every other code is of kind 0. Most come from the player core, in blocks where
// neighbouring codes may differ.
constexpr KindRange kKinds[] = {
    {-499999, -499999, 1},
    {-499997, -499996, 1},
    {-499992, -499989, 1},
    {-499988, -499985, 2},
    {-499899, -499896, 2},
    {-499894, -499893, 2},
    {-499891, -499890, 2},
    {-499799, -499799, 2},
    {-499797, -499792, 2},
    {-499599, -499590, 2},
    {-100009, -100009, 2},
    {-59989, -59989, 2},
    {kHttpForbiddenDemuxerCode, kHttpForbiddenDemuxerCode, 2},
    {kDemuxerExitCode, kDemuxerExitCode, 3},
};

}  // namespace

Error errorWithCode(int64_t code, Value userInfo) {
  return Error{.domain = QzVideoLiveErrorDomainUndefined, .code = code, .userInfo = std::move(userInfo)};
}

unsigned errorKind(int64_t code) {
  for (const KindRange& range : kKinds) {
    if (code >= range.first && code <= range.last) return range.kind;
  }
  return 0;
}

unsigned type(const Error& error) { return errorKind(error.code); }

const char* krp_domain(const Error& error) {
  const unsigned kind = type(error);
  return kind == 1 || kind == 2 ? QzVideoLiveErrorDomainCore : QzVideoLiveErrorDomainSDK;
}

bool shouldReport(const Error& error) { return error.code != -100002 && error.code != -100010; }

}  // namespace brio
