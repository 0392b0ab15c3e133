// The VESA BIOS of the stand-in, called as a real-mode program calls it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "graphics_fixture.h"
#include "pc/adapter.h"
#include "pc/display_hints.h"
#include "inspect/pc_inspect.h"

namespace {

using namespace graphics_fixture;

// Linear address 0x20000, where the information calls put their answer blocks.
constexpr uint16_t buffer_segment = 0x2000; // conventional memory

// Takes a linear address, not a segment and offset. The memcpy allows odd addresses, which a cast
// pointer would not.
uint16_t u16(uint32_t linear) {
    uint16_t v;
    std::memcpy(&v, pc::low_memory() + linear, 2);
    return v;
}

// Calls the video interrupt with ES:EDI at 2000:0000 and returns the registers as the BIOS left
// them. In AX, 004F means supported and done, 014F supported but failed. Each call starts from new
// registers, so nothing carries over from the call before except the machine's own state.
pc::Regs vbe(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    pc::Regs r;
    r.set_ax(ax);
    r.set_bx(bx);
    r.set_cx(cx);
    r.set_dx(dx);
    r.es = buffer_segment;
    r.edi = 0;
    pc::int86_real(0x10, r);
    return r;
}

TEST(VesaBios, ControllerInformationListsTheModesInConventionalMemory) {
    auto c = quiet_pc();
    c.vbe_modes.erase(c.vbe_modes.begin() + 2); // no 103h
    c.video_memory_bytes = 2u << 20;
    pc::install(c);
    // Filled with a value that is neither zero nor an expected answer, so that a field the BIOS
    // leaves alone does not pass by luck.
    std::memset(pc::low_memory() + buffer_segment * 16, 0xCC, 512);
    EXPECT_EQ(vbe(0x4F00).ax(), 0x004F);
    uint32_t block = buffer_segment * 16;
    EXPECT_EQ(std::memcmp(pc::low_memory() + block, "VESA", 4), 0);
    EXPECT_GE(u16(block + 0x04), 0x0102) << "version";
    // 2 MB is 2048 KB, and 2048 / 64 = 32.
    EXPECT_EQ(u16(block + 0x12), 32) << "2 MB in 64 KB blocks";
    // The block holds a real-mode far pointer, offset word first and segment word after it.
    // Segment times 16 plus offset gives the linear address.
    uint32_t list = uint32_t(u16(block + 0x10)) * 16 + u16(block + 0x0E);
    EXPECT_LT(list, 0xA0000u) << "in conventional memory";
    std::vector<uint16_t> modes;
    // The list ends with FFFF. The limit of 64 entries stops the loop if that end mark is absent,
    // and the comparison then fails instead of the test running on.
    for (uint32_t at = list; u16(at) != 0xFFFF && modes.size() < 64; at += 2) modes.push_back(u16(at));
    EXPECT_EQ(modes, (std::vector<uint16_t>{0x100, 0x101, 0x105, 0x107}));
    // Another far pointer, to a zero-ended string. The bound below leaves at least 16 bytes before
    // the end of the first megabyte.
    uint32_t oem = uint32_t(u16(block + 0x08)) * 16 + u16(block + 0x06);
    EXPECT_LT(oem, 0x100000u - 16);
    EXPECT_GT(std::strlen(reinterpret_cast<const char*>(pc::low_memory() + oem)), 0u);
}

TEST(VesaBios, ModeInformationIsLaidOutAsTheStandardSays) {
    auto c = quiet_pc();
    // The two windows get different attributes and segments, and the line is 2048 bytes for a
    // width of 1024, so swapped fields or a pitch worked out from the width would show up.
    auto* s = mode_spec(c, 0x105);
    s->bytes_per_line = 2048;
    s->granularity_kb = 4;
    s->win_size_kb = 32;
    s->win_a_attributes = 0x03;
    s->win_b_attributes = 0x05;
    s->win_a_segment = 0xA000;
    s->win_b_segment = 0xA800;
    pc::install(c);
    ASSERT_EQ(vbe(0x4F01, 0, 0x105).ax(), 0x004F);
    uint8_t* b = pc::low_memory() + buffer_segment * 16;
    // Only bits 0, 3 and 4 are checked; the others may have either value.
    EXPECT_EQ(u16(buffer_segment * 16) & 0x19, 0x19) << "supported, colour, graphics";
    EXPECT_EQ(b[0x02], 0x03);
    EXPECT_EQ(b[0x03], 0x05);
    // Pairs of byte offset in the block and expected word. The seven values all differ, so a word
    // stored at a neighbour's offset is noticed.
    const std::vector<std::pair<uint32_t, uint16_t>> words = {
        {0x04, 4}, {0x06, 32}, {0x08, 0xA000}, {0x0A, 0xA800}, {0x10, 2048}, {0x12, 1024}, {0x14, 768}};
    for (auto [offset, value] : words) EXPECT_EQ(u16(buffer_segment * 16 + offset), value) << "at " << offset;
    EXPECT_EQ(b[0x19], 8) << "bits per pixel";
    EXPECT_EQ(b[0x1B], 4) << "packed pixel";
}

TEST(VesaBios, FailsForAModeItLacksAndAnswersNothingWithoutAVesaBios) {
    auto c = quiet_pc();
    pc::install(c);
    // Mode information takes the mode in CX while setting a mode takes it in BX, hence the
    // different argument places in these two calls.
    EXPECT_EQ(vbe(0x4F01, 0, 0x102).ax(), 0x014F);
    EXPECT_EQ(vbe(0x4F02, 0x102).ax(), 0x014F);
    c.vbe_present = false;
    pc::install(c);
    // With no VESA BIOS the call comes back with AX untouched, so AL is not 4F and a program can
    // tell that the function is absent. Mode 101h is passed in both BX and CX to suit whichever
    // register a function reads.
    for (uint16_t f : {0x4F00, 0x4F01, 0x4F02, 0x4F05}) EXPECT_EQ(vbe(f, 0x101, 0x101).ax(), f) << "AL stays";
    EXPECT_FALSE(pc::screen().graphics);
}

TEST(VesaBios, SetModeSetsTheModeOrRefusesIt) {
    auto c = quiet_pc();
    pc::install(c);
    EXPECT_EQ(vbe(0x4F02, 0x103).ax(), 0x004F);
    pc::ScreenView v = pc::screen();
    EXPECT_EQ(v.vesa_mode, 0x103);
    EXPECT_EQ(v.width, 800);
    EXPECT_EQ(v.height, 600);
    EXPECT_EQ(v.bytes_per_line, 800);
    // Function 4F03 reports the current mode in BX.
    EXPECT_EQ(vbe(0x4F03).bx(), 0x103);
    // 0x4101 is mode 101h with bit 14 set, which asks for a linear frame buffer.
    EXPECT_EQ(vbe(0x4F02, 0x4101).ax(), 0x014F) << "no linear frame buffer";

    c.refuse_set_mode = true;
    pc::install(c);
    // This mode can be set on the ordinary machine, so the failure comes from refuse_set_mode
    // alone, and the screen must stay out of graphics.
    EXPECT_EQ(vbe(0x4F02, 0x101).ax(), 0x014F);
    EXPECT_FALSE(pc::screen().graphics);

    c = quiet_pc();
    c.video_memory_bytes = 1u << 20;
    pc::install(c);
    // At one byte per pixel this mode takes 1,310,720 bytes against the 1,048,576 installed, while
    // 1024 x 768 takes 786,432 and fits.
    EXPECT_EQ(vbe(0x4F02, 0x107).ax(), 0x014F) << "1280 x 1024 needs more than 1 MB";
    EXPECT_EQ(vbe(0x4F02, 0x105).ax(), 0x004F);
}

TEST(VesaBios, SettingAModeClearsVideoMemoryUnlessBitFifteenIsSet) {
    pc::install(quiet_pc());
    ASSERT_EQ(vbe(0x4F02, 0x101).ax(), 0x004F);
    // Window A is at position 0 after the mode is set, so offset 0x10 in the window is byte 0x10
    // of video memory.
    pc::low_memory()[0xA0010] = 0x5A;
    // 0x8101 is mode 101h with bit 15 set. The byte just written through the window must be
    // carried to video memory before the mode is set again, or it would be lost here.
    ASSERT_EQ(vbe(0x4F02, 0x8101).ax(), 0x004F);
    EXPECT_EQ(pc::screen().video_memory[0x10], 0x5A);
    ASSERT_EQ(vbe(0x4F02, 0x101).ax(), 0x004F);
    EXPECT_EQ(pc::screen().video_memory[0x10], 0);
}

// In BX, the high byte chooses between setting (0) and reading (1), and the low byte chooses the
// window (0 for A, 1 for B). The position travels in DX, counted in units of the window's
// granularity.
TEST(VesaBios, WindowControlSetsAndReadsThePosition) {
    auto c = quiet_pc();
    auto* s = mode_spec(c, 0x101);
    s->win_b_attributes = 0x07;
    s->win_b_segment = 0xB000;
    pc::install(c);
    EXPECT_EQ(vbe(0x4F05, 0x0000, 0, 2).ax(), 0x014F) << "no VESA mode yet";
    ASSERT_EQ(vbe(0x4F02, 0x101).ax(), 0x004F);
    EXPECT_EQ(vbe(0x4F05, 0x0000, 0, 2).ax(), 0x004F);
    EXPECT_EQ(vbe(0x4F05, 0x0001, 0, 4).ax(), 0x004F);
    // The windows were given different positions, 2 and 4, so an answer taken from the wrong one
    // fails.
    EXPECT_EQ(vbe(0x4F05, 0x0100).dx(), 2);
    EXPECT_EQ(vbe(0x4F05, 0x0101).dx(), 4);
    EXPECT_EQ(vbe(0x4F05, 0x0002, 0, 0).ax(), 0x014F) << "there is no window C";
}

TEST(VesaBios, AWindowPositionBeyondVideoMemoryIsRefusedAndTheWindowStays) {
    pc::install(quiet_pc()); // 4 MB: positions 0 to 63 of 64 KB
    ASSERT_EQ(vbe(0x4F02, 0x101).ax(), 0x004F);
    ASSERT_EQ(vbe(0x4F05, 0, 0, 63).ax(), 0x004F);
    // The last byte of the window at position 63 is 63 * 65536 + 65535 = 4,194,303, the last byte
    // of the 4 MB.
    pc::low_memory()[0xAFFFF] = 0x77;
    EXPECT_EQ(vbe(0x4F05, 0, 0, 64).ax(), 0x014F);
    EXPECT_EQ(vbe(0x4F05, 0, 0, 0xFFFF).ax(), 0x014F);
    EXPECT_EQ(vbe(0x4F05, 0x0100).dx(), 63);
    // Written after the refusals: it lands next to the first mark only if the window did not move.
    pc::low_memory()[0xAFFFE] = 0x66;
    pc::ScreenView v = pc::screen();
    EXPECT_EQ(v.video_memory[(4u << 20) - 1], 0x77);
    EXPECT_EQ(v.video_memory[(4u << 20) - 2], 0x66);
}

// One window layout to run the bank tests with. A window position counts in granularity_kb, which
// may be smaller than win_size_kb, so neighbouring positions can overlap. The name becomes part of
// the test's name.
struct Geometry {
    const char* name;
    uint16_t granularity_kb, win_size_kb, segment;
};

// Holds only the parameter. Each test sets up its own machine through set_mode_with_window.
class BankSwitch : public ::testing::TestWithParam<Geometry> {};

// A machine whose mode 105h has window A of this geometry, the mode set.
void set_mode_with_window(const Geometry& g) {
    auto c = quiet_pc();
    auto* s = mode_spec(c, 0x105);
    s->granularity_kb = g.granularity_kb;
    s->win_size_kb = g.win_size_kb;
    s->win_a_segment = g.segment;
    pc::install(c);
    // A failed ASSERT leaves only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(vbe(0x4F02, 0x105).ax(), 0x004F);
}

// Whatever the window's geometry, the first megabyte at the window shows
// video memory at its position, both ways.
TEST_P(BankSwitch, TheWindowShowsVideoMemoryAtItsPosition) {
    const Geometry& g = GetParam();
    ASSERT_NO_FATAL_FAILURE(set_mode_with_window(g));
    uint8_t* window = pc::low_memory() + uint32_t(g.segment) * 16;
    uint32_t size = uint32_t(g.win_size_kb) * 1024;
    uint32_t unit = uint32_t(g.granularity_kb) * 1024;
    // Moves both up and down. With 4 KB granularity, position 1 starts 4096 bytes into position
    // 0's 64 KB, so the windows overlap, yet the marks at their first and last bytes fall on
    // different addresses and none overwrites another.
    const uint16_t positions[] = {0, 1, 7, 3};
    for (uint16_t p : positions) {
        ASSERT_EQ(vbe(0x4F05, 0, 0, p).ax(), 0x004F);
        window[0] = uint8_t(0x10 + p);
        window[size - 1] = uint8_t(0x80 + p);
    }
    // Looking at the screen also has to bring in the writes of the last position, which no later
    // move has carried over.
    pc::ScreenView v = pc::screen();
    for (uint16_t p : positions) {
        EXPECT_EQ(v.video_memory[p * unit], 0x10 + p) << "position " << p;
        EXPECT_EQ(v.video_memory[p * unit + size - 1], 0x80 + p) << "position " << p;
    }
    // back to position 7: the window shows what was written there
    ASSERT_EQ(vbe(0x4F05, 0, 0, 7).ax(), 0x004F);
    // The marks of position 7: 0x10 + 7 and 0x80 + 7.
    EXPECT_EQ(window[0], 0x17);
    EXPECT_EQ(window[size - 1], 0x87);
}

// The geometries cover position units equal to the window and smaller than it, a window at another
// segment, and one at linear 0xA0800, which is not on a 4 KB boundary.
INSTANTIATE_TEST_SUITE_P(Geometries, BankSwitch,
                         ::testing::Values(Geometry{"Granularity64K", 64, 64, 0xA000},
                                           Geometry{"Granularity4K", 4, 64, 0xA000},
                                           Geometry{"Granularity1K", 1, 64, 0xA000},
                                           Geometry{"Window32KAtB000", 32, 32, 0xB000},
                                           Geometry{"SegmentOffAPage", 16, 16, 0xA080}),
                         [](const auto& info) { return info.param.name; });

// A program that tells the adapter what it wrote has only that copied back:
// runs across block edges, at both ends of the window, told again after a
// look at the screen, and a placement whose writes go untold (copied back
// whole) must all end in video memory as a model of it says.
TEST_P(BankSwitch, WritesToldOfAndWritesNotToldAllReachVideoMemory) {
    const Geometry& g = GetParam();
    ASSERT_NO_FATAL_FAILURE(set_mode_with_window(g));
    const uint32_t base = uint32_t(g.segment) * 16;
    uint8_t* window = pc::low_memory() + base;
    const uint32_t size = uint32_t(g.win_size_kb) * 1024;
    const uint32_t unit = uint32_t(g.granularity_kb) * 1024;
    // A 64th of the window, rounded up: 1024 bytes for 64 KB, 256 for 16 KB. The third run below
    // is placed around the end of the first such block.
    const uint32_t block = (size + 63) / 64;
    // Starts as zeroes because setting the mode cleared video memory. Every later write goes to
    // the window and the model alike.
    std::vector<uint8_t> model(pc::screen().video_memory_bytes, 0);
    uint32_t seed = 12345;
    // A fixed seed makes each run repeat the same sequence. The unsigned product wraps by design,
    // and the low 8 bits are dropped because they repeat after few steps.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int placement = 0; placement < 40; ++placement) {
        uint16_t position = uint16_t(next() % 12);
        ASSERT_EQ(vbe(0x4F05, 0, 0, position).ax(), 0x004F);
        const uint32_t offset = position * unit;
        // A newly placed window must show what earlier placements left there, so this also checks
        // that their writes were carried over before the move.
        ASSERT_EQ(std::memcmp(window, model.data() + offset, size), 0) << "placement " << placement;
        // Placements 2, 7, 12 and so on tell of none of their writes.
        const bool told = placement % 5 != 2;
        for (int run = 0; run < 6; ++run) {
            // `at` is chosen before `count`, whose range depends on it: count is at least 1 and at
            // + count does not pass size, so no run leaves the window. With a block of 1024, the
            // third run covers 1021 to 1027.
            uint32_t at, count;
            switch (run) {
            case 0: at = 0, count = 1; break;                         // the first byte
            case 1: at = size - 1, count = 1; break;                  // the last
            case 2: at = block - 3, count = 7; break;                 // across a block's edge
            default: at = next() % size, count = 1 + next() % (size - at); break;
            }
            const uint8_t value = uint8_t(next());
            std::memset(window + at, value, count);
            std::memset(model.data() + offset + at, value, count);
            if (told) pc::note_window_write(base + at, count);
            // The runs after this look write to the same placement again, so the adapter must go
            // on noticing writes once it has copied.
            if (run == 3 && placement % 7 == 0) pc::screen(); // copied back midway
        }
    }
    pc::ScreenView v = pc::screen();
    EXPECT_EQ(std::memcmp(v.video_memory, model.data(), model.size()), 0);
    // after a look at the screen, a write nobody tells of is not lost
    window[block + 1] = 0x5A;
    // The position is read back from the BIOS, since `position` went out of scope with the loop.
    EXPECT_EQ(pc::screen().video_memory[uint32_t(vbe(0x4F05, 0x0100).dx()) * unit + block + 1], 0x5A);
}

// A program that says it only writes its window has what it tells of (or
// moves in through the machine) put into video memory at once and the moved
// window left unfilled: video
// memory, every look at the screen and the machine's own reads of the first
// megabyte must still be exact, and while someone watches, the window itself.
TEST_P(BankSwitch, AWindowThatIsOnlyWrittenKeepsVideoMemoryAndEveryLookExact) {
    const Geometry& g = GetParam();
    ASSERT_NO_FATAL_FAILURE(set_mode_with_window(g));
    // From here the window's own bytes cannot be relied on after a move, so the test compares them
    // only while output is watched, or through low_memory_copy.
    pc::windows_written_only();
    const uint32_t base = uint32_t(g.segment) * 16;
    uint8_t* window = pc::low_memory() + base;
    const uint32_t size = uint32_t(g.win_size_kb) * 1024;
    const uint32_t unit = uint32_t(g.granularity_kb) * 1024;
    const uint32_t block = (size + 63) / 64;
    std::vector<uint8_t> model(pc::screen().video_memory_bytes, 0);
    // video memory holds something else than zeroes under every position
    const uint32_t used = 11 * unit + size;
    ASSERT_LE(used, model.size());
    // A step of 97 spreads the marks over varying offsets within the blocks.
    for (uint32_t at = 0; at < used; at += 97) model[at] = uint8_t(at / 97 + 1);
    // Fills video memory one window at a time. The division by unit is exact because each
    // geometry's window is a whole number of units. In the 4 KB example the second step is at
    // position 16 and copies the remaining 45,056 bytes.
    for (uint32_t from = 0; from < used; from += size) {
        ASSERT_EQ(vbe(0x4F05, 0, 0, uint16_t(from / unit)).ax(), 0x004F);
        const uint32_t count = std::min(size, used - from);
        std::memcpy(window, model.data() + from, count);
        pc::note_window_write(base, count);
    }
    uint32_t seed = 777;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int placement = 0; placement < 40; ++placement) {
        // Watching is on for placements 20 to 25 only, so the test also crosses the change into it
        // and out of it.
        const bool watched = placement >= 20 && placement < 26;
        pc::adapter_watch_output(watched);
        uint16_t position = uint16_t(next() % 12);
        ASSERT_EQ(vbe(0x4F05, 0, 0, position).ax(), 0x004F);
        const uint32_t offset = position * unit;
        if (watched) {
            ASSERT_EQ(std::memcmp(window, model.data() + offset, size), 0) << "placement " << placement;
        }
        for (int run = 0; run < 6; ++run) {
            uint32_t at, count;
            switch (run) {
            case 0: at = 0, count = 1; break;
            case 1: at = size - 1, count = 1; break;
            case 2: at = block - 3, count = 7; break;
            default: at = next() % size, count = 1 + next() % (size - at); break;
            }
            const uint8_t value = uint8_t(next());
            std::memset(model.data() + offset + at, value, count);
            // Even runs write through the pointer and tell of it; odd runs hand the bytes to the
            // machine, with no direct write and no separate note.
            if (run % 2 == 0) {
                std::memset(window + at, value, count);
                pc::note_window_write(base + at, count);
            } else {
                const std::vector<uint8_t> bytes(count, value); // the machine's own block move
                pc::write_window(base + at, bytes.data(), count);
            }
            if (run == 3 && placement % 3 == 0) {
                // An unfilled window holds old bytes outside the runs just written. Copying it
                // back whole would spoil video memory, which this comparison would catch.
                const pc::ScreenView v = pc::screen(); // a look midway copies nothing stale back
                ASSERT_EQ(std::memcmp(v.video_memory, model.data(), model.size()), 0) << "placement " << placement;
            }
            if ((run == 4 || run == 5) && placement % 4 == 1) { // filled, then written again
                // The machine's copy of the first megabyte must show the window's true contents
                // even if the window was left unfilled. After run 4, one more write follows, and
                // the second comparison checks that it is seen too.
                const std::vector<uint8_t> low = pc::low_memory_copy();
                ASSERT_EQ(std::memcmp(low.data() + base, model.data() + offset, size), 0) << "placement " << placement;
            }
        }
    }
    pc::ScreenView v = pc::screen();
    EXPECT_EQ(std::memcmp(v.video_memory, model.data(), model.size()), 0);
}

TEST(VesaBios, TwoWindowsOverTheSameVideoMemoryKeepEachOthersWrites) {
    auto c = quiet_pc();
    auto* s = mode_spec(c, 0x101);
    // Gives this mode a second window, at B000, beside window A.
    s->win_b_attributes = 0x07;
    s->win_b_segment = 0xB000;
    pc::install(c);
    ASSERT_EQ(vbe(0x4F02, 0x101).ax(), 0x004F);
    uint8_t* a = pc::low_memory() + 0xA0000;
    uint8_t* b = pc::low_memory() + 0xB0000;
    a[10] = 1; // both windows show bank 0
    b[20] = 2;
    pc::ScreenView v = pc::screen();
    EXPECT_EQ(v.video_memory[10], 1);
    EXPECT_EQ(v.video_memory[20], 2);
    EXPECT_EQ(a[20], 2) << "once the screen was looked at, each window shows the other's writes";
    // Only B moves, to bank 1, so b[0] is byte 65536 of video memory while a[11] still goes to
    // bank 0.
    ASSERT_EQ(vbe(0x4F05, 0x0001, 0, 1).ax(), 0x004F);
    b[0] = 3;
    a[11] = 4;
    // Moving A to bank 2 must first save a[11]; a[0] is then byte 131072.
    ASSERT_EQ(vbe(0x4F05, 0x0000, 0, 2).ax(), 0x004F);
    a[0] = 5;
    pc::note_window_write(0xA0000, 1); // told or not, the other window's writes stay
    // B returns to bank 0, which must save its byte in bank 1 and keep the bytes A wrote to bank
    // 0.
    ASSERT_EQ(vbe(0x4F05, 0x0001, 0, 0).ax(), 0x004F);
    b[30] = 6;
    pc::note_window_write(0xB0000 + 30, 1);
    v = pc::screen();
    EXPECT_EQ(v.video_memory[30], 6);
    EXPECT_EQ(v.video_memory[10], 1);
    EXPECT_EQ(v.video_memory[11], 4);
    EXPECT_EQ(v.video_memory[20], 2);
    EXPECT_EQ(v.video_memory[65536], 3);
    EXPECT_EQ(v.video_memory[2 * 65536], 5);
}

TEST(VesaBios, TheTextModePutsTheLowMemoryUnderTheWindowsBack) {
    pc::install(quiet_pc());
    uint8_t* low = pc::low_memory();
    // Written before any VESA mode is set, so these bytes belong to ordinary low memory and have
    // to be kept while the window covers them.
    low[0xA0000] = 0x42;
    low[0xAFFFF] = 0x43;
    ASSERT_EQ(vbe(0x4F02, 0x101).ax(), 0x004F);
    EXPECT_EQ(low[0xA0000], 0) << "the window shows cleared video memory";
    // This goes to video memory, so it must not replace the 0x42 kept underneath.
    low[0xA0000] = 0x99;
    pc::Regs r;
    // AH = 0 sets a mode and AL = 3 names the text mode, through the older BIOS call rather than a
    // VESA one.
    r.set_ax(0x0003);
    pc::int86(0x10, r);
    EXPECT_EQ(low[0xA0000], 0x42);
    EXPECT_EQ(low[0xAFFFF], 0x43);
    EXPECT_FALSE(pc::adapter_window(0).placed);
    EXPECT_FALSE(pc::screen().graphics);
}

} // namespace
