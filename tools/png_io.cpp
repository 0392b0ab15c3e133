/*
 * Converts between packed 8-bit RGB rows and PNG files through libpng's simplified png_image
 * interface. Writing runs the encoder twice, first to learn the size and then to fill a buffer, so
 * the output writer gets a finished encoding or nothing; reading decodes straight from the named
 * file.
 */
#include "tools/png_io.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "output/output_file.h"

bool write_png_rgb(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
    if (width <= 0 || height <= 0 || rgb.size() < size_t(width) * size_t(height) * 3) return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    // encoded in memory, then written as every named output is
    png_alloc_size_t size = 0;
    // With a null buffer behind this macro the call just stores the needed byte count in size.
    if (!png_image_write_get_memory_size(image, size, 0, rgb.data(), width * 3, nullptr)) {
        png_image_free(&image);
        return false;
    }
    std::vector<uint8_t> encoded(size);
    const bool ok = png_image_write_to_memory(&image, encoded.data(), &size, 0, rgb.data(), width * 3, nullptr) != 0;
    png_image_free(&image);
    return ok && output::write_whole_file(path, encoded.data(), size);
}

bool read_png_rgb(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgb) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    // The format must be set by now, since PNG_IMAGE_SIZE depends on it; transparent pixels are
    // composed over these zeros, giving black.
    rgb->assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    *width = int(image.width);
    *height = int(image.height);
    return true;
}
