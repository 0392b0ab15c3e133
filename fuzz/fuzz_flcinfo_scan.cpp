// flcinfo's scan on any bytes, handed over in a block of exactly their
// size: no read past the file, and findings that agree with themselves (the
// frames walked again are as many as the scan counted, the damaged frames
// among them in order and adding up to the file's damage, the verdict as
// the damage says), and a second scan that takes the first one's frame
// records finds the same damage without decoding.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/flcinfo_scan.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// A file of the input's size: the scan after a pass scans the bytes it is
// given in place of a file that is still as long as they are, so a sparse
// file of that length is all it needs to see.
const std::string& stand_in() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string p = std::string(dir && *dir ? dir : "/tmp") + "/fuzz-flcinfo-" + std::to_string(getpid());
        std::atexit([] { unlink(stand_in().c_str()); });
        return p;
    }();
    return path;
}

bool stand_in_of_size(size_t size) {
    const int fd = ::open(stand_in().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = ::ftruncate(fd, off_t(size)) == 0;
    ::close(fd);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    const flcinfo::Finding f = flcinfo::scan(bytes);
    const int code = flcinfo::verdict_code(f);
    const std::string damage = flcinfo::describe_damage(f);
    if (!f.error.empty()) {
        check(code == 10 && !f.unreadable);
        return 0;
    }
    check(code == (f.damage.any() || f.bytes_missing ? 1 : 0));
    check(damage.empty() == (code == 0));
    check(f.bytes_after_frames <= bytes.size());

    // what a pass would have recorded: every F1FA frame, or every other one
    const uint64_t end = std::min<uint64_t>(f.header.size, bytes.size());
    std::vector<flc::FrameDamage> all, some;
    uint64_t walked = 0;
    uint32_t last_number = 0;
    flc::Damage total;
    size_t damaged = 0;
    flcinfo::for_each_frame(bytes, f, [&](const flcinfo::FrameFinding& frame) {
        ++walked;
        check(frame.number == last_number + 1);
        last_number = frame.number;
        check(frame.offset < bytes.size());
        if (frame.damage.any()) ++damaged;
        total += frame.damage;
        if (frame.type != flc::FRAME_TYPE) return;
        const flc::FrameDamage record{frame.offset, uint32_t(std::min<uint64_t>(frame.size, end - frame.offset)),
                                      frame.damage};
        all.push_back(record);
        if (all.size() % 2) some.push_back(record);
    });
    check(walked == f.frame_count);
    check(damaged == f.damaged.size());
    check(total == f.damage);
    for (size_t i = 1; i < f.damaged.size(); ++i) check(f.damaged[i - 1].number < f.damaged[i].number);
    if (f.header.oframe1) {
        check(f.oframe1_frame <= f.frame_count);
        check(f.oframe2_frame <= f.frame_count);
    }
    if (stand_in_of_size(bytes.size())) {
        for (const auto* records : {&all, &some}) {
            const flcinfo::Finding after = flcinfo::scan_file_after_pass(stand_in(), *records, bytes);
            check(after.damage == f.damage);
            check(after.frame_count == f.frame_count);
        }
    }
    return 0;
}
