// Writes a small texture file for trying texrenew: texsample FILE
//
// Three texture chunks, one of each kind the converter tells apart (4.0,
// 3.0 and a third version), each followed by its DESC chunk with the PRP
// marker, so that a conversion has three names to ask and three sizes of
// each kind to fix.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "converter/texture_format.h"
#include "tools/command_line.h"
#include "tools/whole_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put_be32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}
void put_text(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }

// The parameters of a texture as the renderer keeps them: small numbers
// that spell no identifier (no letters at all).
void fixed_block(Bytes& b, uint8_t version, uint8_t seed) {
    const uint32_t length = name_offset_for(version) - chunk_size_bytes;
    for (uint32_t i = 0; i < length; ++i) b.push_back(uint8_t((seed + i * 7) % 64));
}

void texture(Bytes& b, uint8_t version, std::string_view name, uint8_t seed) {
    put_text(b, texture_chunk_id);
    b.push_back(version);
    put_be32(b, texture_chunk_size(version, name.size()));
    fixed_block(b, version, seed);
    b.push_back(uint8_t(name.size()));
    put_text(b, name);
    if ((1 + name.size()) % 2) b.push_back(0);
}

void desc(Bytes& b, std::string_view text) {
    put_text(b, desc_chunk_id);
    // the data up to the marker, the marker, and the 13 bytes after it
    put_be32(b, uint32_t(text.size() + desc_marker.size() + desc_bytes_after_marker));
    put_text(b, text);
    put_text(b, desc_marker);
    for (uint64_t i = 0; i < desc_bytes_after_marker; ++i) b.push_back(uint8_t(i));
}

Bytes sample_textures() {
    Bytes b;
    put_text(b, "FORM");
    put_be32(b, 0); // both sizes are filled in below
    put_text(b, "TEXRVER1");
    put_be32(b, 0);
    texture(b, '4', "granite", 1);
    desc(b, "grey stone, rough; ");
    texture(b, '3', "oak", 2);
    desc(b, "dark wood; ");
    texture(b, '2', "rust", 3);
    desc(b, "old iron; ");
    const uint32_t length = uint32_t(b.size());
    for (auto [at, bias] : {std::pair{outer_size_offset, outer_size_bias}, {inner_size_offset, inner_size_bias}})
        for (int i = 0; i < 4; ++i) b[at + uint64_t(i)] = uint8_t((length - bias) >> (24 - 8 * i));
    return b;
}

} // namespace

int main(int argc, char** argv) {
    // a reader that leaves (the file named a FIFO) is a failed write, said
    std::signal(SIGPIPE, SIG_IGN);
    const command_line::Tool tool{"texsample",
                                  "Usage:  texsample FILE\n"
                                  "\tWrites a texture file of three texture chunks (versions 4.0, 3.0 and\n"
                                  "\tanother) with their DESC chunks, for trying texrenew.\n"};
    command_line::Parsed given;
    if (const auto answered = command_line::read(tool, {}, argc, argv, given)) return *answered;
    if (given.operands.size() != 1) {
        std::fputs("Usage:  texsample FILE\n", stderr);
        return 2;
    }
    return write_whole_file("texsample", given.operands[0], sample_textures()) ? 0 : 1;
}
