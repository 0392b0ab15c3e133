#include "converter/files.h"

#include <algorithm>
#include <vector>

#include "converter/error_trap.h"

namespace {

std::vector<uint16_t> open_handles;
std::string unfinished_output;

[[noreturn]] void raise_dos_error(const DosResult& r) {
    raise_error(kind_for_dos_error(r.error_code()), r.error_code());
}

DosFile opened(const DosResult& r) {
    if (r.refused()) raise_dos_error(r);
    DosFile f;
    f.handle = r.handle();
    f.open = true;
    open_handles.push_back(f.handle);
    return f;
}

void forget(const DosFile& file) {
    auto it = std::find(open_handles.begin(), open_handles.end(), file.handle);
    if (it != open_handles.end()) open_handles.erase(it);
}

// DOS counts a read or write in 32 bits: a gigabyte at most per call.
constexpr size_t largest_transfer = 0x40000000;

// Moves up to `count` bytes in calls DOS can count, `call(done, want)`
// making each; a call that moves fewer bytes than asked ends it.  The
// bytes moved, all of them counted into the file's position.
template <typename Call> size_t transfer(DosFile& file, size_t count, Call call) {
    size_t total = 0;
    while (total < count) {
        uint32_t want = uint32_t(std::min(count - total, largest_transfer));
        DosResult r = call(total, want);
        if (r.refused()) raise_dos_error(r);
        size_t moved = r.eax;
        file.position += moved;
        total += moved;
        if (moved < want) break;
    }
    return total;
}

} // namespace

DosFile file_open(const std::string& name, DosAccess access) { return opened(dos_open(name.c_str(), access)); }

DosFile file_create(const std::string& name) { return opened(dos_create(name.c_str())); }

void file_delete(const std::string& name) {
    DosResult r = dos_delete(name.c_str());
    if (r.refused()) raise_dos_error(r);
}

void file_commit(DosFile& file) {
    DosResult r = dos_commit(file.handle);
    if (r.refused()) raise_dos_error(r);
}

DosFile file_create_aside(const std::string& final_name) {
    char made[256] = {};
    DosFile file = opened(dos_create_beside(final_name.c_str(), made));
    unfinished_output.assign(made);
    return file;
}

const std::string& unfinished_output_name() { return unfinished_output; }

void file_put_in_place(const std::string& final_name) {
    DosResult r = dos_rename(unfinished_output.c_str(), final_name.c_str(), true);
    if (r.refused()) raise_dos_error(r);
    unfinished_output.clear();
}

void discard_unfinished_output() {
    if (unfinished_output.empty()) return;
    dos_delete(unfinished_output.c_str());
    unfinished_output.clear();
}

size_t file_read(DosFile& file, uint8_t* dest, size_t count) {
    // a short read is the end of the file
    return transfer(file, count, [&](size_t done, uint32_t want) { return dos_read(file.handle, dest + done, want); });
}

void file_write(DosFile& file, const uint8_t* src, size_t count) {
    const size_t put =
        transfer(file, count, [&](size_t done, uint32_t want) { return dos_write(file.handle, src + done, want); });
    // fewer bytes than asked: the disk is full
    if (put < count) raise_error(ErrorKind::other_error, 0);
}

void file_seek(DosFile& file, uint64_t position) {
    // the file services count positions in 32 bits
    if (position > 0xFFFFFFFFu) raise_error(ErrorKind::other_error, 0);
    DosResult r = dos_seek(file.handle, uint32_t(position));
    if (r.refused()) raise_dos_error(r);
    file.position = position;
}

void file_close(DosFile& file) {
    if (!file.open) return;
    file.open = false;
    forget(file);
    DosResult r = dos_close(file.handle);
    if (r.refused()) raise_dos_error(r);
}

void file_close_quietly(DosFile& file) {
    if (!file.open) return;
    file.open = false;
    forget(file);
    dos_close(file.handle);
}

void close_all_files() {
    for (uint16_t handle : open_handles) dos_close(handle);
    open_handles.clear();
}

namespace {

size_t read_dos_file(void* context, uint64_t position, uint8_t* dest, size_t count) {
    DosFile& file = *static_cast<DosFile*>(context);
    if (file.position != position) file_seek(file, position);
    return file_read(file, dest, count);
}

void write_dos_file(void* context, uint64_t position, const uint8_t* src, size_t count) {
    DosFile& file = *static_cast<DosFile*>(context);
    if (file.position != position) file_seek(file, position);
    file_write(file, src, count);
}

} // namespace

StreamFile dos_stream_file(DosFile& file) { return {&file, read_dos_file, write_dos_file}; }
