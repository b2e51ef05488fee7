#pragma once

#include <memory>
#include <string>

#include <brio/player_view.h>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

// A window that shows a player's render view, on SDL. Main thread only, where the view lives.

namespace brio::play {

/// What the user asked of the picture with a key since the last look: F the next fill mode, R a quarter turn
/// more, M the mirror switched.
struct KeyRequests {
  bool nextFillMode = false;
  bool rotate = false;
  bool mirror = false;
};

class Window {
 public:
  /// Nothing when there is no display to open a window on.
  static std::unique_ptr<Window> open(const std::string& title, int width, int height);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  /// Handles the window's events; false once the user closed it. Keys pressed go to `keys`.
  bool handleEvents(KeyRequests& keys);
  /// Draws `view` over the whole window, at the window's size in pixels, and shows it.
  void show(const BrioPlayerView& view);

 private:
  Window() = default;

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  // Streaming RGBA pixels at the window's size, which the view draws into.
  SDL_Texture* texture_ = nullptr;
  int textureWidth_ = 0;
  int textureHeight_ = 0;
};

}  // namespace brio::play
