/*
 * Runs the black box's public side: it starts the recorder, takes log lines and findings from
 * other code, and turns crashes, terminate calls and unexpected exits into a save. All of it works
 * on one Recorder, whose running flag gates logging and save requests. Fatal events compete for
 * fatalRecorded; the first one leaves its text or crash record, asks the saver thread for a save
 * and waits for it. A crash on the saver thread cannot be saved that way and gets a single console
 * line instead.
 */
#include "diag/black_box.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include "diag/black_box_hooks.h"
#include "diag/black_box_recorder.h"
#include "diag/skeleton_checker.h"
#include "platform/console_pipe.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"
#include "platform/signal_safe_line.h"

namespace BlackBox {

namespace {

// Set only by setupFromEnvironment, so a direct call of start() makes isRunning() true but leaves
// isOn() false.
std::atomic<bool> blackBoxOn{false};
std::atomic<PS2Runtime*> publishedRuntime{nullptr};
std::atomic<bool> guestMemoryReady{false};

// recordFatal returns after the save, or at once on the saver thread. If the SIGABRT that follows
// reaches onCrashSignal, fatalRecorded is already set there and no second save is asked for.
void onTerminate() {
    recordFatal("terminate", "the terminate handler was called (an exception nobody caught, or a broken noexcept)");
    std::abort();
}

void onExit() {
    Recorder& r = recorder();
    // The exchange comes last on purpose: an expected exit, or one before the start, must not use
    // up the single fatal slot.
    if (r.exitExpected.load() || !r.running.load() || r.fatalRecorded.exchange(true)) return;
    const char* text = "exit() was called while the program was running";
    log("[blackbox] %s", text);
    {
        // The lock has to be released before the wait below, because the save gets this text
        // through currentCrashText, which takes the same lock.
        SpinFlagHold hold(r.crashLock);
        std::snprintf(r.crashText, sizeof r.crashText, "%s", text);
    }
    saveNowAndWait("exit");
}

// A crash of the saver thread itself: nobody is left to write a save, and
// the handler may neither allocate nor take a lock (the saver may have
// crashed inside the allocator, holding its lock). The save is given up; one
// line, put together here from fixed text, says so on the console and names
// the save it was writing (for a fatal event's save, that event: the first
// line of its crash text, which the saver forms before it writes), and the
// process ends.
void reportSaverCrash(int signal) {
    Recorder& r = recorder();
    platform::SignalSafeLine line;
    line.add("[blackbox] the black box's saver thread crashed (signal ");
    line.decimal(signal > 0 ? uint64_t(signal) : 0);
    line.add(")");
    // The saver may have stopped halfway through writing the reason, so a copy is taken and its
    // end is forced.
    char reason[sizeof r.savingReason];
    std::memcpy(reason, r.savingReason, sizeof reason);
    reason[sizeof reason - 1] = '\0';
    if (reason[0] == '\0') {
        line.add(": no save of this crash\n");
    } else if (!r.savingFatal) {
        line.add(" while it wrote a ");
        line.add(reason);
        line.add(" save: no save of this crash\n");
    } else {
        line.add(" while it wrote the ");
        line.add(reason);
        line.add(" save of: ");
        // The text may have been cut off where the saver crashed: at most
        // its first line, and never past its buffer.
        char first[151];
        // Reads crashText without crashLock, since the crashed saver may be the one holding it.
        // With 151 bytes in first, at most 150 characters are copied.
        size_t length = 0;
        while (length + 1 < sizeof first && length + 1 < sizeof r.crashText && r.crashText[length] != '\0' &&
               r.crashText[length] != '\n') {
            first[length] = r.crashText[length];
            ++length;
        }
        first[length] = '\0';
        if (length != 0) {
            line.add(first);
        } else if (r.crashRecorded.load()) {
            // crashRecorded is raised only after the record has been stored, so the fields read
            // here are complete.
            line.add("signal ");
            line.decimal(uint64_t(r.crash.signal > 0 ? r.crash.signal : 0));
            line.add(", thread ");
            line.decimal(r.crash.threadId);
            line.add(", at 0x");
            line.hex(r.crash.instructionAddress);
        } else {
            line.add("an event without a text");
        }
        line.add(": that save is given up\n");
    }
    platform::writeAll(consoleErrorDescriptor(), line.data(), line.size());
}

// In the signal handler: the record is already in memory set aside; only
// flags are raised here, and the saver does the rest.
void onCrashSignal(const platform::CrashRecord& record) {
    Recorder& r = recorder();
    if (!r.running.load()) return;
    const bool onSaver = record.threadId == r.saverThreadId.load();
    // The exchange lets exactly one fatal event through. A crash while another event's save is
    // pending must not replace that event's record.
    if (r.fatalRecorded.exchange(true)) {
        // A later fatal event waits for the first one's save, which may not
        // even be asked for yet; the saver would wait for itself.
        if (onSaver) {
            reportSaverCrash(record.signal);
        } else {
            r.requests.waitForFatalSave();
            r.requests.waitForNote();
        }
        return;
    }
    if (onSaver) {
        reportSaverCrash(record.signal);
        return;
    }
    // The record goes in before its flag, so a reader that sees the flag finds the whole record.
    // The waits below then hold the crashed thread until the saver has answered.
    r.crash = record;
    r.crashRecorded.store(true);
    const char* reason = record.signal == SIGABRT ? "abort" : "crash";
    r.requests.requestFatal(reason);
    r.requests.waitUntilDone();
    r.requests.waitForNote();
}

}  // namespace

// Never deleted, so the detached threads and the exit handler can still use it while static
// objects are destroyed. start() makes the first allocation before it installs the signal handler,
// which therefore finds the instance ready.
Recorder& recorder() {
    static Recorder* const instance = new Recorder;  // lives to the process's end
    return *instance;
}

// The returned copy is made while the lock is still held, so it cannot mix two texts.
std::string currentCrashText() {
    Recorder& r = recorder();
    SpinFlagHold hold(r.crashLock);
    return r.crashText;
}

PS2Runtime* publishedRuntimePointer() { return publishedRuntime.load(); }

// The flag and the pointer are loaded separately, so callers must handle null even while the guest
// memory is being reported ready.
PS2Runtime* runtimeWithGuestMemory() { return guestMemoryReady.load() ? publishedRuntime.load() : nullptr; }

double secondsSinceStart() {
    return double(platform::monotonicNanoseconds() - recorder().startTime) / 1e9;
}

void setupFromEnvironment() {
    const Switches switches = decideSwitches(readSwitchSources());
    if (!switches.blackBox) return;
    const BlackBoxConfig config = setupConfig(switches.sentinel);
    blackBoxOn.store(start(config));
    if (switches.sentinel && blackBoxOn.load()) SkeletonChecker::enable();
}

// Clearing lowers the ready flag before the pointer goes. Setting a runtime does not raise it;
// that takes a separate setGuestMemoryReady(true).
void setRuntime(PS2Runtime* runtime) {
    if (runtime == nullptr) guestMemoryReady.store(false);
    publishedRuntime.exchange(runtime);
}

void setGuestMemoryReady(bool ready) { guestMemoryReady.store(ready); }

bool isOn() { return blackBoxOn.load(); }

bool isRunning() { return recorder().running.load(); }

// A call while the recorder is running returns true and ignores the new settings. The check and
// the later store are separate steps, so first calls must not overlap.
bool start(const BlackBoxConfig& settings) {
    Recorder& r = recorder();
    if (r.running.load()) return true;
    r.config = settings;
    r.startTime = platform::monotonicNanoseconds();
    if (r.config.imagesInRam < 3) r.config.imagesInRam = 2;
    r.config.sentinelSettings.blackSeconds = r.config.blackStepSeconds;
    r.capture = std::make_unique<FrameCapture>(r.config);
    if (r.config.sentinelSettings.anyCheckOn()) r.sentinel = std::make_unique<Sentinel>(r.config, &r.capture->screen);
    r.log.configure(r.config.loadPrefixes, r.config.errorWords);
    // These raw pointers lead into the Recorder, which outlives the writer's use of them.
    SaveSources sources;
    sources.config = &r.config;
    sources.capture = r.capture.get();
    sources.log = &r.log;
    sources.speed = &r.speed;
    sources.now = &secondsSinceStart;
    sources.crashText = &currentCrashText;
    sources.progressSeen = [] { return recorder().progressSeen.load(); };
    if (r.config.sentinelSettings.anyCheckOn()) {
        sources.sentinel = [](std::string& status, std::vector<SentinelFinding>& findings, uint64_t& count) {
            Recorder& rec = recorder();
            SpinFlagHold hold(rec.sentinelLock);
            status = rec.sentinelStatus;
            count = rec.recentFindingsCount;
            // Copies the last six findings, oldest first: with a count of 8, n runs from 2 to 7
            // and reads slots 2, 3, 4, 5, 0, 1.
            for (uint64_t n = count > 6 ? count - 6 : 0; n < count; ++n) findings.push_back(rec.recentFindings[n % 6]);
        };
    }
    r.writer = std::make_unique<SaveWriter>(sources);
    // Raised only once capture and writer exist, because appendLogLine uses the capture as soon as
    // it sees this flag.
    r.running.store(true);
    if (r.config.captureConsoleOn) captureConsole();
    platform::HostThread(saverThread).detach();
    platform::HostThread(watcherThread).detach();
    if (r.config.stateLineHook != nullptr || r.config.stateTextHook != nullptr || r.config.sceneTextHook != nullptr ||
        r.config.inputTextHook != nullptr) {
        platform::HostThread(sceneInputThread).detach();
    }
    if (r.config.crashHandlersOn) {
        std::set_terminate(onTerminate);
        std::atexit(onExit);
        platform::installCrashSignalHandlers(onCrashSignal);
    }
    const double megabytes = double(size_t(r.config.imagesInRam) * r.capture->thumbnailBytes() + sheetBytes(r.config)) /
                             1048576.0;
    std::printf("[blackbox] on: %d images in RAM (%.0f MB), %d per second, saves in %s/; sentinel %s\n",
                r.config.imagesInRam, megabytes, r.config.imagesPerSecond, r.config.folder,
                r.sentinel != nullptr ? "on (black, same picture, flicker, colours: every frame)" : "off");
    std::fflush(stdout);
    return true;
}

void requestSave(const char* reason, int32_t imageCount) {
    if (!isRunning()) return;
    recorder().requests.request(reason, imageCount);
}

// Does not check that the recorder is running; onExit and recordFatal do so before they call it.
void saveNowAndWait(const char* reason) {
    Recorder& r = recorder();
    // On the saver itself the save would never be written: the wait is for
    // this thread.
    if (platform::currentThreadId() == r.saverThreadId.load()) return;
    r.requests.requestFatal(reason);
    r.requests.waitUntilDone();
    r.requests.waitForNote();
}

// Only the first fatal event of the process is saved; later calls return at once without waiting.
// A null message leaves the crash text unchanged.
void recordFatal(const char* kind, const char* message) {
    Recorder& r = recorder();
    if (!r.running.load() || r.fatalRecorded.exchange(true)) return;
    if (message != nullptr) {
        log("[blackbox] %s", message);
        SpinFlagHold hold(r.crashLock);
        std::snprintf(r.crashText, sizeof r.crashText, "%s", message);
    }
    saveNowAndWait(kind);
}

// Takes the same single slot as a crash, so a crash after it gets no save of its own.
void recordEvent(const char* kind, const char* message) { recordFatal(kind, message); }

// Raising exitExpected makes onExit treat the coming exit() as normal and write no save.
void markWindowClosed() {
    recorder().windowClosed.store(true);
    recorder().exitExpected.store(true);
}

bool windowClosedByUser() { return recorder().windowClosed.load(); }

void log(const char* format, ...) {
    if (!isRunning()) return;
    // Longer lines are cut to 159 characters.
    char text[160];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    appendLogLine(text, false);
}

void appendLogLine(const char* text, bool periodic) {
    Recorder& r = recorder();
    if (!r.running.load()) return;
    r.log.append(text, periodic, r.capture->framesShown.load(), secondsSinceStart());
}

bool matchesErrorWord(const char* text) { return matchesErrorWord(text, recorder().config.errorWords); }

// Keeps the last six: the seventh finding, at count 6, overwrites slot 0. The count itself goes on
// growing, which tells the reader where the oldest one lies.
void recordFinding(const SentinelFinding& finding) {
    Recorder& r = recorder();
    SpinFlagHold hold(r.sentinelLock);
    r.recentFindings[r.recentFindingsCount % 6] = finding;
    ++r.recentFindingsCount;
}

void setSentinelStatus(const char* text) {
    Recorder& r = recorder();
    SpinFlagHold hold(r.sentinelLock);
    std::snprintf(r.sentinelStatus, sizeof r.sentinelStatus, "%s", text);
}

// Bits are merged, so requests made before the mask is next taken add up instead of replacing each
// other.
void askSentinelSave(uint32_t bits) { recorder().sentinelSaveBits.fetch_or(bits); }

}  // namespace BlackBox
