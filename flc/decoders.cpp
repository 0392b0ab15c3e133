// Chunk decoders: not yet written; the frame walker calls them already.
#include "flc/decoders.h"

RowSpan row_spans[ROW_SPAN_ROWS];

void decode_color_256(const uint8_t*, uint32_t, int32_t) {}
void decode_color_64(const uint8_t*, uint32_t, int32_t) {}
void decode_delta_flc(const uint8_t*, uint32_t, int32_t) {}
void decode_delta_fli(const uint8_t*, uint32_t, int32_t) {}
void decode_black(const uint8_t*, uint32_t, int32_t) {}
void decode_byte_run(const uint8_t*, uint32_t, int32_t) {}
void decode_fli_copy(const uint8_t*, uint32_t, int32_t) {}
