// The pad library: the two port records that the open, mode and state calls
// keep, and the reads that answer each with a 32-byte frame.

#include "input/pad_handlers.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "input/pad_ports.h"
#include "runtime/guest_range.h"
#include "runtime/r5900_context.h"

namespace ps2_stubs {

namespace {

// These numbers are the ones scePadStateIntToStr turns into names.
constexpr int32_t kStateExecCmd = 5;
constexpr int32_t kStateStable = 6;

// Counts calls of scePadGetFrameCount, not reads or drawn frames; the init and end calls leave it
// running.
std::atomic<uint32_t> gFrameCalls{0};

// Reads a register as signed, so a guest value of 0xFFFFFFFF arrives as -1, which scePadInfoMode
// and scePadInfoAct treat specially.
int32_t arg(const R5900Context* ctx, int reg) { return int32_t(ctx->u32(reg)); }

// The port check: port a0 at most 1, slot a1 = 0.
PadPortState* checkedPort(PadPortTable& table, const R5900Context* ctx) {
    // The compare is unsigned, so a negative port number is refused as well.
    const uint32_t port = ctx->u32(kRegA0);
    if (port > 1 || ctx->u32(kRegA1) != 0) return nullptr;
    return &table.ports[port];
}

// As checkedPort, but null for a closed port too. The result points into the table, so the caller
// holds table.lock for as long as it uses it.
PadPortState* openPort(PadPortTable& table, const R5900Context* ctx) {
    PadPortState* port = checkedPort(table, ctx);
    return port != nullptr && port->open == 1 ? port : nullptr;
}

void resetBoth(R5900Context* ctx) {
    // Takes the pad-state lock itself, so it must not be called with that lock held.
    resetPadPorts();
    ctx->setV0(1);
}

// A mode change on an open port: the change, then EXECCMD reported once.
template <typename Change>
void modeCall(R5900Context* ctx, bool answerAlways, Change change) {
    // The change runs under the pad-state lock and so must not take it again. On a port that is
    // closed or out of range nothing changes; answerAlways only decides whether v0 is still 1, as
    // for scePadSetReqState, or 0, as for scePadSetMainMode.
    PadPortTable& table = padPorts();
    std::lock_guard<std::mutex> hold(table.lock);
    PadPortState* port = openPort(table, ctx);
    if (port != nullptr) {
        change(*port);
        port->pendingState = kStateExecCmd;
    }
    ctx->setV0(port != nullptr || answerAlways ? 1 : 0);
}

// Copies text into the guest's 32-byte buffer at a1 as strncpy(31) would,
// with byte 31 NUL; -1 when the buffer has no host memory.
void textIntoGuest(uint8_t* rdram, R5900Context* ctx, const char* text) {
    uint8_t* buffer = guest_range::guestRangeToHost(rdram, ctx->u32(kRegA1), 32);
    if (buffer == nullptr) {
        ctx->setV0Signed(-1);
        return;
    }
    // strncpy fills the rest with zeros, so nothing of an older, longer text stays in the buffer.
    std::strncpy(reinterpret_cast<char*>(buffer), text, 31);
    buffer[31] = 0;
    ctx->setV0(0);
}

}  // namespace

void scePadInit(uint8_t*, R5900Context* ctx, PS2Runtime*) { resetBoth(ctx); }
void scePadInit2(uint8_t*, R5900Context* ctx, PS2Runtime*) { resetBoth(ctx); }
void scePadEnd(uint8_t*, R5900Context* ctx, PS2Runtime*) { resetBoth(ctx); }

void scePadPortOpen(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t address = ctx->u32(kRegA2);
    // The whole buffer must have host memory: the reads write 32 bytes there.
    uint8_t* buffer = guest_range::guestRangeToHost(rdram, address, 32);
    PadPortTable& table = padPorts();
    std::lock_guard<std::mutex> hold(table.lock);
    PadPortState* port = checkedPort(table, ctx);
    // Address 0 is accepted and opens the port without a buffer. Any other address without host
    // memory is refused before the record is touched.
    if (port == nullptr || (address != 0 && buffer == nullptr)) {
        ctx->setV0(0);
        return;
    }
    // Opening an open port again goes through the same reset, so modes set earlier are lost. The
    // record of the last read and its counter are kept.
    port->open = 1;
    port->analog = 0;
    port->pressMode = 0;
    port->buttonMask = 0xFFFF;
    port->dmaAddress = address;
    port->requestState = 0;
    port->pendingState = 0;
    // Until the first scePadRead the guest finds zeros here, not an older frame.
    if (buffer != nullptr) std::memset(buffer, 0, 32);
    ctx->setV0(1);
}

void scePadPortClose(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    PadPortTable& table = padPorts();
    std::lock_guard<std::mutex> hold(table.lock);
    PadPortState* port = checkedPort(table, ctx);
    if (port != nullptr) {
        // The analog flag, the mask and the buffer address stay as they were; the next open sets
        // them anew.
        port->open = 0;
        port->pressMode = 0;
        port->requestState = 0;
        port->pendingState = 0;
    }
    ctx->setV0(port != nullptr ? 1 : 0);
}

void scePadGetState(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    PadPortTable& table = padPorts();
    std::lock_guard<std::mutex> hold(table.lock);
    PadPortState* port = openPort(table, ctx);
    int32_t state = 0;
    if (port != nullptr) {
        // After scePadSetMainMode on an open port the first call gives 5 and the next 6. A closed
        // port gives 0 and keeps nothing waiting.
        state = port->pendingState != 0 ? port->pendingState : kStateStable;
        port->pendingState = 0;
    }
    ctx->setV0Signed(state);
}

void scePadGetReqState(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    PadPortTable& table = padPorts();
    std::lock_guard<std::mutex> hold(table.lock);
    PadPortState* port = checkedPort(table, ctx);
    // Reading does not clear the request, and the port need not be open.
    ctx->setV0Signed(port != nullptr ? port->requestState : 0);
}

void scePadSetReqState(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    const bool request = ctx->u32(kRegA2) != 0;
    modeCall(ctx, true, [&](PadPortState& port) { port.requestState = request ? 1 : 0; });
}

void scePadSetMainMode(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    const bool analog = ctx->u32(kRegA2) != 0;
    modeCall(ctx, false, [&](PadPortState& port) {
        // scePadRead takes the frame's type byte from this flag: 0x73 when set, 0x41 when not.
        port.analog = analog ? 1 : 0;
        // The mode change is complete at once, so scePadGetReqState answers 0 from here on.
        port.requestState = 0;
    });
}

void scePadEnterPressMode(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    modeCall(ctx, false, [](PadPortState& port) {
        // Lets scePadRead put 0xFF in the pressure bytes of held buttons; without it they are all
        // 0.
        port.pressMode = 1;
        port.requestState = 0;
    });
}

void scePadExitPressMode(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    modeCall(ctx, false, [](PadPortState& port) {
        port.pressMode = 0;
        port.requestState = 0;
    });
}

void scePadSetButtonInfo(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    // Just the low 16 bits count. In scePadRead a cleared bit silences that button's pressure
    // byte, while the button itself is still reported.
    const uint16_t mask = uint16_t(ctx->u32(kRegA2));
    modeCall(ctx, true, [&](PadPortState& port) {
        port.buttonMask = mask;
        port.requestState = 0;
    });
}

void scePadInfoPressMode(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    PadPortTable& table = padPorts();
    std::lock_guard<std::mutex> hold(table.lock);
    PadPortState* port = checkedPort(table, ctx);
    // Tells that the port is open, not that press mode is on.
    ctx->setV0(port != nullptr ? port->open : 0);
}

void scePadGetButtonMask(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    PadPortTable& table = padPorts();
    std::lock_guard<std::mutex> hold(table.lock);
    PadPortState* port = checkedPort(table, ctx);
    ctx->setV0(port != nullptr ? port->buttonMask : 0xFFFF);
}

void scePadGetDmaStr(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    PadPortTable& table = padPorts();
    std::lock_guard<std::mutex> hold(table.lock);
    PadPortState* port = checkedPort(table, ctx);
    // For a port or slot out of range the guest gets its own a2 back.
    ctx->setV0Signed(int32_t(port != nullptr ? port->dmaAddress : ctx->u32(kRegA2)));
}

void scePadInfoMode(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    const int32_t term = arg(ctx, kRegA2);
    const int32_t index = arg(ctx, kRegA3);
    PadPortTable& table = padPorts();
    std::lock_guard<std::mutex> hold(table.lock);
    PadPortState* port = openPort(table, ctx);
    int32_t answer = 0;
    if (port != nullptr) {
        switch (term) {
            case 1:
            case 2:
                // The mode number equals the upper half of the frame's type byte: 7 from 0x73, 4
                // from 0x41.
                answer = port->analog ? 7 : 4;
                break;
            case 3:
                answer = port->analog;
                break;
            case 4:
                // Index -1 asks for the number of modes, 2; indices 0 and 1 then name them, 4 and
                // 7. Other indices give 0.
                answer = index == -1 ? 2 : index == 0 ? 4 : index == 1 ? 7 : 0;
                break;
            default:
                break;
        }
    }
    ctx->setV0Signed(answer);
}

void scePadInfoAct(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    const int32_t actuator = arg(ctx, kRegA2);
    PadPortTable& table = padPorts();
    std::lock_guard<std::mutex> hold(table.lock);
    PadPortState* port = openPort(table, ctx);
    int32_t answer = 0;
    // A negative number asks how many actuators there are, 2; numbers 0 and 1 each answer 1, and
    // higher ones 0.
    if (port != nullptr) answer = actuator < 0 ? 2 : actuator <= 1 ? 1 : 0;
    ctx->setV0Signed(answer);
}

// fetch_add gives the value before the addition, so the first call answers 0.
void scePadGetFrameCount(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(gFrameCalls.fetch_add(1)); }

void scePadReqIntToStr(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    textIntoGuest(rdram, ctx, ctx->u32(kRegA0) != 0 ? "BUSY" : "COMPLETE");
}

void scePadStateIntToStr(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    // Stays for state numbers without a case here, such as 2 to 4.
    const char* name = "UNKNOWN";
    switch (arg(ctx, kRegA0)) {
        case 0: name = "DISCONNECTED"; break;
        case 1: name = "FINDPAD"; break;
        case 5: name = "EXECCMD"; break;
        case 6: name = "STABLE"; break;
        default: break;
    }
    textIntoGuest(rdram, ctx, name);
}

}  // namespace ps2_stubs
