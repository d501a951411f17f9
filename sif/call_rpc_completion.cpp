// The reply step, the end step and the finishing step of SifCallRpc: the
// reply copy (or the echo or zero-fill of an unanswered call), the end
// function as a nested guest call, the client freed, the "CallRpc" history
// record and the one trace line of each distinct unanswered call.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_set>

#include "sif/call_rpc_state.h"
#include "sif/guest_copy.h"
#include "sif/module_table.h"
#include "sif/rpc_tables.h"
#include "kernel/ee_scheduler.h"
#include "kernel/guest_invocation.h"
#include "runtime/guest_range.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"

namespace ps2_syscalls {

namespace {

// Carries an RPC call from its reply to its end. sifCallReplyStep settles the receive buffer and
// passes to endStep, which either finishes the call directly or starts the end function with
// sifCallFinish as its completion. The shared SifCallState links these steps: the reply step sets
// answered, echoed, zeroFilled and replyAddress, and sifCallFinish turns them into history flags.
// The client's busy flag is cleared in sifCallFinish, so a path that skips it would leave the
// client busy.
constexpr size_t kTraceLimit = 128;
constexpr size_t kTraceModuleLimit = 6;
constexpr uint32_t kMissingEndReportLimit = 8;

// Up to 16 bytes from address, stopping at the first byte with no host memory.
uint32_t captureBytes(uint8_t* rdram, uint32_t address, uint32_t size, uint8_t (&bytes)[16]) {
    // Size 40 yields at most 16 bytes, size 5 at most 5. Each byte is located on its own, so a
    // range that loses its host memory after 3 bytes still yields those 3.
    if (rdram == nullptr || address == 0 || size == 0) return 0;
    const uint32_t wanted = std::min<uint32_t>(size, 16);
    uint32_t count = 0;
    for (; count < wanted; ++count) {
        const uint8_t* byte = guest_range::locateGuestAddress(rdram, address + count).host;
        if (byte == nullptr) break;
        bytes[count] = *byte;
    }
    return count;
}

// Mixes the four values as whole 32-bit words, xor first and then multiply, so their order counts:
// sid 1 with function 2 differs from sid 2 with function 1. The buffer addresses are left out, so
// the same call with other buffers counts as already seen.
uint64_t traceHash(const SifCallState& state) {
    uint64_t hash = 14695981039346656037ull;
    for (const uint32_t value : {state.sid, state.functionNumber, state.sendSize, state.receiveSize}) {
        hash ^= uint64_t(value);
        hash *= 0x100000001B3ull;
    }
    return hash;
}

// The loaded modules of the SIF module table, at most 6, "; " between them.
std::string loadedModules() {
    SifTrackedModuleTable& table = sifTrackedModuleTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    std::string text;
    size_t listed = 0;
    for (const auto& [id, module] : table.modules) {
        if (!module.loaded) continue;
        // Tested after the loaded check, so unloaded modules use up none of the 6 places.
        if (listed == kTraceModuleLimit) break;
        if (listed++ != 0) text += "; ";
        text += module.key.empty() ? module.path : module.key;
    }
    return text;
}

// One line for each distinct (sid, function, send size, receive size) of an
// unanswered call, for the first 128 of them. Game thread only.
void traceUnanswered(const SifCallState& state, const SifRpcHistoryEntry& entry) {
    static std::unordered_set<uint64_t>* seen = new std::unordered_set<uint64_t>;
    const uint64_t hash = traceHash(state);
    // Past 128 distinct calls nothing more is traced, so nothing more is kept.
    if (seen->size() >= kTraceLimit || !seen->insert(hash).second) return;
    std::string line;
    // At full width the header below takes 137 characters, so it fits with its terminator; the
    // array is then reused for each sent byte.
    char part[160];
    std::snprintf(part, sizeof(part),
                  "[IOP/RPC trace:unhandled] sid=0x%x rpc=0x%x pc=0x%x ra=0x%x send=0x%x/%u recv=0x%x/%u", state.sid,
                  state.functionNumber, entry.pc, entry.ra, state.sendAddress, state.sendSize, state.receiveAddress,
                  state.receiveSize);
    line += part;
    line += " sendBytes=[";
    for (uint32_t i = 0; i < entry.sendCaptured; ++i) {
        std::snprintf(part, sizeof(part), i == 0 ? "%02X" : " %02X", entry.sendBytes[i]);
        line += part;
    }
    line += "] loadedModules=[" + loadedModules() + "]\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// The counter is shared by all calls: fetch_add hands back 0 to 7 for the first eight, which
// print, and higher values afterwards, even for an end function not reported before.
void reportMissingEndFunction(const SifCallState& state) {
    static std::atomic<uint32_t> reported{0};
    if (reported.fetch_add(1, std::memory_order_relaxed) >= kMissingEndReportLimit) return;
    std::fprintf(stderr,
                 "[SifCallRpc] end function 0x%x of sid=0x%x rpc=0x%x has no guest code; the call ends without it\n",
                 state.endFunction, state.sid, state.functionNumber);
}

// Without an end function, or when the IOP side's result already has endDone 1, the call finishes
// at once; only the second case is recorded as end done.
void endStep(const SifCallStatePtr& state, R5900Context& caller) {
    if (state->endFunction == 0) return sifCallFinish(*state, false, caller);
    if (state->result.endDone == 1) return sifCallFinish(*state, true, caller);
    PS2Runtime* runtime = state->runtime;
    if (runtime != nullptr && runtime->hasScheduler() && runtime->hasGuestFunction(state->endFunction)) {
        EeScheduler& scheduler = runtime->scheduler();
        scheduler.ensureCurrentThread(caller, state->rdram);
        caller.pc = caller.u32(kRegRa);  // where the calling thread goes on afterwards
        GuestInvocation invocation;
        invocation.kind = GuestInvocationKind::SifRpcFunction;
        // The end function starts with the caller's registers. Only this copy gets the new pc, a0,
        // sp and ra, so the calling thread's own context keeps its values.
        invocation.context = caller;
        invocation.context.pc = state->endFunction;
        invocation.context.setReg32(kRegA0, int32_t(state->endParameter));
        invocation.context.setReg32(kRegSp, int32_t(scheduler.acquireInvocationStack()));
        invocation.context.setReg32(kRegRa, 0);
        // Capturing the shared pointer by value keeps the state alive until the end function
        // returns.
        invocation.completion = [state](const R5900Context&, R5900Context& resumed) {
            sifCallFinish(*state, true, resumed);
        };
        scheduler.invokeNested(std::move(invocation));
    }
    // An end function without guest code: reported, and the call's
    // semaphore stands in for it.
    reportMissingEndFunction(*state);
    signalCallSemaphore(*state);
    // endDone is false although endFunction is set, so the history entry names an end function
    // without the end-done flag.
    sifCallFinish(*state, false, caller);
}

}  // namespace

// The receive buffer is settled before endStep runs, so an end function can already read the reply
// there.
void sifCallReplyStep(const SifCallStatePtr& state, const R5900Context* finished, R5900Context& caller) {
    SifCallState& call = *state;
    // An EE function that returned counts as an answer even when its v0 is 0.
    call.answered = finished != nullptr || call.result.handled;
    if (finished != nullptr) {
        const uint32_t returned = finished->u32(kRegV0);
        call.replyAddress = returned != 0 ? returned : call.replySource;
    } else {
        call.replyAddress = call.result.replyAddress;
    }
    if (call.receiveAddress != 0 && call.receiveSize != 0) {
        if (call.answered) {
            // A reply address of 0, or one equal to the receive address, leaves the buffer as it
            // is; the call still counts as answered.
            if (call.replyAddress != 0 && call.replyAddress != call.receiveAddress) {
                copyGuestRangeClamped(call.rdram, call.receiveAddress, call.replyAddress, call.receiveSize);
            }
        } else if (call.sendAddress != 0 && call.sendAddress != call.receiveAddress && call.sendSize != 0) {
            // With receiveSize 64 and sendSize 16 only 16 bytes are echoed, and the other 48 keep
            // their old contents.
            copyGuestRangeClamped(call.rdram, call.receiveAddress, call.sendAddress,
                                  std::min(call.receiveSize, call.sendSize));
            call.echoed = true;
        } else {
            // Reached when there is nothing to echo: no send address, send size 0, or one buffer
            // used for both directions.
            zeroGuestRangeClamped(call.rdram, call.receiveAddress, call.receiveSize);
            call.zeroFilled = true;
        }
    }
    // Both halves of the 128-bit register are cleared, and before endStep, because that step
    // copies the caller's context for the end function.
    caller.gpr[kRegV0].u64[0] = 0;
    caller.gpr[kRegV0].u64[1] = 0;
    endStep(state, caller);
}

void sifCallFinish(const SifCallState& state, bool endDone, const R5900Context& current) {
    SifRpcTables& tables = sifRpcTables();
    {
        // The lock covers the busy flag alone and is released before the history and trace work,
        // which takes the module table's mutex in turn.
        std::lock_guard<std::mutex> lock(tables.mutex);
        tables.clients[state.client].busy = false;
    }
    SifRpcHistoryEntry entry = sifHistoryEntry("CallRpc", &current, state.runtime);
    entry.sid = state.sid;
    entry.functionNumber = state.functionNumber;
    entry.client = state.client;
    entry.server = state.server;
    entry.sendAddress = state.sendAddress;
    entry.sendSize = state.sendSize;
    entry.receiveAddress = state.receiveAddress;
    entry.receiveSize = state.receiveSize;
    entry.replyAddress = state.replyAddress;
    entry.mode = state.mode;
    entry.endFunction = state.endFunction;
    entry.endParameter = state.endParameter;
    entry.semaphore = state.semaphore;
    // Bit 0 is the call's own mode bit. Mode 1 on an unanswered call with nothing to echo gives 1
    // with the unanswered and zero-filled flags.
    entry.flags = (state.mode & 1) | (state.result.handled ? kSifHistoryIopAnswered : 0) |
                  (endDone ? kSifHistoryEndDone : 0) | (state.eeFunctionStarted ? kSifHistoryEeServerRan : 0) |
                  (state.answered ? 0 : kSifHistoryUnanswered) | (state.echoed ? kSifHistoryEchoed : 0) |
                  (state.zeroFilled ? kSifHistoryZeroFilled : 0);
    // Captured before traceUnanswered, which prints these bytes. Both buffers are read as they
    // stand now, after the reply step, so the receive bytes can show the reply, the echo or the
    // zeros.
    entry.sendCaptured = captureBytes(state.rdram, state.sendAddress, state.sendSize, entry.sendBytes);
    entry.receiveCaptured = captureBytes(state.rdram, state.receiveAddress, state.receiveSize, entry.receiveBytes);
    if (!state.answered) traceUnanswered(state, entry);
    recordSifRpcHistory(entry);
}

}  // namespace ps2_syscalls
