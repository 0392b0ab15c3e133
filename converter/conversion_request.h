// The answers of one conversion job.
#pragma once

#include <string>

struct ConversionRequest {
    std::string input_path;
    std::string output_path;
    bool auto_paths = false;
};

// texrenew's entry: the whole program; returns the exit status.
int run_converter();
