/*
 * Drives one export: play_first_pass feeds pictures to LoopBuilder, which calls emit for each
 * finished run, and emit times the run with the clock and passes it to the one encoder that was
 * made. on_start has to create the clock and the encoder before the first picture, since their
 * arguments come from the loaded header. write_failed carries a failure out of the callbacks to
 * the checks after the pass.
 */
#include "tools/exporter.h"

#include <memory>
#include <vector>

#include "player/player.h"
#include "tools/export_pass.h"
#include "tools/export_timing.h"
#include "tools/gif_writer.h"
#include "tools/webp_writer.h"

namespace {

// Browsers show a GIF frame of 0 or 1 hundredths at 10; 2 is the shortest
// they keep.
constexpr uint64_t shortest_gif_delay = 2;
constexpr uint64_t longest_gif_delay = 65535;     // the field's 16 bits
constexpr uint64_t longest_webp_delay = 0xFFFFFF; // the frame's 24-bit duration

} // namespace

ExportReport export_animation(const char* name, bool from_disk, const ExportOptions& options, const ByteSink& sink,
                              const std::function<bool()>& ready) {
    ExportReport report;
    const int scale = options.scale < 1 ? 1 : options.scale > 8 ? 8 : options.scale;
    const uint32_t ups = units_per_second(options.kind);
    std::unique_ptr<GifWriter> gif;
    std::unique_ptr<WebpWriter> webp;
    std::unique_ptr<DriftFreeClock> clock;
    bool write_failed = false;

    auto emit = [&](const LoopBuilder::Picture& picture, uint64_t count) -> bool {
        // The clock keeps the exact time, so a delay raised or cut below is not made up for in
        // later frames. An FLC of speed 5 as a GIF gives steps 1, 0, 1, 0; each is written as 2,
        // and total_units grows by 8 instead of 2.
        uint64_t delay = clock->next(count);
        if (options.kind == ExportKind::gif && delay < shortest_gif_delay) delay = shortest_gif_delay, ++report.raised_short;
        if (options.kind == ExportKind::webp && delay == 0) delay = 1, ++report.raised_zero;
        const uint64_t longest = options.kind == ExportKind::gif ? longest_gif_delay : longest_webp_delay;
        if (delay > longest) delay = longest, ++report.cut_long;
        report.total_units += delay;
        const uint8_t* indices = picture.indices.data();
        const bool ok = gif ? gif->add_frame(indices, picture.dac.data(), uint16_t(delay))
                            : webp->add_frame(indices, picture.dac.data(), uint32_t(delay));
        ++report.frames;
        if (!ok) write_failed = true;
        return ok;
    };
    LoopBuilder loop(emit);

    auto on_start = [&](const FirstPass& pass) {
        if (ready && !ready()) {
            write_failed = true;
            return false;
        }
        const int w = pass.header.width, h = pass.header.height;
        report.width = w * scale;
        report.height = h * scale;
        const ExactTime picture_time = options.timing == ExportTiming::file ? file_picture_time(pass.header)
                                                                            : player_picture_time(pass.player_delay);
        clock = std::make_unique<DriftFreeClock>(picture_time, ups);
        if (options.kind == ExportKind::gif) gif = std::make_unique<GifWriter>(w, h, sink, scale);
        else webp = std::make_unique<WebpWriter>(w, h, sink, scale, options.webp_effort);
        return true;
    };
    // The picture is added before the limit is tested, so with max_pictures 3 the third is still
    // part of the loop.
    uint64_t seen = 0;
    auto on_picture = [&](const PassPicture& picture) {
        if (!loop.add(picture.indices, picture.dac, size_t(picture.width) * size_t(picture.height))) return false;
        // a shortened pass ends as though its frames had run out there
        return options.max_pictures == 0 || ++seen < options.max_pictures;
    };

    const FirstPass pass = play_first_pass(name, from_disk, on_start, on_picture);
    report.short_file = pass.short_file;
    report.pictures = pass.pictures;
    report.decoded = pass.decoded;
    if (pass.load_code != 0) {
        report.code = pass.load_code;
        return report;
    }
    if (!write_failed && pass.out_of_memory) {
        report.code = exit_cannot_play;
        return report;
    }
    // When ready() refuses, no picture has been played either; testing write_failed first keeps
    // that from being reported as a file without pictures.
    if (!write_failed && pass.pictures == 0) {
        report.no_pictures = true;
        report.code = exit_cannot_play;
        return report;
    }
    // loop.finish() comes first because it may still emit the last frame into the encoder. The
    // order of the tests matters too: after a refusal by ready() neither encoder exists, and
    // !write_failed stops before webp is reached.
    const bool ok = !write_failed && loop.finish() && (gif ? gif->finish() : webp->finish());
    report.ring_left_out = loop.ring_left_out();
    if (!ok) {
        report.code = 1;
        if (webp && *webp->error()) report.error = webp->error();
    }
    return report;
}
