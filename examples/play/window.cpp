#include "window.h"

#include <cstdlib>
#include <utility>

#include <SDL.h>

namespace brio::play {

std::unique_ptr<Window> Window::open(const std::string& title) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return nullptr;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
  std::unique_ptr<Window> window(new Window());
  window->window_ =
      SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 540, SDL_WINDOW_RESIZABLE);
  if (window->window_) window->renderer_ = SDL_CreateRenderer(window->window_, -1, 0);
  if (!window->renderer_) return nullptr;  // the destructor releases what was made
  SDL_SetRenderDrawColor(window->renderer_, 0, 0, 0, 255);
  SDL_RenderClear(window->renderer_);
  SDL_RenderPresent(window->renderer_);
  return window;
}

Window::~Window() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  // Only video: the library plays sound through SDL's audio, which stays its own.
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Window::present(int64_t width, int64_t height, FrameBytes i420) {
  const std::lock_guard lock(lock_);
  width_ = width;
  height_ = height;
  picture_ = std::move(i420);
}

bool Window::handleEvents() {
  SDL_Event event;
  bool open = true;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT) open = false;
  }
  return open;
}

void Window::draw() {
  FrameBytes picture;
  int width = 0;
  int height = 0;
  {
    const std::lock_guard lock(lock_);
    picture = std::exchange(picture_, nullptr);
    width = static_cast<int>(width_);
    height = static_cast<int>(height_);
  }
  if (!picture || width <= 0 || height <= 0) return;
  const int chromaWidth = (width + 1) / 2;
  const int chromaHeight = (height + 1) / 2;
  const size_t lumaSize = static_cast<size_t>(width) * height;
  const size_t chromaSize = static_cast<size_t>(chromaWidth) * chromaHeight;
  if (picture->size() < lumaSize + 2 * chromaSize) return;

  if (!texture_ || width != textureWidth_ || height != textureHeight_) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!texture_) return;
    textureWidth_ = width;
    textureHeight_ = height;
    SDL_RenderSetLogicalSize(renderer_, width, height);  // keeps the picture's aspect, with bars
  }
  const uint8_t* luma = picture->data();
  SDL_UpdateYUVTexture(texture_, nullptr, luma, width, luma + lumaSize, chromaWidth, luma + lumaSize + chromaSize,
                       chromaWidth);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

}  // namespace brio::play
