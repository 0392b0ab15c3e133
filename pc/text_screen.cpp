// INT 10h text services: not yet served.
#include "pc/machine.h"

namespace pc {

void text_reset() {}
void text_int10(Regs&) {}

} // namespace pc
