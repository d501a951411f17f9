// The EE's printf arguments for the shared formatting engine: the call's
// slots or a guest va_list.

#include "runtime/r5900_context.h"
#include "runtime/guest_address.h"
#include "stubs/guest_printf.h"

namespace ps2_stubs {

namespace {

// The next argument: from the call's slots (source A) or a guest va_list
// (source B). 64-bit values take an even slot pair, or an 8-byte-aligned
// pair of words, low word first.
class EeFormatArguments final : public GuestFormatArguments {
public:
    static EeFormatArguments slots(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t first) {
        return EeFormatArguments(rdram, ctx, runtime, first);
    }
    static EeFormatArguments vaList(uint8_t* rdram, PS2Runtime* runtime, uint32_t address) {
        return EeFormatArguments(rdram, nullptr, runtime, address);
    }

    uint32_t next32() override {
        const uint32_t value = word(cursor_);
        cursor_ += ctx_ ? 1 : 4;
        return value;
    }

    uint64_t next64() override {
        cursor_ = ctx_ ? (cursor_ + 1) & ~1u : (cursor_ + 7) & ~7u;
        const uint64_t low = word(cursor_);
        const uint64_t high = word(ctx_ ? cursor_ + 1 : cursor_ + 4);
        cursor_ += ctx_ ? 2 : 8;
        return low | (high << 32);
    }

    std::string readString(uint32_t address, size_t maxBytes) override {
        return readGuestString(rdram_, runtime_, address, maxBytes);
    }

    void readStringInto(uint32_t address, size_t maxBytes, std::string& text) override {
        readGuestStringInto(rdram_, runtime_, address, maxBytes, text);
    }

private:
    EeFormatArguments(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t cursor)
        : rdram_(rdram), ctx_(ctx), runtime_(runtime), cursor_(cursor) {}

    uint32_t word(uint32_t at) const {
        if (!ctx_) return readFormatArgWord(rdram_, runtime_, at);
        if (at < 8) return ctx_->u32(kRegA0 + static_cast<int>(at));
        return readFormatArgWord(rdram_, runtime_, ctx_->u32(kRegSp) + 16 + 4 * (at - 8));
    }

    uint8_t* rdram_;
    R5900Context* ctx_;  // null for a va_list
    PS2Runtime* runtime_;
    uint32_t cursor_;    // slot index, or guest address of a va_list
};

}  // namespace

GuestFormattedText formatGuestString(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime,
                                     const std::string& formatText, uint32_t firstSlot) {
    EeFormatArguments args = EeFormatArguments::slots(rdram, ctx, runtime, firstSlot);
    return formatWithArguments(formatText, args);
}

void formatGuestStringInto(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, std::string_view formatText,
                           uint32_t firstSlot, GuestFormattedText& out) {
    EeFormatArguments args = EeFormatArguments::slots(rdram, ctx, runtime, firstSlot);
    formatInto(formatText, args, out);
}

GuestFormattedText formatGuestPrintf(uint8_t* rdram, PS2Runtime* runtime, const std::string& formatText,
                                     uint32_t vaList) {
    EeFormatArguments args = EeFormatArguments::vaList(rdram, runtime, vaList);
    return formatWithArguments(formatText, args);
}

std::string sanitizeForLog(const std::string& text) {
    std::string copy = text;
    for (char& c : copy) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if ((byte < 32 || byte > 126) && c != '\t' && c != '\n' && c != '\r') c = '.';
    }
    return copy;
}

}  // namespace ps2_stubs
