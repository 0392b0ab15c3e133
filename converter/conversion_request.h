// The answers of one conversion job.
#pragma once

#include <string>

struct ConversionRequest {
    std::string input_path;
    std::string output_path;
    bool auto_paths = false;
};
