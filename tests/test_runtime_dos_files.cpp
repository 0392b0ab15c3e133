// The DOS file calls both programs make: DOS's answer comes back as it is,
// carry and error code on a refusal, the count or handle otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "inspect/pc_inspect.h"
#include "runtime/dos_files.h"
#include "support/test_support.h"

namespace {

using testing_support::scripted_pc;
namespace fs = std::filesystem;

// Bytes written through the DOS calls are compared with what the host finds in the file, and only
// then read back through a new handle, so a fault in writing can't be hidden by a matching one in
// reading.
TEST(DosFiles, WriteSeekReadAndCloseHandBackWhatDosAnswered) {
    pc::install(scripted_pc());
    const std::string path = testing_support::temp_dir() + "/round.bin";
    const std::string text = "0123456789";

    DosResult made = dos_create(path.c_str());
    // A refusal has to end the test here, because the handle taken from the result is used by the
    // calls that follow.
    ASSERT_FALSE(made.refused());
    const uint16_t out = made.handle();
    EXPECT_EQ(dos_write(out, text.data(), uint32_t(text.size())).bytes(), 10);
    EXPECT_FALSE(dos_close(out).refused());
    EXPECT_EQ(testing_support::read_file(path), std::vector<uint8_t>(text.begin(), text.end()));

    DosResult opened = dos_open(path.c_str(), DosAccess::read);
    ASSERT_FALSE(opened.refused());
    const uint16_t in = opened.handle();
    // Ten bytes less an offset of 3 leaves 7, although the next read asks for 32.
    EXPECT_FALSE(dos_seek(in, 3).refused());
    // Zero-filled so that the 7 bytes read are followed by a terminator when the buffer is turned
    // into a string.
    char got[32] = {};
    // more than is left: the rest of the file, and 0 at its end
    EXPECT_EQ(dos_read(in, got, sizeof got).bytes(), 7);
    EXPECT_EQ(std::string(got), "3456789");
    EXPECT_EQ(dos_read(in, got, sizeof got).bytes(), 0);
    // The offset counts from the start of the file: the position is at 10 by now, and the byte
    // read next is the '8' at offset 8.
    EXPECT_FALSE(dos_seek(in, 8).refused());
    EXPECT_EQ(dos_read(in, got, 1).bytes(), 1);
    EXPECT_EQ(got[0], '8');
    EXPECT_FALSE(dos_close(in).refused());

    // the handle is gone: every call on it is refused with "invalid handle"
    for (DosResult r : {dos_read(in, got, 1), dos_seek(in, 0), dos_close(in)}) {
        EXPECT_TRUE(r.refused());
        EXPECT_EQ(r.error_code(), 6);
        // A refused call gives -1, which keeps it apart from the 0 of a read at the end of the
        // file.
        EXPECT_EQ(r.bytes(), -1);
    }
}

TEST(DosFiles, RefusalsCarryTheDosErrorCode) {
    pc::install(scripted_pc());
    const std::string dir = testing_support::temp_dir();
    testing_support::write_file(dir + "/there.bin", {1, 2, 3});
    struct Case {
        const char* what;
        DosResult result;
        uint16_t code;
    };
    // The calls run while the array is being filled, before any check. A missing last name gives
    // 2, a missing folder on the way to it gives 3.
    const Case cases[] = {
        {"open a missing file", dos_open((dir + "/none.bin").c_str(), DosAccess::read), 2},
        {"open in a missing folder", dos_open((dir + "/no/x.bin").c_str(), DosAccess::read_write), 3},
        {"create in a missing folder", dos_create((dir + "/no/x.bin").c_str()), 3},
        {"delete a missing file", dos_delete((dir + "/none.bin").c_str()), 2},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.result.refused()) << c.what;
        EXPECT_EQ(c.result.error_code(), c.code) << c.what;
    }
    // Not being refused is not enough: opening the same name again must now fail with 2, which
    // shows that the file is gone.
    EXPECT_FALSE(dos_delete((dir + "/there.bin").c_str()).refused());
    EXPECT_EQ(dos_open((dir + "/there.bin").c_str(), DosAccess::read).error_code(), 2);
}

// Once every handle is taken, each way of getting one more is refused with
// "too many open files" (4) and leaves no host file open, nor a made-up
// file behind.
TEST(DosFiles, WithNoHandleLeftEveryOpenIsRefusedAndLeavesNothing) {
    pc::install(scripted_pc());
    const std::string dir = testing_support::temp_dir();
    const std::string path = dir + "/held.bin";
    testing_support::write_file(path, {1, 2, 3});
    const std::string other = dir + "/other.bin";
    testing_support::write_file(other, {4, 5});
    std::vector<uint16_t> held;
    for (;;) {
        DosResult r = dos_open(path.c_str(), DosAccess::read);
        if (r.refused()) {
            EXPECT_EQ(r.error_code(), 4);
            break;
        }
        held.push_back(r.handle());
        // Stops an endless loop if no open is ever refused: the 1000th handle held fails the test.
        ASSERT_LT(held.size(), 1000u) << "handles never ran out";
    }
    // Listing the folder opens a descriptor of its own, which is counted before and after alike
    // and so cancels out.
    const auto host_files_open = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), {}); };
    const auto open_before = host_files_open();
    // A writable array, since DOS function 5Ah appends the name it makes to the path it is given.
    char folder[64 + 13] = {};
    std::snprintf(folder, sizeof folder, "%s/", dir.c_str());
    char made[256] = {};
    const struct {
        const char* call;
        DosResult result;
    } calls[] = {
        {"3Dh", dos_open(path.c_str(), DosAccess::read)},
        {"3Dh, the host's name", dos_open_host_name(path.c_str(), DosAccess::read)},
        {"3Ch", dos_create((dir + "/new.bin").c_str())},
        {"3Ch over a file", dos_create(other.c_str())},
        {"5Ah", dos_create_unique(folder)},
        {"5Ah, beside", dos_create_beside((dir + "/out.bin").c_str(), made)},
    };
    for (const auto& c : calls) {
        EXPECT_TRUE(c.result.refused()) << c.call;
        EXPECT_EQ(c.result.error_code(), 4) << c.call;
    }
    EXPECT_EQ(host_files_open(), open_before) << "a refused open kept its host file";
    // The two bytes survive only if the refusal comes before the existing file is emptied.
    EXPECT_EQ(testing_support::read_file(other), (std::vector<uint8_t>{4, 5})) << "3Ch truncated it";
    for (uint16_t h : held) dos_close(h);
    pc::shutdown();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before the comparison. A
    // file left by a refused create would show up as an extra name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"held.bin", "other.bin"}));
}

// Asking whether input waits must not consume it: 'a' is still there to be read after the first
// question, and once '9' is taken nothing waits.
TEST(DosFiles, StandardInputStatusAndRead) {
    pc::install(scripted_pc("a9"));
    EXPECT_TRUE(dos_input_waiting());
    EXPECT_EQ(dos_read_input(), 'a');
    EXPECT_TRUE(dos_input_waiting());
    EXPECT_EQ(dos_read_input(), '9');
    EXPECT_FALSE(dos_input_waiting());
}

} // namespace
