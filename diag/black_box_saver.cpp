// The saver thread: serves the request slot every 20 ms, one save at a time.
// After a crash it also turns the crash record into the crash text.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "diag/black_box.h"
#include "diag/black_box_recorder.h"
#include "platform/console_pipe.h"
#include "platform/crash_signals.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"

namespace BlackBox {

namespace {

const char* signalName(int signal) {
    switch (signal) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        case SIGTRAP: return "SIGTRAP";
        default: return "signal";
    }
}

void appendf(std::string& text, const char* format, auto... values) {
    char fragment[512];
    std::snprintf(fragment, sizeof fragment, format, values...);
    text += fragment;
}

// The note of a save, on the console, without stdio's lock: a thread that
// crashed while it printed holds that lock for good. When the lock comes
// free within a moment, what stdio still holds goes out first, so that the
// note keeps its place among the program's lines. A crash save's note goes
// straight to the console once the console capture has passed on what came
// before it: the process ends right after, before the capture's reader
// would pass on the note itself.
void printNote(const std::string& note, bool crash) {
    bool locked = false;
    for (int i = 0; i < 20 && !(locked = ftrylockfile(stdout) == 0); ++i) platform::sleepNanoseconds(1'000'000);
    if (locked) std::fflush(stdout);
    const std::string line = note + "\n";
    if (crash) {
        waitForCapturedOutput();
        platform::writeAll(consoleOutputDescriptor(), line.data(), line.size());
    } else {
        platform::writeAll(fileno(stdout), line.data(), line.size());
    }
    if (locked) funlockfile(stdout);
}

}  // namespace

// The crash text of a fatal signal: where it happened and the return
// addresses, as offsets into the program's own file (read them with its link
// map), then the places that lie in other loaded files.
std::string formatCrashText(const platform::CrashRecord& crash) {
    const platform::CodeLocation at = platform::locateCode(crash.instructionAddress);
    std::string text;
    appendf(text, "signal %d (%s), thread %llu, at image+0x%llx", crash.signal, signalName(crash.signal),
            (unsigned long long)crash.threadId, (unsigned long long)(at.inMainImage ? at.offset : 0));
    // Only a fault the kernel raised on a memory access has an access kind
    // (si_code) and an accessed address (si_addr); for a sent or raised
    // signal (abort among them) those fields hold the sender's code and id.
    if ((crash.signal == SIGSEGV || crash.signal == SIGBUS) && crash.code > 0) {
        appendf(text, ", access kind %d to 0x%llx", crash.code, (unsigned long long)crash.faultAddress);
    }
    text += "\nstack (image offsets, read them with the link map):";
    for (int i = 0; i < crash.depth && text.size() < 2024; ++i) {
        const platform::CodeLocation frame = platform::locateCode(uint64_t(reinterpret_cast<uintptr_t>(crash.frames[i])));
        if (frame.inMainImage) appendf(text, " +0x%llx", (unsigned long long)frame.offset);
    }
    if (text.size() <= 1847 && !at.inMainImage && !at.file.empty()) {
        appendf(text, "\n  at %s+0x%llx", at.file.c_str(), (unsigned long long)at.offset);
    } else if (text.size() <= 1847 && at.file.empty()) {
        // A jump or call through a wild pointer: the address itself.
        appendf(text, "\n  at 0x%llx, where no loaded file lies", (unsigned long long)crash.instructionAddress);
    }
    for (int i = 0; i < crash.depth && text.size() <= 1847; ++i) {
        const platform::CodeLocation frame = platform::locateCode(uint64_t(reinterpret_cast<uintptr_t>(crash.frames[i])));
        if (!frame.inMainImage && !frame.file.empty()) {
            appendf(text, "\n  from %s+0x%llx", frame.file.c_str(), (unsigned long long)frame.offset);
        }
    }
    if (text.size() > 2047) text.resize(2047);
    return text;
}

void saverThread() {
    Recorder& r = recorder();
    platform::setCurrentThreadName("vek-bb-saver");
    platform::lowerCurrentThreadPriority();
    r.saverThreadId.store(platform::currentThreadId());
    for (;;) {
        platform::sleepNanoseconds(20'000'000);
        if (!r.requests.pending()) continue;
        const SaveOrder order = r.requests.copy();
        std::snprintf(r.savingReason, sizeof r.savingReason, "%s", order.reason.c_str());
        r.savingFatal = order.crash;
        if (order.crash) {
            platform::setCurrentThreadNormalPriority();
            if (r.crashRecorded.load()) {
                const std::string text = formatCrashText(r.crash);
                {
                    SpinFlagHold hold(r.crashLock);
                    std::snprintf(r.crashText, sizeof r.crashText, "%s", text.c_str());
                }
                const platform::CodeLocation at = platform::locateCode(r.crash.instructionAddress);
                log("[blackbox] signal %d at image+0x%llx", r.crash.signal,
                    (unsigned long long)(at.inMainImage ? at.offset : 0));
            }
            platform::sleepNanoseconds(30'000'000);
        }
        const std::string note = r.writer->write(order);
        r.savingReason[0] = '\0';
        if (r.config.stateTextHook != nullptr && !order.crash && !r.writer->currentFolder().empty()) {
            {
                SpinFlagHold hold(r.stateFolderLock);
                r.stateFolder = r.writer->currentFolder();
            }
            r.stateTextRequested.store(1);
        }
        // The save is done once its files are; its note follows.
        r.requests.finish();
        printNote(note, order.crash);
        r.requests.noteOut();
        if (order.crash) platform::lowerCurrentThreadPriority();
    }
}

}  // namespace BlackBox
