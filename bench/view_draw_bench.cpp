// What showing one picture costs on the main loop, by the render view against the frame tap that brio-play used
// before it drew the view, for a 1280x720 picture of the live test pattern's size:
//
// - the tap: the private copy of the engine's pixel buffer that a raw-data frame takes, and its I420 bytes, as a
//   host asking for `BrioPlayerVideoBufferTypeRawData` and `BrioPlayerVideoPixelFormatI420` gets them for every
//   picture (the host then still has its picture to convert and scale);
// - the view: converting and scaling the picture into a host's RGBA surface, ready to show, at three window sizes,
//   and with a quarter turn and the mirror.
//
//     view_draw_bench          Google Benchmark's own report

#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include <brio/pixel_buffer.h>
#include <brio/player_frame.h>

#include "platform/picture.h"
#include "platform/view.h"

namespace brio::bench {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

/// Pixels that vary from one to the next, so that nothing is cheaper than with a real picture.
uint8_t sampleAt(int x, int y, int plane) { return static_cast<uint8_t>(16 + (x * 7 + y * 13 + plane * 29) % 220); }

struct PlanarPicture {
  PlanarPicture() {
    const int chromaWidth = (kWidth + 1) / 2;
    const int chromaHeight = (kHeight + 1) / 2;
    luma.resize(static_cast<size_t>(kWidth) * kHeight);
    cb.resize(static_cast<size_t>(chromaWidth) * chromaHeight);
    cr.resize(cb.size());
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) luma[static_cast<size_t>(y) * kWidth + x] = sampleAt(x, y, 0);
    }
    for (int y = 0; y < chromaHeight; ++y) {
      for (int x = 0; x < chromaWidth; ++x) {
        cb[static_cast<size_t>(y) * chromaWidth + x] = sampleAt(x, y, 1);
        cr[static_cast<size_t>(y) * chromaWidth + x] = sampleAt(x, y, 2);
      }
    }
    picture.width = kWidth;
    picture.height = kHeight;
    picture.planes = {luma.data(), cb.data(), cr.data()};
    picture.strides = {kWidth, chromaWidth, chromaWidth};
  }

  std::vector<uint8_t> luma, cb, cr;
  Picture picture;
};

std::shared_ptr<PixelBuffer> engineBuffer() {
  auto buffer = PixelBuffer::create(PixelBuffer::Format::NV12VideoRange, kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = buffer->baseAddress(0) + static_cast<ptrdiff_t>(y) * buffer->bytesPerRow(0);
    for (int x = 0; x < kWidth; ++x) row[x] = sampleAt(x, y, 0);
  }
  for (int y = 0; y < buffer->planeHeight(1); ++y) {
    uint8_t* row = buffer->baseAddress(1) + static_cast<ptrdiff_t>(y) * buffer->bytesPerRow(1);
    for (int x = 0; x < buffer->planeWidth(1); ++x) {
      row[2 * x] = sampleAt(x, y, 1);
      row[2 * x + 1] = sampleAt(x, y, 2);
    }
  }
  return buffer;
}

void FrameTapI420(benchmark::State& state) {
  const auto buffer = engineBuffer();
  for (auto _ : state) {
    const BrioPlayerVideoFrame frame(buffer, BrioPlayerVideoBufferTypeRawData, BrioPlayerVideoPixelFormatI420, 0);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(FrameTapI420)->Unit(benchmark::kMillisecond);

void ViewDraw(benchmark::State& state) {
  const PlanarPicture source;
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  PictureLayout layout;
  layout.quarterTurns = static_cast<int>(state.range(2));
  layout.mirror = state.range(3) != 0;
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  const Surface surface{pixels.data(), width * 4, width, height};
  for (auto _ : state) {
    benchmark::DoNotOptimize(drawPicture(source.picture, layout, surface));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(ViewDraw)
    ->ArgNames({"width", "height", "turns", "mirror"})
    ->Args({640, 360, 0, 0})
    ->Args({960, 540, 0, 0})
    ->Args({1280, 720, 0, 0})
    ->Args({960, 540, 1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brio::bench

BENCHMARK_MAIN();
