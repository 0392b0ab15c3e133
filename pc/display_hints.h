// Hints from a program's display writers on how they use a graphics window,
// which no real PC had: a program may give them or not, and the screen is
// the same either way; with them a bank switch costs what is written rather
// than the whole window.  Only the display's writers (and tests) include
// this.
#pragma once

#include <cstdint>

namespace pc {

// What a program wrote through a graphics window, told after writing it:
// at the next bank switch the adapter copies back only the bytes told of.
// A program that tells one write tells every write through that window
// until the window moves or the screen is looked at (screen()); one that
// never tells has the whole window copied back, and every look at the
// screen copies the whole window back.
void note_window_write(uint32_t linear, uint32_t count);
// Said once after a mode set by a program that writes through its window
// and never reads it, and tells every write right after making it: until
// the next mode set, a window that moves shows the new bank only where it
// is written (a written block's other bytes are copied in with the tell),
// so that a bank switch costs what is written rather than the window.
// Video memory, screen() and the machine's own looks stay exact; a read of
// the window by the program itself may see the bank shown before.  Not
// with two windows placed, nor while someone watches the screen.
void windows_written_only();
// The program's block move of `count` bytes into a graphics window at
// `linear`, told at once: as a copy into the first megabyte followed by
// note_window_write, but a window written through takes the bytes straight
// into video memory, its own bytes there filled when the machine reads them.
void write_window(uint32_t linear, const uint8_t* from, uint32_t count);

} // namespace pc
