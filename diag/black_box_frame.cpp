// The per-frame hook of the window loop (F9, the remote control's test
// pictures, the exclusion zone, the frame capture, the cut drawing chains)
// and the remote control's commands for the black box.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "diag/black_box.h"
#include "diag/black_box_hooks.h"
#include "diag/black_box_recorder.h"
#include "diag/frame_hooks.h"
#include "platform/host_clock.h"
#include "runtime/ps2_runtime.h"

namespace BlackBox {

namespace {

constexpr uint32_t kZoneRootWord = 0x4E5F60;
constexpr uint32_t kRdramBytes = 0x2000000;

// These variables are touched only on the path from onFrameShown and have no lock, so that
// function must stay on one thread.
bool f9WasDown = false;
std::vector<uint8_t> testPicture;
int32_t zoneFrameCount = 0;
bool zoneOn = false;
int32_t chainFrameCount = 0;
uint64_t lastCutChains = 0;
uint64_t lastAllChains = 0;
int64_t nextChainSaveTime = 0;

bool usableRecordAddress(uint32_t address) {
    // The range covers 0x400 bytes, so the reads at +4 and +0x380 stay inside guest memory. The
    // sum is made in 64 bits because 0xFFFFFFFC + 0x400 would wrap to 0x3FC in 32 bits and pass.
    return address % 4 == 0 && address >= 0x100000 && uint64_t(address) + 0x400 <= kRdramBytes;
}

uint32_t word(const uint8_t* rdram, uint32_t address) {
    uint32_t value = 0;
    std::memcpy(&value, rdram + address, 4);
    return value;
}

// The game's state says whether its top-left text box is up, where flicker
// is expected.
bool exclusionZoneWanted(const uint8_t* rdram) {
    // Each pointer is checked before it is followed, because the game may not have filled it yet;
    // a bad one just means no zone.
    const uint32_t first = word(rdram, kZoneRootWord);
    if (!usableRecordAddress(first)) return false;
    const uint32_t second = word(rdram, first + 4);
    if (!usableRecordAddress(second)) return false;
    const uint32_t halves = word(rdram, second + 0x380);
    const uint32_t low = halves & 0xFFFF;
    const uint32_t high = halves >> 16;
    // With low = 100, high passes up to 20 (2000 <= 2000) and again from 101 on, while 21 to 100
    // fail. A low below 64 always fails.
    return low >= 64 && (100 * high <= 20 * low || high > low);
}

void updateExclusionZone() {
    // Looks at the game's state on every tenth call only; between looks the zone stays as it was.
    if (++zoneFrameCount % 10 != 0) return;
    PS2Runtime* runtime = publishedRuntimePointer();
    const uint8_t* rdram = runtime != nullptr ? runtime->memory.getRDRAM() : nullptr;
    const bool wanted = rdram != nullptr && exclusionZoneWanted(rdram);
    // The sentinel is told only about changes. A missing runtime counts as not wanted, so a zone
    // that was on is then taken back.
    if (wanted == zoneOn) return;
    zoneOn = wanted;
    if (wanted) {
        sentinelExclusionZone(0.0f, 0.0f, 0.58f, 0.12f);
    } else {
        sentinelExclusionZone(0.0f, 0.0f, 0.0f, 0.0f);
    }
}

void reportCutChains() {
    if (++chainFrameCount % 60 != 0) return;
    PS2Runtime* runtime = publishedRuntimePointer();
    if (runtime == nullptr) return;
    const ChainCounts counts = drawingChainCounts(*runtime);
    // The counts are running totals, so the differences describe the time since the last look: cut
    // going from 12 to 15 and all from 3000 to 3060 reads as 3 of the last 60.
    if (counts.cut != lastCutChains) {
        log("[sentinel] flicker: %llu of the last %llu drawing chains of the game stopped before their end (on a REFE "
            "tag): what is drawn after that point (HUD, text, fog, menus) is missing on those frames",
            (unsigned long long)(counts.cut - lastCutChains), (unsigned long long)(counts.all - lastAllChains));
        const int64_t now = platform::monotonicNanoseconds();
        // The log line may come at every look, but a save is asked for at most once in 120
        // seconds; the start value 0 lets the first one through.
        if (now >= nextChainSaveTime) {
            nextChainSaveTime = now + 120'000'000'000;
            requestSave("flicker", 0);
        }
    }
    lastCutChains = counts.cut;
    lastAllChains = counts.all;
}

// The test pictures; returns the picture to hand on.
const uint8_t* applyTests(Recorder& r, const uint8_t* rgba, int width, int height) {
    if (rgba == nullptr || width < 1 || height < 1) return rgba;
    const size_t bytes = size_t(width) * size_t(height) * 4;
    if (r.testBlackFrames.load() > 0) {
        r.testBlackFrames.fetch_sub(1);
        testPicture.assign(bytes, 0);
        rgba = testPicture.data();
    }
    // Both counters are read once, so the tests below and the odd or even choice work on the same
    // values even if a remote command stores new ones meanwhile.
    const int32_t flicker = r.testFlickerFrames.load();
    const int32_t colours = r.testColourFrames.load();
    if (flicker > 0 || colours > 0) {
        // After a black test frame rgba already points into testPicture; assigning the vector from
        // its own range is not allowed, so the copy is skipped and the effects go on top of the
        // black picture.
        if (rgba != testPicture.data()) testPicture.assign(rgba, rgba + bytes);
        if (flicker > 0) {
            r.testFlickerFrames.fetch_sub(1);
            // Only odd counts blank the corner, so a count of 4 gives plain, blanked, plain,
            // blanked.
            if (flicker % 2 == 1) blankTopLeftQuarter(testPicture.data(), width, height);
        }
        if (colours > 0) {
            r.testColourFrames.fetch_sub(1);
            paintColourSquares(testPicture.data(), width, height);
        }
        rgba = testPicture.data();
    }
    return rgba;
}

}  // namespace

void onFrameShown(const uint8_t* rgba, int width, int height) {
    if (!isOn()) return;
    Recorder& r = recorder();
    const bool f9Down = saveKeyDown();
    // Only the change from up to down asks for a save, so holding the key does not ask again on
    // every frame.
    if (f9Down && !f9WasDown) requestSave("key", 0);
    f9WasDown = f9Down;

    // The exchange takes the request away, so one command stalls one frame. The sleep holds up the
    // calling thread itself.
    const int32_t stall = r.testStallSeconds.exchange(0);
    if (stall > 0) platform::sleepNanoseconds(int64_t(stall) * 1'000'000'000);
    if (r.testSlowFrames.load() > 0) {
        r.testSlowFrames.fetch_sub(1);
        platform::sleepNanoseconds(50'000'000);
    }
    // The test picture must be in place before captureFrame, so that the capture and the sentinel
    // see it like a real one. The zone is also brought up to date first, so the sentinel judges
    // this frame with it.
    rgba = applyTests(r, rgba, width, height);
    const bool sentinelRuns = r.sentinel != nullptr;
    if (sentinelRuns) updateExclusionZone();
    r.capture->captureFrame(rgba, width, height, secondsSinceStart(), r.sentinel.get());
    if (PS2Runtime* runtime = publishedRuntimePointer()) checkSkeletons(runtime);
    if (sentinelRuns) reportCutChains();
}

void remoteCommand(const char* line) {
    Recorder& r = recorder();
    const RemoteCommand command = scanRemoteCommand(line);
    if (std::strcmp(command.first, "blackbox") == 0) {
        // A missing or non-numeric count becomes 0, which requestSave takes as its default number
        // of images.
        requestSave("remote", command.second[0] != '\0' ? std::atoi(command.second) : 0);
        return;
    }
    const char* test = command.second;
    const int32_t n = command.number;
    // These commands only store a number; onFrameShown acts on it at the following frames. A new
    // number replaces what was left of the old one, and zero or less switches the test off.
    if (std::strcmp(test, "stall") == 0) r.testStallSeconds.store(n);
    else if (std::strcmp(test, "slow") == 0) r.testSlowFrames.store(n);
    else if (std::strcmp(test, "black") == 0) r.testBlackFrames.store(n);
    else if (std::strcmp(test, "flicker") == 0) r.testFlickerFrames.store(n);
    else if (std::strcmp(test, "colours") == 0) r.testColourFrames.store(n);
    else if (std::strcmp(test, "explode") == 0 || std::strcmp(test, "bone") == 0 || std::strcmp(test, "skeleton") == 0) {
        skeletonTestTrigger(test, n);
    } else if (std::strcmp(test, "stop") == 0) {
        if (PS2Runtime* runtime = publishedRuntimePointer()) runtime->requestStop();
    } else if (std::strcmp(test, "abort") == 0) {
        // The last three commands end the process in different ways: abort raises SIGABRT,
        // terminate goes through the terminate handler, and exit runs the exit handlers and
        // returns status 7.
        std::abort();
    } else if (std::strcmp(test, "terminate") == 0) {
        std::terminate();
    } else if (std::strcmp(test, "exit") == 0) {
        std::exit(7);
    }
}

}  // namespace BlackBox
