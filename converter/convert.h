// One conversion job: the old output deleted, the renaming pass over the
// input, the header sizes, and the DESC pass over the output.
#pragma once

#include "converter/conversion_request.h"

void convert_texture_file(const ConversionRequest& request);
