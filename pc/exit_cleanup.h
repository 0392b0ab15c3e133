// What an abnormal end of the program must undo (pc/exit_cleanup.cpp).
// Inside of the machine: only pc/ includes this.
#pragma once

#include <string>

namespace pc {

// Files that DOS made under a made-up name (INT 21h 5Ah) and that nothing
// has renamed or deleted yet: a signal that ends the program removes them.
void remove_on_abnormal_exit(const std::string& host_name);
void keep_on_abnormal_exit(const std::string& host_name);

} // namespace pc
