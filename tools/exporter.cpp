/*
 * Runs one export from pass to sink. Pictures go into a LoopBuilder, which calls emit() for each
 * finished frame; there the clock sets the delay and the GIF or WebP encoder writes the frame.
 * start() has to run before the first picture, because it makes the clock and the encoder that
 * emit() uses. finish() flushes the last frame, closes the encoder and settles the report's code.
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

// One export as it goes: the encoder, its clock and the loop being built,
// fed picture by picture by the pass.
class ExportRun {
  public:
    // Options, sink and ready are held by reference and must outlive the run. The loop's callback
    // captures this, so the object must stay where it was built. A scale of 0 becomes 1, and 12
    // becomes 8.
    ExportRun(const ExportOptions& options, const ByteSink& sink, const std::function<bool()>& ready)
        : options_(options), sink_(sink), ready_(ready),
          scale_(options.scale < 1 ? 1 : options.scale > 8 ? 8 : options.scale),
          loop_([this](const LoopBuilder::Picture& p, uint64_t count) { return emit(p, count); }) {}

    // The encoder made for the file, once it is known to play.
    bool start(const FirstPass& pass) {
        // An empty ready counts as yes. A refusal is noted as a failed write, so that finish()
        // reports code 1 and not a file without pictures.
        if (ready_ && !ready_()) {
            write_failed_ = true;
            return false;
        }
        const bool tall = options_.aspect == ExportAspect::four_by_three ||
                          (options_.aspect == ExportAspect::as_shown && pass.mode_320x200);
        const PictureScale scale = picture_scale(pass.header.width, pass.header.height, scale_, tall);
        report.width = scale.frame_width();
        report.height = scale.frame_height;
        const ExactTime picture_time = options_.timing == ExportTiming::given ? options_.picture_time
                                       : options_.timing == ExportTiming::file ? file_picture_time(pass.header)
                                                                               : player_picture_time(pass.player_delay);
        clock_ = std::make_unique<DriftFreeClock>(picture_time, units_per_second(options_.kind));
        if (options_.kind == ExportKind::gif) gif_ = std::make_unique<GifWriter>(scale, sink_, options_.loops);
        else
            webp_ = std::make_unique<WebpWriter>(
                scale, sink_, WebpWriter::Settings{options_.webp_effort, options_.loops, options_.webp_quality});
        return true;
    }

    bool picture(const PassPicture& picture) {
        // The picture is added before the limit is tested: with max_pictures 3, the third is kept
        // and then ends the pass.
        if (!loop_.add(picture.indices, picture.dac, size_t(picture.width) * size_t(picture.height))) return false;
        // a shortened pass ends as though its frames had run out there
        return options_.max_pictures == 0 || ++seen_ < options_.max_pictures;
    }

    // The report's code once the pass is over.
    void finish(const FirstPass& pass) {
        report.short_file = pass.short_file;
        report.pictures = pass.pictures;
        report.decoded = pass.decoded;
        // After a failed load start() has not run, so neither encoder exists and nothing below may
        // be reached.
        if (pass.load_code != 0) {
            report.code = pass.load_code;
            return;
        }
        // A write failure goes past this test and gets code 1 even when no picture came.
        if (!write_failed_ && (pass.out_of_memory || pass.pictures == 0)) {
            report.no_pictures = !pass.out_of_memory;
            report.code = exit_cannot_play;
            return;
        }
        // The order matters. After a refused ready() both encoder pointers are null, and
        // write_failed_ stops the expression before they are used. loop_.finish() may still emit a
        // frame, so it precedes the encoder's own finish().
        const bool ok = !write_failed_ && loop_.finish() && (gif_ ? gif_->finish() : webp_->finish());
        report.ring_left_out = loop_.ring_left_out();
        if (!ok) {
            report.code = 1;
            // Only the WebP encoder is asked for a reason; after a GIF failure the error text
            // stays empty.
            if (webp_ && *webp_->error()) report.error = webp_->error();
        }
    }

    ExportReport report;

  private:
    // One frame of the loop: its delay in whole units, held to what the
    // format can show.
    bool emit(const LoopBuilder::Picture& picture, uint64_t count) {
        // The clock moves on by the exact time before the limits below apply, so time added or cut
        // is not made up later. Three different 10 ms pictures in a GIF get 1 unit each from the
        // clock, are written as 2 each, and total_units says 6.
        uint64_t delay = clock_->next(count);
        if (options_.kind == ExportKind::gif && delay < shortest_gif_delay)
            delay = shortest_gif_delay, ++report.raised_short;
        if (options_.kind == ExportKind::webp && delay == 0) delay = 1, ++report.raised_zero;
        const uint64_t longest = options_.kind == ExportKind::gif ? longest_gif_delay : longest_webp_delay;
        if (delay > longest) delay = longest, ++report.cut_long;
        report.total_units += delay;
        const uint8_t* indices = picture.indices.data();
        const bool ok = gif_ ? gif_->add_frame(indices, picture.dac.data(), uint16_t(delay))
                             : webp_->add_frame(indices, picture.dac.data(), uint32_t(delay));
        ++report.frames;
        if (!ok) write_failed_ = true;
        return ok;
    }

    const ExportOptions& options_;
    const ByteSink& sink_;
    const std::function<bool()>& ready_;
    const int scale_;
    std::unique_ptr<GifWriter> gif_;
    std::unique_ptr<WebpWriter> webp_;
    std::unique_ptr<DriftFreeClock> clock_;
    LoopBuilder loop_;
    uint64_t seen_ = 0;
    bool write_failed_ = false;
};

} // namespace

ExportReport export_animation(const char* name, bool from_disk, const ExportOptions& options, const ByteSink& sink,
                              const std::function<bool()>& ready) {
    ExportRun run(options, sink, ready);
    const FirstPass pass = play_first_pass(
        name, from_disk, [&](const FirstPass& p) { return run.start(p); },
        [&](const PassPicture& p) { return run.picture(p); });
    run.finish(pass);
    // The report is a member of a local, not a local itself, so without the explicit move it would
    // be copied.
    return std::move(run.report);
}
