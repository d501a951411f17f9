/*
 * Settles where the runtime's own areas lie in low guest memory and hands them over in one call.
 * The pool switch is parsed and checked first, and a refused value falls back to the default, so
 * the setters receive only a checked or default address.
 */
#include "app/guest_layout.h"

#include <cstdio>

#include "sif/rpc_pool.h"
#include "platform/env_switch.h"
#include "runtime/ps2_runtime.h"

namespace {
constexpr uint64_t kLowestPool = 0x10000;
constexpr uint64_t kHighestPool = 0x1FF8000;
constexpr uint32_t kInvocationStacksStart = 0x80000;
constexpr uint32_t kInvocationStacksTop = 0xF8000;
// The heap ends at 0x80000, exactly where the invocation stacks begin, so moving one bound means
// moving the other.
constexpr uint32_t kRuntimeHeapStart = 0x10000;
constexpr uint32_t kRuntimeHeapEnd = 0x80000;
}  // namespace

const char* rpcPoolRefusal(const char* switchValue) {
    if (switchValue == nullptr) return nullptr;
    const std::optional<uint64_t> value = platform::parseWholeHex(switchValue);
    if (!value) return "not a hexadecimal address";
    if (*value % 16 != 0) return "not 16-byte aligned";
    if (*value < kLowestPool || *value > kHighestPool) return "outside 0x10000 to 0x1ff8000";
    return nullptr;
}

uint32_t rpcPoolBaseFor(const char* switchValue) {
    // With null and refused text gone here, the parse below must succeed and can be dereferenced.
    if (switchValue == nullptr || rpcPoolRefusal(switchValue) != nullptr) return ps2_syscalls::kDefaultRpcPoolBase;
    return uint32_t(*platform::parseWholeHex(switchValue));
}

void layOutGuestMemoryBelowGame(PS2Runtime& runtime) {
    const char* const poolSwitch = platform::envValue("VEK_RPC_POOL");
    const uint32_t pool = rpcPoolBaseFor(poolSwitch);
    // An unset switch gives no refusal, so poolSwitch is non-null inside this branch.
    if (const char* refusal = rpcPoolRefusal(poolSwitch)) {
        char used[16];
        std::snprintf(used, sizeof(used), "0x%x", pool);
        platform::reportSwitchValue("VEK_RPC_POOL", poolSwitch, refusal, used);
    }
    if (poolSwitch != nullptr) {
        std::printf("[vek] runtime pools at 0x%x (VEK_RPC_POOL test)\n", pool);
        std::fflush(stdout);
    }
    ps2_syscalls::setRpcPoolBase(pool);
    runtime.setInvocationStackArea(kInvocationStacksStart, kInvocationStacksTop);
    runtime.setGuestHeapRange(kRuntimeHeapStart, kRuntimeHeapEnd);
}
