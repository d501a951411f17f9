#pragma once
// What one SifCallRpc carries from the call into its reply step and its
// finishing step. The state lives in the completions of the nested guest
// calls (the server or EE function, then the end function), so it outlives
// SifCallRpc's own frame.

#include <cstdint>
#include <memory>

#include "iop/types.h"
#include "runtime/guest_function.h"

namespace ps2_syscalls {

struct SifCallState {
    kovu::iop::IopRpcResult result;
    uint32_t replySource = 0;  // the reply address when the EE function answers 0
    uint8_t* rdram = nullptr;
    PS2Runtime* runtime = nullptr;
    uint32_t client = 0;
    uint32_t server = 0;
    uint32_t sid = 0;
    uint32_t functionNumber = 0;
    uint32_t mode = 0;
    uint32_t sendAddress = 0;
    uint32_t sendSize = 0;
    uint32_t receiveAddress = 0;
    uint32_t receiveSize = 0;
    uint32_t endFunction = 0;
    uint32_t endParameter = 0;
    uint32_t semaphore = 0;
    bool eeFunctionStarted = false;
    bool semaphoreSignalled = false;  // a call signals its semaphore once

    // Filled by the reply step.
    bool answered = false;
    bool echoed = false;
    bool zeroFilled = false;
    uint32_t replyAddress = 0;
};

using SifCallStatePtr = std::shared_ptr<SifCallState>;

// With the top three bits cleared, the address lies from 0x10000 to 0x1FFFFFF.
bool plausibleSifAddress(uint32_t address);
// Whether SifCallRpc takes the stack set of its last five arguments: the IOP
// side's hint 2 says so, any other non-zero hint says registers; with no
// opinion the stack set is taken only when it is plausible and the register
// set is not, unless t3 holds a plausible end function and the stack none.
bool chooseStackArguments(const kovu::iop::IopRpcLayoutQuery& query, int hint);

// Signals the call's semaphore once, when it lies from 1 to 0xFFFF.
void signalCallSemaphore(SifCallState& state);
// The reply step: after the server or EE function returned (finished is its
// final context) or at once without one (finished null); caller is the
// calling thread's context, whose v0 becomes 0. Goes on to the end step.
void sifCallReplyStep(const SifCallStatePtr& state, const R5900Context* finished, R5900Context& caller);
// The finishing step: the client is no longer busy, the call enters the
// history ring and, unanswered, is traced once. endDone: the end step is done.
void sifCallFinish(const SifCallState& state, bool endDone, const R5900Context& current);

}  // namespace ps2_syscalls
