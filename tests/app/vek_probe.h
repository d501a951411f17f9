#pragma once
// vek run on a demo image by a shell probe: the probe starts vek, runs the
// test's steps while it runs, then stops it. With display set it first starts
// Xvfb (which picks a free display number and writes it to fd 3, so tests
// running side by side never share one), shows vek's window there and stops
// the display at the end. The steps wait with wait_until, which gives up
// after waitSteps tries 50 ms apart, so every wait is bounded and waits for a
// condition; a count that must be taken again on every try belongs in a
// shell function of functions, not in wait_until's arguments.

#include <map>
#include <string>

#include "demo/demo_layout.h"
#include "tests/app/vek_process.h"
#include "tests/support/temp_dir.h"

namespace vektest {

struct VekProbe {
    std::string image = demo::kEndlessImageName;
    bool display = false;
    std::string screen = "1280x720x24";  // of the display
    int vekSeconds = 60;                 // vek's own run limit
    int waitSteps = 600;
    std::string functions;  // shell functions the steps use
    std::string steps;      // run once vek has started; vek-out.txt and vek-err.txt hold its streams
    int timeoutSeconds = 120;
    // On top of VEK and ELF, and with a display SDL's X11 video and dummy
    // audio drivers.
    std::map<std::string, std::string> environment;
};

// The probe's text.
std::string vekProbeScript(const VekProbe& run);
// Writes the probe into dir and runs it there.
ProcessResult runVekProbe(const TempDir& dir, const VekProbe& run);

}  // namespace vektest
