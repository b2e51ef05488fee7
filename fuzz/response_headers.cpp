// Response headers as an origin sends them: the header text the core posts while it plays, through the access
// log into the records of the play.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/play_stage.h"
#include "platform/core_notifications.h"
#include "support/tool.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brio::KRPTool::setLogLevel(100);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brio;
  fuzz::PlayStage stage;
  stage.internals().playback.replaceCurrentItemWithURL(Url::parse("http://127.0.0.1/live/stream.flv"));
  stage.player->play();
  test::drainMainLoop();
  auto* core = stage.core();
  if (!core) __builtin_trap();
  core->post(core_notification::ResponseHeadersDidGet, Value{{"info", std::string(fuzz::textOf(data, size))}});
  stage.renderFirstFrame();
  stage.advance(1);
  // A break makes a pull attempt of its own, whose record carries the headers.
  stage.failConnection();
  stage.advance(3);
  stage.stopAndCheck();
  return 0;
}
