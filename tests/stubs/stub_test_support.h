#pragma once
// Small helpers for the tests of the guest C-library handlers.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "runtime/guest_function.h"
#include "runtime/guest_range.h"
#include "runtime/r5900_context.h"
#include "stubs/guest_address.h"
#include "tests/support/guest_harness.h"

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

    void call(GuestFunction handler, std::initializer_list<uint32_t> args) {
        int reg = kRegA0;
        for (uint32_t value : args) {
            ctx().gpr[reg].u64[0] = value;
            ctx().gpr[reg].u64[1] = 0;
            ++reg;
        }
        handler(rdram(), &ctx(), &guest.runtime());
    }

    int64_t v0() { return ctx().gpr[kRegV0].s64[0]; }
    uint64_t v0u() { return ctx().gpr[kRegV0].u64[0]; }

    uint8_t* host(uint32_t address) { return ps2_stubs::guestAddressToHost(rdram(), address); }
    // Writes bytes at address; the bytes must lie in one region.
    void put(uint32_t address, const void* bytes, size_t size) { std::memcpy(host(address), bytes, size); }
    void putString(uint32_t address, const std::string& text) { put(address, text.c_str(), text.size() + 1); }
    std::string get(uint32_t address, size_t size) {
        return std::string(reinterpret_cast<const char*>(host(address)), size);
    }
};

}  // namespace vektest
