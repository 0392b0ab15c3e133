/*
 * Returns 0 at once; no conversion is started from here.
 */
#include "converter/conversion_request.h"

int run_converter() { return 0; }
