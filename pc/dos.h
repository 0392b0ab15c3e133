// DOS and the extender's INT 21h services (pc/dos.cpp).  Inside of the
// machine: only pc/ includes this.
#pragma once

#include "pc/pc.h"

namespace pc {

void int21(Regs& r);
void dos_reset();
void dos_shutdown();

} // namespace pc
