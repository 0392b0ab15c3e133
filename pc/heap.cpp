// The extender's heap: host memory, counted against the limits a test sets.
// What it hands out starts zeroed, a block that grows included, so that
// what a program shows from memory it never wrote is the same on every run.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pc/machine_state.h"

namespace pc {

void* heap_alloc(uint64_t bytes) {
    Machine& machine = current_machine();
    if (bytes == 0 || bytes > machine.config.heap_max_request) return nullptr;
    if (bytes > machine.config.heap_limit || machine.heap.used > machine.config.heap_limit - bytes) return nullptr;
    if (bytes > SIZE_MAX) return nullptr;
    void* p = std::calloc(1, size_t(bytes));
    if (!p) return nullptr;
    machine.heap.blocks[p] = bytes;
    machine.heap.used += bytes;
    return p;
}

void* heap_realloc(void* block, uint64_t bytes) {
    if (!block) return heap_alloc(bytes);
    Machine& machine = current_machine();
    auto it = machine.heap.blocks.find(block);
    if (it == machine.heap.blocks.end()) return nullptr;
    uint64_t old = it->second;
    if (bytes == 0 || bytes > machine.config.heap_max_request) return nullptr;
    uint64_t others = machine.heap.used - old;
    if (bytes > machine.config.heap_limit || others > machine.config.heap_limit - bytes) return nullptr;
    void* p = std::realloc(block, size_t(bytes));
    if (!p) return nullptr;
    if (bytes > old) std::memset(static_cast<uint8_t*>(p) + old, 0, size_t(bytes - old));
    machine.heap.blocks.erase(it);
    machine.heap.blocks[p] = bytes;
    machine.heap.used = others + bytes;
    return p;
}

void heap_free(void* block) {
    if (!block) return;
    Machine& machine = current_machine();
    auto it = machine.heap.blocks.find(block);
    if (it == machine.heap.blocks.end()) return;
    machine.heap.used -= it->second;
    machine.heap.blocks.erase(it);
    std::free(block);
}

uint64_t heap_in_use() { return current_machine().heap.used; }

} // namespace pc
