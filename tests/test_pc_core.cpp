// The PC stand-in's core: first megabyte, timer, keyboard, DOS, heap.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "inspect/pc_inspect.h"
#include "support/test_support.h"

namespace {

// Most tests here start from this setup: the tick count moves only when a test or a read moves it,
// and what the program prints can be read back.
pc::TestConfig driven() {
    pc::TestConfig c;
    c.driven_clock = true;
    c.capture_stdout = true;
    return c;
}

// Reads the dword at 0040:006C, where a PC's BIOS keeps its tick count, straight from the first
// megabyte. memcpy avoids an aliased or misaligned load.
uint32_t bda_ticks() {
    uint32_t v;
    std::memcpy(&v, pc::low_memory() + 0x46C, 4);
    return v;
}

// Works on a copy of the registers and returns it with the results, so the caller's set stays as
// it was. AH is overwritten here; AL and the rest must be set before the call.
pc::Regs dos(uint8_t ah, pc::Regs r = {}) {
    r.set_ah(ah);
    pc::int86(0x21, r);
    return r;
}

TEST(Timer, DrivenClockIsWhatTheTestSetsAndWrapsAtMidnight) {
    auto c = driven();
    c.start_tick = 1234;
    pc::install(c);
    pc::tick_read();
    EXPECT_EQ(bda_ticks(), 1234u);
    // From the last tick of the day two steps lead to 1: the first wraps to 0, the second counts
    // on.
    pc::set_tick_count(pc::ticks_per_day - 1);
    pc::advance_ticks(2);
    EXPECT_EQ(bda_ticks(), 1u);
}

TEST(Timer, ClockThatMovesOnEveryRead) {
    auto c = driven();
    c.ticks_per_read = 1;
    pc::install(c);
    pc::tick_read();
    uint32_t a = bda_ticks();
    pc::tick_read();
    EXPECT_EQ(bda_ticks(), a + 1);
}

TEST(Timer, RealClockIsTheTickOfTheDay) {
    pc::TestConfig c;
    c.capture_stdout = true;
    pc::install(c);
    pc::tick_read();
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    double secs = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    // The timer runs at 1193180 / 65536, about 18.2 ticks a second, so noon (43200 s) is near tick
    // 786520. The margin of 40 ticks is a little over two seconds.
    double expect = secs * 1193180.0 / 65536.0;
    EXPECT_NEAR(double(bda_ticks()), expect, 40.0);
    EXPECT_LT(bda_ticks(), pc::ticks_per_day);
}

TEST(Keyboard, ScriptGivesOneKeyPerPollAndThenNone) {
    auto c = driven();
    c.keys_scripted = true;
    c.scripted_keys = "a\n";
    pc::install(c);
    auto st = dos(0x0B);
    EXPECT_EQ(st.al(), 0xFF);
    EXPECT_EQ(dos(0x08).al(), 'a');
    EXPECT_EQ(dos(0x0B).al(), 0xFF);
    EXPECT_EQ(dos(0x08).al(), 0x0D); // a line end is Enter
    EXPECT_EQ(dos(0x0B).al(), 0x00);
    EXPECT_TRUE(pc::keys_exhausted());
    pc::Regs r;
    r.set_ah(0x00);
    EXPECT_THROW(pc::int86(0x16, r), pc::InputEnded);
}

TEST(Keyboard, EveryKindOfLineEndIsOneEnter) {
    auto c = driven();
    c.keys_scripted = true;
    // CR LF counts as one Enter, a lone CR or LF as one each, and the two LFs at the end as two.
    c.scripted_keys = "a\r\nb\rc\nd\n\n";
    pc::install(c);
    std::string got;
    pc::Regs r;
    r.set_ah(0x00);
    for (;;) {
        try {
            // The call puts the key into AX, over the function number in AH, so each pass starts
            // from a fresh copy. Only InputEnded leaves the loop.
            pc::Regs k = r;
            pc::int86(0x16, k);
            got += k.al() == 0x0D ? '|' : char(k.al());
        } catch (const pc::InputEnded&) {
            break;
        }
    }
    EXPECT_EQ(got, "a|b|c|d||");
}

TEST(Keyboard, ExtendedKeyReachesDosAsZeroThenScanCode) {
    pc::install(driven());
    // A character of 0 marks an extended key. DOS hands it out in two reads, and between them the
    // status call must still report a key, or a program would miss the scan code.
    ASSERT_TRUE(pc::push_key(0, 0x4B));
    EXPECT_EQ(dos(0x08).al(), 0);
    EXPECT_EQ(dos(0x0B).al(), 0xFF);
    EXPECT_EQ(dos(0x08).al(), 0x4B);
}

TEST(Keyboard, BiosBufferHoldsFifteenKeys) {
    pc::install(driven());
    int pushed = 0;
    while (pc::push_key(uint8_t('a' + pushed), 0) && pushed < 40) ++pushed;
    // The sixteenth push is refused before the count goes up, which leaves 15; the bound of 40
    // only keeps the loop finite.
    EXPECT_EQ(pushed, 15);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(pc::take_key() & 0xFF, 'a' + i);
    EXPECT_FALSE(pc::key_waiting());
}

TEST(ConventionalMemory, GrantsWhatIsFreeAndRefusesMore) {
    auto c = driven();
    c.conventional_free_bytes = 16 * 1024;
    pc::install(c);
    pc::Regs r;
    // DOS counts in paragraphs of 16 bytes: 0x0800 asks for 32 KB where 16 KB are free. The
    // refusal gives error 8 in AX and the largest block, 0x0400 paragraphs, in BX.
    r.set_bx(0x0800);
    r = dos(0x48, r);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax(), 8);
    EXPECT_EQ(r.bx(), 0x0400);
    pc::Regs s;
    s.set_bx(0x0400);
    s = dos(0x48, s);
    EXPECT_FALSE(s.carry);
    EXPECT_GE(s.ax(), 0x0100);
}

TEST(Heap, LimitAppliesToTheTotalAndToZero) {
    auto c = driven();
    c.heap_limit = 1000;
    pc::install(c);
    EXPECT_EQ(pc::heap_alloc(0), nullptr);
    void* a = pc::heap_alloc(600);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(pc::heap_alloc(500), nullptr);
    // A refused realloc leaves the old block valid, so it can be resized again below. The new size
    // replaces the old in the total: 1000 fits, although 600 + 1000 would not.
    EXPECT_EQ(pc::heap_realloc(a, 1001), nullptr);
    void* b = pc::heap_realloc(a, 1000);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(pc::heap_in_use(), 1000u);
}

// A path below the temporary folder and the DOS error its opening must give: 2 file not found, 3
// path not found, 5 access denied, here for a folder opened as a file.
struct OpenCase {
    const char* name;
    uint16_t code;
};

TEST(DosFiles, ErrorCodesTellMissingFileFromMissingFolder) {
    pc::install(driven());
    std::string dir = testing_support::temp_dir();
    mkdir((dir + "/sub").c_str(), 0755);
    const OpenCase cases[] = {
        {"/sub/none.flc", 2}, {"/nosuch/none.flc", 3}, {"/sub", 5},
    };
    for (auto& cs : cases) {
        std::string path = dir + cs.name;
        pc::Regs r;
        r.set_al(0);
        r.edx = reinterpret_cast<uintptr_t>(path.c_str());
        r = dos(0x3D, r);
        EXPECT_TRUE(r.carry) << cs.name;
        EXPECT_EQ(r.ax(), cs.code) << cs.name;
    }
}

TEST(DosFiles, CreateWriteSeekReadAndFullDisk) {
    auto c = driven();
    c.disk_full_after = 6;
    pc::install(c);
    std::string path = testing_support::temp_dir() + "/out.bin";
    pc::Regs r;
    r.edx = reinterpret_cast<uintptr_t>(path.c_str());
    r = dos(0x3C, r);
    ASSERT_FALSE(r.carry);
    uint16_t h = r.ax();
    const char data[] = "abcdefgh";
    pc::Regs w;
    w.set_bx(h);
    w.ecx = 8;
    w.edx = reinterpret_cast<uintptr_t>(data);
    w = dos(0x40, w);
    EXPECT_FALSE(w.carry);
    EXPECT_EQ(w.eax, 6u); // a short write: the disk is full
    pc::Regs s;
    s.set_bx(h);
    s.set_al(0);
    s.set_cx(0);
    // CX:DX is the offset, counted from the start of the file as AL is 0. Of the 6 bytes written,
    // 4 remain from offset 2, so the read of 8 below comes back short with "cdef".
    s.set_dx(2);
    s = dos(0x42, s);
    EXPECT_EQ(s.ax(), 2);
    char back[8] = {};
    pc::Regs rd;
    rd.set_bx(h);
    rd.ecx = 8;
    rd.edx = reinterpret_cast<uintptr_t>(back);
    rd = dos(0x3F, rd);
    EXPECT_EQ(rd.eax, 4u);
    EXPECT_EQ(std::string(back, 4), "cdef");
    pc::Regs cl;
    cl.set_bx(h);
    EXPECT_FALSE(dos(0x3E, cl).carry);
    EXPECT_TRUE(dos(0x3E, cl).carry); // closed already: invalid handle
}

TEST(VideoBios, ModeIsReadBackAfterItIsSet) {
    pc::install(driven());
    pc::Regs r;
    // AH=0Fh returns the current mode in AL; a newly installed machine stands in text mode 3.
    r.set_ah(0x0F);
    pc::int86(0x10, r);
    EXPECT_EQ(r.al(), 3);
    pc::Regs s;
    s.set_ax(0x0013);
    pc::int86(0x10, s);
    pc::Regs t;
    t.set_ah(0x0F);
    pc::int86(0x10, t);
    EXPECT_EQ(t.al(), 0x13);
}

TEST(Stdout, CapturedInTests) {
    pc::install(driven());
    pc::stdout_printf("Offset %d, unknown hunk %x, size %d\n", 128, 0x1234, 20);
    EXPECT_EQ(pc::captured_stdout(), "Offset 128, unknown hunk 1234, size 20\n");
}

} // namespace
