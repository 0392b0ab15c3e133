// Where an encoder's bytes go: a file, or memory.  false: they could not be
// written, and the encoder gives up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

using ByteSink = std::function<bool(const uint8_t* bytes, size_t size)>;
