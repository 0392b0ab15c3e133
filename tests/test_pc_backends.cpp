// The machine and its back ends: what it tells them and when, and what it
// asks of them, through the one interface it knows them by.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "pc/attach.h"
#include "inspect/pc_inspect.h"

namespace {

// A back end that writes down what the machine asked of it.
struct Recorder final : pc::Backend {
    std::vector<std::string>* journal;
    std::string name;
    bool brings_keys = false;
    bool wants_every_call = true;
    int services = 0;
    // a key to bring on the next wait, as a window would
    uint16_t key_on_wait = 0;

    Recorder(std::vector<std::string>* j, std::string n) : journal(j), name(std::move(n)) {}
    void start() override { journal->push_back(name + " start"); }
    void stop() override { journal->push_back(name + " stop"); }
    void service() override { ++services; }
    int64_t next_service_ns(int64_t last) const override { return wants_every_call ? last : INT64_MAX; }
    void mode_changed(uint8_t bios_mode, uint16_t vesa_mode) override {
        char text[32];
        std::snprintf(text, sizeof text, " mode %02x %03x", bios_mode, vesa_mode);
        journal->push_back(name + text);
    }
    void key_wait() override {
        journal->push_back(name + " key wait");
        if (key_on_wait) pc::push_key(uint8_t(key_on_wait), uint8_t(key_on_wait >> 8));
        key_on_wait = 0;
    }
    bool delivers_keys() const override { return brings_keys; }
};

pc::TestConfig quiet() {
    pc::TestConfig c;
    c.driven_clock = true;
    c.capture_stdout = true;
    return c;
}

// The journal outlives the machine, whose back ends write into it until
// they are stopped.
class Backends : public ::testing::Test {
  protected:
    void TearDown() override { pc::shutdown(); }
    std::vector<std::string> journal;
};

void video(uint16_t ax, uint16_t bx = 0) {
    pc::Regs r;
    r.set_ax(ax);
    r.set_bx(bx);
    pc::int86(0x10, r);
}

TEST_F(Backends, AreToldEveryModeSetWithTheBiosAndTheVesaModeNumber) {
    pc::install(quiet());
    pc::attach_backend(std::make_unique<Recorder>(&journal, "a"));
    video(0x0013);          // INT 10h AH=00h: mode 13h
    video(0x4F02, 0x0101);  // VESA 640 x 480
    video(0x4F02, 0x0177);  // no such mode: refused, not told
    video(0x0003);
    pc::shutdown();
    EXPECT_EQ(journal, (std::vector<std::string>{"a start", "a mode 13 000", "a mode 13 101", "a mode 03 000",
                                                 "a stop"}));
}

TEST_F(Backends, AreStoppedLastAttachedFirstAndMayBeAttachedToAMachineInAGraphicsMode) {
    pc::install(quiet());
    video(0x0013);
    pc::attach_backend(std::make_unique<Recorder>(&journal, "a"));
    auto& b = pc::attach_backend(std::make_unique<Recorder>(&journal, "b"));
    EXPECT_EQ(pc::attached_backends().size(), 2u);
    EXPECT_TRUE(pc::screen().graphics) << "attaching changes nothing of the screen";
    pc::detach_backend(b);
    EXPECT_EQ(pc::attached_backends().size(), 1u);
    pc::attach_backend(std::make_unique<Recorder>(&journal, "c"));
    pc::shutdown();
    EXPECT_EQ(journal, (std::vector<std::string>{"a start", "b start", "b stop", "c start", "c stop", "a stop"}));
    EXPECT_TRUE(pc::attached_backends().empty());
}

TEST_F(Backends, AreServicedWhenTheySayTheyNextNeedIt) {
    pc::install(quiet());
    auto eager = std::make_unique<Recorder>(&journal, "eager");
    auto idle = std::make_unique<Recorder>(&journal, "idle");
    idle->wants_every_call = false;
    Recorder& e = *eager;
    Recorder& i = *idle;
    pc::attach_backend(std::move(eager));
    pc::attach_backend(std::move(idle));
    for (int n = 0; n < 10; ++n) pc::tick_read();
    EXPECT_EQ(e.services, 10);
    EXPECT_EQ(i.services, 1) << "once when attached, then not before the time it named";
}

TEST_F(Backends, AKeyWaitAsksEveryBackEndAndOneThatBringsKeysKeepsTheWaitGoing) {
    pc::install(quiet()); // no keys of its own: only a back end can bring one
    EXPECT_TRUE(pc::keys_exhausted());
    auto window = std::make_unique<Recorder>(&journal, "w");
    window->brings_keys = true;
    window->key_on_wait = 0x011B;
    Recorder& w = *window;
    pc::attach_backend(std::move(window));
    EXPECT_FALSE(pc::keys_exhausted()) << "a back end that brings keys may still bring one";
    pc::Regs r;
    r.set_ah(0x00);
    pc::int86(0x16, r);
    EXPECT_EQ(r.ax(), 0x011B);
    EXPECT_EQ(journal.back(), "w key wait");

    w.brings_keys = false; // the window was closed
    EXPECT_TRUE(pc::keys_exhausted());
    r = {};
    r.set_ah(0x00);
    EXPECT_THROW(pc::int86(0x16, r), pc::InputEnded);
    pc::shutdown();
}

} // namespace
