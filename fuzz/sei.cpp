// SEI as a stream carries it: the access units of a video packet searched for application messages, each message
// read by the library's SEI readers, and each text one handed to a playing player as its core hands it over.
//
// The first byte says how to read the rest: bit 0 H.265, bit 1 length-prefixed units, bits 2-3 the length size
// less one, bits 4-7 a payload type offset from 100.

#include "engine/sei.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz/play_stage.h"
#include "manager/sei_ntp.h"
#include "quality/records/stream_records.h"
#include "support/dictionary_accessors.h"
#include "support/tool.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brio::KRPTool::setLogLevel(100);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brio;
  if (size < 1) return 0;
  const uint8_t how = data[0];
  const std::span<const uint8_t> unit(data + 1, size - 1);
  const auto format = how & 2 ? engine::NalFormat::LengthPrefixed : engine::NalFormat::AnnexB;
  (void)engine::removeEmulationPrevention(unit);
  const auto messages = engine::findApplicationSei(unit, how & 1, format, ((how >> 2) & 3) + 1);

  std::vector<std::string> texts;
  for (const auto& message : messages) {
    const std::string text(message.payload.begin(), message.payload.end());
    (void)KRPManagerSEI::isAlgoSei(message.payload);
    const SeiMessage sei(KRPTool::parse_SEI(text), message.payloadType);
    (void)sei.channelID(), (void)sei.SEISource(), (void)sei.tsValue(), (void)sei.pushStreamDelayValue();
    (void)sei.verValue(), (void)sei.caeCategory(), (void)sei.subScene(), (void)sei.hasTSValue();
    for (const auto& [width, height] : {std::pair{1280, 720}, {0, 0}, {-1, 1 << 30}}) {
      (void)KRPManagerSEI::cropAreaForSEI(sei, width, height);
    }
    if (const auto record = KRPSEI::SEIWithData(Value(text), 0, 0)) {
      (void)record->description();
      if (const auto transfer = KRPTransInfo::transInfoWithSEI(*record)) (void)transfer->description();
    }
    (void)extractAVPHStreamInfo(text);
    texts.push_back(text);
  }
  if (texts.empty()) return 0;

  fuzz::PlayStage stage;
  stage.internals().playback.replaceCurrentItemWithURL(Url::parse("http://127.0.0.1/live/stream.flv"));
  stage.player->play();
  test::drainMainLoop();
  stage.renderFirstFrame();
  if (auto* core = stage.core()) {
    for (const auto& text : texts) core->postSei(text, 100 + (how >> 4));
    core->postVideoSize(1280, 720);
    test::drainMainLoop();
  }
  stage.advance(1);
  stage.stopAndCheck();
  return 0;
}
