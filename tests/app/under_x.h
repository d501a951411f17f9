#pragma once
// vek on the endless demo with its window shown under a display of its own.
// A shell probe starts Xvfb (it picks a free display number and writes it to
// fd 3, so tests running side by side never share one), starts vek, runs the
// test's steps while both are up, then stops vek and the display. The steps
// wait with wait_until, which gives up after waitSteps tries 50 ms apart, so
// every wait is bounded and waits for a condition.

#include <map>
#include <string>

#include "tests/app/vek_process.h"
#include "tests/support/temp_dir.h"

namespace vektest {

struct UnderX {
    std::string screen = "1280x720x24";
    int vekSeconds = 60;   // vek's own run limit
    int waitSteps = 600;
    std::string functions;  // shell functions the steps use
    std::string steps;      // run once vek has started; vek-out.txt and vek-err.txt hold its streams
    int timeoutSeconds = 120;
    // On top of VEK, ELF and SDL's X11 video and dummy audio drivers.
    std::map<std::string, std::string> environment;
};

// The probe's text.
std::string underXProbe(const UnderX& run);
// Writes the probe into dir and runs it there.
ProcessResult runUnderX(const TempDir& dir, const UnderX& run);

}  // namespace vektest
