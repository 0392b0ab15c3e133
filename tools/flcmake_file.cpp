#include "tools/flcmake_file.h"

#include <algorithm>
#include <cstdint>

#include "base/dac_colour.h"
#include "tools/flcmake_chunks.h"
#include "tools/flic_bytes.h"

namespace flcmake {

namespace {

using flc::BYTE_RUN, flc::COLOR_256, flc::COLOR_64, flc::DELTA_FLC, flc::DELTA_FLI, flc::FLI_COPY;
namespace header_at = flc::header_at;

class FrameMaker {
  public:
    FrameMaker(const FileOptions& o, FlicWriter& w, FileReport& r) : options_(o), writer_(w), report_(r) {}

    // The frame that turns `before` (null: nothing yet) into `now`.
    void add(const Picture* before, const Picture& now) {
        const int w = options_.width, h = options_.height;
        const size_t area = size_t(w) * size_t(h);
        writer_.begin_frame();
        const std::vector<uint8_t> palette = in_file_scale(now.palette);
        if (before == nullptr) {
            chunk(palette_type(), palette_changes(nullptr, palette.data()));
            std::vector<uint8_t> runs = byte_run(now.pixels.data(), w, h);
            if (runs.size() <= area || !plain_copy_ok()) chunk(BYTE_RUN, runs);
            else chunk(FLI_COPY, now.pixels);
            writer_.end_frame();
            return;
        }
        const std::vector<uint8_t> old_palette = in_file_scale(before->palette);
        std::vector<uint8_t> colours = palette_changes(old_palette.data(), palette.data());
        if (!colours.empty()) chunk(palette_type(), colours);
        if (now.pixels == before->pixels) {
            ++report_.same_frames;
            // Still a pixel chunk: with colours alone and none, the frame
            // would pass in no time in the player, and some readers give no
            // picture for a frame that holds none.  A delta that changes
            // nothing, 10 bytes (DELTA_FLI of no lines, DELTA_FLC of one
            // line and no packets), is the shortest that every reader takes
            // at a frame's end.
            if (options_.fli) chunk(DELTA_FLI, {0, 0, 0, 0});
            else chunk(DELTA_FLC, {1, 0, 0, 0});
        } else {
            add_picture_chunk(before->pixels, now.pixels);
        }
        writer_.end_frame();
    }

  private:
    void chunk(uint16_t type, const std::vector<uint8_t>& data) {
        writer_.chunk(type, data);
        ++report_.chunk_counts[type];
    }
    // Some decoders read FLI_COPY rows padded to a multiple of 4 bytes: on
    // other widths a plain picture is left out, so that they agree.
    bool plain_copy_ok() const { return options_.width % 4 == 0; }
    bool six_bit() const { return options_.fli || options_.color_64; }
    uint16_t palette_type() const { return six_bit() ? COLOR_64 : COLOR_256; }
    std::vector<uint8_t> in_file_scale(const std::vector<uint8_t>& palette) const {
        std::vector<uint8_t> out(palette);
        // the nearest 6-bit value, so that a 6-bit value widened as a
        // monitor shows it comes back as it was
        if (six_bit())
            for (uint8_t& c : out) c = base::nearest_dac(c);
        return out;
    }

    // The smallest of the deltas, the run-length picture and the plain
    // picture.  BLACK is left out: at a frame's end, where a picture chunk
    // stands, its six bytes are taken for a frame cut short by some readers.
    void add_picture_chunk(const std::vector<uint8_t>& before, const std::vector<uint8_t>& now) {
        const int w = options_.width, h = options_.height;
        uint16_t type = FLI_COPY;
        std::vector<uint8_t> best;
        size_t best_size = plain_copy_ok() ? now.size() : SIZE_MAX;
        // taken when smaller, or as small where it wins a tie
        auto consider = [&](uint16_t t, std::optional<std::vector<uint8_t>> data, bool wins_tie) {
            if (data && (data->size() < best_size || (wins_tie && data->size() == best_size))) {
                type = t;
                best_size = data->size();
                best = std::move(*data);
            }
        };
        // An FLC file may hold either delta, the word-wise one its own; an
        // FLI file the byte-wise one only.  A delta wins a tie with the
        // plain picture.
        if (!options_.fli) consider(DELTA_FLC, delta_flc(before.data(), now.data(), w, h), true);
        consider(DELTA_FLI, delta_fli(before.data(), now.data(), w, h), options_.fli);
        if (byte_run_lower_bound(w, h) < best_size) consider(BYTE_RUN, byte_run(now.data(), w, h), false);
        if (type == FLI_COPY) chunk(FLI_COPY, now);
        else chunk(type, best);
    }

    const FileOptions& options_;
    FlicWriter& writer_;
    FileReport& report_;
};

} // namespace

std::vector<uint8_t> build_file(const FileOptions& options, const std::vector<Picture>& pictures,
                                const std::vector<size_t>& frames, FileReport* report) {
    FileReport local;
    FileReport& r = report ? *report : local;
    r = FileReport{};
    FlicWriter writer(options.fli ? flc::FLI_ID : flc::FLC_ID, uint16_t(options.width), uint16_t(options.height),
                      options.speed);
    // the pixel shape of the format's own 320 x 200 screen; square otherwise
    if (options.width == 320 && options.height == 200) {
        writer.put_u16(header_at::ASPECTX, 6);
        writer.put_u16(header_at::ASPECTY, 5);
    }
    FrameMaker maker(options, writer, r);
    const Picture* before = nullptr;
    for (size_t index : frames) {
        maker.add(before, pictures[index]);
        before = &pictures[index];
    }
    if (options.ring && before != nullptr) maker.add(before, pictures[frames.front()]);
    r.frames = frames.size();
    writer.finish(false);
    const std::vector<uint32_t>& at = writer.frame_offsets;
    writer.put_u16(header_at::FRAMES, uint16_t(frames.size()));
    if (!at.empty()) {
        writer.put_u32(header_at::OFRAME1, at[0]);
        // without a ring frame every pass starts again from the full first
        // frame; with one, from the frame after it
        writer.put_u32(header_at::OFRAME2, options.ring && at.size() > 1 ? at[1] : at[0]);
    }
    return writer.bytes;
}

} // namespace flcmake
