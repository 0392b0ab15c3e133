#include "host/window_canvas.h"

#ifdef HAVE_SDL2

#include <algorithm>
#include <cstring>

#include "base/dac_colour.h"
#include "host/window_layout.h"

namespace host {

// What changed since the last drawing: the rows [changed_from_, changed_to_)
// of the picture, with those that hold a colour the DAC changed.
bool WindowCanvas::picture_changed(const pc::ScreenView& s) {
    const size_t w = size_t(s.width), h = size_t(s.height);
    changed_from_ = h;
    changed_to_ = 0;
    bool new_size = false;
    if (shown_.size() != w * h) {
        shown_.assign(w * h, 0);
        new_size = true;
    }
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* row = s.video_memory + y * size_t(s.bytes_per_line);
        uint8_t* kept = shown_.data() + y * w;
        if (std::memcmp(row, kept, w) != 0) {
            std::memcpy(kept, row, w);
            changed_from_ = std::min(changed_from_, y);
            changed_to_ = y + 1;
        }
    }
    // the DAC as it stands, whatever changed it and however little else did
    if (std::memcmp(shown_dac_, s.dac, sizeof shown_dac_) != 0 && !new_size) changed_colours_rows(s);
    std::memcpy(shown_dac_, s.dac, sizeof shown_dac_);
    if (new_size) {
        changed_from_ = 0;
        changed_to_ = h;
    }
    return changed_from_ < changed_to_;
}

// Widens the changed rows to those outside them that hold an entry of the
// DAC that differs from the one last drawn.
void WindowCanvas::changed_colours_rows(const pc::ScreenView& s) {
    const size_t w = size_t(s.width), h = size_t(s.height);
    bool entry_changed[256] = {};
    for (int i = 0; i < 256; ++i) entry_changed[i] = std::memcmp(shown_dac_[i], s.dac[i], 3) != 0;
    for (size_t y = 0; y < h; ++y) {
        if (y >= changed_from_ && y < changed_to_) continue;
        const uint8_t* kept = shown_.data() + y * w;
        if (std::any_of(kept, kept + w, [&](uint8_t index) { return entry_changed[index]; })) {
            changed_from_ = std::min(changed_from_, y);
            changed_to_ = std::max(changed_to_, y + 1);
        }
    }
}

// A texture of the screen's size; a new one is filled whole.
bool WindowCanvas::texture_for(const Sdl& sdl, SDL_Renderer* renderer, const pc::ScreenView& s) {
    if (texture_ && texture_w_ == s.width && texture_h_ == s.height) return true;
    if (texture_) sdl.DestroyTexture(texture_);
    // no alpha: a copy that blends nothing, and the format of an X window's
    // surface, which the software renderer then only scales
    texture_ = sdl.CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, s.width, s.height);
    if (!texture_) return false;
    texture_w_ = s.width;
    texture_h_ = s.height;
    changed_from_ = 0;
    changed_to_ = size_t(s.height);
    return true;
}

void WindowCanvas::update_texture(const Sdl& sdl, const pc::ScreenView& s) {
    if (changed_from_ >= changed_to_) return;
    uint32_t colour[256];
    for (int i = 0; i < 256; ++i)
        colour[i] = uint32_t(base::dac_to_8bit(s.dac[i][0])) << 16 | uint32_t(base::dac_to_8bit(s.dac[i][1])) << 8 |
                    base::dac_to_8bit(s.dac[i][2]);
    const size_t w = size_t(s.width);
    pixels_.resize(shown_.size());
    for (size_t i = changed_from_ * w; i < changed_to_ * w; ++i) pixels_[i] = colour[shown_[i]];
    SDL_Rect rows{0, int(changed_from_), s.width, int(changed_to_ - changed_from_)};
    sdl.UpdateTexture(texture_, &rows, pixels_.data() + changed_from_ * w, s.width * 4);
    changed_from_ = changed_to_ = 0;
}

bool WindowCanvas::draw(const Sdl& sdl, SDL_Renderer* renderer, const pc::ScreenView& s, const SDL_Rect& part,
                        bool fill, bool force) {
    if (!s.graphics || s.width <= 0 || s.height <= 0) return false;
    if (uint64_t(s.height - 1) * uint64_t(s.bytes_per_line) + uint64_t(s.width) > s.video_memory_bytes) return false;
    if (!picture_changed(s) && !force) return false;
    if (!texture_for(sdl, renderer, s)) return false;
    update_texture(sdl, s);
    int out_w = 0, out_h = 0;
    sdl.GetRendererOutputSize(renderer, &out_w, &out_h);
    int sw, sh;
    shown_area_size(s.width, s.height, part.w, part.h, sw, sh);
    const PictureRect r = fill ? fitted_rect(out_w, out_h, sw, sh) : picture_rect(out_w, out_h, sw, sh);
    const SDL_Rect dst{r.x, r.y, r.w, r.h};
    sdl.SetRenderDrawColor(renderer, 0, 0, 0, 255);
    sdl.RenderClear(renderer);
    sdl.RenderCopy(renderer, texture_, &part, &dst);
    return true;
}

void WindowCanvas::forget(const Sdl& sdl) {
    if (texture_) sdl.DestroyTexture(texture_);
    texture_ = nullptr;
    texture_w_ = texture_h_ = 0;
    shown_.clear();
}

} // namespace host

#endif // HAVE_SDL2
