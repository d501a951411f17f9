/*
 * Runs a program as a child process and hands back its exit code and both output streams as
 * strings. The argument and environment arrays are built first, then the process forks. The child
 * redirects its streams to files, changes folder and becomes the program, while the parent polls
 * until it ends or the deadline passes and only then reads the files. Files instead of pipes mean
 * that a child with much output never blocks on a parent that isn't reading.
 */
#include "tests/app/vek_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/text_files.h"

extern char** environ;

namespace vektest {

namespace {

// Splits each entry at its first equals sign, so "A=b=c" gives the name A and the value "b=c";
// entries without one are dropped. The changes go in last and so win over inherited values.
std::vector<std::string> childEnvironment(const std::map<std::string, std::string>& changes) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value == kUnset) {
            merged.erase(name);
        } else {
            merged[name] = value;
        }
    }
    std::vector<std::string> list;
    for (const auto& [name, value] : merged) list.push_back(name + "=" + value);
    return list;
}

}  // namespace

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
    // Kept apart from the working folder, so the child doesn't find its own stream files there.
    const TempDir streams;
    const std::filesystem::path outPath = streams / "stdout.txt";
    const std::filesystem::path errPath = streams / "stderr.txt";
    const TempDir scratch;
    const std::string folder = options.workingDirectory.empty() ? scratch.path().string() : options.workingDirectory;

    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argvPointers;
    // The pointers lead into the strings of argv, which must not change or grow from here until
    // execve; env below follows the same rule.
    for (std::string& arg : argv) argvPointers.push_back(arg.data());
    argvPointers.push_back(nullptr);
    std::vector<std::string> env = childEnvironment(options.environment);
    std::vector<char*> envPointers;
    for (std::string& entry : env) envPointers.push_back(entry.data());
    envPointers.push_back(nullptr);

    const pid_t child = fork();
    // A failed fork gives the default result: exit code -1 and empty streams.
    if (child < 0) return {};
    if (child == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0 ||
            chdir(folder.c_str()) != 0) {
            // _exit skips the exit handlers and stdio buffers copied from the parent, which would
            // otherwise run or be flushed twice.
            _exit(127);
        }
        // execve doesn't search PATH and returns only on failure. A relative program path is
        // resolved after the chdir, so against the child's folder.
        execve(program.c_str(), argvPointers.data(), envPointers.data());
        _exit(127);
    }

    ProcessResult result;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // This wait reaps the killed child; its status is a signal, so exitCode stays -1.
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

ProcessResult runVek(const std::vector<std::string>& args, const ProcessOptions& options) {
    return runProcess(VEK_BINARY_PATH, args, options);
}

std::string demoImage(const std::string& name) { return std::string(VEK_DEMO_DIR) + "/" + name; }

bool programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // Empty PATH entries are skipped, not taken as the current folder.
        if (!folder.empty() && access((std::filesystem::path(folder) / name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

}  // namespace vektest
