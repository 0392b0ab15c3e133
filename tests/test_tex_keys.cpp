// Keys typed ahead on a terminal that the program reads raw (standard input
// a terminal, the screen elsewhere): more at once than the BIOS buffer's 15
// places, none lost, in order, escape sequences as extended keys.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <string>

#include "inspect/pc_inspect.h"

namespace {

// The next key, or 0 when none comes for a long while (a lost key must
// fail the test, not hang it).
uint16_t next_key() {
    for (int i = 0; i < 2000; ++i) {
        pc::Regs look;
        look.set_ah(0x01);
        pc::int86(0x16, look);
        if (!look.zero) {
            pc::Regs take;
            take.set_ah(0x00);
            pc::int86(0x16, take);
            return take.ax();
        }
        usleep(1000);
    }
    return 0;
}

TEST(TypedAhead, MoreKeysThanTheBiosBufferHoldsAllArriveInOrder) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminal";
    int saved_stdin = dup(0);
    ASSERT_GE(saved_stdin, 0);
    ASSERT_EQ(dup2(slave, 0), 0);

    pc::TestConfig c;
    c.driven_clock = true;
    c.capture_stdout = true;
    c.keys = pc::KeySource::stdin_auto;
    pc::install(c);
    const std::string typed = "abcdefghijklmnopqrstuvwxyz0123456789\x1b[DZ\r";
    ASSERT_EQ(write(master, typed.data(), typed.size()), ssize_t(typed.size()));

    std::string got;
    uint16_t left = 0, enter = 0;
    for (int i = 0; i < 39; ++i) {
        uint16_t k = next_key();
        if (i == 36) left = k;
        else if (i == 38) enter = k;
        else got.push_back(char(k & 0xFF));
    }
    pc::shutdown();
    dup2(saved_stdin, 0);
    close(saved_stdin);
    close(slave);
    close(master);

    EXPECT_EQ(got, "abcdefghijklmnopqrstuvwxyz0123456789Z");
    EXPECT_EQ(left, 0x4B00);
    EXPECT_EQ(enter, 0x1C0D);
}

} // namespace
