// The edge between the PC and the host: DOS file names (code page 437
// inside, UTF-8 on the host), the keys of a script or a pipe decoded from
// UTF-8, and the DOS calls that put a file in place: a file of a made-up
// name (5Ah), rename (56h), commit (68h) and the exclusive open.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "inspect/pc_inspect.h"
#include "player_fixtures.h"
#include "runtime/dos_files.h"
#include "support/test_support.h"

namespace {

using testing_support::read_file;
using testing_support::scripted_pc;
using testing_support::temp_dir;
using testing_support::write_file;
using Bytes = std::vector<uint8_t>;

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::string read_through_dos(const std::string& name) {
    DosResult r = dos_open(name.c_str(), DosAccess::read);
    if (r.refused()) return "<refused " + std::to_string(r.error_code()) + ">";
    char buffer[64];
    DosResult got = dos_read(r.handle(), buffer, sizeof buffer);
    dos_close(r.handle());
    return std::string(buffer, size_t(got.bytes()));
}

// A name the host gave (a command line's) is opened byte for byte, though
// it is no UTF-8; the same bytes as a DOS name still read as code page 437.
TEST(DosNames, TheHostsOwnNameIsOpenedAsGiven) {
    pc::install(scripted_pc());
    const std::string dir = temp_dir();
    const std::string raw = dir + "/bad\377\376utf8.flc";
    write_file(raw, {'r', 'a', 'w'});
    write_file(dir + "/bad\xC2\xA0\xE2\x96\xA0utf8.flc", {'4', '3', '7'});
    DosResult r = dos_open_host_name(raw.c_str(), DosAccess::read);
    ASSERT_FALSE(r.refused()) << r.error_code();
    char buffer[8];
    DosResult got = dos_read(r.handle(), buffer, sizeof buffer);
    dos_close(r.handle());
    EXPECT_EQ(std::string(buffer, size_t(got.bytes())), "raw");
    EXPECT_EQ(read_through_dos(raw), "437");
    EXPECT_TRUE(dos_open_host_name((dir + "/none\377.flc").c_str(), DosAccess::read).refused());
    pc::shutdown();
}

// A name that is valid UTF-8 names the host file as it is; any other is
// code page 437 and names the host file of those characters.
TEST(DosNames, AreUtf8WhenValidAndCodePage437Otherwise) {
    pc::install(scripted_pc());
    const std::string dir = temp_dir();
    write_file(dir + "/caf\xC3\xA9.tex", {'c', 'a', 'f', 'e'});
    EXPECT_EQ(read_through_dos(dir + "/caf\x82.tex"), "cafe");     // code page 437 e acute
    EXPECT_EQ(read_through_dos(dir + "/caf\xC3\xA9.tex"), "cafe"); // the same in UTF-8

    const struct {
        const char* what;
        std::string dos_name, host_name;
    } created[] = {
        {"code page 437 letters", "m\x82tal", "m\xC3\xA9tal"},
        {"line drawing", "\xC9\xCD\xBB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},
        // two line-drawing characters that together are valid UTF-8 (U+0133)
        {"a pair that is UTF-8", "\xC4\xB3", "\xC4\xB3"},
        {"ASCII", "plain.txt", "plain.txt"},
    };
    for (const auto& c : created) {
        DosResult r = dos_create((dir + "/" + c.dos_name).c_str());
        ASSERT_FALSE(r.refused()) << c.what;
        dos_close(r.handle());
        EXPECT_TRUE(exists(dir + "/" + c.host_name)) << c.what;
        if (c.dos_name != c.host_name) {
            EXPECT_FALSE(exists(dir + "/" + c.dos_name)) << c.what;
        }
        EXPECT_FALSE(dos_delete((dir + "/" + c.dos_name).c_str()).refused()) << c.what;
        EXPECT_FALSE(exists(dir + "/" + c.host_name)) << c.what;
    }
}

// Bytes of a script (as of a pipe) become keys: UTF-8 characters as their
// code page 437 codes, stray bytes as they are, characters code page 437
// lacks as no key.
TEST(ScriptedKeys, AreDecodedFromUtf8IntoCodePage437) {
    if (setenv("LC_ALL", "C.UTF-8", 1) != 0) GTEST_SKIP();
    const struct {
        const char* what;
        std::string bytes;
        std::vector<uint8_t> keys;
    } cases[] = {
        {"e acute", "m\xC3\xA9tal", {'m', 0x82, 't', 'a', 'l'}},
        {"box drawing", "\xE2\x95\x90", {0xCD}},
        {"no such character: euro sign", "a\xE2\x82\xAC" "b", {'a', 'b'}},
        {"a stray byte", "\x82z", {0x82, 'z'}},
        {"a start cut short by another byte", "\xE2\x95z", {0xE2, 0x95, 'z'}},
        {"an overlong form", "\xC0\xAF", {0xC0, 0xAF}},
        {"a start at the very end", "x\xC3", {'x', 0xC3}},
    };
    for (const auto& c : cases) {
        pc::install(scripted_pc(c.bytes));
        std::vector<uint8_t> got;
        try {
            for (;;) {
                pc::Regs r;
                r.set_ah(0x00);
                pc::int86(0x16, r);
                got.push_back(r.al());
            }
        } catch (const pc::InputEnded&) {
        }
        EXPECT_EQ(got, c.keys) << c.what;
    }
}

TEST(UniqueFile, GetsAMadeUpNameInTheFolderGiven) {
    pc::install(scripted_pc());
    const std::string dir = temp_dir();
    mkdir((dir + "/sub").c_str(), 0755);
    std::string first = dir + "/sub/", second = dir + "/sub/";
    first.append(13, '\0');
    second.append(13, '\0');
    DosResult a = dos_create_unique(first.data());
    DosResult b = dos_create_unique(second.data());
    ASSERT_FALSE(a.refused());
    ASSERT_FALSE(b.refused());
    const std::string a_name = first.c_str(), b_name = second.c_str();
    ASSERT_EQ(a_name.size(), dir.size() + 5 + 8) << a_name;
    EXPECT_EQ(a_name.find_first_not_of("0123456789ABCDEF", dir.size() + 5), std::string::npos) << a_name;
    EXPECT_NE(a_name, b_name);
    // open for reading and writing, at 0, empty
    EXPECT_EQ(dos_write(a.handle(), "abc", 3).bytes(), 3);
    dos_close(a.handle());
    dos_close(b.handle());
    EXPECT_EQ(read_file(a_name), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(read_file(b_name), Bytes{});

    std::string missing = dir + "/nodir/";
    missing.append(13, '\0');
    DosResult none = dos_create_unique(missing.data());
    EXPECT_TRUE(none.refused());
    EXPECT_EQ(none.error_code(), 3);
}

// A rename onto an existing file is refused as on DOS; the extension
// replaces it, but never a folder or a file that is open.
TEST(Rename, RefusesAnExistingNameUnlessAskedToReplace) {
    pc::install(scripted_pc());
    const std::string dir = temp_dir();
    const std::string from = write_file(dir + "/new", {'n'});
    const std::string to = write_file(dir + "/old", {'o'});
    DosResult plain = dos_rename(from.c_str(), to.c_str());
    EXPECT_TRUE(plain.refused());
    EXPECT_EQ(plain.error_code(), 5);
    EXPECT_EQ(read_file(to), Bytes{'o'});

    mkdir((dir + "/folder").c_str(), 0755);
    EXPECT_EQ(dos_rename(from.c_str(), (dir + "/folder").c_str(), true).error_code(), 5);
    DosResult held = dos_open(to.c_str(), DosAccess::read);
    EXPECT_EQ(dos_rename(from.c_str(), to.c_str(), true).error_code(), 5);
    dos_close(held.handle());
    EXPECT_EQ(dos_rename((dir + "/none").c_str(), (dir + "/x").c_str(), true).error_code(), 2);
    EXPECT_EQ(dos_rename(from.c_str(), (dir + "/nodir/x").c_str(), true).error_code(), 3);

    EXPECT_FALSE(dos_rename(from.c_str(), to.c_str(), true).refused());
    EXPECT_EQ(read_file(to), Bytes{'n'});
    EXPECT_FALSE(exists(from));
    EXPECT_FALSE(dos_rename(to.c_str(), (dir + "/fresh").c_str()).refused());
    EXPECT_EQ(read_file(dir + "/fresh"), Bytes{'n'});
}

TEST(Commit, TakesAnOpenHandleOnly) {
    pc::install(scripted_pc());
    const std::string dir = temp_dir();
    DosResult f = dos_create((dir + "/f").c_str());
    ASSERT_FALSE(f.refused());
    dos_write(f.handle(), "xy", 2);
    EXPECT_FALSE(dos_commit(f.handle()).refused());
    dos_close(f.handle());
    EXPECT_EQ(dos_commit(f.handle()).error_code(), 6);
}

// An exclusive open of a file that is open under another name is refused;
// of one that is not open it is an ordinary open.
TEST(ExclusiveOpen, IsRefusedForAFileThatIsOpen) {
    pc::install(scripted_pc());
    const std::string dir = temp_dir();
    const std::string file = write_file(dir + "/f", {'1'});
    ASSERT_EQ(link(file.c_str(), (dir + "/g").c_str()), 0);
    DosResult alone = dos_open(file.c_str(), DosAccess::read, DosSharing::exclusive);
    ASSERT_FALSE(alone.refused());
    dos_close(alone.handle());
    DosResult held = dos_open(file.c_str(), DosAccess::read);
    EXPECT_EQ(dos_open((dir + "/g").c_str(), DosAccess::read, DosSharing::exclusive).error_code(), 0x20);
    DosResult shared = dos_open((dir + "/g").c_str(), DosAccess::read);
    EXPECT_FALSE(shared.refused());
    dos_close(shared.handle());
    dos_close(held.handle());
}

// A signal that ends the program removes the files of made-up names that
// are still under them, and only those.
TEST(UniqueFile, ASignalThatEndsTheProgramRemovesIt) {
    const std::string dir = temp_dir();
    const std::string kept = dir + "/kept";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pc::install(scripted_pc());
        std::string path = dir + "/";
        path.append(13, '\0');
        DosResult r = dos_create_unique(path.data());
        std::string renamed = dir + "/";
        renamed.append(13, '\0');
        DosResult s = dos_create_unique(renamed.data());
        if (r.refused() || s.refused()) _exit(3);
        dos_close(s.handle());
        if (dos_rename(renamed.c_str(), kept.c_str()).refused()) _exit(4);
        raise(SIGTERM);
        _exit(5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(testing_support::run_shell("ls -A " + dir).out, "kept\n");
}

// Cinerun takes its file name from the command line, in UTF-8: it plays
// a file of a non-ASCII name from memory and from disk.
TEST(CinerunNames, PlaysANonAsciiFileNameFromMemoryAndDisk) {
    const std::string program = std::string(BUILD_DIR) + "/Cinerun";
    using namespace player_fixtures;
    FlicWriter w(FLI_ID, 320, 200, 5);
    for (int i = 0; i < 3; ++i) w.frame({{BLACK, {}}});
    const std::string dir = temp_dir();
    const std::string anim = dir + "/\xC3\xA9.fli";
    write_file(anim, w.finish(true));
    for (const char* option : {"", " -d"}) {
        auto r = testing_support::run_shell("cd '" + dir + "' && printf '\\033' | '" + program + "' '\xC3\xA9.fli'" +
                                            option + " 2>/dev/null");
        ASSERT_TRUE(WIFEXITED(r.status)) << option;
        EXPECT_EQ(WEXITSTATUS(r.status), 0) << option << r.out;
        EXPECT_NE(r.out.find("FileName = \xC3\xA9.fli\nHeader id = AF11\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\noframe2 = "), std::string::npos) << r.out;
    }
}

} // namespace
