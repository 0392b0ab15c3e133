// The two records of the VESA BIOS that the adapter writes and the display
// reads: the controller information (function 4F00h) and the mode
// information (4F01h).  The structs only describe the layout, with each
// field at its place in the record; the records themselves are read and
// written as bytes through base/little_endian.h at the offsets below, as
// they lie in conventional memory with no alignment.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesa {

// A far pointer as the BIOS stores it: offset first, then segment.
struct [[gnu::packed]] FarPointer {
    uint16_t offset;
    uint16_t segment;
};

struct [[gnu::packed]] VbeInfoBlock {
    char signature[4];            // "VESA"
    uint16_t version;             // BCD: 0200h for 2.0
    FarPointer oem_string;
    uint32_t capabilities;
    FarPointer video_mode_ptr;    // mode numbers, up to FFFFh
    uint16_t total_memory;        // in 64 KB blocks
    uint16_t oem_software_rev;
    FarPointer oem_vendor_name_ptr;
    FarPointer oem_product_name_ptr;
    FarPointer oem_product_rev_ptr;
    uint8_t reserved[222];        // the BIOS may keep its mode list here
};

struct [[gnu::packed]] ModeInfoBlock {
    uint16_t mode_attributes;
    uint8_t win_a_attributes;
    uint8_t win_b_attributes;
    uint16_t win_granularity;     // in KB
    uint16_t win_size;            // in KB
    uint16_t win_a_segment;
    uint16_t win_b_segment;
    FarPointer win_func_ptr;
    uint16_t bytes_per_scanline;
    uint16_t x_resolution;
    uint16_t y_resolution;
    uint8_t x_char_size;
    uint8_t y_char_size;
    uint8_t number_of_planes;
    uint8_t bits_per_pixel;
    uint8_t number_of_banks;
    uint8_t memory_model;
    uint8_t bank_size;            // in KB
    uint8_t number_of_image_pages;
    uint8_t reserved_page;        // 1
};

// A caller of 4F00h or 4F01h gives 256 bytes for either record.
constexpr size_t record_bytes = 256;
static_assert(sizeof(VbeInfoBlock) == record_bytes);
static_assert(sizeof(ModeInfoBlock) <= record_bytes);

namespace info {
constexpr size_t signature = offsetof(VbeInfoBlock, signature);
constexpr size_t version = offsetof(VbeInfoBlock, version);
constexpr size_t oem_string_offset = offsetof(VbeInfoBlock, oem_string) + offsetof(FarPointer, offset);
constexpr size_t oem_string_segment = offsetof(VbeInfoBlock, oem_string) + offsetof(FarPointer, segment);
constexpr size_t capabilities = offsetof(VbeInfoBlock, capabilities);
constexpr size_t video_mode_ptr_offset = offsetof(VbeInfoBlock, video_mode_ptr) + offsetof(FarPointer, offset);
constexpr size_t video_mode_ptr_segment = offsetof(VbeInfoBlock, video_mode_ptr) + offsetof(FarPointer, segment);
constexpr size_t total_memory = offsetof(VbeInfoBlock, total_memory);
constexpr size_t reserved = offsetof(VbeInfoBlock, reserved);

static_assert(signature == 0x00 && version == 0x04 && oem_string_offset == 0x06 && oem_string_segment == 0x08);
static_assert(capabilities == 0x0A && video_mode_ptr_offset == 0x0E && video_mode_ptr_segment == 0x10);
static_assert(total_memory == 0x12 && reserved == 0x22);
} // namespace info

namespace mode {
constexpr size_t mode_attributes = offsetof(ModeInfoBlock, mode_attributes);
constexpr size_t win_a_attributes = offsetof(ModeInfoBlock, win_a_attributes);
constexpr size_t win_b_attributes = offsetof(ModeInfoBlock, win_b_attributes);
constexpr size_t win_granularity = offsetof(ModeInfoBlock, win_granularity);
constexpr size_t win_size = offsetof(ModeInfoBlock, win_size);
constexpr size_t win_a_segment = offsetof(ModeInfoBlock, win_a_segment);
constexpr size_t win_b_segment = offsetof(ModeInfoBlock, win_b_segment);
constexpr size_t win_func_ptr = offsetof(ModeInfoBlock, win_func_ptr);
constexpr size_t bytes_per_scanline = offsetof(ModeInfoBlock, bytes_per_scanline);
constexpr size_t x_resolution = offsetof(ModeInfoBlock, x_resolution);
constexpr size_t y_resolution = offsetof(ModeInfoBlock, y_resolution);
constexpr size_t x_char_size = offsetof(ModeInfoBlock, x_char_size);
constexpr size_t y_char_size = offsetof(ModeInfoBlock, y_char_size);
constexpr size_t number_of_planes = offsetof(ModeInfoBlock, number_of_planes);
constexpr size_t bits_per_pixel = offsetof(ModeInfoBlock, bits_per_pixel);
constexpr size_t number_of_banks = offsetof(ModeInfoBlock, number_of_banks);
constexpr size_t memory_model = offsetof(ModeInfoBlock, memory_model);
constexpr size_t bank_size = offsetof(ModeInfoBlock, bank_size);
constexpr size_t number_of_image_pages = offsetof(ModeInfoBlock, number_of_image_pages);
constexpr size_t reserved_page = offsetof(ModeInfoBlock, reserved_page);

static_assert(mode_attributes == 0x00 && win_a_attributes == 0x02 && win_b_attributes == 0x03);
static_assert(win_granularity == 0x04 && win_size == 0x06 && win_a_segment == 0x08 && win_b_segment == 0x0A);
static_assert(win_func_ptr == 0x0C && bytes_per_scanline == 0x10 && x_resolution == 0x12 && y_resolution == 0x14);
static_assert(x_char_size == 0x16 && y_char_size == 0x17 && number_of_planes == 0x18 && bits_per_pixel == 0x19);
static_assert(number_of_banks == 0x1A && memory_model == 0x1B && bank_size == 0x1C);
static_assert(number_of_image_pages == 0x1D && reserved_page == 0x1E);
} // namespace mode

// Bits of win_a_attributes and win_b_attributes.
constexpr uint8_t window_exists = 0x01;
constexpr uint8_t window_readable = 0x02;
constexpr uint8_t window_writeable = 0x04;

// The entry that ends the mode list.
constexpr uint16_t mode_list_end = 0xFFFF;

} // namespace vesa
