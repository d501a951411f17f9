#include "tests/app/vek_probe.h"

#include <filesystem>

namespace vektest {

std::string vekProbeScript(const VekProbe& run) {
    std::string probe = "#!/bin/sh\n";
    probe += "wait_until() { i=0; while [ $i -lt " + std::to_string(run.waitSteps) +
             " ] && ! \"$@\"; do sleep 0.05; i=$((i+1)); done; }\n";
    probe += run.functions;
    if (run.display) {
        probe += "rm -f display.txt\n";
        probe += "Xvfb -displayfd 3 -nolisten tcp -screen 0 " + run.screen + " 3> display.txt 2> xvfb-err.txt &\n";
        probe += R"sh(xvfb=$!
wait_until [ -s display.txt ]
DISPLAY=":$(head -n 1 display.txt)"
export DISPLAY
)sh";
    }
    // The streams' files of an earlier probe in the same folder go first:
    // the background start opens them only once vek's shell has forked, and
    // a step that reads them before that would see the earlier run's lines.
    probe += "rm -f vek-out.txt vek-err.txt\n";
    probe += "\"$VEK\" \"$ELF\" \"\" " + std::to_string(run.vekSeconds) + " > vek-out.txt 2> vek-err.txt &\n";
    probe += "pid=$!\n";
    probe += run.steps;
    probe += "kill $pid\nwait $pid\n";
    if (run.display) probe += "kill $xvfb\nwait $xvfb\n";
    return probe;
}

ProcessResult runVekProbe(const TempDir& dir, const VekProbe& run) {
    const std::filesystem::path probe = dir.write("probe.sh", vekProbeScript(run));
    std::filesystem::permissions(probe, std::filesystem::perms::owner_all);
    ProcessOptions options;
    options.timeoutSeconds = run.timeoutSeconds;
    options.workingDirectory = dir.path().string();
    options.environment = run.environment;
    options.environment["VEK"] = VEK_BINARY_PATH;
    options.environment["ELF"] = demoImage(run.image);
    if (run.display) {
        options.environment["SDL_VIDEODRIVER"] = "x11";
        options.environment["SDL_AUDIODRIVER"] = "dummy";
    }
    return runProcess("/bin/sh", {probe.string()}, options);
}

}  // namespace vektest
