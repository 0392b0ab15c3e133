// The questions of a job, the line input, the status line and the
// completion question.
#pragma once

#include <string>
#include <string_view>

#include "converter/conversion_request.h"

constexpr size_t max_typed_line = 255;

// Writes the question at the cursor and reads one line of up to 255
// characters, echoed in the current colour: Enter ends it, Backspace and
// Left take back the last character, Esc all of them.  Afterwards the cursor
// is at column 1 of the row below the question.
std::string ask_line(std::string_view question);

// Input path (checked at once), output path and the automatic-pathnames
// answer, from the cursor on (row 19).
ConversionRequest ask_request();

void show_status_line(const ConversionRequest& request);

// Row 23; true for Y or y, false for any other key.
bool ask_convert_another();
