// The frame walker: one frame's chunks, each to the decoder for its type.
#pragma once

#include <cstdint>
#include <span>

#include "flc/damage.h"
#include "flc/decoders.h"
#include "flc/flc_format.h"
#include "flc/frame_target.h"

namespace flc {

// Apply one frame (its FrameHeader first) to the target's picture: the
// frame's bytes as far as they are there, so that a frame whose size field
// reaches past them was cut short by the end of the file.  Answers the
// damage that the walk and the decoders met.
Damage decode_frame(std::span<const uint8_t> frame, int32_t delay, const FrameTarget& target);

using ChunkDecoder = Damage (*)(Chunk chunk, int32_t delay, const FrameTarget& target);
// The dispatch table: the decoder for a chunk type, or nullptr.
ChunkDecoder chunk_decoder_for(uint16_t type);

} // namespace flc
