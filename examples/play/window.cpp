/*
 * Puts the player's picture on screen through SDL and collects the keys pressed meanwhile. A
 * window comes only from open, which hands it out complete with its renderer, so the other methods
 * use that without a check. show has the view draw into a texture that is kept between calls and
 * remade when the output size changes.
 */
#include "window.h"

#include <cstdlib>

#include <SDL.h>

namespace brio::play {

std::unique_ptr<Window> Window::open(const std::string& title, int width, int height) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return nullptr;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
  // Made only once video has started, so the destructor's SDL_QuitSubSystem always matches a
  // successful start.
  std::unique_ptr<Window> window(new Window());
  window->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                     SDL_WINDOW_RESIZABLE);
  if (window->window_) window->renderer_ = SDL_CreateRenderer(window->window_, -1, 0);
  if (!window->renderer_) return nullptr;  // the destructor releases what was made
  SDL_SetRenderDrawColor(window->renderer_, 0, 0, 0, 255);
  SDL_RenderClear(window->renderer_);
  SDL_RenderPresent(window->renderer_);
  return window;
}

Window::~Window() {
  // Released in reverse order of creation, since the texture belongs to the renderer and the
  // renderer to the window.
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  // Only video: the library plays sound through SDL's audio, which stays its own.
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Empties the queue even after a quit event. Requests are flags, not counts: two presses of R
// between calls give one turn.
bool Window::handleEvents(KeyRequests& keys) {
  SDL_Event event;
  bool open = true;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT) open = false;
    // The type is tested first because event.key holds meaning only for key events. Repeats from a
    // held key are dropped.
    if (event.type != SDL_KEYDOWN || event.key.repeat) continue;
    switch (event.key.keysym.sym) {
      case SDLK_f: keys.nextFillMode = true; break;
      case SDLK_r: keys.rotate = true; break;
      case SDLK_m: keys.mirror = true; break;
      default: break;
    }
  }
  return open;
}

void Window::show(const BrioPlayerView& view) {
  int width = 0;
  int height = 0;
  if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0 || width <= 0 || height <= 0) return;
  if (!texture_ || width != textureWidth_ || height != textureHeight_) {
    if (texture_) SDL_DestroyTexture(texture_);
    // Bytes red, green, blue, alpha in memory, as the view draws them.
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, width, height);
    // A failed creation records size 0, and the next call tries again.
    textureWidth_ = texture_ ? width : 0;
    textureHeight_ = texture_ ? height : 0;
    if (!texture_) return;
  }
  void* pixels = nullptr;
  int pitch = 0;
  // SDL chooses the pitch, which may exceed width * 4 bytes, so it is passed on to the view.
  if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return;
  view.draw({static_cast<uint8_t*>(pixels), pitch, width, height});
  SDL_UnlockTexture(texture_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

}  // namespace brio::play
