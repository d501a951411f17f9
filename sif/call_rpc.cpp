// SifCallRpc: the EE side of one SIF remote procedure call. It chooses
// between the two layouts of the last five arguments, updates the client and
// server records, copies the send data into the server's buffer, hands the
// call to the IOP side, signals the semaphore the IOP side asks for, and runs
// the game's server function (or the IOP side's EE function) as a nested
// guest call before the reply step.

#include <mutex>

#include "sif/call_rpc_state.h"
#include "sif/guest_copy.h"
#include "sif/guest_records.h"
#include "sif/handlers.h"
#include "sif/rpc_tables.h"
#include "kernel/ee_scheduler.h"
#include "kernel/guest_invocation.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"

namespace ps2_syscalls {

using namespace sif_record;
using kovu::iop::IopRpcLayoutQuery;

namespace {

// The limit is inclusive: a size of exactly 0x2000000 bytes (32 MB) passes, one byte more does
// not.
constexpr uint32_t kPlausibleSizeLimit = 0x2000000;

// The RPC call lock: held for a whole SifCallRpc, released early when a
// nested guest call unwinds it.
std::recursive_mutex& rpcCallMutex() {
    // Recursive, so a thread that already holds the lock can enter SifCallRpc again without
    // deadlocking. Allocated once and never destroyed, so it outlasts the static objects.
    static std::recursive_mutex* mutex = new std::recursive_mutex;
    return *mutex;
}

// Zero is accepted for both addresses, because a call may have no receive buffer or end function.
// The end parameter is not tested, as it is a free value that says nothing about the layout.
bool plausible(const IopRpcLayoutQuery::ArgumentSet& set) {
    return set.sendSize <= kPlausibleSizeLimit && set.receiveSize <= kPlausibleSizeLimit &&
           (set.receiveAddress == 0 || plausibleSifAddress(set.receiveAddress)) &&
           (set.endFunction == 0 || plausibleSifAddress(set.endFunction));
}

// Register layout: four arguments in t0 to t3 and the fifth in the word at sp. Without guest
// memory the fifth reads as 0.
IopRpcLayoutQuery::ArgumentSet registerSet(uint8_t* rdram, const R5900Context& ctx) {
    IopRpcLayoutQuery::ArgumentSet set;
    set.sendSize = ctx.u32(kRegT0);
    set.receiveAddress = ctx.u32(kRegT1);
    set.receiveSize = ctx.u32(kRegT2);
    set.endFunction = ctx.u32(kRegT3);
    set.endParameter = rdram ? readWord(rdram, ctx.u32(kRegSp)) : 0;
    set.plausible = plausible(set);
    return set;
}

// Stack layout: all five arguments are consecutive words from sp + 16. With sp = 0x1000 the send
// size is at 0x1010 and the end parameter at 0x1020.
IopRpcLayoutQuery::ArgumentSet stackSet(uint8_t* rdram, const R5900Context& ctx) {
    IopRpcLayoutQuery::ArgumentSet set;
    if (rdram != nullptr) {
        const uint32_t sp = ctx.u32(kRegSp);
        set.sendSize = readWord(rdram, sp + 16);
        set.receiveAddress = readWord(rdram, sp + 20);
        set.receiveSize = readWord(rdram, sp + 24);
        set.endFunction = readWord(rdram, sp + 28);
        set.endParameter = readWord(rdram, sp + 32);
    }
    set.plausible = plausible(set);
    return set;
}


// A nested guest call of the SIF RPC kind on a copy of the caller's context.
GuestInvocation nestedCall(EeScheduler& scheduler, const R5900Context& caller, uint32_t function,
                           const uint32_t (&arguments)[4], InvocationCompletion completion) {
    GuestInvocation invocation;
    invocation.kind = GuestInvocationKind::SifRpcFunction;
    invocation.tag = 0;
    // The full copy comes first, and then pc, a0 to a3, sp and ra are replaced; the other
    // registers keep the caller's values.
    invocation.context = caller;
    invocation.context.pc = function;
    for (int i = 0; i < 4; ++i) invocation.context.setReg32(kRegA0 + i, int32_t(arguments[i]));
    // The nested function gets a stack from the scheduler, so its frame doesn't grow into the
    // caller's.
    invocation.context.setReg32(kRegSp, int32_t(scheduler.acquireInvocationStack()));
    invocation.context.setReg32(kRegRa, 0);
    invocation.completion = std::move(completion);
    return invocation;
}

}  // namespace

// Drops the top three address bits and the low 16, then uses unsigned wrap to test both ends at
// once; 0x10000 to 0x1FFFFFF passes. 0x80100000 becomes 0x100000, less 0x10000 is 0xF0000, and
// passes. 0x8000 becomes 0, wraps to 0xFFFF0000 and fails, as does 0x2000000, which gives exactly
// 0x1FF0000.
bool plausibleSifAddress(uint32_t address) { return (address & 0x1FFF0000u) - 0x10000u < 0x1FF0000u; }

// The IOP side's hint decides when it gives one: the stack value picks the stack, and any other
// value except "no opinion" picks the registers. Only without an opinion are the two sets judged
// by their contents.
bool chooseStackArguments(const IopRpcLayoutQuery& query, int hint) {
    if (hint == kovu::iop::kLayoutStack) return true;
    if (hint != kovu::iop::kLayoutNoOpinion) return false;
    // Registers are the default: they win when both sets look plausible and also when neither
    // does.
    if (!query.stack.plausible || query.registers.plausible) return false;
    // A plausible end function in t3 against none on the stack keeps the registers.
    return !(plausibleSifAddress(query.registers.endFunction) && query.stack.endFunction == 0);
}

// Signals at most once per call. The mark is kept in the shared state, so it holds for whoever
// signals through that state later, and it is set only after the checks, so a skipped signal does
// not count as sent.
void signalCallSemaphore(SifCallState& state) {
    if (state.semaphoreSignalled || state.runtime == nullptr || !state.runtime->hasScheduler()) return;
    // The id may come from the end parameter, which can be any value, such as a pointer; anything
    // outside 1 to 0xFFFF is not signalled.
    if (state.semaphore < 1 || state.semaphore > 0xFFFF) return;
    state.semaphoreSignalled = true;
    state.runtime->scheduler().signalSema(int32_t(state.semaphore), false);
}

// Gathers the call into one SifCallState, updates the guest records, asks the IOP side, and
// finishes in sifCallReplyStep, either directly or as the completion of a nested guest call. Only
// a missing client record ends the call without a reply step.
void SifCallRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    std::unique_lock<std::recursive_mutex> callLock(rpcCallMutex());
    const uint32_t clientAddress = ctx->u32(kRegA0);
    const uint32_t functionNumber = ctx->u32(kRegA1);
    const uint32_t mode = ctx->u32(kRegA2);
    const uint32_t sendAddress = ctx->u32(kRegA3);

    SifRpcTables& tables = sifRpcTables();
    IopRpcLayoutQuery query;
    {
        // The table lock is held just for the lookup and is free again before the IOP side is
        // asked. An unknown client gives service id 0.
        std::lock_guard<std::mutex> lock(tables.mutex);
        const auto found = tables.clients.find(clientAddress);
        query.serviceId = found != tables.clients.end() ? found->second.sid : 0;
    }
    query.functionNumber = functionNumber;
    query.registers = registerSet(rdram, *ctx);
    query.stack = stackSet(rdram, *ctx);
    const int hint = runtime != nullptr ? runtime->iopPrecheckRpc(query) : kovu::iop::kLayoutNoOpinion;
    // Refers into query without copying, so query must stay unchanged while chosen is in use.
    const IopRpcLayoutQuery::ArgumentSet& chosen = chooseStackArguments(query, hint) ? query.stack : query.registers;

    // Shared ownership, because the completion of a nested call needs the state after this
    // function has been left.
    auto state = std::make_shared<SifCallState>();
    state->rdram = rdram;
    state->runtime = runtime;
    state->client = clientAddress;
    state->sid = query.serviceId;
    state->functionNumber = functionNumber;
    state->mode = mode;
    state->sendAddress = sendAddress;
    state->sendSize = chosen.sendSize;
    state->receiveAddress = chosen.receiveAddress;
    state->receiveSize = chosen.receiveSize;
    state->endFunction = chosen.endFunction;
    state->endParameter = chosen.endParameter;

    View clientRecord = client(rdram, clientAddress);
    // Without a client record there is nowhere to keep the call's state, so the failure goes into
    // the history and v0 becomes -1. Neither the tables, the semaphore nor the IOP call is
    // touched.
    if (!clientRecord) {
        SifRpcHistoryEntry entry = sifHistoryEntry("CallRpc", ctx, runtime);
        entry.sid = state->sid;
        entry.functionNumber = functionNumber;
        entry.client = clientAddress;
        entry.sendAddress = sendAddress;
        entry.sendSize = state->sendSize;
        entry.receiveAddress = state->receiveAddress;
        entry.receiveSize = state->receiveSize;
        entry.mode = mode;
        entry.endFunction = state->endFunction;
        entry.endParameter = state->endParameter;
        entry.flags = (mode & 1) | kSifHistoryFailed;
        entry.result = -1;
        recordSifRpcHistory(entry);
        ctx->setV0Signed(-1);
        return;
    }
    clientRecord.set(kClientCommand, functionNumber);
    clientRecord.set(kClientEndFunction, state->endFunction);
    clientRecord.set(kClientEndParameter, state->endParameter);
    clientRecord.set(kClientMode, mode);
    {
        std::lock_guard<std::mutex> lock(tables.mutex);
        // Indexing adds an entry when the client isn't in the table yet, so the busy mark and last
        // function are kept for it too.
        SifRpcClientEntry& entry = tables.clients[clientAddress];
        entry.busy = true;
        entry.lastFunction = functionNumber;
        // The registered server address overwrites the one in the guest's client record. With no
        // service id or no registered server, the record keeps what it had.
        if (entry.sid != 0) {
            const auto server = tables.servers.find(entry.sid);
            if (server != tables.servers.end() && server->second != 0) clientRecord.set(kClientServer, server->second);
        }
    }

    // Read back only after the update above, so a newly registered server is used by this very
    // call.
    state->server = clientRecord.get(kClientServer);
    View serverRecord = server(rdram, state->server);
    const bool serverBacked = state->server != 0 && serverRecord.backed();
    if (serverBacked) {
        serverRecord.set(kServerClient, clientAddress);
        serverRecord.set(kServerPacket, clientRecord.get(kClientPacket));
        serverRecord.set(kServerFunctionNumber, functionNumber);
        serverRecord.set(kServerSendSize, state->sendSize);
        serverRecord.set(kServerReceive, state->receiveAddress);
        serverRecord.set(kServerReceiveSize, state->receiveSize);
        // The whole "or" is the condition. Mode 1 without an end function gives 0; mode 1 with
        // one, or any even mode, gives 1.
        serverRecord.set(kServerReplyMode, state->endFunction != 0 || (mode & 1) == 0 ? 1 : 0);
        serverRecord.set(kServerReplyId, 0);
        const uint32_t buffer = serverRecord.get(kServerBuffer);
        // The data must be in the server's buffer before the IOP call and the server function
        // below, which are both given that buffer's address.
        if (sendAddress != 0 && buffer != 0 && state->sendSize != 0) {
            copyGuestRangeClamped(rdram, buffer, sendAddress, state->sendSize);
        }
    }

    const uint32_t semaphore = clientRecord.get(kClientSemaphore);
    // 0 and 0xFFFFFFFF both mean that the client record names no semaphore. With 0xFFFFFFFF there
    // and an end parameter of 5, semaphore 5 is used.
    state->semaphore = semaphore == 0 || semaphore == 0xFFFFFFFFu ? state->endParameter : semaphore;

    if (runtime != nullptr) {
        kovu::iop::IopRpcCall call;
        call.clientAddress = clientAddress;
        call.serverAddress = state->server;
        call.serverFunction = serverBacked ? serverRecord.get(kServerFunction) : 0;
        call.serverBuffer = serverBacked ? serverRecord.get(kServerBuffer) : 0;
        call.serviceId = state->sid;
        call.functionNumber = functionNumber;
        call.mode = mode;
        call.sendAddress = sendAddress;
        call.sendSize = state->sendSize;
        call.receiveAddress = state->receiveAddress;
        call.receiveSize = state->receiveSize;
        call.endFunction = state->endFunction;
        call.endParameter = state->endParameter;
        // Stored in the state, not in a local, so that the reply step can read it after a nested
        // call. Without a runtime the result keeps its initial values.
        state->result = runtime->iopCallRpc(rdram, ctx, call);
    }
    const kovu::iop::IopRpcResult& result = state->result;

    // The IOP side may ask for the semaphore; a call signals it once.
    if (((mode & 1) != 0 && result.signalOnNoWait) || result.signalNow == 1) signalCallSemaphore(*state);

    // The function to run on the EE: the IOP side's EE function, else the
    // game's own server function, unless the IOP side already answered the
    // call (it is then not served a second time) or forbids it.
    uint32_t function = 0;
    uint32_t arguments[4] = {0, 0, 0, 0};
    state->replySource = result.defaultReplyAddress;
    // An EE function named by the IOP side takes precedence over the game's server. Without a
    // backed server this branch is also taken with function 0, and then no guest call is made.
    if (result.eeFunction != 0 || !serverBacked) {
        function = result.eeFunction;
        for (int i = 0; i < 4; ++i) arguments[i] = result.eeArguments[i];
    } else if (serverRecord.get(kServerFunction) != 0 && result.noEeServer != 1 && !result.handled) {
        const uint32_t buffer = serverRecord.get(kServerBuffer);
        function = serverRecord.get(kServerFunction);
        // The server function receives the function number, its buffer and the send size; the
        // fourth argument comes from the IOP side's answer.
        arguments[0] = functionNumber;
        arguments[1] = buffer;
        arguments[2] = state->sendSize;
        arguments[3] = result.eeArguments[3];
        // The reply is taken from the server's buffer, or from the receive address itself if the
        // server has none.
        state->replySource = buffer != 0 ? buffer : state->receiveAddress;
    }

    // If the function can't be run as guest code, the call isn't dropped; it goes on to the direct
    // reply step below.
    if (function != 0 && runtime != nullptr && runtime->hasScheduler() && runtime->hasGuestFunction(function)) {
        EeScheduler& scheduler = runtime->scheduler();
        scheduler.ensureCurrentThread(*ctx, rdram);
        state->eeFunctionStarted = true;
        // The calling thread goes on at the return address once the call is over.
        ctx->pc = ctx->u32(kRegRa);
        // The completion captures the state by value, which keeps it alive until the nested
        // function has finished.
        GuestInvocation invocation =
            nestedCall(scheduler, *ctx, function, arguments,
                       [state](const R5900Context& finished, R5900Context& caller) {
                           sifCallReplyStep(state, &finished, caller);
                       });
        // Released before the nested call starts, so the guest function doesn't run with the RPC
        // lock held and other threads can make their calls meanwhile.
        callLock.unlock();
        scheduler.invokeNested(std::move(invocation));
    }
    // The path without a nested call: the null context tells the reply step that no guest function
    // has finished.
    sifCallReplyStep(state, nullptr, *ctx);
}

}  // namespace ps2_syscalls
