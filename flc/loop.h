// How many pictures one loop of an animation shows.  A pass that ends with
// the ring frame's return to the first picture shows that picture twice, at
// its start and at its end; going round, it is shown once a loop.  Every
// tool that states a loop's length counts it by this rule.
#pragma once

#include <cstdint>

namespace flc {

inline uint64_t loop_pictures(uint64_t pass_pictures, bool ends_on_first) {
    return ends_on_first && pass_pictures > 1 ? pass_pictures - 1 : pass_pictures;
}

} // namespace flc
