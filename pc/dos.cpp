// DOS (INT 21h) as the two programs use it, and the extender's real-mode
// interrupt service (AX=2511h).  Files are host files under the name as
// given, read as UTF-8 when it is valid UTF-8 and as code page 437 otherwise
// (host_file_name); failures come back as DOS error codes with the carry
// flag set.
#include "pc/dos.h"
#include "pc/exit_cleanup.h"
#include "pc/keyboard.h"
#include "pc/machine_state.h"
#include "pc/text_encoding.h"

#include "base/little_endian.h"
#include "output/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace pc {

namespace {

constexpr int first_file_handle = 5; // 0 to 4: stdin, stdout, stderr, aux, prn

enum : uint16_t {
    err_invalid_function = 0x01,
    err_file_not_found = 0x02,
    err_path_not_found = 0x03,
    err_too_many_open = 0x04,
    err_access_denied = 0x05,
    err_invalid_handle = 0x06,
    err_no_memory = 0x08,
    err_invalid_access = 0x0C,
    err_not_same_device = 0x11,
    err_write_fault = 0x1D,
    err_general_failure = 0x1F,
    err_sharing_violation = 0x20,
    err_invalid_name = 0x7B,
};

void fail(Regs& r, uint16_t code) {
    r.carry = true;
    r.eax = code;
}

// The carry clear: the call did what it was asked (with AX, EAX, its answer).
void succeed(Regs& r) { r.carry = false; }
void succeed(Regs& r, uint64_t ax) {
    r.carry = false;
    r.eax = ax;
}

const char* flat_string(uint64_t address) { return reinterpret_cast<const char*>(uintptr_t(address)); }

// A name a program handed to DOS, as the host file it names; empty when the
// name is no DOS name at all (empty, or too long).
std::string host_name_at(uint64_t address) {
    std::string_view name = flat_string(address);
    if (name.empty() || name.size() > 255) return {};
    return host_file_name(name);
}

// A name the host gave the program (its command line), which no DOS rule
// reads: the file it names is opened byte for byte.
std::string host_own_name_at(uint64_t address) {
    std::string_view name = flat_string(address);
    if (name.empty() || name.size() >= PATH_MAX) return {};
    return std::string(name);
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// DOS tells a missing file (2) from a missing folder on the way to it (3).
uint16_t dos_error_for(int err, const std::string& path) {
    switch (err) {
    case ENOENT: {
        auto slash = path.find_last_of('/');
        if (slash == std::string::npos || slash == 0) return err_file_not_found;
        return is_directory(path.substr(0, slash)) ? err_file_not_found : err_path_not_found;
    }
    case ENOTDIR: return err_path_not_found;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST: return err_access_denied;
    case EMFILE:
    case ENFILE: return err_too_many_open;
    case ENAMETOOLONG:
    case EINVAL: return err_invalid_name;
    case EXDEV: return err_not_same_device;
    default: return err_general_failure;
    }
}

// DOS with file sharing refuses to delete or truncate a file that the
// program has open, under whatever name (here: any spelling or link) it is
// reached.
bool names_open_file(const std::string& path) {
    struct stat target {};
    if (stat(path.c_str(), &target) != 0) return false;
    for (int fd : current_machine().dos.handles) {
        struct stat open_file {};
        if (fd >= 0 && fstat(fd, &open_file) == 0 && open_file.st_dev == target.st_dev &&
            open_file.st_ino == target.st_ino)
            return true;
    }
    return false;
}

// Whether new_handle would find one: asked before a call that changes a
// file, so that a refusal leaves the file as it was.
bool handle_free() {
    const Machine& machine = current_machine();
    for (size_t i = first_file_handle; i < machine.dos.handles.size(); ++i)
        if (machine.dos.handles[i] < 0) return true;
    return machine.dos.handles.size() < 255;
}

int new_handle(int fd) {
    Machine& machine = current_machine();
    for (size_t i = first_file_handle; i < machine.dos.handles.size(); ++i)
        if (machine.dos.handles[i] < 0) {
            machine.dos.handles[i] = fd;
            return int(i);
        }
    if (machine.dos.handles.size() >= 255) return -1;
    machine.dos.handles.push_back(fd);
    return int(machine.dos.handles.size() - 1);
}

// A new handle for `fd` in AX; with none left (or no fd), the file is
// closed and the call fails.
bool give_handle(Regs& r, int fd) {
    const int h = fd < 0 ? -1 : new_handle(fd);
    if (h < 0) {
        if (fd >= 0) ::close(fd);
        fail(r, err_too_many_open);
        return false;
    }
    succeed(r, uint64_t(h));
    return true;
}

int host_fd(uint16_t handle) {
    Machine& machine = current_machine();
    if (handle < first_file_handle || handle >= machine.dos.handles.size()) return -1;
    return machine.dos.handles[handle];
}

Dos::Unnamed* unnamed_file(const std::string& name) {
    for (auto& u : current_machine().dos.unnamed)
        if (u.name == name) return &u;
    return nullptr;
}

// A descriptor of its own (its own position) on a file that may have no
// name on the disk.
int reopen(int fd, int flags) {
    return ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), flags & ~(O_CREAT | O_TRUNC | O_EXCL));
}

void drop_unnamed(const std::string& name) {
    auto& list = current_machine().dos.unnamed;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) {
            ::close(list[i].fd);
            list.erase(list.begin() + long(i));
            return;
        }
}

// AL bit 3 of the open call (3Dh), reserved on DOS and the PC's own
// extension here: the name is the host's own, as given.
constexpr uint8_t open_host_name = 0x08;
// AL bits 4 to 6 of the open call (3Dh): how the file may be shared.  The
// stand-in keeps one rule of them: an exclusive open (deny all) of a file
// that is open already is refused; every other mode is the compatibility
// mode.
constexpr uint8_t share_deny_all = 0x10;

void open_file(Regs& r, bool create) {
    std::string name = !create && (r.al() & open_host_name) ? host_own_name_at(r.edx) : host_name_at(r.edx);
    if (name.empty()) return fail(r, err_invalid_name);
    int flags = O_CLOEXEC;
    if (create) {
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    } else {
        switch (r.al() & 0x07) {
        case 0: flags |= O_RDONLY; break;
        case 1: flags |= O_WRONLY; break;
        case 2: flags |= O_RDWR; break;
        default: return fail(r, err_invalid_access);
        }
    }
    if (Dos::Unnamed* u = create ? nullptr : unnamed_file(name)) {
        int fd = reopen(u->fd, flags);
        if (fd < 0) return fail(r, err_access_denied);
        give_handle(r, fd);
        return;
    }
    // DOS opens only files; a folder is no file to read or write
    if (is_directory(name)) return fail(r, err_access_denied);
    if (create && names_open_file(name)) return fail(r, err_access_denied);
    // 3Ch truncates: with no handle to give, the file is not touched
    if (create && !handle_free()) return fail(r, err_too_many_open);
    if (!create && (r.al() & 0x70) == share_deny_all && names_open_file(name)) return fail(r, err_sharing_violation);
    int fd = ::open(name.c_str(), flags, 0666);
    if (fd < 0) return fail(r, dos_error_for(errno, name));
    give_handle(r, fd);
}

void close_file(Regs& r) {
    int fd = host_fd(r.bx());
    if (fd < 0) return fail(r, err_invalid_handle);
    ::close(fd);
    current_machine().dos.handles[r.bx()] = -1;
    succeed(r);
}

void read_file(Regs& r) {
    uint32_t count = uint32_t(r.ecx);
    auto* dest = reinterpret_cast<uint8_t*>(uintptr_t(r.edx));
    if (r.bx() == 0) {
        // standard input as a file: the keys
        uint32_t got = 0;
        while (got < count) {
            uint8_t c = dos_stdin_read();
            dest[got++] = c;
            if (c == 0x0D) break;
        }
        succeed(r, got);
        return;
    }
    int fd = host_fd(r.bx());
    if (fd < 0) return fail(r, err_invalid_handle);
    uint64_t got = 0;
    while (got < count) {
        ssize_t n = ::read(fd, dest + got, count - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (got) break;
            return fail(r, errno == EISDIR ? err_access_denied : err_general_failure);
        }
        if (n == 0) break;
        got += uint64_t(n);
    }
    succeed(r, got);
}

void write_file(Regs& r) {
    Machine& machine = current_machine();
    uint32_t count = uint32_t(r.ecx);
    const auto* src = reinterpret_cast<const uint8_t*>(uintptr_t(r.edx));
    if (r.bx() == 1 || r.bx() == 2) {
        if (r.bx() == 1) stdout_write(std::string_view(reinterpret_cast<const char*>(src), count));
        else note_stderr(std::string_view(reinterpret_cast<const char*>(src), count));
        succeed(r, count);
        return;
    }
    int fd = host_fd(r.bx());
    if (fd < 0) return fail(r, err_invalid_handle);
    uint64_t allowed = count;
    if (machine.instruments.disk_full_after >= 0) {
        int64_t room = machine.instruments.disk_full_after - machine.dos.bytes_written;
        if (room < 0) room = 0;
        if (uint64_t(room) < allowed) allowed = uint64_t(room);
    }
    if (count == 0) {
        // DOS truncates the file at the position on a write of 0 bytes
        off_t pos = lseek(fd, 0, SEEK_CUR);
        if (pos >= 0 && ftruncate(fd, pos) != 0) return fail(r, err_access_denied);
        succeed(r, 0);
        return;
    }
    uint64_t done = 0;
    while (done < allowed) {
        ssize_t n = ::write(fd, src + done, allowed - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (done) break;
            if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break; // short write: disk full
            return fail(r, errno == EBADF ? err_access_denied : err_general_failure);
        }
        if (n == 0) break;
        done += uint64_t(n);
    }
    machine.dos.bytes_written += int64_t(done);
    succeed(r, done); // fewer than asked: the disk is full
}

void delete_file(Regs& r) {
    std::string name = host_name_at(r.edx);
    if (name.empty()) return fail(r, err_invalid_name);
    if (unnamed_file(name)) {
        drop_unnamed(name);
        succeed(r);
        return;
    }
    if (is_directory(name)) return fail(r, err_access_denied);
    if (names_open_file(name)) return fail(r, err_access_denied);
    if (::unlink(name.c_str()) != 0) return fail(r, dos_error_for(errno, name));
    keep_on_abnormal_exit(name);
    succeed(r);
}

// Eight hexadecimal digits, different from run to run and from call to
// call.
void make_up_name(char* at) {
    Machine& machine = current_machine();
    uint32_t seed = uint32_t(getpid()) * 2654435761u ^ uint32_t(time(nullptr)) * 40503u ^
                    ++machine.dos.unique_names_made * 2246822519u;
    char made[9];
    std::snprintf(made, sizeof made, "%08X", seed);
    std::memcpy(at, made, 9);
}

// A new file under a made-up name appended to the folder in `path` (which
// has room for it), open for reading and writing; a signal that ends the
// program removes it until it is renamed or deleted.
void create_in_folder(Regs& r, char* path) {
    const size_t folder_length = std::strlen(path);
    if (folder_length + 8 > 255) return fail(r, err_invalid_name);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        make_up_name(path + folder_length);
        const std::string name = host_file_name(path);
        int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            path[folder_length] = '\0';
            return fail(r, dos_error_for(errno, name));
        }
        if (!give_handle(r, fd)) {
            ::unlink(name.c_str());
            path[folder_length] = '\0';
            return;
        }
        remove_on_abnormal_exit(name);
        return;
    }
    path[folder_length] = '\0';
    fail(r, err_access_denied);
}

// 5Ah: a new file under a name DOS makes up.  DS:DX is the folder, ending in
// a backslash or a slash (or empty for the current folder), with 13 bytes of
// room after it; the name is appended there (eight hexadecimal digits, no
// extension) and the file is open for reading and writing, handle in AX.
// The attributes in CX make no difference to the host file.
void create_unique_file(Regs& r) { create_in_folder(r, reinterpret_cast<char*>(uintptr_t(r.edx))); }

// A file with no name on the disk, for building an output that goes into a
// device: in the folder for temporary files, else in memory.
int unnamed_scratch_file() {
    const char* tmp = std::getenv("TMPDIR");
    int fd = ::open(tmp && *tmp ? tmp : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) fd = memfd_create("pc-device-output", MFD_CLOEXEC);
    return fd;
}

// 5Ah with AL = 01h, the stand-in's own extension: a new file that will
// replace the file named at DS:DX, made where that file lies: in the folder
// its links lead to, under a made-up name, which DOS writes into the 256
// bytes at ES:DI (flat, in EDI).  What DOS refuses to replace it refuses
// here (a folder, a file that is open: the program's own input by any name).
// For a device or a FIFO nothing is made beside it: the file has no name on
// the disk, DOS knows it by the made-up name, and renaming it onto the
// device writes its bytes there.
void create_beside(Regs& r) {
    Machine& machine = current_machine();
    const std::string_view final_name = flat_string(r.edx);
    const std::string host = host_name_at(r.edx);
    char* made = reinterpret_cast<char*>(uintptr_t(r.edi));
    if (host.empty()) return fail(r, err_invalid_name);
    const output::Destination d = output::find_destination(host);
    if (d.error) return fail(r, dos_error_for(d.error, d.kind == output::Kind::missing ? d.path : host));
    if (d.kind == output::Kind::directory || names_open_file(d.path)) return fail(r, err_access_denied);

    // the folder as the program spelled it, unless a link leads elsewhere
    std::string folder;
    const size_t slash = final_name.find_last_of('/');
    if (output::folder_of(d.path) == output::folder_of(host))
        folder = slash == std::string_view::npos ? "" : std::string(final_name.substr(0, slash + 1));
    else
        folder = output::folder_of(d.path) + "/";
    if (folder.size() + 8 > 255) return fail(r, err_invalid_name);
    std::memcpy(made, folder.c_str(), folder.size() + 1);

    if (d.kind != output::Kind::other) return create_in_folder(r, made);
    int scratch = unnamed_scratch_file();
    if (scratch < 0) return fail(r, err_access_denied);
    std::string name;
    for (int attempt = 0;; ++attempt) {
        make_up_name(made + folder.size());
        name = host_file_name(made);
        struct stat st {};
        if (!unnamed_file(name) && lstat(name.c_str(), &st) != 0) break;
        if (attempt == 1000) {
            ::close(scratch);
            made[folder.size()] = '\0';
            return fail(r, err_access_denied);
        }
    }
    if (!give_handle(r, reopen(scratch, O_RDWR | O_CLOEXEC))) {
        ::close(scratch);
        made[folder.size()] = '\0';
        return;
    }
    machine.dos.unnamed.push_back({name, scratch, d.path});
}

// The bytes of an unnamed output go into its device; a device that refuses
// them (a full one, a FIFO whose reader left) is a write fault.
void pour_into_device(Regs& r, const Dos::Unnamed& u) {
    const output::Destination d = output::find_destination(u.device);
    if (d.kind != output::Kind::other) return fail(r, err_access_denied);
    int device = ::open(d.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (device < 0) return fail(r, dos_error_for(errno, d.path));
    uint8_t buffer[1 << 16];
    off_t at = 0;
    bool ok = true;
    for (;;) {
        ssize_t n = ::pread(u.fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!output::write_all(device, buffer, size_t(n))) {
            ok = false;
            break;
        }
        at += n;
    }
    if (::close(device) != 0 && errno != EINTR) ok = false;
    if (!ok) return fail(r, err_write_fault);
    succeed(r);
}

// 56h: DS:DX the old name, ES:DI the new one (flat, in EDX and EDI).  As on
// DOS, a new name that exists already is refused (AL = 00h).  With AL = 01h,
// the stand-in's own extension, an existing file of the new name is replaced
// in one step, as the host's rename does: there is no moment at which
// neither the old file nor the new one is there.  What DOS refuses to delete
// it refuses to replace (a folder, a file that is open).  Both names must
// lie on one drive.
void rename_file(Regs& r) {
    const std::string from = host_name_at(r.edx);
    const std::string to = host_name_at(r.edi);
    if (from.empty() || to.empty()) return fail(r, err_invalid_name);
    const bool replace = r.al() == 0x01;
    if (Dos::Unnamed* u = unnamed_file(from)) {
        if (!replace) return fail(r, err_access_denied);
        const Dos::Unnamed done = *u;
        pour_into_device(r, done);
        if (!r.carry) drop_unnamed(from);
        return;
    }
    if (is_directory(from)) return fail(r, err_access_denied);
    output::Destination d;
    struct stat st {};
    if (replace) {
        // the file the new name leads to is replaced, a link staying a link,
        // and the new file takes its mode and owner; nothing that is not a
        // regular file is replaced by one
        d = output::find_destination(to);
        if (d.error) return fail(r, dos_error_for(d.error, d.kind == output::Kind::missing ? d.path : to));
        if (d.kind == output::Kind::directory || d.kind == output::Kind::other || names_open_file(d.path))
            return fail(r, err_access_denied);
        int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            output::take_attributes(fd, d);
            ::close(fd);
        }
    } else {
        if (lstat(to.c_str(), &st) == 0) return fail(r, err_access_denied);
        d.path = to;
    }
    if (!output::put_in_place(from, d)) {
        int err = errno;
        // the old name decides between "file" and "path not found"
        struct stat old {};
        return fail(r, lstat(from.c_str(), &old) == 0 ? dos_error_for(err, d.path) : dos_error_for(err, from));
    }
    keep_on_abnormal_exit(from);
    succeed(r);
}

// 68h: everything written to the file is on the disk when it returns.
void commit_file(Regs& r) {
    int fd = host_fd(r.bx());
    if (fd < 0) return fail(r, err_invalid_handle);
    if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return fail(r, err_general_failure);
    succeed(r);
}

void seek_file(Regs& r) {
    int fd = host_fd(r.bx());
    if (fd < 0) return fail(r, err_invalid_handle);
    int whence;
    switch (r.al()) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: return fail(r, err_invalid_function);
    }
    int64_t offset = int64_t(uint32_t(uint32_t(r.cx()) << 16 | r.dx()));
    if (whence != SEEK_SET) offset = int32_t(uint32_t(offset)); // signed from the current or end position
    off_t pos = lseek(fd, off_t(offset), whence);
    if (pos < 0) return fail(r, err_general_failure);
    succeed(r);
    r.set_ax(uint16_t(pos));
    r.set_dx(uint16_t(uint64_t(pos) >> 16));
}

// INT 21h 48h: conventional memory, first fit over the arena.
void allocate_paragraphs(Regs& r) {
    Machine& machine = current_machine();
    uint32_t want = r.bx();
    uint32_t cursor = machine.dos.arena_start;
    uint32_t largest = 0;
    auto& blocks = machine.dos.blocks;
    for (size_t i = 0; i <= blocks.size(); ++i) {
        uint32_t limit = i < blocks.size() ? blocks[i].first : machine.dos.arena_end;
        uint32_t gap = limit > cursor ? limit - cursor : 0;
        if (want > 0 && gap >= want) {
            blocks.insert(blocks.begin() + long(i), {uint16_t(cursor), uint16_t(want)});
            succeed(r);
            r.set_ax(uint16_t(cursor));
            return;
        }
        if (gap > largest) largest = gap;
        if (i < blocks.size()) cursor = uint32_t(blocks[i].first) + blocks[i].second;
    }
    r.set_bx(uint16_t(largest));
    fail(r, err_no_memory);
}

void free_paragraphs(Regs& r) {
    auto& blocks = current_machine().dos.blocks;
    for (size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i].first == r.es) {
            blocks.erase(blocks.begin() + long(i));
            succeed(r);
            return;
        }
    fail(r, 0x09);
}

// INT 21h AX=2511h: issue a real-mode interrupt with segment registers from a
// request block at DS:EDX (number, DS, ES, FS, GS, EAX, EDX); EBX, ECX, ESI
// and EDI pass through; the real-mode EAX comes back.
void extender_real_mode_interrupt(Regs& r) {
    const auto* block = reinterpret_cast<const uint8_t*>(uintptr_t(r.edx));
    const uint16_t number = get_u16(block + 0x00);
    const uint16_t ds = get_u16(block + 0x02);
    const uint16_t es = get_u16(block + 0x04);
    const uint32_t eax = get_u32(block + 0x0A);
    const uint32_t edx = get_u32(block + 0x0E);
    Regs real;
    real.eax = eax;
    real.ebx = uint32_t(r.ebx);
    real.ecx = uint32_t(r.ecx);
    real.edx = edx;
    real.esi = uint32_t(r.esi);
    real.edi = uint32_t(r.edi);
    real.ds = ds;
    real.es = es;
    int86_real(uint8_t(number), real);
    r.eax = uint32_t(real.eax);
    r.carry = real.carry;
}

} // namespace

void dos_reset() {
    Machine& machine = current_machine();
    machine.dos.handles.assign(first_file_handle, -1);
    // the program and DOS sit below 0800h; the arena runs up to what is free
    machine.dos.arena_start = 0x0800;
    uint32_t end = 0x0800u + machine.config.conventional_free_bytes / 16;
    machine.dos.arena_end = uint16_t(end > 0xA000 ? 0xA000 : end);
    machine.dos.blocks.clear();
    machine.dos.bytes_written = 0;
}

void dos_shutdown() {
    Machine& machine = current_machine();
    for (size_t i = first_file_handle; i < machine.dos.handles.size(); ++i)
        if (machine.dos.handles[i] >= 0) ::close(machine.dos.handles[i]);
    machine.dos.handles.clear();
    for (const auto& u : machine.dos.unnamed) ::close(u.fd);
    machine.dos.unnamed.clear();
}

void int21(Regs& r) {
    switch (r.ah()) {
    case 0x08: r.set_al(dos_stdin_read()); return;
    case 0x0B: r.set_al(dos_stdin_ready() ? 0xFF : 0x00); return;
    case 0x25:
        if (r.al() == 0x11) return extender_real_mode_interrupt(r);
        return;
    case 0x3C: return open_file(r, true);
    case 0x3D: return open_file(r, false);
    case 0x3E: return close_file(r);
    case 0x3F: return read_file(r);
    case 0x40: return write_file(r);
    case 0x41: return delete_file(r);
    case 0x42: return seek_file(r);
    case 0x48: return allocate_paragraphs(r);
    case 0x49: return free_paragraphs(r);
    case 0x56: return rename_file(r);
    case 0x5A: return r.al() == 0x01 ? create_beside(r) : create_unique_file(r);
    case 0x68: return commit_file(r);
    default: fail(r, err_invalid_function); return;
    }
}

} // namespace pc
