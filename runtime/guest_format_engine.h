#pragma once
// The printf formatting engine shared by the EE's guest printf family and
// the IOP's sysclib. It parses the format and renders the integer, character,
// string and pointer conversions itself, exactly as the host C library does;
// floating-point conversions and fields too large to produce go to the host
// snprintf with a conversion text rebuilt from the parsed one. Where the arguments come from
// (EE registers and memory, an EE va_list, IOP registers and memory) is the
// caller's GuestFormatArguments.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/guest_formatted_text.h"

namespace ps2_stubs {

inline constexpr size_t kGuestFormatStringMaxBytes = 512;  // guest string of one %s

enum class GuestFormatLength : uint8_t { None, L, h, hh, j, l, ll, t, z };

// One parsed conversion.
struct GuestFormatConversion {
    std::string flags;                 // the flag characters as written, repeats kept
    bool hasWidth = false;
    int64_t width = 0;                 // signed: a negative '*' width left-justifies
    bool hasPrecision = false;         // a '.' was present
    std::optional<int64_t> precision;  // none when a '*' precision was negative
    GuestFormatLength length = GuestFormatLength::None;
    char conversion = 0;
};

// The arguments of one formatting call, taken in turn.
class GuestFormatArguments {
public:
    virtual ~GuestFormatArguments() = default;
    virtual uint32_t next32() = 0;
    // A 64-bit value (long long, double), with the caller's alignment rule.
    virtual uint64_t next64() = 0;
    // The guest string at address, at most maxBytes.
    virtual std::string readString(uint32_t address, size_t maxBytes) = 0;
    // The same into text, whose storage a caller may reuse.
    virtual void readStringInto(uint32_t address, size_t maxBytes, std::string& text) {
        text = readString(address, maxBytes);
    }
};

// Native renders the common conversions in the engine; Host sends every
// conversion to the host snprintf (the reference the native path equals).
enum class GuestFormatPath : uint8_t { Native, Host };

// The host conversion text for a parsed conversion.
std::string buildHostConversionSpec(const GuestFormatConversion& parsed, char conversion,
                                    const char* lengthText);

// Formats the text. Padding and the zeros of large fields are counted, not
// produced (see GuestFormattedText).
GuestFormattedText formatWithArguments(std::string_view format, GuestFormatArguments& args,
                                       GuestFormatPath path = GuestFormatPath::Native);
// The same into out, whose storage is reused (cleared first).
void formatInto(std::string_view format, GuestFormatArguments& args, GuestFormattedText& out,
                GuestFormatPath path = GuestFormatPath::Native);

}  // namespace ps2_stubs
