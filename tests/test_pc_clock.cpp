// The machine's clock as a person drives it (pause, step, Esc at once), the
// pictures it presents to a back end that shows them, and its idling.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pc/attach.h"
#include "inspect/pc_inspect.h"
#include "player_fixtures.h"

namespace {

using namespace player_fixtures;

// A back end as a window is one: it presents to a person, brings keys, and
// runs `script` on every service (where a window takes its events).
struct Watcher final : pc::Backend {
    std::vector<std::string>* log;
    bool watching = true;
    std::function<void()> script;
    int x = 160, y = 100; // the pixel whose colour index each presentation writes down
    int64_t interval_ns = pc::Backend::frame_interval_ns;
    std::vector<int64_t>* times = nullptr; // when each presentation came, if wanted

    explicit Watcher(std::vector<std::string>* l) : log(l) {}
    void service() override {
        if (script) script();
    }
    int64_t next_service_ns(int64_t last) const override { return last; }
    bool delivers_keys() const override { return true; }
    bool presents() const override { return watching; }
    int64_t present_interval_ns() const override { return interval_ns; }
    void present() override {
        if (times) {
            timespec ts{};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            times->push_back(int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec);
        }
        pc::ScreenView v = pc::screen();
        if (!v.graphics) return;
        uint8_t index = v.video_memory[size_t(y) * size_t(v.bytes_per_line) + size_t(x)];
        log->push_back("present " + std::to_string(index) + " red " + std::to_string(v.dac[index][0]));
    }
};

// The log with each run of equal entries as one: presentations of a
// picture that stands are one picture seen.
std::vector<std::string> pictures_seen(const std::vector<std::string>& log) {
    std::vector<std::string> out;
    for (const auto& e : log)
        if (out.empty() || out.back() != e) out.push_back(e);
    return out;
}

uint32_t read_ticks() {
    pc::tick_read();
    return pc::tick_count();
}

void set_mode(uint16_t ax) {
    pc::Regs r;
    r.set_ax(ax);
    pc::int86(0x10, r);
}

void set_dac(uint8_t index, uint8_t red) {
    pc::outp(0x3C8, index);
    pc::outp(0x3C9, red);
    pc::outp(0x3C9, 0);
    pc::outp(0x3C9, 0);
}

// 16 x 16 pictures of one colour index each (1, 2, ...), every index its own
// red, `speed` milliseconds apart: the player centres them in mode 13h.
std::string solid_pictures(int count, uint32_t speed) {
    FlicAnimation a(FLC_ID, 16, 16, speed);
    std::vector<uint8_t> palette(768, 0);
    for (int i = 1; i <= count; ++i) palette[size_t(i) * 3] = uint8_t(i * 16);
    for (int i = 1; i <= count; ++i) a.add_picture(std::vector<uint8_t>(256, uint8_t(i)), palette);
    return write_animation(a.finish(), "solid.flc");
}

std::string seen(int index) { return "present " + std::to_string(index) + " red " + std::to_string(index * 16 >> 2); }

class Clock : public ::testing::Test {
  protected:
    void TearDown() override { pc::shutdown(); }
    std::vector<std::string> log;
    Watcher* attach_watcher() {
        return static_cast<Watcher*>(&pc::attach_backend(std::make_unique<Watcher>(&log)));
    }
    // Pause and Esc, each noted in the log where it came.
    void pause_now() {
        pc::pause_clock(true);
        log.push_back("pause");
    }
    void esc_now() {
        log.push_back("esc");
        pc::push_key(0x1B, 0x01);
        pc::end_waits_now();
    }
    // The pictures seen from the first one on: what came before it (the
    // mode's black screen) aside.
    std::vector<std::string> seen_from_first_picture() const {
        std::vector<std::string> shown = pictures_seen(log);
        while (!shown.empty() && shown.front() != seen(1)) shown.erase(shown.begin());
        return shown;
    }
};

// ---- the tick count while paused ------------------------------------------------

TEST_F(Clock, PausedDrivenClockStandsAndGoesOnWithoutAJump) {
    pc::TestConfig c;
    c.driven_clock = true;
    c.start_tick = 500;
    c.ticks_per_read = 1;
    pc::install(c);
    EXPECT_EQ(read_ticks(), 501u);
    pc::pause_clock(true);
    EXPECT_TRUE(pc::clock_paused());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(read_ticks(), 501u);
    pc::pause_clock(false);
    EXPECT_FALSE(pc::clock_paused());
    EXPECT_EQ(read_ticks(), 502u);
}

TEST_F(Clock, PausedRealClockStandsAndGoesOnFromWhereItStood) {
    pc::install(pc::TestConfig{});
    pc::pause_clock(true);
    const uint32_t stood = pc::tick_count();
    timespec three_ticks{0, 170'000'000};
    nanosleep(&three_ticks, nullptr);
    EXPECT_EQ(read_ticks(), stood);
    pc::pause_clock(false);
    // the machine's clock is now behind the time of day by the pause
    const uint32_t after = read_ticks();
    EXPECT_GE(after, stood);
    EXPECT_LE(after, stood + 1);
}

// ---- Esc at once ---------------------------------------------------------------------

TEST_F(Clock, EndWaitsNowRunsTheClockAheadUntilTheProgramTakesAKey) {
    pc::install(pc::TestConfig{});
    const uint32_t start = read_ticks();
    pc::push_key(0x1B, 0x01);
    pc::end_waits_now();
    uint32_t last = start;
    for (int i = 0; i < 20; ++i) {
        uint32_t now = read_ticks();
        EXPECT_GT(now, last) << "read " << i;
        last = now;
    }
    EXPECT_GE(last, start + 20);
    pc::Regs r;
    r.set_ah(0x00);
    pc::int86(0x16, r);
    EXPECT_EQ(r.ax(), 0x011B);
    // the clock runs at its pace again, from where it got to
    const uint32_t a = read_ticks(), b = read_ticks();
    EXPECT_GE(a, last);
    EXPECT_LE(b, a + 1);
}

TEST_F(Clock, EndWaitsNowResumesAPausedClock) {
    pc::TestConfig c;
    c.driven_clock = true;
    pc::install(c);
    pc::pause_clock(true);
    pc::push_key(0x1B, 0x01);
    pc::end_waits_now();
    EXPECT_FALSE(pc::clock_paused());
    const uint32_t t = read_ticks();
    EXPECT_EQ(read_ticks(), t + 1);
}

// A wait the clock alone would never end (the driven clock stands): only
// the back end's Esc with end_waits_now() brings the player to its key check.
class EscEndsTheWait : public Clock, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(EscEndsTheWait, WithTheDumpAndExitCode0) {
    pc::TestConfig c = driven_pc();
    c.ticks_per_read = 0;
    const std::string file = solid_pictures(3, GetParam());
    uint64_t reads = 0;
    watch_tick_reads(c, [&](uint64_t n) { reads = n; });
    pc::install(c);
    Watcher* w = attach_watcher();
    w->watching = false;
    bool sent = false;
    w->script = [&] {
        if (!sent && reads > 1000) {
            sent = true;
            pc::push_key(0x1B, 0x01);
            pc::end_waits_now();
        }
    };
    EXPECT_EQ(run_cinerun({file}), 0);
    EXPECT_TRUE(sent);
    EXPECT_NE(output_after_banner().find("Header id = AF12"), std::string::npos) << output_after_banner();
}

// 5 seconds a frame (90 ticks), and a speed beyond the one-minute cap
INSTANTIATE_TEST_SUITE_P(Delays, EscEndsTheWait, ::testing::Values(5000u, 4'000'000'000u));

// ---- pause and step in the player ----------------------------------------------------

TEST_F(Clock, StepShowsExactlyOneMorePictureAndEscWhilePausedEnds) {
    pc::TestConfig c = driven_pc();
    const std::string file = solid_pictures(6, 220); // 4 ticks a frame
    pc::install(c);
    Watcher* w = attach_watcher();
    int services = 0, paused_at = -1;
    w->script = [&] {
        ++services;
        // paused once the second picture is out; then a step; then Esc
        if (paused_at < 0 && !log.empty() && log.back() == seen(2)) {
            paused_at = services;
            pause_now();
        } else if (paused_at >= 0 && services == paused_at + 300) {
            log.push_back("step");
            pc::step_clock();
        } else if (paused_at >= 0 && services == paused_at + 600) {
            EXPECT_TRUE(pc::clock_paused());
            esc_now();
        }
    };
    EXPECT_EQ(run_cinerun({file}), 0);
    std::vector<std::string> shown = seen_from_first_picture();
    // after a step the program stands at its key check: Esc is taken there,
    // before another picture
    EXPECT_EQ(shown, (std::vector<std::string>{seen(1), seen(2), "pause", "step", seen(3), "esc"}));
}

// Two watchers at different paces: a file that never waits is shown no
// faster than the slower one wants.  Only gaps' lower bound is checked, which
// a loaded machine cannot break.
TEST_F(Clock, TheSlowestWatcherPacesAFileThatNeverWaits) {
    pc::install(pc::TestConfig{});
    const std::string file = solid_pictures(8, 0);
    std::vector<int64_t> times;
    Watcher* fast = attach_watcher();
    fast->times = &times;
    Watcher* slow = attach_watcher();
    slow->interval_ns = 45'000'000;
    bool sent = false;
    fast->script = [&] {
        if (!sent && times.size() >= 8) {
            sent = true;
            esc_now();
        }
    };
    EXPECT_EQ(run_cinerun({file}), 0);
    ASSERT_GE(times.size(), 8u);
    for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 45'000'000) << "presentation " << i;
}

TEST_F(Clock, APausedFileThatNeverWaitsIsHeldAfterItsNextPicture) {
    pc::TestConfig c = driven_pc();
    const std::string file = solid_pictures(8, 0);
    pc::install(c);
    Watcher* w = attach_watcher();
    int services = 0, paused_at = -1;
    uint32_t ticks_at_pause = 0;
    w->script = [&] {
        ++services;
        if (paused_at < 0 && !log.empty() && log.back() == seen(2)) {
            paused_at = services;
            pause_now();
            ticks_at_pause = pc::tick_count();
        } else if (paused_at >= 0 && services == paused_at + 500) {
            EXPECT_EQ(pc::tick_count(), ticks_at_pause);
            esc_now();
        }
    };
    EXPECT_EQ(run_cinerun({file}), 0);
    std::vector<std::string> shown = seen_from_first_picture();
    // the picture being drawn when Space came is the last one out
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 4),
              (std::vector<std::string>{seen(1), seen(2), "pause", seen(3)}));
    EXPECT_EQ(shown[4], "esc");
}

// ---- presentation ---------------------------------------------------------------------

TEST_F(Clock, EveryChangeOfVideoMemoryOrTheDacIsPresentedAtTheNextCheck) {
    pc::TestConfig c;
    c.driven_clock = true;
    pc::install(c);
    set_mode(0x0013);
    Watcher* w = attach_watcher();
    w->x = w->y = 0;
    uint8_t* screen = pc::low_memory() + 0xA0000;
    read_ticks();
    log.clear();
    screen[0] = 5;
    read_ticks();
    screen[0] = 6;
    read_ticks();
    read_ticks(); // nothing new: nothing presented
    set_dac(6, 40); // a palette-only change
    pc::Regs look;
    look.set_ah(0x01);
    pc::int86(0x16, look); // the keyboard looked at
    EXPECT_EQ(log, (std::vector<std::string>{"present 5 red 42", "present 6 red 42", "present 6 red 40"}));
}

TEST_F(Clock, ABankSwitchWithoutWritesIsNoNewPictureAndNothingIsPresentedUnwatched) {
    pc::TestConfig c;
    c.driven_clock = true;
    pc::install(c);
    pc::Regs r;
    r.set_ax(0x4F02);
    r.set_bx(0x0101);
    pc::int86(0x10, r);
    Watcher* w = attach_watcher();
    w->x = w->y = 0;
    read_ticks();
    log.clear();
    pc::Regs bank;
    bank.set_ax(0x4F05);
    bank.set_dx(3);
    pc::int86(0x10, bank);
    bank.set_dx(0);
    pc::int86(0x10, bank);
    read_ticks();
    EXPECT_TRUE(log.empty());
    pc::low_memory()[0xA0000] = 9;
    w->watching = false;
    read_ticks();
    EXPECT_TRUE(log.empty());
}

// ---- idling --------------------------------------------------------------------------------

long voluntary_switches() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_nvcsw;
}

TEST_F(Clock, ADrivenClockNeverSleeps) {
    pc::TestConfig c;
    c.driven_clock = true;
    pc::install(c);
    const long before = voluntary_switches();
    for (int i = 0; i < 100'000; ++i) read_ticks();
    // a sleep is a voluntary context switch; a few may come from elsewhere
    EXPECT_LT(voluntary_switches() - before, 5);
}

// Every sleep keeps to the time, whatever timer slack the thread was left
// with (a loaded host's job may have milliseconds) and however often it is
// raised again meanwhile.
TEST_F(Clock, ARealClockWaitSleepsAndStillSeesEveryTickInOrder) {
    pc::install(pc::TestConfig{});
    const int slack_before = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    constexpr unsigned long loaded_slack = 3'000'000;
    // A wait whose thread was kept off the processor until its tick was due
    // has nothing left to sleep: a loaded machine may take a sleep from a
    // round of waits, and another round is measured.  A spinning wait never
    // sleeps in any.
    long switches = 0;
    std::vector<int> slack_in_waits;
    for (int round = 0; round < 5; ++round) {
        prctl(PR_SET_TIMERSLACK, loaded_slack, 0, 0, 0);
        const long before = voluntary_switches();
        std::vector<uint32_t> values{read_ticks()};
        slack_in_waits.clear();
        while (values.size() < 5) {
            uint32_t v = read_ticks();
            if (v == values.back()) continue;
            values.push_back(v);
            slack_in_waits.push_back(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0));
            prctl(PR_SET_TIMERSLACK, loaded_slack, 0, 0, 0);
        }
        switches = voluntary_switches() - before;
        for (size_t i = 1; i < values.size(); ++i) EXPECT_EQ(values[i], values[i - 1] + 1);
        // the first tick may come before any sleep
        const bool lowered = std::all_of(slack_in_waits.begin() + 1, slack_in_waits.end(), [](int s) { return s <= 50'000; });
        if (switches > 3 && lowered) break;
    }
    prctl(PR_SET_TIMERSLACK, (unsigned long)slack_before, 0, 0, 0);
    EXPECT_GT(switches, 3);
    for (size_t i = 1; i < slack_in_waits.size(); ++i) EXPECT_LE(slack_in_waits[i], 50'000) << "wait " << i;
}

} // namespace
