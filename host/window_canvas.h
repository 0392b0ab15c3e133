// The picture in the window: video memory through the DAC, scaled into the
// window.  Only what changed since the last drawing is put through the DAC
// again: the rows that changed, and those that hold a colour the DAC
// changed (a palette cycle changes a few entries).
//
// Two ways to the window: through an SDL renderer (a texture scaled by the
// renderer), or, where the scaling is done on the processor anyway, straight
// into the window's own surface, where only the rows that changed are
// scaled and sent to the desktop: a renderer clears and scales the whole
// window for every picture, which on a large desktop costs ten times what
// the picture's change does.
#pragma once

#ifdef HAVE_SDL2

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "host/sdl_loader.h"
#include "pc/attach.h"

namespace host {

class WindowCanvas {
  public:
    // Where it draws: through `renderer`, or with none onto `window`'s surface.
    void set_target(SDL_Window* window, SDL_Renderer* renderer) {
        window_ = window;
        renderer_ = renderer;
    }
    // Draws `part` of the screen, when the picture or its colours changed
    // since the last drawing or when `force` (the desktop lost the window's
    // contents): as large as whole multiples let it (`fill`: as large as the
    // window lets it, for fullscreen and zoom).  True when it drew; present()
    // then shows it, with what else goes out with the picture.
    bool draw(const Sdl& sdl, const pc::ScreenView& s, const SDL_Rect& part, bool fill, bool force);
    void present(const Sdl& sdl);
    // The window is going: the texture with it, and what was last drawn.
    void forget(const Sdl& sdl);

  private:
    bool picture_changed(const pc::ScreenView& s);
    void changed_colours_rows(const pc::ScreenView& s);
    // through a renderer
    bool draw_rendered(const Sdl& sdl, const pc::ScreenView& s, const SDL_Rect& part, bool fill);
    bool texture_for(const Sdl& sdl, const pc::ScreenView& s);
    void update_texture(const Sdl& sdl, const pc::ScreenView& s);
    // onto the window's surface
    bool draw_on_surface(const Sdl& sdl, const pc::ScreenView& s, const SDL_Rect& part, bool fill, bool force);
    SDL_Rect scale_rows(const Sdl& sdl, SDL_Surface* surface, const pc::ScreenView& s, int from, int to, bool whole);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int texture_w_ = 0, texture_h_ = 0;
    std::vector<uint8_t> shown_; // the picture last drawn, width x height
    uint8_t shown_dac_[256][3] = {};
    std::vector<uint32_t> pixels_; // the picture through the DAC
    size_t changed_from_ = 0, changed_to_ = 0;
    // of each row, the columns [first, second) that changed (first == second: none)
    std::vector<std::pair<int, int>> changed_columns_;
    // the surface's layout at the last drawing: a change draws it all anew
    SDL_Rect laid_part_{0, 0, 0, 0}, laid_rect_{0, 0, 0, 0};
    int laid_w_ = 0, laid_h_ = 0;
    std::vector<int> column_of_;    // the screen's column for each of the window's
    std::vector<int> first_column_; // the first of the window's columns for each of the part's, and its end
    SDL_Rect sent_{0, 0, 0, 0};  // the window's rows drawn since the last present
};

} // namespace host

#endif // HAVE_SDL2
