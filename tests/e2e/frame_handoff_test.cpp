#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include <brio/pixel_buffer.h>

#include "engine/pipeline.h"
#include "platform/core_taps.h"

// The engine's hand-off of each drawn picture to the video taps, which may pass it straight on to an app's
// listener on the render thread.

namespace brio {
namespace {

using namespace std::chrono_literals;
using engine::PipelineTaps;

/// A video tap whose picture handler is a function.
struct Tap {
  Tap() {
    wrapper.process = [](void* context, const std::shared_ptr<PixelBuffer>& buffer, int64_t pts) {
      static_cast<Tap*>(context)->onPicture(buffer, pts);
    };
    wrapper.context = this;
  }

  KRPVideoWrapper wrapper;
  std::function<void(const std::shared_ptr<PixelBuffer>&, int64_t)> onPicture;
};

std::shared_ptr<PixelBuffer> picture() { return PixelBuffer::create(PixelBuffer::Format::NV12VideoRange, 16, 16); }

TEST(FrameHandoff, ATapMayTurnTheTapsOffFromInsideItsCall) {
  // Shared with the drawing thread, which a hand-off that waits for itself would leave stuck.
  struct Scene {
    PipelineTaps taps;
    Tap tap;
    std::shared_ptr<PixelBuffer> seen;
  };
  const auto scene = std::make_shared<Scene>();
  scene->tap.onPicture = [raw = scene.get()](const std::shared_ptr<PixelBuffer>& buffer, int64_t) {
    // As a listener that stops its player on the render thread would.
    raw->taps.setVideoWrapper(nullptr);
    raw->seen = buffer;
  };
  scene->taps.setVideoWrapper(&scene->tap.wrapper);

  auto drawn = std::make_shared<std::promise<void>>();
  auto done = drawn->get_future();
  std::thread([scene, drawn] {
    scene->taps.drawVideo(picture, 40);
    drawn->set_value();
  }).detach();
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready) << "the tap waited for its own call";
  ASSERT_TRUE(scene->seen) << "the picture was still the tap's to keep";
  EXPECT_EQ(scene->seen->width(), 16);
  EXPECT_FALSE(scene->taps.wantsPixelBuffers());
}

TEST(FrameHandoff, TurningTheTapsOffWaitsForACallOnAnotherThread) {
  PipelineTaps taps;
  Tap tap;
  std::promise<void> entered;
  std::promise<void> leave;
  auto leaving = leave.get_future().share();
  std::atomic<bool> inside{false};
  tap.onPicture = [&](const std::shared_ptr<PixelBuffer>&, int64_t) {
    inside = true;
    entered.set_value();
    leaving.wait();
    inside = false;
  };
  taps.setVideoWrapper(&tap.wrapper);
  std::thread render([&] { taps.drawVideo(picture, 40); });
  entered.get_future().wait();

  auto cleared = std::async(std::launch::async, [&] { taps.setVideoWrapper(nullptr); });
  EXPECT_EQ(cleared.wait_for(200ms), std::future_status::timeout) << "returned while the tap was inside";
  leave.set_value();
  cleared.wait();
  EXPECT_FALSE(inside) << "once cleared, no other thread is inside the tap";
  render.join();
}

}  // namespace
}  // namespace brio
