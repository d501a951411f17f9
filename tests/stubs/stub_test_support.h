#pragma once
// Small helpers for the tests of the guest C-library handlers.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/guest_function.h"
#include "runtime/guest_range.h"
#include "runtime/r5900_context.h"
#include "runtime/guest_address.h"
#include "tests/support/runtime/guest_harness.h"

namespace vektest {

// Withdraws the published scratchpad for a scope: guest addresses there then
// have no host memory, as before GuestMemory is initialised.
class ScratchpadWithdrawn {
public:
    ScratchpadWithdrawn() : saved_(guest_range::publishedScratchpad()) { guest_range::publishScratchpad(nullptr); }
    ~ScratchpadWithdrawn() { guest_range::publishScratchpad(saved_); }
    ScratchpadWithdrawn(const ScratchpadWithdrawn&) = delete;
    ScratchpadWithdrawn& operator=(const ScratchpadWithdrawn&) = delete;

private:
    uint8_t* saved_;
};

// Fixture: a guest, handler calls with arguments in a0, a1, ... (each
// zero-extended into its register), and guest memory access by the guest
// address rule.
class StubTest : public GuestTest {
protected:
    R5900Context& ctx() { return guest.ctx(); }
    uint8_t* rdram() { return guest.rdram(); }

    // Arguments are set one register at a time: building them as an array of
    // words lets GCC 12 route the pairs through MMX registers without EMMS,
    // which leaves the x87 stack full and breaks later long double work.
    template <typename... Args>
    void call(GuestFunction handler, Args... args) {
        int reg = kRegA0;
        (setArgument(reg++, static_cast<uint32_t>(args)), ...);
        handler(rdram(), &ctx(), &guest.runtime());
    }
    void setArgument(int reg, uint32_t value) {
        ctx().gpr[reg].u64[0] = value;
        ctx().gpr[reg].u64[1] = 0;
    }

    int64_t v0() { return ctx().gpr[kRegV0].s64[0]; }
    uint64_t v0u() { return ctx().gpr[kRegV0].u64[0]; }

    uint8_t* host(uint32_t address) { return ps2_stubs::guestAddressToHost(rdram(), address); }
    // Writes bytes at address; they must lie inside one region.
    void put(uint32_t address, const void* bytes, size_t size) {
        uint8_t* target = guest_range::guestRangeToHost(rdram(), address, size);
        ASSERT_NE(target, nullptr) << size << " test bytes do not fit one guest region at 0x" << std::hex << address;
        std::memcpy(target, bytes, size);
    }
    void putString(uint32_t address, const std::string& text) { put(address, text.c_str(), text.size() + 1); }
    // Reads bytes at address; they must lie inside one region.
    std::string get(uint32_t address, size_t size) {
        const uint8_t* source = guest_range::guestRangeToHost(rdram(), address, size);
        if (!source) {
            ADD_FAILURE() << size << " test bytes do not fit one guest region at 0x" << std::hex << address;
            return {};
        }
        return std::string(reinterpret_cast<const char*>(source), size);
    }
};

}  // namespace vektest
