/*
 * Binds the five SIF system-call handlers, each under its number and the negated number, so that
 * 118 and -118 both reach sceSifDmaStat.
 */
#include "sif/calls.h"
#include "kernel/syscall_table.h"

namespace ps2_stubs {

void bindSifSyscalls() {
    struct Binding {
        int32_t number;
        GuestFunction handler;
    };
    static constexpr Binding kBindings[] = {
        {118, &sceSifDmaStat}, {119, &sceSifSetDma}, {120, &sceSifSetDChain},
        {121, &sceSifSetReg},  {122, &sceSifGetReg},
    };
    for (const Binding& binding : kBindings) {
        ps2_syscalls::bindUpperSyscall(binding.number, binding.handler);
        ps2_syscalls::bindUpperSyscall(-binding.number, binding.handler);
    }
}

}  // namespace ps2_stubs
