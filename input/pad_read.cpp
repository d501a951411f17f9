// scePadRead: one 32-byte frame into the guest's buffer, from the override,
// else from the host pad; a scripted test replaces both.

#include <cstdio>
#include <cstring>

#include "input/host_pad.h"
#include "input/input_clock.h"
#include "input/input_hooks.h"
#include "input/pad_handlers.h"
#include "input/pad_ports.h"
#include "input/pad_script.h"
#include "runtime/guest_range.h"
#include "runtime/r5900_context.h"

namespace ps2_stubs {

namespace {

// Game thread only.
struct ReadClock {
    // Set by the first read of either port that passes the checks; firstReadNs means nothing
    // before that.
    bool started = false;
    int64_t firstReadNs = 0;
    // Reads of port 1 are left out, so a game that polls both ports does not count twice.
    uint32_t port0Reads = 0;
    ScriptProgress progress;
};
ReadClock gReadClock;

// The pressure bytes 8-19, by button bit.
constexpr uint16_t kPressureBits[12] = {0x0020, 0x0080, 0x0010, 0x0040, 0x1000, 0x2000,
                                        0x4000, 0x8000, 0x0400, 0x0100, 0x0800, 0x0200};

// A clear bit in buttons means held. With buttons 0xFFDF, press mode on and a full mask, bit
// 0x0020 is held: frame[2] is 0xDF and frame[8], the first pressure byte, 0xFF.
void buildFrame(uint8_t* frame, bool analog, bool pressMode, uint16_t mask, uint16_t buttons,
                const std::array<uint8_t, 4>& sticks) {
    // Byte 0 and bytes 20 to 31 keep this zero.
    std::memset(frame, 0, 32);
    frame[1] = analog ? 0x73 : 0x41;
    frame[2] = uint8_t(buttons);
    frame[3] = uint8_t(buttons >> 8);
    std::memcpy(frame + 4, sticks.data(), 4);
    for (int i = 0; i < 12; ++i) {
        const uint16_t bit = kPressureBits[i];
        const bool held = (buttons & bit) == 0;
        frame[8 + i] = held && (mask & bit) != 0 && pressMode ? 0xFF : 0x00;
    }
}

}  // namespace

void resetPadReadClockForTesting() { gReadClock = ReadClock{}; }

void scePadRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t address = ctx->u32(kRegA2);
    uint8_t* buffer = guest_range::guestRangeToHost(rdram, address, 32);
    if (buffer == nullptr) {
        ctx->setV0(0);
        return;
    }
    const uint32_t portNumber = ctx->u32(kRegA0);
    bool analog = false;
    bool pressMode = false;
    uint16_t mask = 0xFFFF;
    {
        PadPortTable& table = padPorts();
        // Held just to check the port and copy its modes. It is released before the override's
        // lock is taken, as the two are never held together.
        std::lock_guard<std::mutex> hold(table.lock);
        if (portNumber > 1 || ctx->u32(kRegA1) != 0 || table.ports[portNumber].open != 1) {
            ctx->setV0(0);
            return;
        }
        const PadPortState& port = table.ports[portNumber];
        analog = port.analog != 0;
        pressMode = port.pressMode != 0;
        mask = port.buttonMask;
    }

    // All buttons up and the sticks centred.
    uint16_t buttons = 0xFFFF;
    std::array<uint8_t, 4> sticks{0x80, 0x80, 0x80, 0x80};
    bool fromOverride = false;
    {
        PadOverrideBox& box = padOverrideBox();
        std::lock_guard<std::mutex> hold(box.lock);
        if (box.state.on) {
            fromOverride = true;
            buttons = box.state.buttons;
            sticks = box.state.sticks;
        }
    }
    if (fromOverride) {
        // What the host pressed while the override held the pad is not
        // handed to the game when the override ends.
        hostPad().spendPresses(int(portNumber));
    } else {
        uint8_t scratch[32] = {};
        hostPad().fillPadData(int(portNumber), 0, scratch, sizeof(scratch));
        // Just the buttons and sticks are taken from the host's frame; the type and pressure bytes
        // are built later from the port's own modes. Bytes 0xFF and 0xF7 give 0xF7FF.
        buttons = uint16_t(scratch[2] | scratch[3] << 8);
        std::memcpy(sticks.data(), scratch + 4, 4);
    }

    const int64_t now = input_clock::nowNanoseconds();
    if (!gReadClock.started) {
        gReadClock.started = true;
        gReadClock.firstReadNs = now;
    }
    const std::vector<ScriptedPadPress>& script = loadScriptedPadPresses();
    if (portNumber == 0) {
        padReadCount.fetch_add(1);
        ++gReadClock.port0Reads;
    }
    if (!script.empty()) {
        // With a script loaded, the override and the host pad no longer count: each read starts
        // from nothing held and gets the scripted input alone.
        buttons = 0xFFFF;
        sticks = {0x80, 0x80, 0x80, 0x80};
        if (portNumber == 0 && gReadClock.port0Reads % 100 == 0) {
            std::printf("[vek] letture pad: %u\n", gReadClock.port0Reads);
            std::fflush(stdout);
        }
        ScriptTime time;
        time.sinceFirstRead = double(now - gReadClock.firstReadNs) / 1e9;
        const int64_t skipMs = input_hooks::lastFilmSkipMs();
        // The clock is in nanoseconds and the skip time in milliseconds. A skip at 5000 ms and a
        // read at 7,500,000,000 ns give 2.5 seconds; -1 stands for no skip yet.
        time.sinceFilmSkip = skipMs < 0 ? -1.0 : double(now / 1'000'000 - skipMs) / 1000.0;
        time.reads = gReadClock.port0Reads;
        applyScriptedPresses(script, time, buttons, sticks, gReadClock.progress);
    }

    uint8_t frame[32];
    buildFrame(frame, analog, pressMode, mask, buttons, sticks);
    std::memcpy(buffer, frame, sizeof(frame));

    // The lock was free while the input was gathered, so the port is looked up again. Its number
    // was checked above and is still in range.
    PadPortTable& table = padPorts();
    std::lock_guard<std::mutex> hold(table.lock);
    PadPortState& port = table.ports[portNumber];
    port.lastButtons = buttons;
    // These are the final values, after any script, so the record agrees with the frame the guest
    // received.
    port.lastSticks = sticks;
    std::memcpy(port.lastFrame.data(), frame, sizeof(frame));
    port.overrideAtLastRead = fromOverride ? 1 : 0;
    port.backendAtLastRead = fromOverride ? 0 : 1;
    port.readOnce = 1;
    port.lastReadAddress = address;
    ++port.readCount;
    ctx->setV0(1);
}

}  // namespace ps2_stubs
