// The console capture (standard output and error led through pipes into the
// log while they still reach the console) and the scene and input thread.

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "diag/black_box.h"
#include "diag/black_box_recorder.h"
#include "platform/console_pipe.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"
#include "platform/immediate_exit.h"
#include "platform/replaced_console.h"

namespace BlackBox {

namespace {

constexpr size_t kPendingLimit = 65536;

struct CapturedStream {
    int fd = -1;
    int consoleCopy = -1;
    int readEnd = -1;
    std::atomic<bool> reading{false};
    // The reader waits in read(), having passed on all it read before.
    std::atomic<bool> waitingForBytes{false};
};
CapturedStream capturedStreams[2];

// One complete console line into the log, unless it is empty, the black
// box's own, or quiet.
void takeConsoleLine(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.compare(0, 10, "[blackbox]") == 0) return;
    if (beginsWithAny(line.c_str(), recorder().config.quietPrefixes)) return;
    appendLogLine(line.c_str(), false);
}

void consolePipeThread(int readEnd, CapturedStream* stream) {
    platform::setCurrentThreadName("vek-bb-console");
    std::string pending;
    char bytes[4096];
    for (;;) {
        stream->waitingForBytes.store(true);
        const ssize_t got = read(readEnd, bytes, sizeof bytes);
        stream->waitingForBytes.store(false);
        if (got <= 0) break;
        if (stream->consoleCopy >= 0 && !platform::writeAll(stream->consoleCopy, bytes, size_t(got)) &&
            platform::consoleWriteFailed(stream == &capturedStreams[0] ? 1 : 2, stream->consoleCopy, errno)) {
            // The file that replaced the console no longer takes the output:
            // the copy leads to the console now.
            platform::writeAll(stream->consoleCopy, bytes, size_t(got));
        }
        pending.append(bytes, size_t(got));
        size_t start = 0;
        for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string line = pending.substr(start, end - start);
            takeConsoleLine(line);
        }
        pending.erase(0, start);
        if (pending.size() > kPendingLimit) pending.clear();
    }
    close(readEnd);
    stream->reading.store(false);
}

void captureStream(std::FILE* file, int fd, CapturedStream& stream) {
    std::fflush(file);
    const std::optional<platform::PipedDescriptor> piped = platform::pipeDescriptor(fd);
    if (!piped) return;
    std::setvbuf(file, nullptr, _IONBF, 0);
    stream.fd = fd;
    stream.consoleCopy = piped->consoleCopy;
    stream.readEnd = piped->readEnd;
    stream.reading.store(true);
    platform::HostThread(consolePipeThread, piped->readEnd, &stream).detach();
}

}  // namespace

void captureConsole() {
    captureStream(stdout, 1, capturedStreams[0]);
    captureStream(stderr, 2, capturedStreams[1]);
    platform::setBeforeImmediateEnd(&drainConsoleCapture);
}

int consoleErrorDescriptor() {
    const int copy = capturedStreams[1].consoleCopy;
    return copy >= 0 ? copy : 2;
}

int consoleOutputDescriptor() {
    const int copy = capturedStreams[0].consoleCopy;
    return copy >= 0 ? copy : 1;
}

void waitForCapturedOutput() {
    CapturedStream& stream = capturedStreams[0];
    if (stream.readEnd < 0) return;
    for (int i = 0; i < 200 && stream.reading.load(); ++i) {
        // Nothing left in the pipe, then the reader back in read(): all
        // that was written before has been passed on.
        int unread = 0;
        if (ioctl(stream.readEnd, FIONREAD, &unread) != 0) return;
        if (unread == 0 && stream.waitingForBytes.load()) return;
        platform::sleepNanoseconds(1'000'000);
    }
}

void drainConsoleCapture() {
    std::fflush(stdout);
    std::fflush(stderr);
    for (CapturedStream& stream : capturedStreams) {
        if (stream.fd < 0 || !stream.reading.load()) continue;
        // The descriptor goes back to the console: the pipe's last writer is
        // gone, so its reader passes on what is left and stops.
        platform::unpipeDescriptor(stream.fd, stream.consoleCopy);
    }
    for (CapturedStream& stream : capturedStreams) {
        for (int i = 0; i < 2000 && stream.reading.load(); ++i) platform::sleepNanoseconds(1'000'000);
    }
}

void sceneInputThread() {
    Recorder& r = recorder();
    const BlackBoxConfig& config = r.config;
    platform::setCurrentThreadName("vek-bb-scene");
    platform::lowerCurrentThreadPriority();
    char lastScene[144] = {};
    char lastInput[144] = {};
    for (uint64_t turn = 0;; ++turn) {
        if (turn % 10 == 0) {
            if (config.stateLineHook != nullptr) {
                char text[160] = {};
                config.stateLineHook(text, sizeof text);
                if (text[0] != '\0') appendLogLine(text, true);
            }
            if (config.sceneTextHook != nullptr) {
                char text[144] = {};
                config.sceneTextHook(text, sizeof text);
                if (text[0] != '\0' && std::strcmp(text, lastScene) != 0) {
                    std::snprintf(lastScene, sizeof lastScene, "%s", text);
                    log("[scene] %s", text);
                }
            }
        }
        if (config.inputTextHook != nullptr) {
            char text[144] = {};
            config.inputTextHook(text, sizeof text);
            if (text[0] != '\0' && std::strcmp(text, lastInput) != 0) {
                std::snprintf(lastInput, sizeof lastInput, "%s", text);
                char line[160];
                std::snprintf(line, sizeof line, "[input] %s", text);
                appendLogLine(line, true);
            }
        }
        if (r.stateTextRequested.exchange(0) != 0 && config.stateTextHook != nullptr) {
            std::string path;
            {
                SpinFlagHold hold(r.stateFolderLock);
                path = r.stateFolder + "/state.txt";
            }
            SaveFile file(path, "wb");
            if (file.isOpen()) config.stateTextHook(file.stream());
            if (!file.close()) {
                std::remove(path.c_str());
                log("[blackbox] state.txt: failed to write (%s) in %s", file.error().c_str(),
                    path.substr(0, path.size() - 10).c_str());
            }
        }
        platform::sleepNanoseconds(100'000'000);
    }
}

}  // namespace BlackBox
