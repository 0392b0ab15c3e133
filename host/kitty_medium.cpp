#include "host/kitty_medium.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/posix_write.h"
#include "pc/attach.h"

namespace host {

namespace {

// Every object not yet taken, in plain storage that a signal handler can
// read: a slot is in use while its state is 2 (1 while it is being filled
// in, 3 while one side removes it).
constexpr int object_slots = 16;
constexpr size_t object_name_bytes = 256;
char slot_names[object_slots][object_name_bytes];
bool slot_in_shm[object_slots];
std::atomic<int> slot_state[object_slots];

int take_slot(const std::string& name, bool shm) {
    if (name.size() >= object_name_bytes) return -1;
    for (int i = 0; i < object_slots; ++i) {
        int free_slot = 0;
        if (!slot_state[i].compare_exchange_strong(free_slot, 1)) continue;
        std::memcpy(slot_names[i], name.c_str(), name.size() + 1);
        slot_in_shm[i] = shm;
        slot_state[i].store(2);
        return i;
    }
    return -1;
}

// Removes the slot's object from its folder unless the other side (the
// normal path or a signal handler) already does.
void unlink_slot(int i) {
    int in_use = 2;
    if (!slot_state[i].compare_exchange_strong(in_use, 3)) return;
    if (slot_in_shm[i]) shm_unlink(slot_names[i]);
    else unlink(slot_names[i]);
    slot_state[i].store(0);
}

void free_slot(int i) {
    int in_use = 2;
    slot_state[i].compare_exchange_strong(in_use, 0);
}

// The process's number (whose object it is, for a person looking at the
// folder) and 128 random bits in hexadecimal: a name no one else guesses or
// has made.
bool random_hex(std::string& out) {
    out += std::to_string(getpid());
    out += '-';
    uint8_t bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += size_t(n);
    }
    static constexpr char digits[] = "0123456789abcdef";
    for (uint8_t b : bytes) out += digits[b >> 4], out += digits[b & 15];
    return true;
}

// The folder the terminal removes temporary files from: its own temporary
// folder, which is ours when it runs on this machine with our environment
// (the question finds out).  kitty removes only files whose names say they
// are for it.
constexpr const char* temp_file_prefix = "tty-graphics-protocol-cinerun-";
constexpr const char* shm_prefix = "cinerun-";

std::string temp_folder() {
    const char* dir = std::getenv("TMPDIR");
    std::string name = dir && dir[0] == '/' ? dir : "/tmp";
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    return name;
}

std::string temp_file_name() {
    std::string name = temp_folder() + "/" + temp_file_prefix;
    return random_hex(name) ? name : std::string();
}

std::string shm_name() {
    std::string name = std::string("/") + shm_prefix;
    return random_hex(name) ? name : std::string();
}

// The process number in a name of ours after `prefix`; 0 when the name is
// not one of ours.
pid_t owner_process(std::string_view name, std::string_view prefix) {
    if (name.substr(0, prefix.size()) != prefix) return 0;
    name.remove_prefix(prefix.size());
    const size_t dash = name.find('-');
    if (dash == 0 || dash > 10 || dash == std::string_view::npos || name.size() != dash + 1 + 32) return 0;
    long pid = 0;
    for (const char c : name.substr(0, dash)) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    for (const char c : name.substr(dash + 1))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
    return pid > 0 && pid <= 0x3FFFFFFF ? pid_t(pid) : 0;
}

bool gone(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_nlink == 0;
}

} // namespace

KittyMedium kitty_medium_from_environment() {
    const char* chosen = std::getenv("CINERUN_KITTY_MEDIUM");
    if (!chosen || !*chosen || std::strcmp(chosen, "shm") == 0) return KittyMedium::shared_memory;
    if (std::strcmp(chosen, "file") == 0) return KittyMedium::temp_file;
    if (std::strcmp(chosen, "pty") == 0) return KittyMedium::pty;
    pc::note_stderr("CINERUN_KITTY_MEDIUM names no way to send kitty images (shm, file, pty); shm is tried.\n");
    return KittyMedium::shared_memory;
}

const char* medium_name(KittyMedium medium) {
    switch (medium) {
    case KittyMedium::shared_memory: return "shm";
    case KittyMedium::temp_file: return "file";
    case KittyMedium::pty: break;
    }
    return "pty";
}

bool KittyObjects::put(const uint8_t* data, size_t n, std::string& keys, std::string& payload) {
    if (medium_ == KittyMedium::pty) return false;
    const bool shm = medium_ == KittyMedium::shared_memory;
    Object object;
    object.name = shm ? shm_name() : temp_file_name();
    if (object.name.empty()) return false;
    // the slot first, so that no way out finds an object it does not know
    object.slot = take_slot(object.name, shm);
    if (object.slot < 0) return false;
    // new and ours alone: never an object someone made under that name, nor
    // a link followed
    constexpr int flags = O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC;
    object.fd = shm ? shm_open(object.name.c_str(), flags, 0600) : ::open(object.name.c_str(), flags, 0600);
    if (object.fd < 0) {
        free_slot(object.slot);
        return false;
    }
    if (!base::write_all(object.fd, data, n)) {
        remove(object, true);
        return false;
    }
    keys = shm ? ",t=s,S=" : ",t=t,S=";
    keys += std::to_string(n);
    payload = object.name;
    objects_.push_back(std::move(object));
    return true;
}

void KittyObjects::remove(Object& object, bool unlink_it) {
    if (unlink_it && !gone(object.fd)) unlink_slot(object.slot);
    else free_slot(object.slot);
    ::close(object.fd);
    object.fd = object.slot = -1;
}

bool KittyObjects::sort_out(size_t keep_at_most) {
    size_t taken_until = 0; // one past the last one taken
    for (size_t i = objects_.size(); i > 0; --i)
        if (gone(objects_[i - 1].fd)) {
            taken_until = i;
            break;
        }
    bool removed = false;
    for (size_t i = 0; i < taken_until; ++i) {
        removed = removed || !gone(objects_.front().fd);
        remove(objects_.front(), true);
        objects_.pop_front();
    }
    while (!objects_.empty() && objects_.size() >= keep_at_most) {
        removed = removed || !gone(objects_.front().fd);
        remove(objects_.front(), true);
        objects_.pop_front();
    }
    return removed;
}

bool KittyObjects::last_taken() const { return objects_.empty() || gone(objects_.back().fd); }

void KittyObjects::remove_all() {
    for (Object& object : objects_) remove(object, true);
    objects_.clear();
}

void remove_kitty_objects() {
    for (int i = 0; i < object_slots; ++i) unlink_slot(i);
}

size_t remove_objects_left_in(const std::string& folder, const std::string& prefix) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    size_t removed = 0;
    const int dir_fd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        const pid_t pid = owner_process(entry->d_name, prefix);
        // a process that still runs removes its own (or is another's that
        // took the number: it is left alone either way)
        if (pid == 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
        struct stat st {};
        if (fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != getuid()) continue;
        if (unlinkat(dir_fd, entry->d_name, 0) == 0) ++removed;
    }
    closedir(dir);
    return removed;
}

void remove_kitty_objects_left_behind() {
    remove_objects_left_in("/dev/shm", shm_prefix);
    remove_objects_left_in(temp_folder(), temp_file_prefix);
}

MediumQuestion::MediumQuestion(KittyMedium medium) : objects_(medium) {
    const uint8_t pixel[3] = {0, 0, 0};
    std::string keys, name;
    if (!objects_.put(pixel, sizeof pixel, keys, name)) return;
    KittyKeys query;
    query.add('i', image_id).add('s', 1).add('v', 1).add('a', 'q').add('f', 24).append(keys);
    append_kitty_command(command_, query, name);
}

MediumQuestion::~MediumQuestion() = default;

bool MediumQuestion::taken() const { return objects_.waiting() > 0 && objects_.last_taken(); }

} // namespace host
