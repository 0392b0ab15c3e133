#include "host/iterm2_encoder.h"

#include <algorithm>
#include <vector>

#include "base/dac_colour.h"
#include "host/escape_sequences.h"
#include "host/picture_libraries.h"

namespace host {

struct Iterm2Encoder::Chafa {
    const ChafaLibrary* lib = nullptr;
    ChafaTermInfo* info = nullptr;
    ChafaCanvasConfig* config = nullptr;
    // one canvas for the picture, kept while its place is the same
    ChafaCanvas* canvas = nullptr;
    int columns = 0, rows = 0, cell_width = 0, cell_height = 0;
    std::vector<uint8_t> rgba;

    void drop_canvas() {
        if (canvas) lib->chafa_canvas_unref(canvas);
        canvas = nullptr;
        if (config) lib->chafa_canvas_config_unref(config);
        config = nullptr;
    }
    ~Chafa() {
        if (!lib) return;
        drop_canvas();
        if (info) lib->chafa_term_info_unref(info);
    }
};

Iterm2Encoder::Iterm2Encoder() : chafa_(std::make_unique<Chafa>()) {
    chafa_->lib = load_chafa(why_not_);
    if (!chafa_->lib) return;
    why_not_.clear();
    const ChafaLibrary& lib = *chafa_->lib;
    // Left to itself the library splits every picture among all the cores,
    // starting and ending most of those threads each time: for pictures of
    // this size that costs more processor time than it saves in waiting.
    lib.chafa_set_n_threads(1);
    // the fallback's sequences fill what the database lacks, so that a form
    // chosen by hand can be written on a terminal it does not know to have it
    chafa_->info = detected_term_info(lib);
    ChafaTermInfo* fallback = lib.chafa_term_db_get_fallback_info(lib.chafa_term_db_get_default());
    lib.chafa_term_info_supplement(chafa_->info, fallback);
    lib.chafa_term_info_unref(fallback);
}

Iterm2Encoder::~Iterm2Encoder() = default;

void Iterm2Encoder::draw(const IndexedPicture& picture, const PicturePlace& place, const DrawnPicture& before,
                         std::string& out) {
    Chafa& c = *chafa_;
    const ChafaLibrary& lib = *c.lib;
    // iTerm2 images are scaled by the terminal into the cells they are given:
    // sent near the screen's own size, not the cells' pixels, they take a
    // fraction of the bytes.
    const int cell_width = std::max(1, (picture.width + place.columns - 1) / place.columns);
    const int cell_height = std::max(1, (picture.height + place.rows - 1) / place.rows);
    const bool same_canvas = c.canvas && c.columns == place.columns && c.rows == place.rows &&
                             c.cell_width == cell_width && c.cell_height == cell_height;
    if (!same_canvas) {
        c.drop_canvas();
        c.config = lib.chafa_canvas_config_new();
        lib.chafa_canvas_config_set_geometry(c.config, place.columns, place.rows);
        lib.chafa_canvas_config_set_cell_geometry(c.config, cell_width, cell_height);
        lib.chafa_canvas_config_set_pixel_mode(c.config, CHAFA_PIXEL_MODE_ITERM2);
        lib.chafa_canvas_config_set_canvas_mode(c.config, CHAFA_CANVAS_MODE_TRUECOLOR);
        c.canvas = lib.chafa_canvas_new(c.config);
        c.columns = place.columns;
        c.rows = place.rows;
        c.cell_width = cell_width;
        c.cell_height = cell_height;
    }
    // the image is made whole each time: only a picture that did not change is not sent
    if (same_canvas && before.same_colours(picture, place) && before.changed_rows(picture).empty()) return;
    const int w = picture.width, h = picture.height;
    uint8_t colours[256][3];
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) colours[i][k] = base::dac_to_8bit(picture.dac[i][k]);
    c.rgba.resize(size_t(w) * h * 4);
    uint8_t* o = c.rgba.data();
    for (const uint8_t* p = picture.pixels; p < picture.pixels + size_t(w) * h; ++p, o += 4)
        o[0] = colours[*p][0], o[1] = colours[*p][1], o[2] = colours[*p][2], o[3] = 0xFF;
    lib.chafa_canvas_draw_all_pixels(c.canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, c.rgba.data(), w, h, w * 4);
    GString* printed = lib.chafa_canvas_print(c.canvas, c.info);
    escape::append_move(out, place.top, place.left);
    out.append(printed->str, printed->len);
    lib.g_string_free(printed, TRUE);
}

} // namespace host
