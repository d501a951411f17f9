#pragma once
// Runs the vek binary (or a shell command) as a child process with a chosen
// environment and collects its exit code and both output streams.

#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace vektest {

struct ProcessResult {
    int exitCode = -1;  // -1 when the child did not exit normally (killed, timed out)
    std::string out;
    std::string err;
};

struct ProcessOptions {
    // Changes on top of this process's environment; the value kUnset removes
    // the variable.
    std::map<std::string, std::string> environment;
    std::string workingDirectory;  // empty: a fresh temporary folder
    int timeoutSeconds = 60;
};

// An environment value that removes the variable from the child's environment.
inline const std::string kUnset = "\x01unset";

// Runs program with args; the child's streams go to files and are read back.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});
// The vek binary of this build.
ProcessResult runVek(const std::vector<std::string>& args, const ProcessOptions& options = {});
// A demo image written by the build ("kestrava-demo.elf", ...).
std::string demoImage(const std::string& name);
// Whether a program is found on PATH.
bool programOnPath(const std::string& name);

}  // namespace vektest
