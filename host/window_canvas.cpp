#include "host/window_canvas.h"

#ifdef HAVE_SDL2

#include <algorithm>
#include <cstring>

#include "base/dac_colour.h"
#include "host/window_layout.h"

namespace host {

namespace {

// The smallest whole number not below n / d, for d > 0; 0 for n <= 0.
int64_t at_least(int64_t n, int64_t d) { return n <= 0 ? 0 : (n + d - 1) / d; }

bool same(const SDL_Rect& a, const SDL_Rect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

SDL_Rect joined(const SDL_Rect& a, const SDL_Rect& b) {
    if (a.w <= 0 || a.h <= 0) return b;
    const int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return SDL_Rect{x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
}

} // namespace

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
    changed_columns_.assign(h, {0, 0});
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* row = s.video_memory + y * size_t(s.bytes_per_line);
        uint8_t* kept = shown_.data() + y * w;
        if (new_size || std::memcmp(row, kept, w) != 0) {
            const auto first = std::mismatch(row, row + w, kept).first - row;
            size_t end = w;
            while (end > size_t(first) && row[end - 1] == kept[end - 1]) --end;
            std::memcpy(kept + first, row + first, end - size_t(first));
            changed_columns_[y] = new_size ? std::pair{0, int(w)} : std::pair{int(first), int(end)};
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
        const uint8_t* kept = shown_.data() + y * w;
        if (std::any_of(kept, kept + w, [&](uint8_t index) { return entry_changed[index]; })) {
            changed_columns_[y] = {0, int(w)};
            changed_from_ = std::min(changed_from_, y);
            changed_to_ = std::max(changed_to_, y + 1);
        }
    }
}

bool WindowCanvas::draw(const Sdl& sdl, const pc::ScreenView& s, const SDL_Rect& part, bool fill, bool force) {
    if (!window_ || !s.graphics || s.width <= 0 || s.height <= 0) return false;
    if (uint64_t(s.height - 1) * uint64_t(s.bytes_per_line) + uint64_t(s.width) > s.video_memory_bytes) return false;
    if (!picture_changed(s) && !force) return false;
    return renderer_ ? draw_rendered(sdl, s, part, fill) : draw_on_surface(sdl, s, part, fill, force);
}

void WindowCanvas::present(const Sdl& sdl) {
    if (renderer_) {
        sdl.RenderPresent(renderer_);
        return;
    }
    if (sent_.w > 0 && sent_.h > 0) sdl.UpdateWindowSurfaceRects(window_, &sent_, 1);
    sent_ = SDL_Rect{0, 0, 0, 0};
}

void WindowCanvas::forget(const Sdl& sdl) {
    if (texture_) sdl.DestroyTexture(texture_);
    texture_ = nullptr;
    texture_w_ = texture_h_ = 0;
    shown_.clear();
    laid_w_ = laid_h_ = 0;
    sent_ = SDL_Rect{0, 0, 0, 0};
    set_target(nullptr, nullptr);
}

// ---- through a renderer ------------------------------------------------------------

// A texture of the screen's size; a new one is filled whole.
bool WindowCanvas::texture_for(const Sdl& sdl, const pc::ScreenView& s) {
    if (texture_ && texture_w_ == s.width && texture_h_ == s.height) return true;
    if (texture_) sdl.DestroyTexture(texture_);
    // no alpha: a copy that blends nothing, and the format of an X window's
    // surface, which the software renderer then only scales
    texture_ = sdl.CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, s.width, s.height);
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

// The renderer's contents are not kept from one presentation to the next:
// the whole window is drawn every time.
bool WindowCanvas::draw_rendered(const Sdl& sdl, const pc::ScreenView& s, const SDL_Rect& part, bool fill) {
    if (!texture_for(sdl, s)) return false;
    update_texture(sdl, s);
    int out_w = 0, out_h = 0;
    sdl.GetRendererOutputSize(renderer_, &out_w, &out_h);
    int sw, sh;
    shown_area_size(s.width, s.height, part.w, part.h, sw, sh);
    const PictureRect r = fill ? fitted_rect(out_w, out_h, sw, sh) : picture_rect(out_w, out_h, sw, sh);
    const SDL_Rect dst{r.x, r.y, r.w, r.h};
    sdl.SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    sdl.RenderClear(renderer_);
    sdl.RenderCopy(renderer_, texture_, &part, &dst);
    return true;
}

// ---- onto the window's surface -----------------------------------------------------

// The surface keeps what was drawn on it: a new layout (the first picture,
// a resize, zoom, fullscreen, the desktop's loss of the window's contents)
// draws it all, black around the picture; else only the window's rows that
// show a changed row of the screen are scaled again.
bool WindowCanvas::draw_on_surface(const Sdl& sdl, const pc::ScreenView& s, const SDL_Rect& part, bool fill,
                                   bool force) {
    SDL_Surface* surface = sdl.GetWindowSurface(window_);
    if (!surface || !surface->pixels || surface->format->BytesPerPixel != 4) return false;
    int sw, sh;
    shown_area_size(s.width, s.height, part.w, part.h, sw, sh);
    const PictureRect r = fill ? fitted_rect(surface->w, surface->h, sw, sh) : picture_rect(surface->w, surface->h, sw, sh);
    const SDL_Rect rect{r.x, r.y, r.w, r.h};
    if (r.w <= 0 || r.h <= 0 || part.w <= 0 || part.h <= 0) return false;
    if (force || surface->w != laid_w_ || surface->h != laid_h_ || !same(rect, laid_rect_) || !same(part, laid_part_)) {
        laid_w_ = surface->w;
        laid_h_ = surface->h;
        laid_rect_ = rect;
        laid_part_ = part;
        // each of the window's columns shows the screen's column under its centre
        column_of_.resize(size_t(r.w));
        first_column_.assign(size_t(part.w) + 1, r.w);
        for (int x = r.w - 1; x >= 0; --x) {
            const int column = int(int64_t(2 * x + 1) * part.w / (2 * int64_t(r.w)));
            column_of_[size_t(x)] = part.x + column;
            first_column_[size_t(column)] = x;
        }
        // a column of the part no window column shows starts where the next one does
        for (int c = part.w - 1; c >= 0; --c) first_column_[size_t(c)] = std::min(first_column_[size_t(c)], first_column_[size_t(c) + 1]);
        const uint32_t black = sdl.MapRGB(surface->format, 0, 0, 0);
        for (int y = 0; y < surface->h; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + size_t(y) * size_t(surface->pitch));
            std::fill(row, row + surface->w, black);
        }
        scale_rows(sdl, surface, s, 0, r.h, true);
        sent_ = SDL_Rect{0, 0, surface->w, surface->h};
        return true;
    }
    // the changed rows of the part shown, and the window's rows whose centre lies in them
    const int64_t from = std::max<int64_t>(int64_t(changed_from_), part.y) - part.y;
    const int64_t to = std::min<int64_t>(int64_t(changed_to_), int64_t(part.y) + part.h) - part.y;
    if (from >= to) return false; // outside the part a zoom shows
    const int first = int(std::min<int64_t>(at_least(2 * from * r.h - part.h, 2 * int64_t(part.h)), r.h));
    const int last = int(std::min<int64_t>(at_least(2 * to * r.h - part.h, 2 * int64_t(part.h)), r.h));
    if (first >= last) return false;
    const SDL_Rect drawn = scale_rows(sdl, surface, s, first, last, false);
    if (drawn.w <= 0) return false;
    sent_ = joined(sent_, drawn);
    return true;
}

// The window's rows [from, to) of the picture's place, through the DAC: all
// of each, or (`whole` false) the columns that show what changed in the
// screen's row under it.  The part of the window drawn.
SDL_Rect WindowCanvas::scale_rows(const Sdl& sdl, SDL_Surface* surface, const pc::ScreenView& s, int from, int to,
                                  bool whole) {
    uint32_t colour[256];
    for (int i = 0; i < 256; ++i)
        colour[i] = sdl.MapRGB(surface->format, base::dac_to_8bit(s.dac[i][0]), base::dac_to_8bit(s.dac[i][1]),
                               base::dac_to_8bit(s.dac[i][2]));
    const SDL_Rect& r = laid_rect_;
    const SDL_Rect& part = laid_part_;
    SDL_Rect drawn{0, 0, 0, 0};
    int previous = -1;
    const uint32_t* previous_row = nullptr;
    for (int j = from; j < to; ++j) {
        const int source = part.y + int(int64_t(2 * j + 1) * part.h / (2 * int64_t(r.h)));
        int x0 = 0, x1 = r.w;
        if (!whole) {
            const auto [first, end] = changed_columns_[size_t(source)];
            const int c0 = std::clamp(first - part.x, 0, part.w), c1 = std::clamp(end - part.x, 0, part.w);
            x0 = first_column_[size_t(c0)];
            x1 = first_column_[size_t(c1)];
            if (x0 >= x1) continue;
        }
        auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) +
                                                size_t(r.y + j) * size_t(surface->pitch)) + r.x;
        if (source == previous) {
            std::memcpy(out + x0, previous_row + x0, size_t(x1 - x0) * 4);
        } else {
            const uint8_t* in = shown_.data() + size_t(source) * size_t(s.width);
            for (int x = x0; x < x1; ++x) out[x] = colour[in[column_of_[size_t(x)]]];
            previous = source;
            previous_row = out;
        }
        drawn = joined(drawn, SDL_Rect{r.x + x0, r.y + j, x1 - x0, 1});
    }
    return drawn;
}

} // namespace host

#endif // HAVE_SDL2
