// The first pass: the input copied to the output, each texture chunk with
// the new name the user gives it and its chunk_size to match.
#pragma once

#include "converter/conversion_request.h"
#include "converter/identifier_places.h"
#include "converter/streams.h"

// Every byte that goes out is fed to places as well.
void renaming_pass(InputStream& in, OutputStream& out, IdentifierPlaces& places, const ConversionRequest& request);
