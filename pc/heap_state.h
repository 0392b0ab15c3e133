// The extender's heap (pc/heap.cpp): the blocks it granted.  Inside of the
// machine: only pc/ includes this.
#pragma once

#include <cstdint>
#include <unordered_map>

namespace pc {

struct Heap {
    std::unordered_map<void*, uint64_t> blocks;
    uint64_t used = 0;
};

// Every block back to the host (pc/heap.cpp), as the machine is torn down.
void release_heap(Heap& heap);

} // namespace pc
