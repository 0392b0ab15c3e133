// The texture format's numbers, stored names and write_be32.
#include <gtest/gtest.h>

#include "converter/error_trap.h"
#include "converter/files.h"
#include "converter/streams.h"
#include "converter/texture_format.h"
#include "tex_fixtures.h"

namespace {

using namespace tex_fixtures;

// Checks the arithmetic of the format without running a conversion: what build_stored_name makes
// of a typed name, how long its field is, and how the version byte sets the name's offset and
// chunk_size. The last test sends write_be32 through an OutputStream to a real file and reads it
// back, so it needs an installed pc configuration first.
struct StoredNameCase {
    const char* typed;
    bool auto_paths;
    const char* stored;
    uint32_t field; // bytes of the name field, pad included
};

TEST(StoredNames, AutomaticPathnamesWrapTheTypedNameAndNothingElse) {
    const StoredNameCase cases[] = {
        {"stone", true, "c:\\vorlane\\textures\\stone.vrt", 30},
        {"stone.vrt", true, "c:\\vorlane\\textures\\stone.vrt.vrt", 34},
        {"", true, "c:\\vorlane\\textures\\.vrt", 26},
        {"d:\\own\\x", true, "c:\\vorlane\\textures\\d:\\own\\x.vrt", 34},
        {"", false, "", 2},
        {"stone", false, "stone", 6},
        {"Stone.VRT", false, "Stone.VRT", 10},
        {" lead ", false, " lead ", 8},
    };
    for (const auto& c : cases) {
        std::string stored = build_stored_name(c.typed, c.auto_paths);
        EXPECT_EQ(stored, c.stored) << c.typed;
        // The field is a length byte plus the name, rounded up to an even number: 5 characters
        // give 6, while 8 give 9 and then 10.
        EXPECT_EQ(name_field_length(stored.size()), c.field) << c.typed;
    }
    // 231 typed characters are the most that automatic pathnames leave room for
    EXPECT_EQ(build_stored_name(std::string(231, 'a'), true).size(), 255u);
}

struct ChunkCase {
    uint8_t version;
    // Counted from the chunk's size field, not from its id; chunk_size starts four bytes later,
    // behind that field.
    uint32_t name_offset;
    size_t name_length;
    uint32_t chunk_size;
};

TEST(TextureChunk, NameOffsetAndChunkSizeFollowTheVersion) {
    const ChunkCase cases[] = {
        {'4', 204, 5, 206}, {'4', 204, 8, 210}, {'3', 182, 4, 184}, {'3', 182, 0, 180},
        {'2', 164, 5, 166}, {0x00, 164, 1, 162}, {'t', 164, 255, 416},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(name_offset_for(c.version), c.name_offset) << int(c.version);
        // chunk_size is the name offset less 4 plus the name field: for '4' with 8 characters 204
        // - 4 + 10 = 210. Versions other than '4' and '3' share offset 164, so 't' with 255 gives
        // 160 + 256 = 416.
        EXPECT_EQ(texture_chunk_size(c.version, c.name_length), c.chunk_size) << int(c.version);
    }
}

// write_be32 through a real file: the bytes, and nothing at all for a value
// that does not fit.
TEST(WriteBe32, MostSignificantFirstAndRefusesWhatDoesNotFit) {
    pc::install(tex_pc());
    std::string path = testing_support::temp_dir() + "/be32.bin";
    DosFile file = file_create(path);
    // Smaller than the 20 bytes of the five fitting values, so the stream has to empty its buffer
    // on the way.
    uint8_t buffer[16];
    OutputStream out{dos_stream_file(file), buffer, sizeof buffer};
    const int64_t fitting[] = {0, 0xD2, 0x12E, 0x01020304, 0xFFFFFFFF};
    for (int64_t v : fitting) write_be32(out, v);
    size_t written = 0;
    for (int64_t bad : {int64_t(-1), int64_t(-20), int64_t(0x100000000)}) {
        try {
            write_be32(out, bad);
            ADD_FAILURE() << bad << " was written";
        } catch (const FileError& e) {
            EXPECT_EQ(e.kind, ErrorKind::other_error);
        }
        // The position stays at 5 * 4 = 20 after each refusal, so a value is checked before its
        // first byte goes out.
        EXPECT_EQ(out.position(), 20u + written);
    }
    // The last bytes may still be in the buffer, so the flush must come before the file is closed.
    out.flush();
    file_close(file);
    Bytes expect;
    for (uint32_t v : {0u, 0xD2u, 0x12Eu, 0x01020304u, 0xFFFFFFFFu}) append(expect, be32(v));
    EXPECT_EQ(testing_support::read_file(path), expect);
}

} // namespace
