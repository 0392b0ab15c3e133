/*
 * Writes palette indices and their 256 colours as an 8-bit palette PNG with a text note of the
 * palette's kind, and finds that note again in a PNG. On the way out the picture is encoded into
 * memory, and goes to the named file only once the encoding has succeeded. On the way in, only
 * what stands ahead of the pixels is read. Both directions share one keyword, and both leave a
 * libpng error by a jump back to a setjmp that frees libpng's structs.
 */
#include "tools/png_palette.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "output/output_file.h"

namespace {

// Borrows the caller's arrays and carries no lengths for them, so their sizes must be checked
// before a job is filled.
struct PaletteWrite {
    std::FILE* file = nullptr;
    int width = 0, height = 0;
    const uint8_t* indices = nullptr;
    const uint8_t* palette = nullptr;
    PaletteKind kind = PaletteKind::unknown;
};

constexpr char KIND_KEY[] = "FLIC palette";

// Null means that no note is written. The texts must stay the same as those png_palette_kind
// compares with.
const char* kind_text(PaletteKind kind) {
    switch (kind) {
    case PaletteKind::color_256: return "COLOR_256";
    case PaletteKind::color_64: return "COLOR_64";
    case PaletteKind::unknown: break;
    }
    return nullptr;
}

// libpng does not allow an error handler to return, so this jumps to the setjmp of the function
// that made the struct.
void write_failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void write_warned(png_structp, png_const_charp) {}

// Nothing that needs destroying is made after the setjmp.
bool write_rows(const PaletteWrite* job) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, write_failed, write_warned);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, job->file);
    png_set_IHDR(png, info, png_uint_32(job->width), png_uint_32(job->height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color entries[256];
    for (int i = 0; i < 256; ++i) {
        entries[i].red = job->palette[3 * i];
        entries[i].green = job->palette[3 * i + 1];
        entries[i].blue = job->palette[3 * i + 2];
    }
    png_set_PLTE(png, info, entries, 256);
    // The note has to be set before png_write_info, which puts it ahead of the pixels: read_kind
    // goes no further than that.
    if (const char* text = kind_text(job->kind)) {
        png_text note{};
        note.compression = PNG_TEXT_COMPRESSION_NONE;
        note.key = const_cast<char*>(KIND_KEY);
        note.text = const_cast<char*>(text);
        png_set_text(png, info, &note, 1);
    }
    png_write_info(png, info);
    for (int y = 0; y < job->height; ++y)
        png_write_row(png, job->indices + size_t(y) * size_t(job->width));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool write_png_palette(const std::string& path, int width, int height, const std::vector<uint8_t>& indices,
                       const std::vector<uint8_t>& palette, PaletteKind kind) {
    // 768 is 3 components for each of 256 entries. write_rows reads through bare pointers, so
    // short vectors must be turned away here.
    if (width <= 0 || height <= 0 || indices.size() < size_t(width) * size_t(height) || palette.size() < 768)
        return false;
    // encoded in memory, then written as every named output is
    char* encoded = nullptr;
    size_t size = 0;
    PaletteWrite job;
    job.file = open_memstream(&encoded, &size);
    if (!job.file) return false;
    job.width = width;
    job.height = height;
    job.indices = indices.data();
    job.palette = palette.data();
    job.kind = kind;
    bool ok = write_rows(&job);
    // The stream's buffer and size may be used only after a flush or close, so this comes before
    // the write.
    if (std::fclose(job.file) != 0) ok = false;
    ok = ok && output::write_whole_file(path, encoded, size);
    std::free(encoded);
    return ok;
}

PaletteKind png_palette_kind(png_structp png, png_infop info) {
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(png, info, &texts, &count);
    // A note with the right keyword but an unknown text is passed over, and a later one can still
    // answer.
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(texts[i].key, KIND_KEY) != 0 || !texts[i].text) continue;
        if (std::strcmp(texts[i].text, "COLOR_256") == 0) return PaletteKind::color_256;
        if (std::strcmp(texts[i].text, "COLOR_64") == 0) return PaletteKind::color_64;
    }
    return PaletteKind::unknown;
}

namespace {

struct KindRead {
    std::FILE* file = nullptr;
    PaletteKind kind = PaletteKind::unknown;
};

void read_failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Nothing that needs destroying is made after the setjmp.
void read_kind(KindRead* job) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, read_failed, write_warned);
    if (!png) return;
    png_infop info = png_create_info_struct(png);
    // An error while reading lands here with job->kind still unknown, which is then the answer.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return;
    }
    png_init_io(png, job->file);
    png_read_info(png, info);
    job->kind = png_palette_kind(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
}

} // namespace

PaletteKind png_palette_kind(const std::string& path) {
    KindRead job;
    job.file = std::fopen(path.c_str(), "rb");
    if (!job.file) return PaletteKind::unknown;
    read_kind(&job);
    std::fclose(job.file);
    return job.kind;
}
