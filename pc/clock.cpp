// The timer at 0040:006C and what hangs on the program's reading it: the
// machine idling while the program waits on the tick count, presenting what
// the program has put out to a person watching, a clock that a person can
// stop, step and hurry.
//
// A DOS program waits by reading the tick count in a loop.  The machine
// lets it, but once the same value has come back several times with no
// other call into the PC and nothing written to the screen in between, the
// reads are a wait loop: the machine then sleeps until the next tick is due
// or a back end wants service, as a PC sits in HLT until the next interrupt.
// The program sees the same values in the same order, only fewer repeats.
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "pc/adapter.h"
#include "pc/clock.h"
#include "pc/machine_state.h"

namespace pc {

void recompute_next_backend(Machine& machine) {
    int64_t next = INT64_MAX;
    for (const auto& b : machine.backends) next = std::min(next, b.due_ns);
    machine.next_backend_ns = next;
}

namespace {

constexpr int64_t ns_per_second = 1'000'000'000;
constexpr int64_t ns_per_day = 86'400 * ns_per_second;
// The timer: 1193180 / 65536 ticks a second, that is 59659 ticks in
// 3276800000000 ns once the common factor 20 is out.  A day's nanoseconds
// times 59659 stay below 2^63, so one 64-bit division converts either way.
constexpr uint64_t tick_numerator = 3'276'800'000'000ull;
constexpr uint64_t tick_denominator = 59'659;
static_assert(uint64_t(ns_per_day) <= INT64_MAX / tick_denominator);

// Reads of one value before the reads count as a wait loop: the first look
// at the screen is taken after the second, the check after the last.  Far
// fewer than a wait loop makes in a tick; more than a player makes between
// two pictures, which it draws without a call into the PC in mode 13h.
constexpr uint32_t reads_before_look = 2;
constexpr uint32_t reads_before_idle = 64;
// No sleep is longer: a back end without a descriptor still hears its keys.
constexpr int64_t longest_sleep_ns = 100'000'000;
// The sleep before a tick ends this much ahead of it, and the rest is read
// out awake.  With the process's timer slack lowered to awake_timer_slack_ns
// a wake-up here comes 5-60 us after its time on an idle host (bench_idle's
// wake_late figures); a late one costs nothing worse than the lateness
// itself, since the program sees the new tick at once.
constexpr int64_t awake_before_tick_ns = 80'000;
constexpr unsigned long awake_timer_slack_ns = 1'000;
constexpr uint64_t short_slice_ns = 100'000;

uint32_t ticks_at(int64_t ns_of_day) {
    uint64_t t = uint64_t(ns_of_day) * tick_denominator / tick_numerator;
    return t >= ticks_per_day ? ticks_per_day - 1 : uint32_t(t);
}

// Where tick `tick` begins, in nanoseconds of the day.
int64_t tick_start_ns(uint64_t tick) {
    return int64_t((tick * tick_numerator + tick_denominator - 1) / tick_denominator);
}

// The default slack of 50 us, or whatever a parent left (a loaded host may
// run its jobs with milliseconds), would make every sleep to a tick end that
// much late: the machine asks for its wake-ups to be kept to the time.  The
// slack is the calling thread's, and anyone may raise it again after us (a
// benchmark setting a loaded job's 3 ms after an earlier run had lowered it
// once went on sleeping with 3 ms), so it is set before every sleep: one
// call, beside a sleep of milliseconds.
void lower_timer_slack() { prctl(PR_SET_TIMERSLACK, awake_timer_slack_ns, 0, 0, 0); }

// A wake-up on a host whose cores are all busy waits for a running task to
// give way, and the scheduler lets a task with a short slice in first: a
// thread that sleeps to the tick asks for one (a kernel without such slices
// ignores the request; an error only leaves the wait as late as before).
void ask_short_slice() {
#ifdef SYS_sched_setattr
    static thread_local bool asked = false;
    if (asked) return;
    asked = true;
    struct {
        uint32_t size, policy;
        uint64_t flags;
        int32_t nice;
        uint32_t priority;
        uint64_t runtime, deadline, period;
    } attr{};
    attr.size = sizeof attr;
    attr.policy = SCHED_OTHER;
    attr.nice = int32_t(getpriority(PRIO_PROCESS, 0));
    attr.runtime = short_slice_ns;
    syscall(SYS_sched_setattr, 0, &attr, 0);
#endif
}

int64_t wrap_day(int64_t ns) {
    ns %= ns_per_day;
    return ns < 0 ? ns + ns_per_day : ns;
}

// The local time of day.  It changes only with the second (midnight and
// daylight-saving changes included), and every call into the PC comes here:
// the conversion is made once a second, not once a call.
int64_t time_of_day_ns(Machine& machine) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    Timer& timer = machine.timer;
    time_t now = ts.tv_sec;
    if (now != timer.converted_second) {
        struct tm local {};
        localtime_r(&now, &local);
        timer.second_of_day = uint64_t(local.tm_hour) * 3600 + uint64_t(local.tm_min) * 60 + uint64_t(local.tm_sec);
        timer.converted_second = now;
    }
    return int64_t(timer.second_of_day) * ns_per_second + ts.tv_nsec;
}

// The machine's own time of day: the time of day less its lag.
int64_t machine_ns(Machine& machine) {
    if (stands(machine.timer.person)) return machine.timer.frozen_ns;
    return wrap_day(time_of_day_ns(machine) - machine.timer.lag_ns);
}

// The machine's clock set to `ns` of the day from now on.
void set_machine_ns(Machine& machine, int64_t ns) { machine.timer.lag_ns = time_of_day_ns(machine) - ns; }

void write_ticks(Machine& machine, uint32_t ticks) {
    if (ticks < read_u32(bda_timer)) machine.low[bda_midnight] = 1;
    write_u32(bda_timer, ticks);
}

void read_real_clock(Machine& machine) {
    if (stands(machine.timer.person)) return; // the count stands
    write_ticks(machine, ticks_at(machine_ns(machine)));
}

// One tick on, at once: the count moves as on a machine too slow to see the
// ticks between.
void run_one_tick_ahead(Machine& machine) {
    if (machine.instruments.driven_clock) {
        advance_ticks(std::max<uint32_t>(1, machine.instruments.ticks_per_read));
        return;
    }
    uint32_t now = ticks_at(machine_ns(machine));
    set_machine_ns(machine, wrap_day(tick_start_ns(uint64_t(now) + 1)));
    read_real_clock(machine);
}

bool anyone_watches(const Machine& machine) {
    for (const auto& b : machine.backends)
        if (b.backend->presents()) return true;
    return false;
}

// The slowest of those watching sets the pace: one showing serves them all.
int64_t present_interval_ns(const Machine& machine) {
    int64_t interval = 0;
    for (const auto& b : machine.backends)
        if (b.backend->presents()) interval = std::max(interval, b.backend->present_interval_ns());
    return interval;
}

// What the program has put out, shown to whoever watches: no sooner than the
// slowest watcher's interval after the last showing.
void present(Machine& machine) {
    Timer& timer = machine.timer;
    if (!anyone_watches(machine)) return;
    if (!machine.instruments.driven_clock) {
        const int64_t due = timer.last_present_ns + present_interval_ns(machine);
        while (monotonic_ns() < due) idle_until(due);
    }
    for (size_t i = 0; i < machine.backends.size(); ++i)
        if (machine.backends[i].backend->presents()) machine.backends[i].backend->present();
    timer.last_present_ns = monotonic_ns();
}

// The count stops where it is now, in state `to`.
void freeze(Machine& machine, PersonClock to) {
    machine.timer.frozen_ns = machine_ns(machine);
    machine.timer.person = to;
}

// Held until Space, `.`, `,` or Esc; nobody left to press them lets it go.
void hold(Machine& machine) {
    Timer& timer = machine.timer;
    timer.person = PersonClock::held;
    while (timer.person == PersonClock::held && machine.key_producers() > 0) {
        if (machine.instruments.driven_clock) service();
        else idle_until(monotonic_ns() + longest_sleep_ns);
    }
    if (stands(timer.person)) pause_clock(false);
}

// A step's picture is out and stands: the program stops at its next check,
// so that one that never waits does not put out the picture after it too.
void stand_after_step(Machine& machine) {
    freeze(machine, PersonClock::standing);
    machine.timer.hurry = false;
}

// The program reads the tick count or looks at the keyboard: what it has put
// out since the last such look is presented, a step ends with it, and a
// paused machine holds the program here.
void check_point(Machine& machine) {
    Timer& timer = machine.timer;
    const bool watched = anyone_watches(machine);
    const PersonClock person = timer.person;
    adapter_watch_output(watched || person != PersonClock::running);
    if (person == PersonClock::seeking || person == PersonClock::arrived) {
        // what the program has put out is taken as seen, so that the next
        // step starts from the picture the seek stops at
        adapter_output_changed();
        if (person != PersonClock::arrived) return;
        timer.activity = true;
        present(machine);
        stand_after_step(machine);
        return;
    }
    if (!watched && person == PersonClock::running) return;
    if (person == PersonClock::standing) return hold(machine);
    if (timer.spinning) return; // nothing came between the reads of a wait loop
    if (!adapter_output_changed()) return;
    timer.activity = true;
    present(machine);
    if (person == PersonClock::running) return;
    if (person == PersonClock::stepping) return stand_after_step(machine);
    hold(machine);
}

// The read came back with the value of the last one, nothing between them:
// once that has happened often enough, with nothing written to the screen
// meanwhile, sleep until the value can change.
void idle(Machine& machine, uint32_t value) {
    Timer& timer = machine.timer;
    if (value != timer.last_value || timer.activity) {
        if (timer.activity && timer.waiting) {
            timer.waiting = false;
            stdin_wait_ends();
        }
        timer.last_value = value;
        timer.unchanged_reads = 0;
        timer.spinning = false;
        timer.activity = false;
        return;
    }
    if (machine.instruments.driven_clock || !machine.config.idle) return;
    if (!timer.spinning) {
        ++timer.unchanged_reads;
        if (anyone_watches(machine) || timer.person != PersonClock::running) {
            // every read looked at the screen: nothing was put out between these
            timer.spinning = timer.unchanged_reads >= reads_before_look;
        } else if (timer.unchanged_reads == reads_before_look) {
            adapter_output_changed();
        } else if (timer.unchanged_reads >= reads_before_idle) {
            timer.spinning = !adapter_output_changed();
            if (!timer.spinning) timer.unchanged_reads = 0;
        }
        if (!timer.spinning) return;
    }
    int64_t now = monotonic_ns();
    int64_t deadline = now + longest_sleep_ns;
    if (!stands(timer.person)) {
        int64_t until_tick = tick_start_ns(uint64_t(value) + 1) - machine_ns(machine);
        if (until_tick <= awake_before_tick_ns) return;
        deadline = std::min(deadline, now + until_tick - awake_before_tick_ns);
    }
    if (!timer.waiting) {
        timer.waiting = true;
        stdin_wait_begins();
    }
    idle_until(deadline);
    service();
    // A wake-up that came after the tick hands the program the new value
    // now, and the reads that follow it are no wait loop yet: the picture
    // due at this tick goes out without another sleep, however late the
    // wake-up was.
    if (tick_count() != value) {
        timer.last_value = tick_count();
        timer.unchanged_reads = 0;
        timer.spinning = false;
    }
}

} // namespace

void timer_update() {
    Machine& machine = current_machine();
    if (!machine.instruments.driven_clock) read_real_clock(machine);
}

uint32_t tick_count() { return read_u32(bda_timer); }

void set_tick_count(uint32_t t) {
    uint32_t v = t % ticks_per_day;
    if (v < read_u32(bda_timer)) current_machine().low[bda_midnight] = 1;
    write_u32(bda_timer, v);
}
void advance_ticks(uint32_t n) { set_tick_count(uint32_t((uint64_t(tick_count()) + n) % ticks_per_day)); }

// Back end `i`'s service, due again when it says after it has run: what
// the service found (events, a picture to draw) may bring its next one
// nearer.  Set before it runs too, so that a call into the PC from inside
// it does not serve it again.
static void serve(Machine& machine, size_t i, int64_t now) {
    machine.backends[i].due_ns = machine.backends[i].backend->next_service_ns(now);
    machine.backends[i].backend->service();
    if (i < machine.backends.size()) machine.backends[i].due_ns = machine.backends[i].backend->next_service_ns(now);
}

// Out of the way of service(), which every call into the PC makes: the
// check whether anything is due stays small enough to be inlined there.
[[gnu::noinline]] void service_due_backends(Machine& machine) {
    int64_t now = monotonic_ns();
    if (now < machine.next_backend_ns) return;
    for (size_t i = 0; i < machine.backends.size(); ++i) {
        AttachedBackend& b = machine.backends[i];
        if (now < b.due_ns) continue;
        serve(machine, i, now);
    }
    recompute_next_backend(machine);
}

void service() {
    Machine& machine = current_machine();
    if (!machine.instruments.driven_clock) read_real_clock(machine);
    if (!machine.backends.empty()) service_due_backends(machine);
}

void idle_until(int64_t deadline_ns) {
    Machine& machine = current_machine();
    int64_t now = monotonic_ns();
    if (machine.next_backend_ns <= now) {
        service_due_backends(machine);
        return;
    }
    int64_t wake = std::min(deadline_ns, machine.next_backend_ns);
    if (wake <= now) return;
    std::vector<pollfd> fds;
    std::vector<size_t> owners;
    for (size_t i = 0; i < machine.backends.size(); ++i) {
        int fd = machine.backends[i].backend->wait_descriptor();
        if (fd < 0) continue;
        fds.push_back({fd, POLLIN, 0});
        owners.push_back(i);
    }
    const int own_terminal = stdin_wake_descriptor();
    if (own_terminal >= 0) fds.push_back({own_terminal, POLLIN, 0});
    lower_timer_slack();
    ask_short_slice();
    int ready = 0;
    if (fds.empty()) {
        // nothing to wake for but the time: to the nanosecond it is due
        timespec at{time_t(wake / ns_per_second), long(wake % ns_per_second)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    } else {
        int64_t wait = wake - now;
        timespec timeout{time_t(wait / ns_per_second), long(wait % ns_per_second)};
        ready = ppoll(fds.data(), fds.size(), &timeout, nullptr);
    }
    if (ready > 0) {
        now = monotonic_ns();
        if (own_terminal >= 0 && fds.back().revents) stdin_typed_while_idle();
        for (size_t k = 0; k < owners.size(); ++k) {
            if (!fds[k].revents) continue;
            // a key or an event: its back end takes it now, not at its next turn
            serve(machine, owners[k], now);
        }
        recompute_next_backend(machine);
    }
    service_due_backends(machine);
}

void tick_read() {
    Machine& machine = current_machine();
    Timer& timer = machine.timer;
    ++timer.reads;
    service();
    check_point(machine);
    if (timer.hurry || steps(timer.person)) run_one_tick_ahead(machine);
    else if (machine.instruments.driven_clock && machine.instruments.ticks_per_read && timer.person == PersonClock::running)
        advance_ticks(machine.instruments.ticks_per_read);
    if (machine.instruments.on_tick_read) machine.instruments.on_tick_read(timer.reads);
    idle(machine, tick_count());
}

void clock_keyboard_look() {
    Machine& machine = current_machine();
    machine.timer.activity = true;
    machine.timer.spinning = false;
    check_point(machine);
}

void clock_key_taken() { current_machine().timer.hurry = false; }

// ---- a person at the machine ------------------------------------------------------

void pause_clock(bool paused) {
    Machine& machine = current_machine();
    Timer& timer = machine.timer;
    if (paused == (timer.person != PersonClock::running)) return;
    if (paused) {
        timer_update();
        freeze(machine, PersonClock::paused);
        // what is out now is what the paused screen shows
        adapter_watch_output(true);
        adapter_output_changed();
        return;
    }
    if (!machine.instruments.driven_clock && stands(timer.person)) set_machine_ns(machine, timer.frozen_ns);
    timer.person = PersonClock::running;
    timer.activity = true;
}

bool clock_paused() { return installed() && current_machine().timer.person != PersonClock::running; }

namespace {

// From a count that stands, the count runs again as `to` (stepping or seeking).
void start_step(Machine& machine, PersonClock to) {
    Timer& timer = machine.timer;
    if (!machine.instruments.driven_clock) set_machine_ns(machine, timer.frozen_ns);
    timer.person = to;
    timer.activity = true;
    // the picture of this step is the first change from what is out now
    adapter_output_changed();
}

} // namespace

void step_clock() {
    Machine& machine = current_machine();
    if (stands(machine.timer.person)) start_step(machine, PersonClock::stepping);
}

void step_back_clock() {
    Machine& machine = current_machine();
    Timer& timer = machine.timer;
    const int number = machine.hints.picture_number;
    if (!stands(timer.person) || number <= 0) return;
    timer.seek_target = number > 1 ? number - 1 : machine.hints.picture_count;
    timer.seek_wraps = 0;
    start_step(machine, PersonClock::seeking);
}

bool clock_seeking() {
    if (!installed()) return false;
    const PersonClock person = current_machine().timer.person;
    return person == PersonClock::seeking || person == PersonClock::arrived;
}

void clock_picture_numbered(int before, int number, int count) {
    Timer& timer = current_machine().timer;
    if (timer.person != PersonClock::seeking) return;
    if (number < before) {
        ++timer.seek_wraps;
        // a loop that starts again after the target never shows it: the
        // picture before this one is then the last of the loop
        if (number > timer.seek_target) timer.seek_target = 0;
    }
    // from the first picture of a loop not yet played through: its end is
    // known once the numbers start again
    const int target = timer.seek_target > 0 ? timer.seek_target : count;
    // numbers that never match (a damaged file) stop the seek after two loops
    if ((target > 0 && number == target) || timer.seek_wraps > 2) timer.person = PersonClock::arrived;
}

void end_waits_now() {
    Machine& machine = current_machine();
    pause_clock(false);
    machine.timer.hurry = true;
    machine.timer.activity = true;
}

} // namespace pc
