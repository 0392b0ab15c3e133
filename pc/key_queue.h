// Keys typed faster than the BIOS buffer empties, for the machine's own
// reading of a terminal and the back ends that read one: the one queue that
// holds them back in the order typed and hands them on as the buffer empties.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace pc {

class KeyQueue {
  public:
    // What may wait.  Past it the oldest key goes, but never an Esc: Esc is
    // the person's way out, however much was typed before it.
    static constexpr size_t most = 256;
    static constexpr uint16_t esc = 0x011B;

    void add(uint16_t key);
    // A key that ends the program's run (Esc, or q where a back end takes it
    // for one): what waits before it, here and in the BIOS buffer, would only
    // keep the program from hearing it and is dropped, so that the program's
    // next look at the keyboard takes it.
    void stop(uint16_t key);
    // As many keys as the BIOS buffer has room for go in, oldest first.
    void feed();

    bool empty() const { return keys_.empty(); }
    size_t size() const { return keys_.size(); }
    uint16_t front() const { return keys_.front(); }

  private:
    std::deque<uint16_t> keys_;
};

} // namespace pc
