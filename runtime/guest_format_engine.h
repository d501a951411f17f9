#pragma once
// The printf formatting engine shared by the EE's guest printf family and
// the IOP's sysclib. It parses the format and issues every conversion to the
// host snprintf with a conversion text rebuilt from the parsed one, so the
// guest sees the host library's rendering. Where the arguments come from
// (EE registers and memory, an EE va_list, IOP registers and memory) is the
// caller's GuestFormatArguments.

#include <cstdint>
#include <optional>
#include <string>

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
};

// The host conversion text for a parsed conversion.
std::string buildHostConversionSpec(const GuestFormatConversion& parsed, char conversion,
                                    const char* lengthText);

// Formats the text. Padding and the zeros of large fields are counted, not
// produced (see GuestFormattedText).
GuestFormattedText formatWithArguments(const std::string& format, GuestFormatArguments& args);

}  // namespace ps2_stubs
