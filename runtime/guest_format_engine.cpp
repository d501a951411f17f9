// The printf formatting engine shared by the EE and IOP printf families.

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "runtime/guest_format_engine.h"

namespace ps2_stubs {

namespace {

bool isFlag(char c) { return c == ' ' || c == '#' || c == '+' || c == '-' || c == '0'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits of a field saturate here: far beyond any text a guest can use, yet
// small enough that lengths added up never overflow.
constexpr int64_t kFieldSaturation = int64_t{1} << 40;
// Fields up to this size go to the host as they are. Beyond it every further
// unit of width adds one padding character and every further unit of
// precision one zero (a double's exact decimal expansion ends well before),
// so those are counted instead of produced.
constexpr int64_t kDirectFieldLimit = 4096;

// A run of digits at pos, saturating.
int64_t readDigits(std::string_view text, size_t& pos) {
    int64_t value = 0;
    while (pos < text.size() && isDigit(text[pos])) {
        if (value < kFieldSaturation) value = std::min(value * 10 + (text[pos] - '0'), kFieldSaturation);
        ++pos;
    }
    return value;
}

// One host conversion; false when the host snprintf fails.
template <typename T>
bool hostText(std::string& out, const GuestFormatConversion& conv, char conversion, const char* lengthText,
              T value) {
    const std::string spec = buildHostConversionSpec(conv, conversion, lengthText);
    const int length = std::snprintf(nullptr, 0, spec.c_str(), value);
    if (length < 0) return false;
    out.assign(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(out.data(), out.size(), spec.c_str(), value);
    out.resize(static_cast<size_t>(length));
    return true;
}

// Where longer holds one character more than shorter, and which; false when
// the two differ in any other way.
bool insertedCharacter(const std::string& shorter, const std::string& longer, size_t& at, char& fill) {
    if (longer.size() != shorter.size() + 1) return false;
    size_t i = 0;
    while (i < shorter.size() && shorter[i] == longer[i]) ++i;
    if (longer.compare(i + 1, std::string::npos, shorter, i, std::string::npos) != 0) return false;
    at = i;
    fill = longer[i];
    return true;
}

// Issues one conversion and appends its text; the fallback stands in when
// the host snprintf fails.
template <typename T, typename Fallback>
void issue(GuestFormattedText& out, const GuestFormatConversion& conv, char conversion, const char* lengthText,
           T value, Fallback fallback) {
    const int64_t width = conv.hasWidth ? std::abs(conv.width) : 0;
    const int64_t precision = conv.precision.value_or(0);
    // A width or precision beyond what an int holds makes the host snprintf
    // fail: the fallback, the value without its field.
    if (width > INT_MAX || precision > INT_MAX) {
        out.append(fallback());
        return;
    }
    std::string core;
    if (width <= kDirectFieldLimit && precision <= kDirectFieldLimit) {
        if (hostText(core, conv, conversion, lengthText, value)) {
            out.append(core);
        } else {
            out.append(fallback());
        }
        return;
    }

    // The text without its width; a large precision as the text at the
    // limit plus the run of the character that one more unit inserts.
    GuestFormatConversion narrow = conv;
    narrow.hasWidth = false;
    size_t runAt = 0;
    char runFill = 0;
    uint64_t runCount = 0;
    if (precision > kDirectFieldLimit) {
        narrow.precision = kDirectFieldLimit;
        GuestFormatConversion next = narrow;
        next.precision = kDirectFieldLimit + 1;
        std::string wider;
        if (!hostText(core, narrow, conversion, lengthText, value) ||
            !hostText(wider, next, conversion, lengthText, value)) {
            out.append(fallback());
            return;
        }
        if (wider != core && insertedCharacter(core, wider, runAt, runFill)) {
            runCount = static_cast<uint64_t>(precision - kDirectFieldLimit);
        }
    } else if (!hostText(core, narrow, conversion, lengthText, value)) {
        out.append(fallback());
        return;
    }

    // The width: where one padding character goes, and which it is.
    const uint64_t coreLength = core.size() + runCount;
    size_t padAt = 0;
    char padFill = ' ';
    uint64_t padCount = 0;
    if (static_cast<uint64_t>(width) > coreLength) {
        const bool left = conv.width < 0 || conv.flags.find('-') != std::string::npos;
        GuestFormatConversion padded = narrow;
        padded.hasWidth = true;
        padded.width = static_cast<int64_t>(core.size()) + 1;
        if (conv.width < 0) padded.width = -padded.width;
        std::string one;
        if (!hostText(one, padded, conversion, lengthText, value) || !insertedCharacter(core, one, padAt, padFill)) {
            padAt = left ? core.size() : 0;
            padFill = ' ';
        }
        padCount = static_cast<uint64_t>(width) - coreLength;
    }

    // Both runs in place; at one offset the padding goes first unless it
    // stands at the very end (left-justified after the digits).
    GuestFormattedText piece;
    const bool padFirst = padAt < core.size();
    size_t from = 0;
    auto emitUpTo = [&](size_t at) {
        piece.append(std::string_view(core).substr(from, at - from));
        from = at;
    };
    struct Insert {
        size_t at;
        char fill;
        uint64_t count;
    };
    Insert first{padAt, padFill, padCount};
    Insert second{runAt, runFill, runCount};
    if (runAt < padAt || (runAt == padAt && !padFirst)) std::swap(first, second);
    for (const Insert& insert : {first, second}) {
        if (insert.count == 0) continue;
        emitUpTo(insert.at);
        piece.appendRun(insert.fill, insert.count);
    }
    emitUpTo(core.size());
    out.append(piece);
}

// The flags of one conversion as the host reads them; a negative '*' width
// left-justifies.
struct FieldFlags {
    bool left = false, plus = false, space = false, alt = false, zero = false;
};

FieldFlags fieldFlags(const GuestFormatConversion& conv) {
    FieldFlags f;
    for (const char c : conv.flags) {
        switch (c) {
        case '-': f.left = true; break;
        case '+': f.plus = true; break;
        case ' ': f.space = true; break;
        case '#': f.alt = true; break;
        case '0': f.zero = true; break;
        default: break;
        }
    }
    if (conv.hasWidth && conv.width < 0) f.left = true;
    return f;
}

bool isDirectField(const GuestFormatConversion& conv) {
    const int64_t width = conv.hasWidth ? std::abs(conv.width) : 0;
    return width <= kDirectFieldLimit && conv.precision.value_or(0) <= kDirectFieldLimit;
}

// A field of head (sign, base prefix), zeros and body, padded to the width:
// with spaces before it, with zeros after the head, or with spaces after it
// when left-justified.
void appendField(GuestFormattedText& out, const GuestFormatConversion& conv, const FieldFlags& f,
                 std::string_view head, uint64_t zeros, std::string_view body, bool zeroPad) {
    const uint64_t width = conv.hasWidth ? static_cast<uint64_t>(std::abs(conv.width)) : 0;
    const uint64_t length = head.size() + zeros + body.size();
    const uint64_t pad = width > length ? width - length : 0;
    if (!f.left && !zeroPad) out.appendRun(' ', pad);
    out.append(head);
    out.appendRun('0', zeros + (!f.left && zeroPad ? pad : 0));
    out.append(body);
    if (f.left) out.appendRun(' ', pad);
}

// The integer conversions d i u o x X and a non-null p, as the host renders
// them: the precision is the least number of digits (none for a zero at
// precision 0), '#' gives octal a leading zero and non-zero hex its 0x, p
// is hex with 0x and takes '+' and ' ' like a signed conversion, and '0'
// pads only without a precision.
void appendInteger(GuestFormattedText& out, const GuestFormatConversion& conv, char conversion, bool negative,
                   uint64_t magnitude) {
    const FieldFlags f = fieldFlags(conv);
    const unsigned base = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X' || conversion == 'p') ? 16 : 10;
    const char* digitSet = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[24];
    size_t count = 0;
    const int64_t precision = conv.precision.value_or(1);
    if (magnitude != 0 || precision != 0) {
        char* end = digits + sizeof(digits);
        do {
            *--end = digitSet[magnitude % base];
            magnitude /= base;
            ++count;
        } while (magnitude != 0);
    }
    const char* first = digits + sizeof(digits) - count;
    uint64_t zeros = static_cast<uint64_t>(precision) > count ? static_cast<uint64_t>(precision) - count : 0;

    char head[3];
    size_t headLength = 0;
    const bool signedConversion = conversion == 'd' || conversion == 'i' || conversion == 'p';
    if (negative) {
        head[headLength++] = '-';
    } else if (signedConversion && f.plus) {
        head[headLength++] = '+';
    } else if (signedConversion && f.space) {
        head[headLength++] = ' ';
    }
    const bool nonZero = count > 0 && !(count == 1 && first[0] == '0');
    if (conversion == 'o' && f.alt && zeros == 0 && (count == 0 || first[0] != '0')) zeros = 1;
    if (conversion == 'p' || ((conversion == 'x' || conversion == 'X') && f.alt && nonZero)) {
        head[headLength++] = '0';
        head[headLength++] = conversion == 'X' ? 'X' : 'x';
    }
    const bool zeroPad = f.zero && !conv.precision.has_value();
    appendField(out, conv, f, std::string_view(head, headLength), zeros, std::string_view(first, count), zeroPad);
}

// The text conversions c and s and a null p: the body padded with spaces,
// '0' and the sign flags ignored.
void appendText(GuestFormattedText& out, const GuestFormatConversion& conv, std::string_view body) {
    appendField(out, conv, fieldFlags(conv), {}, 0, body, false);
}

std::string printed(const char* conversionText, unsigned long long value) {
    char text[32];
    std::snprintf(text, sizeof(text), conversionText, value);
    return text;
}

void runEngine(std::string_view format, GuestFormatArguments& args, GuestFormattedText& out, GuestFormatPath path) {
    // The guest string of a %s, kept between calls so it costs no allocation.
    thread_local std::string stringArgument;
    size_t pos = 0;
    while (pos < format.size()) {
        const char c = format[pos];
        if (c != '%') {
            // The plain text up to the next conversion, in one piece.
            const size_t end = std::min(format.find('%', pos), format.size());
            out.append(format.substr(pos, end - pos));
            pos = end;
            continue;
        }
        if (pos + 1 < format.size() && format[pos + 1] == '%') {
            out.push_back('%');
            pos += 2;
            continue;
        }

        const size_t start = pos++;
        GuestFormatConversion conv;
        while (pos < format.size() && isFlag(format[pos])) conv.flags.push_back(format[pos++]);
        if (pos < format.size() && format[pos] == '*') {
            conv.hasWidth = true;
            conv.width = static_cast<int32_t>(args.next32());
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
                if (precision >= 0) conv.precision = precision;
                ++pos;
            } else {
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
            out.append(format.substr(start));
            break;
        }
        conv.conversion = format[pos++];
        const bool wide = conv.length == GuestFormatLength::ll || conv.length == GuestFormatLength::j;
        const bool native = path == GuestFormatPath::Native && isDirectField(conv);

        switch (conv.conversion) {
        case 'd':
        case 'i': {
            const long long value = wide ? static_cast<long long>(args.next64())
                                         : static_cast<long long>(static_cast<int32_t>(args.next32()));
            if (native) {
                const uint64_t bits = static_cast<uint64_t>(value);
                appendInteger(out, conv, conv.conversion, value < 0, value < 0 ? 0 - bits : bits);
                break;
            }
            issue(out, conv, conv.conversion, "ll", value,
                  [&] { return std::to_string(value); });
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            const unsigned long long value = wide ? args.next64() : args.next32();
            if (native) {
                appendInteger(out, conv, conv.conversion, false, value);
                break;
            }
            const char* fallbackConversion = conv.conversion == 'u'   ? "%llu"
                                       : conv.conversion == 'o' ? "%llo"
                                       : conv.conversion == 'x' ? "%llx"
                                                                : "%llX";
            issue(out, conv, conv.conversion, "ll", value,
                  [&] { return printed(fallbackConversion, value); });
            break;
        }
        case 'c': {
            const int value = static_cast<uint8_t>(args.next32());
            if (native) {
                const char c = static_cast<char>(value);
                appendText(out, conv, std::string_view(&c, 1));
                break;
            }
            issue(out, conv, 'c', "", value,
                  [&] { return std::string(1, static_cast<char>(value)); });
            break;
        }
        case 's': {
            const uint32_t address = args.next32();
            if (address == 0) {
                stringArgument.assign("(null)");
            } else {
                args.readStringInto(address, kGuestFormatStringMaxBytes, stringArgument);
            }
            if (native) {
                // The string up to its first zero byte, cut at the precision.
                std::string_view body(stringArgument.c_str());
                if (conv.precision && static_cast<uint64_t>(*conv.precision) < body.size())
                    body = body.substr(0, static_cast<size_t>(*conv.precision));
                appendText(out, conv, body);
                break;
            }
            issue(out, conv, 's', "", stringArgument.c_str(), [&] { return std::string(stringArgument.c_str()); });
            break;
        }
        case 'p': {
            const uint32_t value = args.next32();
            if (native) {
                if (value == 0) {
                    appendText(out, conv, "(nil)");
                } else {
                    appendInteger(out, conv, 'p', false, value);
                }
                break;
            }
            issue(out, conv, 'p', "",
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
            const uint64_t bits = args.next64();
            double value;
            std::memcpy(&value, &bits, sizeof(value));
            auto fallback = [&] {
                char text[512];
                std::snprintf(text, sizeof(text), "%f", value);
                return std::string(text);
            };
            if (conv.length == GuestFormatLength::L) {
                issue(out, conv, conv.conversion, "L", static_cast<long double>(value),
                      fallback);
            } else {
                issue(out, conv, conv.conversion, "", value, fallback);
            }
            break;
        }
        case 'n':
            args.next32();  // the guest's pointer is taken and nothing is stored
            break;
        default:
            out.append(format.substr(start, pos - start));
            break;
        }
    }
}

}  // namespace

std::string buildHostConversionSpec(const GuestFormatConversion& parsed, char conversion,
                                    const char* lengthText) {
    std::string conversionText = "%";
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

GuestFormattedText formatWithArguments(std::string_view format, GuestFormatArguments& args, GuestFormatPath path) {
    GuestFormattedText out;
    runEngine(format, args, out, path);
    return out;
}

void formatInto(std::string_view format, GuestFormatArguments& args, GuestFormattedText& out, GuestFormatPath path) {
    out.clear();
    runEngine(format, args, out, path);
}

}  // namespace ps2_stubs
