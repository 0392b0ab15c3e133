// What the dos part of the machine holds (pc/dos.cpp).  Inside of the
// machine: only pc/ includes this.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pc {

struct Dos {
    // conventional memory arena for INT 21h 48h: allocated (segment, paragraphs)
    uint16_t arena_start = 0;
    uint16_t arena_end = 0;
    std::vector<std::pair<uint16_t, uint16_t>> blocks;
    // file handles: index is the DOS handle, value the host descriptor
    std::vector<int> handles;
    int64_t bytes_written = 0;
    uint32_t unique_names_made = 0; // INT 21h 5Ah

    // An output for a device or a FIFO is built where it can be read back
    // and sought in, a file with no name on the disk, and goes into the
    // device when it is renamed onto it: the made-up name the program
    // knows it by, the file, and the device's path.
    struct Unnamed {
        std::string name;
        int fd = -1;
        std::string device;
    };
    std::vector<Unnamed> unnamed;
};

} // namespace pc
