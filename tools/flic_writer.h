// The project's one writer of FLIC files.  FlicWriter (tools/flic_bytes.h)
// lays out the header, frames and chunks byte by byte and writes what it is
// told, damaged files included (the tests' fixtures).  FlicAnimation makes
// a whole file from pictures through the one frame builder
// (tools/flcmake_file.h), whose chunks come from the one set of encoders
// (tools/flcmake_chunks.h): the sample, the tests' animations and flcmake's
// files are laid out alike.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "base/little_endian.h"
#include "flc/flc_format.h"
#include "tools/flic_bytes.h"

// ---- chunk data for hand-made frames ---------------------------------------
// Each returns the data of one chunk (without its chunk header), ready for
// FlicWriter::chunk.  Pictures are width x height palette indices, row after
// row.  The codings themselves are tools/flcmake_chunks.h's.

// BYTE_RUN of the picture.
std::vector<uint8_t> encode_byte_run(const uint8_t* pixels, int width, int height);
// FLI_COPY: the picture as it stands.
std::vector<uint8_t> encode_fli_copy(const uint8_t* pixels, int width, int height);

// One palette packet: `skip` entries passed over, then rgb.size() / 3
// entries set (1 to 256; 256 is written as a count of 0).
struct PalettePacket {
    uint8_t skip = 0;
    std::vector<uint8_t> rgb;
};
// COLOR_256 and COLOR_64 share this layout; the components are written as
// given (0 to 255 for COLOR_256, 0 to 63 for COLOR_64), so a fixture can
// hold packets no encoder would choose.
std::vector<uint8_t> encode_palette_packets(const std::vector<PalettePacket>& packets);

// ---- whole animations ------------------------------------------------------
// A file picture by picture: the first frame the whole palette and picture,
// every later frame the smallest change, and at the end the ring frame that
// turns the last picture back into the first.
class FlicAnimation {
  public:
    // FLC_ID: COLOR_256, speed in milliseconds; FLI_ID: COLOR_64 (the
    // components rounded to 6 bits), speed in 1/70 s.
    FlicAnimation(uint16_t id, uint16_t width, uint16_t height, uint32_t speed);

    // pixels: width x height; palette: 768 components on the 8-bit scale
    void add_picture(const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& palette);
    // the whole file, ring frame included
    std::vector<uint8_t> finish();

  private:
    uint16_t id_, width_, height_;
    uint32_t speed_;
    std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> pictures_;
};
