#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <brio/player_frame.h>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

// A window that shows the latest picture a player delivered, scaled to fit, on SDL.
//
// `present` may be called from any thread; everything else on the thread that opened the window.

namespace brio::play {

class Window {
 public:
  /// Nothing when there is no display to open a window on.
  static std::unique_ptr<Window> open(const std::string& title);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  /// Keeps `i420` (planes of `width` by `height`, chroma halved and rounded up) as the picture to draw next.
  void present(int64_t width, int64_t height, FrameBytes i420);
  /// Handles the window's events; false once the user closed it.
  bool handleEvents();
  /// Draws the latest picture, if a new one came.
  void draw();

 private:
  Window() = default;

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int textureWidth_ = 0;
  int textureHeight_ = 0;

  std::mutex lock_;  // guards the three below, which `present` writes from the player's threads
  int64_t width_ = 0;
  int64_t height_ = 0;
  FrameBytes picture_;
};

}  // namespace brio::play
