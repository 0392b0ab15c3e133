#include "runtime/dos_files.h"

#include <sys/mman.h>
#include <unistd.h>

#include "pc/pc.h"

namespace {

DosResult dos(uint8_t function, pc::Regs r) {
    r.set_ah(function);
    pc::int86(0x21, r);
    return {r.carry, uint32_t(r.eax)};
}

// Names and buffers travel as flat addresses in EDX, as under the extender.
uint64_t flat(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// A read of a whole file into a fresh block would fault its pages in one at
// a time inside the copy; faulted in at once beforehand they cost a third
// (bench_player_passes' load figures).  Only where the kernel can, and only
// for reads large enough to pay for the call.  (Such a block is the heap's
// large one, which the host may back with 2 MB pages.)
constexpr uint32_t populated_read_bytes = 256 * 1024;

void populate(void* destination, uint32_t count) {
#ifdef MADV_POPULATE_WRITE
    if (count < populated_read_bytes) return;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(destination) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(destination) + count) & ~(page - 1);
    if (end <= begin) return;
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)destination;
    (void)count;
#endif
}

} // namespace

DosResult dos_open(const char* name, DosAccess access, DosSharing sharing) {
    pc::Regs r;
    r.set_al(uint8_t(uint8_t(access) | uint8_t(sharing))); // DOS files carry no line-end translation
    r.edx = flat(name);
    return dos(0x3D, r);
}

DosResult dos_open_host_name(const char* name, DosAccess access) {
    pc::Regs r;
    r.set_al(uint8_t(uint8_t(access) | 0x08));
    r.edx = flat(name);
    return dos(0x3D, r);
}

DosResult dos_create(const char* name) {
    pc::Regs r;
    r.set_cx(0); // an ordinary file
    r.edx = flat(name);
    return dos(0x3C, r);
}

DosResult dos_create_unique(char* path) {
    pc::Regs r;
    r.set_cx(0); // an ordinary file
    r.edx = flat(path);
    return dos(0x5A, r);
}

DosResult dos_create_beside(const char* final_name, char* made) {
    pc::Regs r;
    r.set_al(0x01);
    r.set_cx(0); // an ordinary file
    r.edx = flat(final_name);
    r.edi = flat(made);
    return dos(0x5A, r);
}

DosResult dos_rename(const char* from, const char* to, bool replace) {
    pc::Regs r;
    r.set_al(replace ? 0x01 : 0x00);
    r.edx = flat(from);
    r.edi = flat(to);
    return dos(0x56, r);
}

DosResult dos_commit(uint16_t handle) {
    pc::Regs r;
    r.set_bx(handle);
    return dos(0x68, r);
}

DosResult dos_delete(const char* name) {
    pc::Regs r;
    r.edx = flat(name);
    return dos(0x41, r);
}

DosResult dos_read(uint16_t handle, void* destination, uint32_t count) {
    pc::Regs r;
    r.set_bx(handle);
    r.ecx = count;
    r.edx = flat(destination);
    populate(destination, count);
    return dos(0x3F, r);
}

DosResult dos_write(uint16_t handle, const void* source, uint32_t count) {
    pc::Regs r;
    r.set_bx(handle);
    r.ecx = count;
    r.edx = flat(source);
    return dos(0x40, r);
}

DosResult dos_seek(uint16_t handle, uint32_t offset) {
    pc::Regs r;
    r.set_al(0);
    r.set_bx(handle);
    r.set_cx(uint16_t(offset >> 16));
    r.set_dx(uint16_t(offset));
    return dos(0x42, r);
}

DosResult dos_close(uint16_t handle) {
    pc::Regs r;
    r.set_bx(handle);
    return dos(0x3E, r);
}

bool dos_input_waiting() { return uint8_t(dos(0x0B, {}).eax) != 0; }

uint8_t dos_read_input() { return uint8_t(dos(0x08, {}).eax); }
