// The keys a terminal types faster than the BIOS buffer empties: held back
// in order, bounded, and never at the cost of the person's Esc.
#include <gtest/gtest.h>

#include <vector>

#include "inspect/pc_inspect.h"
#include "pc/key_queue.h"
#include "player_fixtures.h"

namespace {

namespace pf = player_fixtures;

std::vector<uint16_t> keys_in_buffer() {
    std::vector<uint16_t> keys;
    while (pc::key_waiting()) keys.push_back(pc::take_key());
    return keys;
}

// Two pictures of 64 x 64, played in a loop until Esc.
std::vector<uint8_t> two_pictures() {
    std::vector<uint8_t> palette(768, 0x20), first(64 * 64, 1), second(64 * 64, 2);
    FlicAnimation a(FLC_ID, 64, 64, 20);
    a.add_picture(first, palette);
    a.add_picture(second, palette);
    return a.finish();
}

uint16_t digit(int i) { return uint16_t(0x0200 | ('0' + i % 10)); }

struct KeyQueueTest : ::testing::Test {
    void SetUp() override { pc::install(pf::driven_pc()); }
    void TearDown() override { pc::shutdown(); }
    pc::KeyQueue queue;
};

TEST_F(KeyQueueTest, KeysGoIntoTheBiosBufferInTheOrderTypedAsItEmpties) {
    for (int i = 0; i < 40; ++i) queue.add(digit(i));
    queue.feed();
    const std::vector<uint16_t> first = keys_in_buffer();
    ASSERT_EQ(first.size(), 15u) << "the BIOS buffer holds 15 keys";
    queue.feed();
    const std::vector<uint16_t> second = keys_in_buffer();
    ASSERT_EQ(second.size(), 15u);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(first[size_t(i)], digit(i));
        EXPECT_EQ(second[size_t(i)], digit(15 + i));
    }
    EXPECT_EQ(queue.size(), 10u);
}

TEST_F(KeyQueueTest, PastItsSizeTheOldestKeysGoButNeverAnEsc) {
    queue.add(pc::KeyQueue::esc);
    for (int i = 0; i < 299; ++i) queue.add(digit(i));
    ASSERT_EQ(queue.size(), pc::KeyQueue::most);
    EXPECT_EQ(queue.front(), pc::KeyQueue::esc) << "the Esc typed first is still first";
    std::vector<uint16_t> all;
    while (!queue.empty()) {
        queue.feed();
        for (uint16_t k : keys_in_buffer()) all.push_back(k);
    }
    ASSERT_EQ(all.size(), pc::KeyQueue::most);
    EXPECT_EQ(all[1], digit(299 - 255)) << "the oldest digits were dropped";
    EXPECT_EQ(all.back(), digit(298));
}

// 300 keys waiting (and a full BIOS buffer): the Esc after them is the next
// key the program takes.
TEST_F(KeyQueueTest, AnEscAfterThreeHundredKeysIsTheNextKeyTaken) {
    for (int i = 0; i < 300; ++i) queue.add(digit(i));
    queue.feed();
    ASSERT_TRUE(pc::key_waiting());
    queue.stop(pc::KeyQueue::esc);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(keys_in_buffer(), std::vector<uint16_t>{pc::KeyQueue::esc});
}

// The player itself: with 300 speed keys typed before it, Esc ends playback
// at the player's next look at the keyboard, not 300 pictures later.
TEST(KeyQueuePlayer, EscEndsPlaybackAtOnceWhateverWasTypedBefore) {
    const std::string path = pf::write_animation(two_pictures());
    pc::TestConfig c = pf::driven_pc();
    pc::KeyQueue queue;
    int esc_at = -1;
    int pictures = 0;
    int32_t seen = 0;
    pf::watch_tick_reads(c, [&](uint64_t) {
        if (player.last_display_tick != seen) {
            seen = player.last_display_tick;
            ++pictures;
        }
        if (esc_at < 0 && pictures == 5) {
            for (int i = 0; i < 300; ++i) queue.add(digit(i));
            queue.stop(pc::KeyQueue::esc);
            pc::end_waits_now();
            esc_at = pictures;
        }
        queue.feed();
    });
    pc::install(c);
    pf::run_cinerun({path});
    pc::shutdown();
    ASSERT_GE(esc_at, 0) << "playback ended before the keys were typed";
    EXPECT_LE(pictures - esc_at, 1) << "pictures after the Esc";
}

} // namespace
