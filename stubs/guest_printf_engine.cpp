// The formatting engine behind the guest printf family.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/r5900_context.h"
#include "stubs/guest_address.h"
#include "stubs/guest_printf.h"

namespace ps2_stubs {

namespace {

// The next argument: from the call's slots (source A) or a guest va_list
// (source B). 64-bit values take an even slot pair, or an 8-byte-aligned
// pair of words, low word first.
class FormatArguments {
public:
    // With a context the cursor counts argument slots; firstSlot skips the fixed parameters that
    // precede the variable ones.
    static FormatArguments slots(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t first) {
        return FormatArguments(rdram, ctx, runtime, first);
    }
    // The null context is what tells every later read that the cursor is a guest address and moves
    // in bytes.
    static FormatArguments vaList(uint8_t* rdram, PS2Runtime* runtime, uint32_t address) {
        return FormatArguments(rdram, nullptr, runtime, address);
    }

    uint32_t next32() {
        const uint32_t value = word(cursor_);
        cursor_ += ctx_ ? 1 : 4;
        return value;
    }

    // Rounds the cursor up before reading. With slots, cursor 3 becomes 4, slots 4 and 5 are read
    // and 6 is next. In a va_list, 0x1004 becomes 0x1008, the high word comes from 0x100C and
    // 0x1010 is next.
    uint64_t next64() {
        cursor_ = ctx_ ? (cursor_ + 1) & ~1u : (cursor_ + 7) & ~7u;
        const uint64_t low = word(cursor_);
        const uint64_t high = word(ctx_ ? cursor_ + 1 : cursor_ + 4);
        cursor_ += ctx_ ? 2 : 8;
        return low | (high << 32);
    }

private:
    FormatArguments(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t cursor)
        : rdram_(rdram), ctx_(ctx), runtime_(runtime), cursor_(cursor) {}

    // Slots 0 to 7 are the registers from a0 on, and later ones lie on the guest stack: slot 8 at
    // sp + 16, slot 9 at sp + 20.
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

bool isFlag(char c) { return c == ' ' || c == '#' || c == '+' || c == '-' || c == '0'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Bounds width and precision in both directions, so a guest value cannot ask the host for an
// arbitrarily large field. The sign survives, since a negative width means left-justify.
int32_t clampField(int64_t value) {
    if (value > kGuestFormatMaxField) return kGuestFormatMaxField;
    if (value < -kGuestFormatMaxField) return -kGuestFormatMaxField;
    return static_cast<int32_t>(value);
}

// A run of digits at pos, saturating at the field limit.
int32_t readDigits(const std::string& text, size_t& pos) {
    int64_t value = 0;
    while (pos < text.size() && isDigit(text[pos])) {
        // Growth stops once the limit is passed, so the value cannot overflow however long the run
        // is. The digits are still consumed, which leaves pos on the character after them.
        if (value <= kGuestFormatMaxField) value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    return clampField(value);
}

// Issues one host conversion and appends its text; the fallback stands in
// when the host snprintf fails.
template <typename T, typename Fallback>
void issue(std::string& out, const std::string& conversionText, T value, Fallback fallback) {
    // The first call only measures and the second prints into a buffer of that size plus the
    // terminator. T must match the conversion text exactly, because snprintf cannot check it.
    const int length = std::snprintf(nullptr, 0, conversionText.c_str(), value);
    if (length < 0) {
        out += fallback();
        return;
    }
    std::string piece(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(piece.data(), piece.size(), conversionText.c_str(), value);
    // Appending by length leaves out the terminator but keeps a zero byte printed by %c.
    out.append(piece.data(), static_cast<size_t>(length));
}

std::string printed(const char* conversionText, unsigned long long value) {
    // The longest text passed here, a 64-bit value in octal, has 22 digits, so 32 bytes are
    // enough.
    char text[32];
    std::snprintf(text, sizeof(text), conversionText, value);
    return text;
}

// Walks the format once, copying plain text and parsing each conversion into flags, width,
// precision, length and letter. It then takes the argument and lets the host print it. Arguments
// must be taken in format order, because each read moves the cursor that the next one depends on.
// args is a copy, so the caller's cursor does not move.
std::string runEngine(uint8_t* rdram, PS2Runtime* runtime, const std::string& format, FormatArguments args) {
    std::string out;
    out.reserve(format.size() + 32);
    size_t pos = 0;
    while (pos < format.size()) {
        const char c = format[pos];
        if (c != '%') {
            out.push_back(c);
            ++pos;
            continue;
        }
        if (pos + 1 < format.size() && format[pos + 1] == '%') {
            out.push_back('%');
            pos += 2;
            continue;
        }

        // start remembers the '%' so that an incomplete or unknown conversion can be copied out as
        // written.
        const size_t start = pos++;
        GuestFormatConversion conv;
        while (pos < format.size() && isFlag(format[pos])) conv.flags.push_back(format[pos++]);
        if (pos < format.size() && format[pos] == '*') {
            conv.hasWidth = true;
            // The width argument precedes the value in the list, so it is taken here; a negative
            // one is kept for buildHostConversionSpec.
            conv.width = clampField(static_cast<int32_t>(args.next32()));
            ++pos;
        } else if (pos < format.size() && isDigit(format[pos])) {
            conv.hasWidth = true;
            conv.width = readDigits(format, pos);
        }
        if (pos < format.size() && format[pos] == '.') {
            conv.hasPrecision = true;
            ++pos;
            if (pos < format.size() && format[pos] == '*') {
                const int32_t precision = static_cast<int32_t>(args.next32());
                // A negative precision argument counts as none given, as in C, so precision stays
                // unset and no '.' is issued.
                if (precision >= 0) conv.precision = clampField(precision);
                ++pos;
            } else {
                // A '.' without digits reads as 0, as C requires.
                conv.precision = readDigits(format, pos);
            }
        }
        if (pos < format.size()) {
            switch (format[pos]) {
            case 'L': conv.length = GuestFormatLength::L; ++pos; break;
            case 'j': conv.length = GuestFormatLength::j; ++pos; break;
            case 't': conv.length = GuestFormatLength::t; ++pos; break;
            case 'z': conv.length = GuestFormatLength::z; ++pos; break;
            case 'h':
                ++pos;
                conv.length = GuestFormatLength::h;
                if (pos < format.size() && format[pos] == 'h') {
                    conv.length = GuestFormatLength::hh;
                    ++pos;
                }
                break;
            case 'l':
                ++pos;
                conv.length = GuestFormatLength::l;
                if (pos < format.size() && format[pos] == 'l') {
                    conv.length = GuestFormatLength::ll;
                    ++pos;
                }
                break;
            default: break;
            }
        }
        if (pos >= format.size()) {
            // The format ends inside the conversion: the rest stays as written.
            out.append(format, start, std::string::npos);
            break;
        }
        conv.conversion = format[pos++];
        // Only ll and j take a 64-bit integer; with the other lengths, l included, an integer
        // conversion takes one 32-bit word.
        const bool wide = conv.length == GuestFormatLength::ll || conv.length == GuestFormatLength::j;

        switch (conv.conversion) {
        case 'd':
        case 'i': {
            // The inner cast extends the sign, so 0xFFFFFFFF prints as -1. Every integer is then
            // issued as long long with "ll", which makes the width of the host's own types
            // irrelevant.
            const long long value = wide ? static_cast<long long>(args.next64())
                                         : static_cast<long long>(static_cast<int32_t>(args.next32()));
            issue(out, buildHostConversionSpec(conv, conv.conversion, "ll"), value,
                  [&] { return std::to_string(value); });
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            const unsigned long long value = wide ? args.next64() : args.next32();
            const char* fallbackConversion = conv.conversion == 'u'   ? "%llu"
                                       : conv.conversion == 'o' ? "%llo"
                                       : conv.conversion == 'x' ? "%llx"
                                                                : "%llX";
            issue(out, buildHostConversionSpec(conv, conv.conversion, "ll"), value,
                  [&] { return printed(fallbackConversion, value); });
            break;
        }
        case 'c': {
            const int value = static_cast<uint8_t>(args.next32());
            issue(out, buildHostConversionSpec(conv, 'c', ""), value,
                  [&] { return std::string(1, static_cast<char>(value)); });
            break;
        }
        case 's': {
            const uint32_t address = args.next32();
            // A null pointer prints as "(null)" without reading guest memory; other strings are
            // read up to a fixed limit.
            const std::string text =
                address == 0 ? std::string("(null)")
                             : readGuestString(rdram, runtime, address, kGuestFormatStringMaxBytes);
            issue(out, buildHostConversionSpec(conv, 's', ""), text.c_str(), [&] { return text; });
            break;
        }
        case 'p': {
            const uint32_t value = args.next32();
            // The guest address is widened to a host pointer only to be printed and is never
            // dereferenced. Its exact look is the host library's choice.
            issue(out, buildHostConversionSpec(conv, 'p', ""),
                  reinterpret_cast<const void*>(static_cast<uintptr_t>(value)),
                  [&] { return "0x" + printed("%llx", value); });
            break;
        }
        case 'a':
        case 'A':
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G': {
            // Variadic floats arrive as doubles, so 64 bits are taken for each of these letters.
            // With L the same double is read and then widened to the host's long double, to match
            // the issued conversion.
            const uint64_t bits = args.next64();
            double value;
            std::memcpy(&value, &bits, sizeof(value));
            auto fallback = [&] {
                // The longest double under %f takes 309 digits, a point, 6 decimals and a sign,
                // which fits in 512 bytes.
                char text[512];
                std::snprintf(text, sizeof(text), "%f", value);
                return std::string(text);
            };
            if (conv.length == GuestFormatLength::L) {
                issue(out, buildHostConversionSpec(conv, conv.conversion, "L"), static_cast<long double>(value),
                      fallback);
            } else {
                issue(out, buildHostConversionSpec(conv, conv.conversion, ""), value, fallback);
            }
            break;
        }
        case 'n':
            // Skipping the read would shift every argument after it.
            args.next32();  // the guest's pointer is taken and nothing is stored
            break;
        default:
            // An unknown letter is copied with everything since its '%', and no value is taken for
            // it, though any '*' before it has already used its argument.
            out.append(format, start, pos - start);
            break;
        }
    }
    return out;
}

}  // namespace

// Rebuilds a conversion for the host with the '*' values filled in and the guest's length replaced
// by lengthText, which must suit the type passed with it. For example, %*d with a width of -8 and
// "ll" becomes %-8lld.
std::string buildHostConversionSpec(const GuestFormatConversion& parsed, char conversion,
                                    const char* lengthText) {
    std::string conversionText = "%";
    // The sign of a negative width turns into a '-' flag unless one is already there, and the
    // width itself is written without its sign.
    const bool leftJustify = parsed.hasWidth && parsed.width < 0 && parsed.flags.find('-') == std::string::npos;
    if (leftJustify) conversionText.push_back('-');
    conversionText += parsed.flags;
    if (parsed.hasWidth) conversionText += std::to_string(std::abs(static_cast<int64_t>(parsed.width)));
    if (parsed.hasPrecision && parsed.precision) {
        conversionText.push_back('.');
        conversionText += std::to_string(*parsed.precision < 0 ? 0 : *parsed.precision);
    }
    if (lengthText) conversionText += lengthText;
    conversionText.push_back(conversion);
    return conversionText;
}

// The format's fixed parameters are skipped through firstSlot: a call with the destination in a0
// and the format in a1 passes 2.
std::string formatGuestString(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime,
                              const std::string& formatText, uint32_t firstSlot) {
    return runEngine(rdram, runtime, formatText, FormatArguments::slots(rdram, ctx, runtime, firstSlot));
}

std::string formatGuestPrintf(uint8_t* rdram, PS2Runtime* runtime, const std::string& formatText,
                              uint32_t vaList) {
    return runEngine(rdram, runtime, formatText, FormatArguments::vaList(rdram, runtime, vaList));
}

std::string sanitizeForLog(const std::string& text) {
    std::string copy = text;
    for (char& c : copy) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // The byte is compared as unsigned, so values from 128 up count as above 126 even where
        // char is signed.
        if ((byte < 32 || byte > 126) && c != '\t' && c != '\n' && c != '\r') c = '.';
    }
    return copy;
}

}  // namespace ps2_stubs
