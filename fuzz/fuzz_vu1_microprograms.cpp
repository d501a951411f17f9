// VU1 microprograms of any bytes, uploaded with MPG and started with MSCAL
// through a VIF1 stream, on the fast path or under the exact check (both
// engines, compared): any code ends within the run's budget and touches
// nothing outside VU1 memory and the GS packets it kicks. The fast path's
// jump limit is lowered to 4,096: a never-ending program at the full limit
// takes seconds under the sanitizers, past the fuzzer's time-out, and the
// limit's own end is the same at any count.

#include <cstring>
#include <vector>

#include "fuzz/fuzz_guest.h"
#include "runtime/guest_memory.h"
#include "vif/path.h"
#include "vu/vu1_fast_handlers.h"
#include "vu/vu_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vekfuzz::FuzzGuest& guest = [] () -> vekfuzz::FuzzGuest& {
        vekfuzz::FuzzGuest& made = vekfuzz::fuzzGuest();
        made.runtime().syncCoreSubsystems();
        Vu1FastPath::setJumpLimit(0x1000);
        return made;
    }();
    static bool exactCheck = false;
    vekfuzz::FuzzInput in(data, size);
    const uint8_t mode = in.u8();
    const uint32_t loadAt = in.u8();   // in 8-byte pairs
    const uint32_t startAt = in.u8();  // in 8-byte pairs
    const std::string_view code = in.bytes(256 * 8);
    const uint32_t pairs = static_cast<uint32_t>(code.size() / 8);
    if (pairs == 0) return 0;
    if (((mode & 1) != 0) != exactCheck) {
        VuCore::toggleExactCheck();
        exactCheck = !exactCheck;
    }
    // NOP, MPG (its code on the next 8-byte boundary), MSCAL.
    std::vector<uint32_t> stream = {0, 0x4A000000u | (pairs & 0xFF) << 16 | loadAt};
    stream.resize(2 + pairs * 2);
    std::memcpy(stream.data() + 2, code.data(), pairs * 8);
    stream.push_back(0x14000000u | startAt);
    stream.push_back(0);
    GuestMemory& memory = guest.runtime().memory;
    VifPath(memory).processVif1(reinterpret_cast<const uint8_t*>(stream.data()), stream.size() * 4);
    memory.waitVu1Idle();
    return 0;
}
