// The chunk decoders.  Each takes the chunk's bytes (ChunkHeader first, as
// many as its size, or fewer when its frame cut it), the delay and the
// target, reads no byte outside the chunk, and answers what damage it met.
#pragma once

#include <cstdint>
#include <span>

#include "flc/damage.h"
#include "flc/frame_target.h"

namespace flc {

using Chunk = std::span<const uint8_t>;

Damage decode_color_256(Chunk chunk, int32_t delay, const FrameTarget& target);
Damage decode_color_64(Chunk chunk, int32_t delay, const FrameTarget& target);
Damage decode_delta_flc(Chunk chunk, int32_t delay, const FrameTarget& target);
Damage decode_delta_fli(Chunk chunk, int32_t delay, const FrameTarget& target);
Damage decode_black(Chunk chunk, int32_t delay, const FrameTarget& target);
Damage decode_byte_run(Chunk chunk, int32_t delay, const FrameTarget& target);
Damage decode_fli_copy(Chunk chunk, int32_t delay, const FrameTarget& target);

} // namespace flc
