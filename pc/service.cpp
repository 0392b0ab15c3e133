// The boundary between the program and the machine: the back ends attached
// to it, and the interrupts and port accesses through which the program
// calls in, each of which lets the timer, the keyboard and the back ends
// catch up first.
#include <algorithm>
#include <memory>
#include <vector>

#include "pc/adapter.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/machine_state.h"
#include "pc/text_screen.h"

namespace pc {

namespace {
constexpr uint16_t dac_data_port = 0x3C9;
}

Backend& attach_backend(std::unique_ptr<Backend> backend) {
    Machine& machine = current_machine();
    Backend& attached = *backend;
    machine.backends.push_back({std::move(backend), 0});
    machine.next_backend_ns = 0;
    // The back end may take the terminal itself: it finds it as the user left it.
    stdin_keys_stop();
    attached.start();
    if (machine.config.keys == KeySource::stdin_auto) stdin_keys_start();
    return attached;
}

void detach_backend(Backend& backend) {
    Machine& machine = current_machine();
    auto it = std::find_if(machine.backends.begin(), machine.backends.end(),
                           [&](const AttachedBackend& b) { return b.backend.get() == &backend; });
    if (it == machine.backends.end()) return;
    backend.stop();
    bool owned_stdin = backend.owns_stdin();
    machine.backends.erase(it);
    recompute_next_backend(machine);
    if (owned_stdin && !machine.shutting_down && machine.config.keys == KeySource::stdin_auto) stdin_keys_start();
}

std::vector<Backend*> attached_backends() {
    std::vector<Backend*> list;
    if (!installed()) return list;
    for (const auto& b : current_machine().backends) list.push_back(b.backend.get());
    return list;
}

// ---- interrupts and ports -------------------------------------------------

// Every mode set is told, even one the adapter lacks (the BIOS then left
// the mode as it was): a back end compares for itself.
static void tell_mode_changed(Machine& machine) {
    uint8_t bios_mode = machine.low[bda_video_mode];
    uint16_t vesa_mode = machine.adapter.vesa_mode;
    for (size_t i = 0; i < machine.backends.size(); ++i) machine.backends[i].backend->mode_changed(bios_mode, vesa_mode);
}

static void int10(Regs& r, bool real_mode) {
    Machine& machine = current_machine();
    switch (r.ah()) {
    case 0x00:
        adapter_set_bios_mode(r.al() & 0x7F);
        tell_mode_changed(machine);
        return;
    case 0x0F:
        r.set_al(machine.low[bda_video_mode]);
        r.set_ah(uint8_t(read_u16(bda_columns)));
        r.set_bh(0);
        return;
    case 0x4F: {
        uint16_t function = r.ax();
        adapter_vbe(r, real_mode);
        if (function == 0x4F02 && r.ax() == 0x004F) tell_mode_changed(machine);
        return;
    }
    default:
        text_int10(r);
        return;
    }
}

static void dispatch(uint8_t number, Regs& r, bool real_mode) {
    Machine& machine = current_machine();
    if (machine.instruments.record_interrupts) machine.interrupt_log.push_back({number, r});
    machine.timer.activity = true;
    service();
    switch (number) {
    case 0x10: int10(r, real_mode); break;
    case 0x16: int16(r); break;
    case 0x21: int21(r); break;
    default: break; // an interrupt nobody serves returns with the registers as they were
    }
}

void int86(uint8_t number, Regs& regs) { dispatch(number, regs, false); }
void int86_real(uint8_t number, Regs& regs) { dispatch(number, regs, true); }

// A port write changes nothing that the tick count or a back end's turn
// hangs on: the count is brought up to date when the program reads it, and
// the back ends get their turn at the index write that opens a palette, not
// at each of the 768 data writes after it.
void outp(uint16_t port, uint8_t value) {
    Machine& machine = current_machine();
    if (machine.instruments.record_ports) machine.port_log.push_back({port, value});
    machine.timer.activity = true;
    if (port != dac_data_port && !machine.backends.empty()) service_due_backends(machine);
    adapter_out(port, value);
}

uint8_t inp(uint16_t port) {
    current_machine().timer.activity = true;
    service();
    return adapter_in(port);
}

std::vector<InterruptRecord>& interrupt_log() { return current_machine().interrupt_log; }
std::vector<PortRecord>& port_log() { return current_machine().port_log; }

} // namespace pc
