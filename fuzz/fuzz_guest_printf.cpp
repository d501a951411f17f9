// The guest printf engine on any format and arguments: it never reads outside
// guest memory, a text's length and its characters agree however large its
// fields are, and the engine's own conversions equal the host snprintf's.

#include <cstdlib>

#include "fuzz/fuzz_guest.h"
#include "runtime/guest_address.h"
#include "runtime/guest_format_engine.h"
#include "stubs/guest_printf.h"

namespace {

// Arguments as consecutive words of guest memory, strings from guest memory.
class WordArguments final : public ps2_stubs::GuestFormatArguments {
public:
    WordArguments(vekfuzz::FuzzGuest& guest, uint32_t at) : guest_(guest), at_(at) {}
    uint32_t next32() override {
        const uint32_t value = ps2_stubs::readFormatArgWord(guest_.rdram(), &guest_.runtime(), at_);
        at_ += 4;
        return value;
    }
    uint64_t next64() override {
        const uint64_t low = next32();
        return low | (uint64_t{next32()} << 32);
    }
    std::string readString(uint32_t address, size_t maxBytes) override {
        return ps2_stubs::readGuestString(guest_.rdram(), &guest_.runtime(), address, maxBytes);
    }

private:
    vekfuzz::FuzzGuest& guest_;
    uint32_t at_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vekfuzz::FuzzGuest& guest = vekfuzz::fuzzGuest();
    vekfuzz::FuzzInput in(data, size);
    R5900Context& ctx = guest.ctx();
    ctx = R5900Context{};
    for (int reg = kRegA0; reg <= kRegT3; ++reg) ctx.gpr[reg].u64[0] = in.u32();
    ctx.gpr[kRegSp].u64[0] = 0x100000;
    guest.put(0x100010, in.bytes(0x100));  // stack arguments and a va_list
    guest.put(0x200000, in.bytes(0x200));  // strings
    const std::string format(in.rest());

    const ps2_stubs::GuestFormattedText slots =
        ps2_stubs::formatGuestString(guest.rdram(), &ctx, &guest.runtime(), format, 1);
    const std::string head = slots.prefix(4096);
    if (head.size() != (slots.length() < 4096 ? slots.length() : 4096)) std::abort();
    ps2_stubs::formatGuestPrintf(guest.rdram(), &guest.runtime(), format, 0x100010);

    WordArguments nativeArgs(guest, 0x100010), hostArgs(guest, 0x100010);
    const ps2_stubs::GuestFormattedText native = ps2_stubs::formatWithArguments(format, nativeArgs);
    const ps2_stubs::GuestFormattedText host =
        ps2_stubs::formatWithArguments(format, hostArgs, ps2_stubs::GuestFormatPath::Host);
    if (native.length() != host.length() || native.prefix(4096) != host.prefix(4096)) std::abort();

    // The snprintf handler with the format in guest memory and a small buffer.
    guest.put(0x300000, std::string_view(format.c_str(), format.size() + 1).substr(0, 0x3FF));
    ctx.gpr[kRegA0].u64[0] = 0x400000;
    ctx.gpr[kRegA1].u64[0] = 64;
    ctx.gpr[kRegA2].u64[0] = 0x300000;
    ps2_stubs::snprintf(guest.rdram(), &ctx, &guest.runtime());
    return 0;
}
