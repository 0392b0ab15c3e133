// The chunk decoders.  Each takes the chunk's bytes (ChunkHeader first), the
// chunk's size and the delay, and reads no byte outside the chunk.
#pragma once

#include <cstdint>

void decode_color_256(const uint8_t* chunk, uint32_t size, int32_t delay);
void decode_color_64(const uint8_t* chunk, uint32_t size, int32_t delay);
void decode_delta_flc(const uint8_t* chunk, uint32_t size, int32_t delay);
void decode_delta_fli(const uint8_t* chunk, uint32_t size, int32_t delay);
void decode_black(const uint8_t* chunk, uint32_t size, int32_t delay);
void decode_byte_run(const uint8_t* chunk, uint32_t size, int32_t delay);
void decode_fli_copy(const uint8_t* chunk, uint32_t size, int32_t delay);

struct RowSpan {
    int32_t first;
    int32_t end;
};
constexpr int ROW_SPAN_ROWS = 1024;
extern RowSpan row_spans[ROW_SPAN_ROWS];
