// What the tests and the tools look at and drive in the machine beyond what
// a back end sees: a machine made with the tests' switches, the logs of
// interrupts and port writes, the captured standard output, the driven
// clock, scripted keys.  This folder is on the include path of the tests,
// tools, benchmarks and fuzz targets only (the pc_inspect target): a
// program layer that includes it does not build.  The machine never
// includes it: inspect/ applies what it fits through pc/instruments.h.
#pragma once

#include "pc/attach.h"
#include "pc/config.h"
#include "pc/desktop_hints.h"
#include "pc/instruments.h"
#include "pc/pc.h"

namespace pc {

// The machine a test wants: an ordinary PC varied as Config allows, with the
// tests' switches beside it.
struct TestConfig : Config, Instruments {};

inline void install(const TestConfig& config) {
    install(static_cast<const Config&>(config), static_cast<const Instruments&>(config));
}

} // namespace pc
