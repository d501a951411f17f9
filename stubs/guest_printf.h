#pragma once
// The handlers of the EE printf family and the engine over EE arguments: the
// format and arguments come from guest memory and registers (see
// runtime/guest_format_engine.h for the engine itself).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/guest_format_engine.h"
#include "runtime/guest_formatted_text.h"

struct R5900Context;
class PS2Runtime;

namespace ps2_stubs {

inline constexpr size_t kGuestFormatMaxBytes = 1024;      // format text read from the guest
inline constexpr size_t kPrintfReportedMaxLength = 2048;  // what printf and printf_r report
inline constexpr size_t kSprintfMaxLength = 255;          // what sprintf and vsprintf write

// The engine over the argument slots of a call (a0-a3, t0-t3, then sp + 16
// on), the cursor starting at firstSlot.
// Padding and the zeros of large fields are counted, not produced (see
// GuestFormattedText).
GuestFormattedText formatGuestString(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime,
                                     const std::string& formatText, uint32_t firstSlot);
// The same into out, whose storage is reused.
void formatGuestStringInto(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, std::string_view formatText,
                           uint32_t firstSlot, GuestFormattedText& out);
// The engine over a guest va_list at guest address vaList.
GuestFormattedText formatGuestPrintf(uint8_t* rdram, PS2Runtime* runtime, const std::string& formatText,
                                     uint32_t vaList);

// A copy for a log line: bytes outside 32-126 become '.', except tab, line
// feed and carriage return.
std::string sanitizeForLog(const std::string& text);

void printf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void printf_r(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePrintf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sprintf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void snprintf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void vsprintf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs
