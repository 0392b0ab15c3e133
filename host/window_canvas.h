// The picture in the window: video memory through the DAC into a texture,
// scaled into the window.  Only what changed since the last drawing is put
// through the DAC again: the rows that changed, and those that hold a colour
// the DAC changed (a palette cycle changes a few entries).
#pragma once

#ifdef HAVE_SDL2

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/sdl_loader.h"
#include "pc/attach.h"

namespace host {

class WindowCanvas {
  public:
    // Draws `part` of the screen into the renderer's output, when the
    // picture or its colours changed since the last drawing or when `force`:
    // as large as whole multiples let it (`fill`: as large as the output lets
    // it, for fullscreen and zoom).  True when it drew; the caller presents
    // it (SDL_RenderPresent), with what else goes out with the picture.
    bool draw(const Sdl& sdl, SDL_Renderer* renderer, const pc::ScreenView& s, const SDL_Rect& part, bool fill,
              bool force);
    // The renderer is going: the texture with it, and what was last drawn.
    void forget(const Sdl& sdl);

  private:
    bool picture_changed(const pc::ScreenView& s);
    void changed_colours_rows(const pc::ScreenView& s);
    bool texture_for(const Sdl& sdl, SDL_Renderer* renderer, const pc::ScreenView& s);
    void update_texture(const Sdl& sdl, const pc::ScreenView& s);

    SDL_Texture* texture_ = nullptr;
    int texture_w_ = 0, texture_h_ = 0;
    std::vector<uint8_t> shown_; // the picture last drawn, width x height
    uint8_t shown_dac_[256][3] = {};
    std::vector<uint32_t> pixels_; // the picture through the DAC
    size_t changed_from_ = 0, changed_to_ = 0;
};

} // namespace host

#endif // HAVE_SDL2
