#pragma once
// The recorder's process-wide state, shared by the files of the black box.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "diag/black_box_config.h"
#include "diag/captured_log.h"
#include "diag/frame_capture.h"
#include "diag/save_request.h"
#include "diag/save_writer.h"
#include "diag/sentinel.h"
#include "diag/spin_flag.h"
#include "diag/watcher.h"
#include "platform/crash_signals.h"

class PS2Runtime;

namespace BlackBox {

struct Recorder {
    BlackBoxConfig config;
    int64_t startTime = 0;
    std::unique_ptr<FrameCapture> capture;
    CapturedLog log;
    SpeedHistory speed;
    std::unique_ptr<SaveWriter> writer;
    SaveRequestSlot requests;

    std::unique_ptr<Sentinel> sentinel;  // null when no check is on
    std::atomic<uint32_t> sentinelSaveBits{0};
    SpinFlag sentinelLock;
    SentinelFinding recentFindings[6];
    uint64_t recentFindingsCount = 0;
    char sentinelStatus[200] = {};

    // The fatal record: crashText is written by one fatal event only.
    SpinFlag crashLock;
    char crashText[2048] = {};
    std::atomic<bool> fatalRecorded{false};
    std::atomic<bool> exitExpected{false};
    std::atomic<bool> windowClosed{false};
    std::atomic<bool> running{false};
    std::atomic<bool> progressSeen{false};
    std::atomic<uint32_t> stateTextRequested{0};
    SpinFlag stateFolderLock;
    std::string stateFolder;  // the folder of the save that asked for state.txt
    std::atomic<uint64_t> saverThreadId{0};
    // The save the saver is writing, for its own crash handler: the reason
    // (empty between saves) and whether it is a fatal event's save.
    char savingReason[32] = {};
    bool savingFatal = false;
    // Filled by the crash handler before it raises the request.
    platform::CrashRecord crash;
    std::atomic<bool> crashRecorded{false};

    // Test counters of the remote control.
    std::atomic<int32_t> testStallSeconds{0}, testSlowFrames{0}, testBlackFrames{0}, testFlickerFrames{0},
        testColourFrames{0};
};

Recorder& recorder();
std::string currentCrashText();

// Threads of the recorder (each started detached by start()).
void saverThread();
void watcherThread();
void sceneInputThread();
// Leads standard output, then standard error, through the log.
void captureConsole();
// The descriptor that reaches the console's error stream: the copy kept by
// the console capture, else 2. Safe in a signal handler.
int consoleErrorDescriptor();
// The same for standard output: the console capture's copy, else 1.
int consoleOutputDescriptor();
// Waits (1 ms steps, at most 200) until the console capture has passed on
// to the console all that standard output took before.
void waitForCapturedOutput();

// The crash text of a fatal signal (the saver's; not for a signal handler).
std::string formatCrashText(const platform::CrashRecord& crash);

}  // namespace BlackBox
