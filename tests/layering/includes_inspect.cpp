// Built only by the layering tests, with a program layer's include folders:
// it must not find the machine's inspection header.
#include "inspect/pc_inspect.h"

int refused_inspection() { return 0; }
