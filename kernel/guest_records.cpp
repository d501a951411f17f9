/*
 * Resolves guest record addresses by passing each request unchanged to the strict range check.
 */
#include "kernel/guest_records.h"

#include "runtime/guest_range.h"

namespace ps2_syscalls {

uint8_t* resolveGuestRecord(uint8_t* rdram, uint32_t address, uint32_t size, uint32_t alignment) {
    return guest_range::guestStrictRangeToHost(rdram, address, size, alignment);
}

}  // namespace ps2_syscalls
