// How big the graphics screen is drawn in its window.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "host/window_layout.h"

namespace host {

void shown_size(int width, int height, int& shown_w, int& shown_h) {
    shown_w = width;
    // 320 x 200 was made for a 4:3 monitor: its pixels are taller than wide
    shown_h = (width == 320 && height == 200) ? 240 : height;
}

namespace {

// The largest size with the aspect of shown_w x shown_h inside limit_w x limit_h.
void fit_scaled(int limit_w, int limit_h, int shown_w, int shown_h, int& w, int& h) {
    double s = std::min(double(limit_w) / shown_w, double(limit_h) / shown_h);
    w = std::clamp(int(std::floor(shown_w * s + 0.5)), 1, std::max(1, limit_w));
    h = std::clamp(int(std::floor(shown_h * s + 0.5)), 1, std::max(1, limit_h));
}

} // namespace

PictureRect picture_rect(int window_w, int window_h, int shown_w, int shown_h) {
    PictureRect r;
    if (window_w <= 0 || window_h <= 0 || shown_w <= 0 || shown_h <= 0) return r;
    int k = std::min(window_w / shown_w, window_h / shown_h);
    if (k >= 1) {
        r.w = shown_w * k;
        r.h = shown_h * k;
    } else {
        fit_scaled(window_w, window_h, shown_w, shown_h, r.w, r.h);
    }
    r.x = (window_w - r.w) / 2;
    r.y = (window_h - r.h) / 2;
    return r;
}

PictureRect fitted_rect(int window_w, int window_h, int shown_w, int shown_h) {
    PictureRect r;
    if (window_w <= 0 || window_h <= 0 || shown_w <= 0 || shown_h <= 0) return r;
    fit_scaled(window_w, window_h, shown_w, shown_h, r.w, r.h);
    r.x = (window_w - r.w) / 2;
    r.y = (window_h - r.h) / 2;
    return r;
}

void shown_area_size(int width, int height, int area_w, int area_h, int& shown_w, int& shown_h) {
    int full_w, full_h;
    shown_size(width, height, full_w, full_h);
    shown_w = area_w;
    shown_h = area_h;
    if (width <= 0 || height <= 0) return;
    shown_w = std::max(1, int((int64_t(area_w) * full_w + width / 2) / width));
    shown_h = std::max(1, int((int64_t(area_h) * full_h + height / 2) / height));
}

void initial_window_size(int desk_w, int desk_h, int shown_w, int shown_h, int& w, int& h) {
    w = shown_w;
    h = shown_h;
    if (desk_w <= 0 || desk_h <= 0 || shown_w <= 0 || shown_h <= 0) return;
    // leave room for the window's frame and the desktop's panels
    int limit_w = desk_w * 9 / 10;
    int limit_h = desk_h * 9 / 10;
    int k = std::min(limit_w / shown_w, limit_h / shown_h);
    if (k >= 1) {
        w = shown_w * k;
        h = shown_h * k;
    } else {
        fit_scaled(limit_w, limit_h, shown_w, shown_h, w, h);
    }
}

} // namespace host
