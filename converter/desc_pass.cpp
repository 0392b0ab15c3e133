/*
 * Works out the size of each DESC chunk from where its marker lies, and either writes it into the
 * chunk's size field or, given a report, passes it on and leaves the file unchanged. desc_pass
 * searches the file itself, while desc_pass_at_places takes positions collected beforehand. Both
 * resume behind the bytes counted after a marker, so an identifier inside a chunk already handled
 * is not taken for a new one.
 */
#include "converter/desc_pass.h"

#include <algorithm>

#include "converter/error_trap.h"
#include "converter/identifier_scan.h"
#include "converter/streams.h"
#include "converter/texture_format.h"

namespace {

// A DESC chunk's size field rewritten in place, at once.
void put_size(OutputStream& sizes, uint64_t size_field, int64_t size) {
    sizes.seek(size_field);
    write_be32(sizes, size);
    sizes.flush();
}

} // namespace

void desc_pass(StreamFile file, uint64_t output_length, uint8_t* buffer, size_t capacity, const DescReport* report) {
    InputStream in{file, buffer, capacity};
    // Apart from the reader's buffer, so writing a size does not overwrite bytes still to be
    // scanned.
    uint8_t size_bytes[4];
    OutputStream sizes{file, size_bytes, sizeof size_bytes};
    const uint64_t end = output_length;
    auto readable = [&]() -> size_t {
        // Keeps the scan inside output_length: with the buffer starting at 1000, 100 bytes in it
        // and the end at 1040, only 40 are scanned. A start past the end gives 0 instead of
        // wrapping round.
        uint64_t room = end > in.start ? end - in.start : 0;
        return size_t(std::min<uint64_t>(in.length, room));
    };

    // Lives across buffer fills, so that an identifier split between two of them can still match.
    uint32_t window = 0;
    while (in.position() < end) {
        if (in.index == in.length && !in.fill()) break;
        bool matched = false;
        in.index = scan_window(in.buffer, in.index, readable(), window, desc_pattern, matched);
        if (!matched) continue;

        const uint64_t size_field = in.position();
        FoundDesc told;
        told.offset = size_field - desc_chunk_id.size();
        // a size field cut off by the end of the file is not written: that
        // would make the file longer than its header says
        if (end - size_field < 4) {
            if (!report) raise_error(ErrorKind::other_error);
            told.size_cut = true;
            report->found(report->context, told);
            return;
        }
        if (report)
            for (int i = 0; i < 4; ++i) told.desc_size = told.desc_size << 8 | uint32_t(in.get());
        // Only the report path has read the four size bytes; the seek brings both paths to the
        // first data byte.
        in.seek(size_field + 4);
        uint64_t count = 0;
        uint32_t marker = 0;
        bool found = false;
        while (!found && in.position() < end) {
            if (in.index == in.length && !in.fill()) break;
            size_t from = in.index;
            in.index = scan_window(in.buffer, from, readable(), marker, marker_pattern, found);
            // Adds up over several fills and includes the marker itself: one ending 30 bytes into
            // the data gives 30, to which desc_bytes_after_marker is added.
            count += in.index - from;
        }
        int64_t size = found ? int64_t(count + desc_bytes_after_marker)
                             : int64_t(output_length) - int64_t(desc_fallback_bias);
        const uint64_t after_marker = in.position();
        if (report) {
            told.marker_found = found;
            told.marker = found ? after_marker - desc_marker.size() : 0;
            told.size = size;
            report->found(report->context, told);
        } else {
            put_size(sizes, size_field, size);
        }
        in.seek(after_marker + desc_bytes_after_marker);
    }
}

// Both lists in places must be in ascending order, as each is walked once, and each identifier
// must lie wholly before output_length, or the unsigned subtraction below wraps.
void desc_pass_at_places(StreamFile file, uint64_t output_length, const IdentifierPlaces& places,
                         const DescReport* report) {
    uint8_t size_bytes[4];
    OutputStream sizes{file, size_bytes, sizeof size_bytes};
    uint64_t scanned_from = 0; // the scan's window holds only bytes from here on
    size_t m = 0;
    for (uint64_t at : places.desc) {
        if (at < scanned_from) continue;
        const uint64_t size_field = at + 4;
        FoundDesc told;
        told.offset = at;
        if (output_length - size_field < 4) {
            if (!report) raise_error(ErrorKind::other_error);
            told.size_cut = true;
            report->found(report->context, told);
            return;
        }
        // A place of 100 puts the size field at 104 and the data at 108. Markers before the data
        // are passed over for good, since later chunks start further on.
        const uint64_t data = size_field + 4;
        while (m < places.marker.size() && places.marker[m] < data) ++m;
        int64_t size;
        uint64_t after_marker;
        if (m < places.marker.size()) {
            after_marker = places.marker[m] + desc_marker.size();
            size = int64_t(after_marker - data + desc_bytes_after_marker);
        } else {
            // With no marker left the chunk is taken to run to the end, so the remaining places
            // are skipped.
            after_marker = output_length;
            size = int64_t(output_length) - int64_t(desc_fallback_bias);
        }
        if (report) {
            uint8_t old[4] = {};
            file.read(file.context, size_field, old, 4);
            told.desc_size = uint32_t(old[0]) << 24 | uint32_t(old[1]) << 16 | uint32_t(old[2]) << 8 | old[3];
            told.marker_found = m < places.marker.size();
            told.marker = told.marker_found ? places.marker[m] : 0;
            told.size = size;
            report->found(report->context, told);
        } else {
            put_size(sizes, size_field, size);
        }
        scanned_from = after_marker + desc_bytes_after_marker;
    }
}
