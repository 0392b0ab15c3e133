#include "tools/sample_animation.h"

#include <algorithm>
#include <cmath>

#include "tools/flic_writer.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr int plasma_colours = 128; // entries 0..127 cycle
constexpr int ball_first = 128;     // then 16 shades for each ball colour
constexpr int shades = 16;

struct Ball {
    double r, g, b;      // full-light colour
    double ax, ay;       // how far it swings, as a part of the picture
    int fx, fy;          // swings per loop (whole numbers: the loop closes)
    double phase;
};

const Ball balls[] = {
    {255, 70, 60, 0.38, 0.34, 1, 2, 0.0},
    {80, 230, 90, 0.40, 0.30, 2, 1, 1.3},
    {70, 120, 255, 0.35, 0.36, 1, 3, 2.1},
    {255, 220, 60, 0.30, 0.32, 3, 2, 4.0},
    {230, 90, 230, 0.42, 0.25, 2, 3, 5.2},
};
constexpr int ball_count = sizeof(balls) / sizeof(balls[0]);

std::vector<uint8_t> base_palette() {
    std::vector<uint8_t> pal(768, 0);
    for (int i = 0; i < plasma_colours; ++i) {
        double a = 2 * pi * i / plasma_colours;
        pal[3 * i + 0] = uint8_t(std::lround(128 + 110 * std::sin(a)));
        pal[3 * i + 1] = uint8_t(std::lround(128 + 110 * std::sin(a + 2 * pi / 3)));
        pal[3 * i + 2] = uint8_t(std::lround(128 + 110 * std::sin(a + 4 * pi / 3)));
    }
    for (int b = 0; b < ball_count; ++b)
        for (int s = 0; s < shades; ++s) {
            // shade 0 is the highlight, the last the rim
            double light = 1.0 - 0.8 * s / (shades - 1);
            double glare = s < 2 ? 0.35 * (2 - s) / 2 : 0.0;
            int at = 3 * (ball_first + b * shades + s);
            pal[at + 0] = uint8_t(std::min(255.0, balls[b].r * light + 255 * glare));
            pal[at + 1] = uint8_t(std::min(255.0, balls[b].g * light + 255 * glare));
            pal[at + 2] = uint8_t(std::min(255.0, balls[b].b * light + 255 * glare));
        }
    // the entries after the balls' shades are unused (black)
    return pal;
}

// The plasma's entries turned by `shift` places: the colours flow while the
// picture stands still.
std::vector<uint8_t> cycled(const std::vector<uint8_t>& base, int shift) {
    std::vector<uint8_t> pal = base;
    for (int i = 0; i < plasma_colours; ++i) {
        int from = (i + shift) % plasma_colours;
        for (int c = 0; c < 3; ++c) pal[3 * i + c] = base[3 * from + c];
    }
    return pal;
}

std::vector<uint8_t> plasma(int w, int h) {
    std::vector<uint8_t> px(size_t(w) * size_t(h));
    double scale = 320.0 / w; // the same pattern at every size
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double u = x * scale, v = y * scale;
            double cx = u - 160, cy = v - 100;
            double s = std::sin(u / 19.0) + std::sin(v / 13.0) + std::sin((u + v) / 23.0) +
                       std::sin(std::sqrt(cx * cx + cy * cy) / 9.0);
            int i = int(std::floor((s + 4) / 8 * plasma_colours * 2)) % plasma_colours;
            px[size_t(y) * w + x] = uint8_t(i);
        }
    return px;
}

void draw_balls(std::vector<uint8_t>& px, int w, int h, double t) {
    int radius = std::max(4, std::min(w, h) / 12);
    for (int b = 0; b < ball_count; ++b) {
        const Ball& ball = balls[b];
        double cx = w / 2.0 + ball.ax * w * std::sin(2 * pi * ball.fx * t + ball.phase);
        // a bounce: the absolute value of a sine, floor at the bottom
        double bounce = std::fabs(std::sin(pi * ball.fy * t + ball.phase));
        double cy = h - radius - 2 - (h - 2.0 * radius - 4) * (0.15 + 0.85 * bounce) * (ball.ay / 0.36);
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx) {
                int x = int(cx) + dx, y = int(cy) + dy;
                if (x < 0 || x >= w || y < 0 || y >= h) continue;
                double d = std::sqrt(double(dx * dx + dy * dy));
                // Half a pixel beyond the radius: a cut at the radius itself
                // keeps only the four axis pixels of the outermost ring,
                // which stand out of the outline one by one.
                if (d > radius + 0.5) continue;
                // light from the upper left
                double hx = dx + radius * 0.35, hy = dy + radius * 0.35;
                double lit = std::min(1.0, std::sqrt(hx * hx + hy * hy) / (radius * 1.3));
                int shade = std::min(shades - 1, int(lit * shades));
                px[size_t(y) * w + x] = uint8_t(ball_first + b * shades + shade);
            }
    }
}

} // namespace

std::vector<uint8_t> make_sample_animation(int width, int height, int frames, uint32_t speed) {
    FlicAnimation anim(flc::FLC_ID, uint16_t(width), uint16_t(height), speed);
    const std::vector<uint8_t> base = base_palette();
    const std::vector<uint8_t> background = plasma(width, height);
    for (int f = 0; f < frames; ++f) {
        double t = double(f) / frames;
        std::vector<uint8_t> px = background;
        draw_balls(px, width, height, t);
        anim.add_picture(px, cycled(base, (f * plasma_colours / frames) % plasma_colours));
    }
    return anim.finish();
}
