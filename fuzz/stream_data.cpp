// Stream-data documents as a server sends them: read into variants, then played on the scripted core through a
// first frame, a broken connection and its recovery, and a stop.

#include "stream/stream_data.h"

#include <cstddef>
#include <cstdint>

#include "fuzz/play_stage.h"
#include "platform/value.h"
#include "support/tool.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brio::KRPTool::setLogLevel(100);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brio;
  const auto document = parseJson(fuzz::textOf(data, size));
  if (!document) return 0;

  fuzz::PlayStage stage;
  stage.internals().playback.replaceCurrentItemWithPlayerItem(KRPPlayerItem::playerItemWithStreamData(*document));
  stage.player->play();
  test::drainMainLoop();
  stage.renderFirstFrame();
  stage.advance(2);
  stage.failConnection();
  stage.advance(3);
  stage.renderFirstFrame();
  stage.advance(1);
  stage.stopAndCheck();
  return 0;
}
