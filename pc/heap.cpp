// The extender's heap: host memory, counted against the limits a test sets.
// What it hands out starts zeroed, a block that grows included, so that
// what a program shows from memory it never wrote is the same on every run.
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pc/machine_state.h"

namespace pc {

namespace {

// A block this large (the player's whole file) is a mapping of its own,
// aligned to 2 MB and marked for large pages: the host's
// fresh pages are zeroed and faulted in 2 MB at a time instead of 4 KB, which
// was a quarter of loading a 3 MB file (bench_flcframes.sh).  Below it, the C
// library's blocks.
constexpr uint64_t large_block_bytes = 1u << 20;
constexpr size_t large_page_bytes = size_t(2) << 20;

bool is_large(uint64_t bytes) { return bytes >= large_block_bytes; }

// The mapping's length: whole 2 MB pages, the last one too when the block
// holds 256 KB of it at least; a tail shorter than that has small pages to
// the end (zeroing a large page for the last 50 KB of a 2.1 MB file cost
// more than the small pages' faults; for the last megabyte of a 3 MB one,
// less).
size_t large_length(uint64_t bytes) {
    const size_t whole = size_t(bytes) / large_page_bytes * large_page_bytes;
    if (size_t(bytes) - whole >= large_page_bytes / 8) return whole + large_page_bytes;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return (size_t(bytes) + page - 1) / page * page;
}

void* map_large(uint64_t bytes) {
    const size_t length = large_length(bytes);
    // mapped 2 MB longer, so that an aligned stretch lies inside; the ends cut off
    void* mapped = mmap(nullptr, length + large_page_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + large_page_bytes - 1) & ~uintptr_t(large_page_bytes - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    if (const size_t tail = start + length + large_page_bytes - (aligned + length)) munmap(reinterpret_cast<void*>(aligned + length), tail);
    void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(block, length, MADV_HUGEPAGE);
#endif
    // past the block's end is out of bounds for the sanitizers as a C
    // library block's end would be
    ASAN_POISON_MEMORY_REGION(static_cast<uint8_t*>(block) + bytes, length - size_t(bytes));
    return block;
}

// A fresh zeroed block of `bytes`, or nullptr.
void* take_block(uint64_t bytes) {
    if (bytes > SIZE_MAX) return nullptr;
    return is_large(bytes) ? map_large(bytes) : std::calloc(1, size_t(bytes));
}

void give_back(void* block, uint64_t bytes) {
    if (is_large(bytes)) {
        ASAN_UNPOISON_MEMORY_REGION(block, large_length(bytes));
        munmap(block, large_length(bytes));
    } else {
        std::free(block);
    }
}

} // namespace

void* heap_alloc(uint64_t bytes) {
    Machine& machine = current_machine();
    if (bytes == 0 || bytes > machine.config.heap_max_request) return nullptr;
    if (bytes > machine.config.heap_limit || machine.heap.used > machine.config.heap_limit - bytes) return nullptr;
    void* p = take_block(bytes);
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
    void* p = nullptr;
    if (!is_large(old) && !is_large(bytes)) {
        p = std::realloc(block, size_t(bytes));
        if (!p) return nullptr;
        if (bytes > old) std::memset(static_cast<uint8_t*>(p) + old, 0, size_t(bytes - old));
    } else {
        // a block that is, or becomes, a mapping of its own moves
        p = take_block(bytes);
        if (!p) return nullptr;
        std::memcpy(p, block, size_t(old < bytes ? old : bytes));
        give_back(block, old);
    }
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
    give_back(block, it->second);
    machine.heap.blocks.erase(it);
}

uint64_t heap_in_use() { return current_machine().heap.used; }

void release_heap(Heap& heap) {
    for (auto& [block, size] : heap.blocks) give_back(block, size);
    heap.blocks.clear();
    heap.used = 0;
}

} // namespace pc
