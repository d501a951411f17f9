// The guest C library's memory and string handlers on any arguments: guest
// memory is only ever touched through the address rule, and every call ends
// within its 32 MB bound.

#include "fuzz/fuzz_guest.h"
#include "stubs/guest_string.h"

namespace {

using vekfuzz::FuzzInput;

constexpr GuestFunction kHandlers[] = {
    ps2_stubs::memcpy,  ps2_stubs::memset,  ps2_stubs::memclr,     ps2_stubs::memmove, ps2_stubs::memcmp,
    ps2_stubs::memchr,  ps2_stubs::strcpy,  ps2_stubs::strncpy,    ps2_stubs::strcat,  ps2_stubs::strncat,
    ps2_stubs::strlen,  ps2_stubs::strcmp,  ps2_stubs::strncmp,    ps2_stubs::strchr,  ps2_stubs::strrchr,
    ps2_stubs::strstr,  ps2_stubs::strcasecmp,
};

// Addresses near the edges the address rule has, or a raw value.
uint32_t address(FuzzInput& in) {
    static constexpr uint32_t kEdges[] = {0x00100000, 0x01FFFF00, 0x70003F00, 0xF0003F00, 0x3FFFFF00,
                                          0x40000000, 0x7FFFFF00, 0x80100000, 0xBFFFFF00, 0xFFFFFF00};
    const uint8_t choice = in.u8();
    const uint32_t raw = in.u32();
    if (choice < 0xC0) return kEdges[choice % std::size(kEdges)] + (raw & 0x1FF);
    return raw;
}

uint32_t count(FuzzInput& in) {
    const uint8_t choice = in.u8();
    const uint32_t raw = in.u32();
    return choice < 0xE0 ? (raw & 0x3FF) : raw;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vekfuzz::FuzzGuest& guest = vekfuzz::fuzzGuest();
    FuzzInput in(data, size);
    const GuestFunction handler = kHandlers[in.u8() % std::size(kHandlers)];
    const uint32_t a0 = address(in);
    const uint32_t a1 = in.u8() & 1 ? address(in) : in.u32();
    const uint32_t a2 = count(in);
    guest.put(0x00100000, in.bytes(0x400));
    guest.put(0x01FFFF00, in.bytes(0x100));
    if (uint8_t* scratchpad = guest.runtime().memory.getScratchpad()) {
        const std::string_view tail = in.bytes(0x100);
        std::memcpy(scratchpad + 0x3F00, tail.data(), tail.size());
    }
    guest.call(handler, {a0, a1, a2});
    return 0;
}
