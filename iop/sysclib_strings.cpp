// sysclib's string functions, number conversions and sprintf.

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "iop/memory.h"
#include "iop/sysclib.h"
#include "runtime/guest_format_engine.h"

namespace kovu::iop::detail {

namespace {

// sprintf's arguments after the buffer and the format: slots 0-3 are a0-a3,
// slot n above them the word at sp + 4n; a 64-bit value takes an even slot
// pair, low word first.
class IopFormatArguments final : public ps2_stubs::GuestFormatArguments {
public:
    IopFormatArguments(IopMemory& memory, const IopCpuContext& ctx, uint32_t firstSlot)
        : memory_(memory), ctx_(ctx), cursor_(firstSlot) {}

    uint32_t next32() override { return slot(cursor_++); }
    uint64_t next64() override {
        // Rounds the cursor up to an even slot: from 3 it moves to 4 and a3 is skipped, while from
        // 2 it stays and the value comes from a2 and a3.
        cursor_ = (cursor_ + 1) & ~1u;
        const uint64_t low = slot(cursor_);
        const uint64_t high = slot(cursor_ + 1);
        cursor_ += 2;
        return low | (high << 32);
    }
    std::string readString(uint32_t address, size_t maxBytes) override {
        return memory_.readString(address, static_cast<uint32_t>(maxBytes));
    }

private:
    uint32_t slot(uint32_t n) const {
        if (n < 4) return ctx_.gpr[iop_reg::kA0 + static_cast<int>(n)];
        // The calling convention reserves 16 bytes at sp for the four register arguments, so slot
        // 4 is the word at sp + 16 and n needs no offset.
        return memory_.read32(ctx_.gpr[iop_reg::kSp] + 4 * n);
    }

    IopMemory& memory_;
    const IopCpuContext& ctx_;
    uint32_t cursor_;
};

// A zero byte never counts as a member, whatever the set holds.
bool inSet(const std::string& set, uint8_t c) { return c != 0 && set.find(static_cast<char>(c)) != std::string::npos; }

}  // namespace

// Without a terminator in reach the result is kScanLimit itself, so callers always get a bounded
// length.
uint32_t IopSysclib::scanLength(uint32_t address) {
    uint32_t n = 0;
    while (n < kScanLimit && memory_.read8(address + n) != 0) ++n;
    return n;
}

uint32_t IopSysclib::writeText(uint32_t address, const std::string& text) {
    // The room includes the terminator. With 3 bytes left before the end of RAM, a text of 5 bytes
    // is cut to 2 and followed by the 0, and the result is 2.
    const uint32_t room = clampRange(address, static_cast<uint32_t>(std::min<size_t>(text.size() + 1, kScanLimit)));
    // Keeps room - 1 below from wrapping round.
    if (room == 0) return 0;
    const uint32_t count = std::min<uint32_t>(room - 1, static_cast<uint32_t>(text.size()));
    for (uint32_t i = 0; i < count; ++i) memory_.write8(address + i, static_cast<uint8_t>(text[i]));
    memory_.write8(address + count, 0);
    return count;
}

uint32_t IopSysclib::printFormatted(IopCpuContext& ctx) {
    const std::string format = memory_.readString(ctx.gpr[iop_reg::kA1], kTextLimit);
    // Slots 0 and 1 hold the buffer and the format, so the first value to format is in slot 2,
    // which is a2.
    IopFormatArguments args(memory_, ctx, 2);
    const ps2_stubs::GuestFormattedText text = ps2_stubs::formatWithArguments(format, args);
    // One byte less than the scan limit leaves space for the terminator that writeText adds.
    return writeText(ctx.gpr[iop_reg::kA0], text.prefix(kScanLimit - 1));
}

// Serves both strcat and strncat. The source ends at its terminator or after limit bytes,
// whichever comes first; the result is the destination's start, not the new end.
uint32_t IopSysclib::appendString(uint32_t destination, uint32_t source, uint32_t limit) {
    const uint32_t end = destination + scanLength(destination);
    const uint32_t n = clampRange(end, std::min(limit, kScanLimit));
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t c = memory_.read8(source + i);
        memory_.write8(end + i, c);
        if (c == 0) return destination;
    }
    // Reached when n bytes were copied without meeting a terminator. Appending "cdef" to "ab" with
    // a limit of 2 gives "abcd", and the 0 goes to end + 2. If n already reaches the end of the
    // RAM or scratchpad, the clamp yields n again and nothing is written past it.
    if (clampRange(end, n + 1) > n) memory_.write8(end + n, 0);
    return destination;
}

// Converts a host copy of the text. Base 0 is passed on, so the C library picks the base from the
// prefix; a negative base arrives as a large unsigned value and is refused with those above 36.
uint32_t IopSysclib::convertNumber(uint32_t textAddress, uint32_t endAddress, uint32_t base, bool isUnsigned) {
    const std::string text = memory_.readString(textAddress, kTextLimit);
    const char* begin = text.c_str();
    // While nothing is converted, end stays at the start, so the caller's end pointer receives
    // textAddress and the result is 0.
    char* end = const_cast<char*>(begin);
    uint32_t result = 0;
    // A base the C library does not take converts nothing; it never reaches
    // the host routine, whose end pointer is then left unset.
    if (base == 1 || base > 36) {
        if (endAddress != 0) memory_.write32(endAddress, textAddress);
        return 0;
    }
    const int hostBase = static_cast<int>(base);
    if (!isUnsigned) {
        errno = 0;
        const long long value = std::strtoll(begin, &end, hostBase);
        // The host converts in 64 bits, so the 32-bit limits are applied here: "4294967296" gives
        // 0x7FFFFFFF.
        result = static_cast<uint32_t>(static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX)));
    } else {
        // The 32-bit unsigned conversion: the sign applies to the magnitude
        // modulo 2^32, a magnitude above 0xFFFFFFFF saturates.
        size_t at = 0;
        while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
        bool negative = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
        const char next = at < text.size() ? text[at] : '\0';
        // strtoull would itself skip blanks and take another sign. Since one sign is already
        // consumed, texts such as "+-5" or "- 5" must be stopped here.
        const bool digitStart = next != '+' && next != '-' && next != ' ' && !(next >= '\t' && next <= '\r');
        if (digitStart) {
            char* digitsEnd = nullptr;
            errno = 0;
            const unsigned long long magnitude = std::strtoull(begin + at, &digitsEnd, hostBase);
            // Without digits end is left at the start of the text, not after the blanks and sign
            // already passed.
            if (digitsEnd != begin + at) {
                end = digitsEnd;
                if (magnitude > UINT32_MAX) {
                    result = UINT32_MAX;
                } else {
                    // "-1" becomes 0 - 1, which is 0xFFFFFFFF.
                    result = negative ? 0u - static_cast<uint32_t>(magnitude) : static_cast<uint32_t>(magnitude);
                }
            }
        }
    }
    // The copy matches the guest text byte for byte, so an offset in one is the offset in the
    // other.
    if (endAddress != 0) memory_.write32(endAddress, textAddress + static_cast<uint32_t>(end - begin));
    return result;
}

uint32_t IopSysclib::stringFunction(uint32_t exportIndex, uint32_t a0, uint32_t a1, uint32_t a2) {
    switch (exportIndex) {
    case 20: return appendString(a0, a1, kScanLimit);  // strcat
    case 28: return appendString(a0, a1, a2);          // strncat
    case 21:
    case 25: {  // strchr
        for (uint32_t i = 0; i < kScanLimit; ++i) {
            const uint8_t c = memory_.read8(a0 + i);
            // The match is tested before the terminator, so a search for 0 finds the terminator's
            // address. The strrchr loop below keeps the same order.
            if (c == (a1 & 0xFF)) return a0 + i;
            if (c == 0) return 0;
        }
        return 0;
    }
    case 26:
    case 32: {  // strrchr
        uint32_t last = 0;
        for (uint32_t i = 0; i < kScanLimit; ++i) {
            const uint8_t c = memory_.read8(a0 + i);
            if (c == (a1 & 0xFF)) last = a0 + i;
            if (c == 0) break;
        }
        return last;
    }
    case 22:
    case 29: {  // strcmp, strncmp
        const uint32_t n = exportIndex == 29 ? std::min(a2, kScanLimit) : kScanLimit;
        for (uint32_t i = 0; i < n; ++i) {
            const int a = memory_.read8(a0 + i);
            const int b = memory_.read8(a1 + i);
            if (a != b) return static_cast<uint32_t>(a - b);
            // Both bytes are 0 here, so the strings ended together and are equal.
            if (a == 0) return 0;
        }
        return 0;
    }
    case 23: {  // strcpy
        const uint32_t n = clampRange(a0, kScanLimit);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t c = memory_.read8(a1 + i);
            memory_.write8(a0 + i, c);
            if (c == 0) break;
        }
        return a0;
    }
    case 30: {  // strncpy
        const uint32_t n = clampRange(a0, a2);
        bool ended = false;
        for (uint32_t i = 0; i < n; ++i) {
            // Once the source has ended it is no longer read and the rest is filled with zeros:
            // "ab" with a length of 5 writes a, b, 0, 0, 0. A source of n bytes or more gets no
            // terminator.
            const uint8_t c = ended ? 0 : memory_.read8(a1 + i);
            ended = ended || c == 0;
            memory_.write8(a0 + i, c);
        }
        return a0;
    }
    case 27: return scanLength(a0);  // strlen
    case 24:
    case 33: {  // strcspn, strspn
        const std::string set = memory_.readString(a1, kTextLimit);
        const bool wantIn = exportIndex == 33;
        uint32_t n = 0;
        while (n < kScanLimit) {
            const uint8_t c = memory_.read8(a0 + n);
            // Counts the leading bytes whose membership equals wantIn: for "aab", export 33 with
            // the set "a" gives 2, and export 24 with the set "b" also gives 2.
            if (c == 0 || inSet(set, c) != wantIn) break;
            ++n;
        }
        return n;
    }
    case 31: {  // strpbrk
        const std::string set = memory_.readString(a1, kTextLimit);
        for (uint32_t i = 0; i < kScanLimit; ++i) {
            const uint8_t c = memory_.read8(a0 + i);
            if (c == 0) return 0;
            if (inSet(set, c)) return a0 + i;
        }
        return 0;
    }
    case 34: {  // strstr
        const std::string needle = memory_.readString(a1, kTextLimit);
        if (needle.empty()) return a0;
        const std::string haystack = memory_.readString(a0, kScanLimit);
        const size_t at = haystack.find(needle);
        // The position in the host copy is added to a0 to form the guest address; 0 stands for no
        // match.
        return at == std::string::npos ? 0 : a0 + static_cast<uint32_t>(at);
    }
    default: return 0;
    }
}

}  // namespace kovu::iop::detail
