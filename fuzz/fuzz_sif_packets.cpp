// SIF RPC calls and SIF command packets of any bytes in guest memory: client
// records, send and receive buffers and command packets whose pointers and
// sizes run past guest memory or IOP memory are refused or cut without a
// byte written outside either.

#include "fuzz/fuzz_guest.h"
#include "iop/types.h"
#include "sif/handlers.h"
#include "sif/rpc_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vekfuzz::FuzzGuest& guest = [] () -> vekfuzz::FuzzGuest& {
        vekfuzz::FuzzGuest& made = vekfuzz::fuzzGuest();
        made.runtime().iopLoadModule("rom0:DBCMAN", nullptr, 0);
        made.runtime().iopLoadModule("rom0:MCSERV", nullptr, 0);
        return made;
    }();
    static unsigned inputs = 0;
    if (++inputs % 1024 == 0) resetSifRpcTables();
    constexpr uint32_t kArea = 0x00100000;  // the input's bytes: records, buffers, packets
    vekfuzz::FuzzInput in(data, size);
    const uint8_t call = in.u8();
    // Addresses inside the area, at the end of RDRAM or anywhere.
    auto address = [&] {
        const uint32_t raw = in.u32();
        switch (raw & 3) {
            case 0: return kArea + (raw >> 2) % 0x1000;
            case 1: return 0x02000000u - (raw >> 2) % 0x40;
            default: return raw;
        }
    };
    const uint32_t a0 = address(), a1 = in.u32(), a2 = in.u32(), a3 = address();
    const uint32_t t0 = in.u32() % 0x20000, t1 = address();
    guest.put(kArea, in.bytes(0x1000));
    switch (call % 5) {
        case 0: guest.call(ps2_syscalls::SifBindRpc, {a0, a1 % 2 ? 0x80001300u : a1, a2}); break;
        case 1: guest.call(ps2_syscalls::SifCallRpc, {a0, a1, a2, a3, t0, t1}); break;
        case 2: guest.call(ps2_syscalls::sceSifSendCmd, {a1, a0, t0, a3, t1, a2}); break;
        case 3: guest.call(ps2_syscalls::SifCheckStatRpc, {a0}); break;
        default: guest.call(ps2_stubs::sceSifGetNextRequest, {a0}); break;
    }
    return 0;
}
