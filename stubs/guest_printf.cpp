// Entry points of the printf family. printf, printf_r and scePrintf format
// and drop the text: the game's console output is not shown.

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <string>

#include "runtime/r5900_context.h"
#include "runtime/runtime_log.h"
#include "runtime/guest_address.h"
#include "stubs/guest_printf.h"

namespace ps2_stubs {

namespace {

constexpr uint32_t kSprintfWatchMaxLines = 64;
constexpr uint64_t kLargestGuestRegion = 32u * 1024 * 1024;
constexpr size_t kSprintfWatchStringMaxBytes = 64;

std::atomic<uint32_t> gSprintfWatchLines{0};

std::string readFormat(uint8_t* rdram, PS2Runtime* runtime, uint32_t address) {
    return readGuestString(rdram, runtime, address, kGuestFormatMaxBytes);
}

// Reports sprintf calls whose destination lies near 0x1F00000 in any segment.
void runSprintfWatch(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t dest = ctx->u32(kRegA0);
    const uint32_t line = dest & 0x1FFFFE0u;
    if (line < 0x1EFFFA0u || line > 0x1F00180u) return;
    if (gSprintfWatchLines.load(std::memory_order_relaxed) >= kSprintfWatchMaxLines) return;
    const uint32_t format = ctx->u32(kRegA1);
    const uint32_t arg0 = ctx->u32(kRegA2);
    const uint32_t arg1 = ctx->u32(kRegA3);
    auto quoted = [&](uint32_t address) {
        return sanitizeForLog(readGuestString(rdram, runtime, address, kSprintfWatchStringMaxBytes));
    };
    RUNTIME_LOG("[watch:sprintf] dest=0x%x fmt@0x%x arg0=0x%x arg1=0x%x fmt=\"%s\" s0=\"%s\" s1=\"%s\"\n", dest,
                format, arg0, arg1, quoted(format).c_str(), quoted(arg0).c_str(), quoted(arg1).c_str());
    gSprintfWatchLines.fetch_add(1, std::memory_order_relaxed);
}

// Writes at most maxLength characters of text and a zero byte at dest;
// the number written, or -1 after the failure line of the handler.
int32_t writeGuestText(uint8_t* rdram, PS2Runtime* runtime, const char* handler, uint32_t dest,
                       const GuestFormattedText& formatted, uint64_t maxLength) {
    // No guest region is larger than RDRAM: a longer write fails anyway, so
    // it is refused before any text is produced for it.
    const uint64_t count = std::min(formatted.length(), maxLength);
    const std::string text = count < kLargestGuestRegion ? formatted.prefix(count) : std::string();
    if (count >= kLargestGuestRegion ||
        !writeGuestBytesChecked(rdram, runtime, dest, reinterpret_cast<const uint8_t*>(text.c_str()),
                                text.size() + 1)) {
        std::fprintf(stderr, "%s error: Failed to write destination buffer at 0x%x\n", handler, dest);
        std::fflush(stderr);
        return -1;
    }
    return static_cast<int32_t>(text.size());
}

// Formats text that is only counted, never written, into storage kept
// between calls, so a console line costs no allocation.
const GuestFormattedText& formatDropped(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t format,
                                        uint32_t firstSlot) {
    thread_local std::string formatText;
    thread_local GuestFormattedText text;
    readGuestStringInto(rdram, runtime, format, kGuestFormatMaxBytes, formatText);
    formatGuestStringInto(rdram, ctx, runtime, formatText, firstSlot, text);
    return text;
}

void formatAndReport(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, const char* handler,
                     int formatReg, uint32_t firstSlot) {
    const uint32_t format = ctx->u32(formatReg);
    if (format == 0) {
        std::fprintf(stderr, "%s error: Invalid format string address provided: 0x0\n", handler);
        std::fflush(stderr);
        ctx->setReg32(kRegV0, -1);
        return;
    }
    const GuestFormattedText& text = formatDropped(rdram, ctx, runtime, format, firstSlot);
    ctx->setReg32(kRegV0, static_cast<int32_t>(std::min<uint64_t>(text.length(), kPrintfReportedMaxLength)));
}

}  // namespace

void printf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    formatAndReport(rdram, ctx, runtime, "printf", kRegA0, 1);
}

void printf_r(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    formatAndReport(rdram, ctx, runtime, "printf_r", kRegA1, 2);
}

void scePrintf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t format = ctx->u32(kRegA0);
    if (format == 0) return;
    formatDropped(rdram, ctx, runtime, format, 1);
}

void sprintf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t dest = ctx->u32(kRegA0);
    const uint32_t format = ctx->u32(kRegA1);
    if (format == 0) {
        std::fprintf(stderr, "sprintf error: Invalid format address provided. Dest: 0x%x, Format: 0x0\n", dest);
        std::fflush(stderr);
        ctx->setReg32(kRegV0, -1);
        return;
    }
    runSprintfWatch(rdram, ctx, runtime);
    const GuestFormattedText text = formatGuestString(rdram, ctx, runtime, readFormat(rdram, runtime, format), 2);
    ctx->setReg32(kRegV0, writeGuestText(rdram, runtime, "sprintf", dest, text, kSprintfMaxLength));
}

void vsprintf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t dest = ctx->u32(kRegA0);
    const uint32_t format = ctx->u32(kRegA1);
    if (format == 0) {
        std::fprintf(stderr, "vsprintf error: Invalid address provided. Dest: 0x%x, Format: 0x0\n", dest);
        std::fflush(stderr);
        ctx->setReg32(kRegV0, -1);
        return;
    }
    const GuestFormattedText text =
        formatGuestPrintf(rdram, runtime, readFormat(rdram, runtime, format), ctx->u32(kRegA2));
    ctx->setReg32(kRegV0, writeGuestText(rdram, runtime, "vsprintf", dest, text, kSprintfMaxLength));
}

void snprintf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t dest = ctx->u32(kRegA0);
    const uint32_t size = ctx->u32(kRegA1);
    const uint32_t format = ctx->u32(kRegA2);
    if (format == 0) {
        std::fprintf(stderr,
                     "snprintf error: Invalid address provided or size is zero. Dest: 0x%x, Format: 0x0, Size: %u\n",
                     dest, size);
        std::fflush(stderr);
        ctx->setReg32(kRegV0, -1);
        return;
    }
    const GuestFormattedText text = formatGuestString(rdram, ctx, runtime, readFormat(rdram, runtime, format), 3);
    // The full length, as the C library answers; -1 when it does not fit an int.
    ctx->setReg32(kRegV0, text.length() > INT32_MAX ? -1 : static_cast<int32_t>(text.length()));
    if (size != 0 && writeGuestText(rdram, runtime, "snprintf", dest, text, size - 1) < 0) {
        ctx->setReg32(kRegV0, -1);
    }
}

}  // namespace ps2_stubs
