// The text screen services of INT 10h (pc/text_screen.cpp): everything but
// AH=00h, 0Fh and 4Fh.  Inside of the machine: only pc/ includes this.
#pragma once

#include "pc/pc.h"

namespace pc {

void text_reset(); // the text mode was set: clear, cursor home
void text_int10(Regs& r);

} // namespace pc
