// The report of a missing branch target. The branch entry itself charges the
// scheduler's clock and is the kernel's (kernel/guest_branch.cpp).

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "runtime/guest_function_table.h"
#include "runtime/ps2_runtime.h"

namespace {

// The peeks of the miss report take registers unmasked as offsets into the
// 32 MB of RDRAM.
constexpr uint64_t kPeekRdramSize = 0x2000000;

// The attribute lets the compiler check the arguments against the format; it needs this separate
// declaration because GCC rejects it in this place on a definition.
void appendFormat(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendFormat(std::string& text, const char* format, ...) {
    char buffer[256];
    std::va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    // vsnprintf returns the length the full text needs, not what it stored: for 300 characters the
    // buffer holds 255, and only those are appended.
    if (length > 0) text.append(buffer, std::min<size_t>(static_cast<size_t>(length), sizeof(buffer) - 1));
}

bool peekWord(const uint8_t* rdram, uint64_t offset, uint32_t& word) {
    word = 0;
    // The 64-bit sum cannot wrap for a 32-bit address: 0xFFFFFFFE + 4 stays above the limit. The
    // last offset accepted is 0x1FFFFFC; a refused one leaves word at 0.
    if (rdram == nullptr || offset + 4 > kPeekRdramSize) return false;
    std::memcpy(&word, rdram + offset, 4);
    return true;
}

// Appends "<name>Readable=yes|no" and the four words at address; answers
// whether all sixteen bytes lie inside RDRAM.
bool appendPeek(std::string& text, const uint8_t* rdram, const char* name, const char* wordName,
                bool follow, uint32_t address) {
    uint32_t words[4] = {};
    bool readable = follow && rdram != nullptr && uint64_t{address} + 16 <= kPeekRdramSize;
    // Each word is bounds-checked by itself, so at 0x1FFFFF8 the first two are read, the other two
    // print as 0, and readable is still "no".
    if (follow) {
        for (uint32_t i = 0; i < 4; ++i) peekWord(rdram, uint64_t{address} + 4 * i, words[i]);
    }
    appendFormat(text, " %sReadable=%s", name, readable ? "yes" : "no");
    static const char* const kOffsets[4] = {"0", "4", "8", "c"};
    for (uint32_t i = 0; i < 4; ++i) appendFormat(text, " %s[%s]=0x%x", wordName, kOffsets[i], words[i]);
    return readable;
}

std::mutex& missReportMutex() {
    static std::mutex mutex;
    return mutex;
}
}  // namespace

void PS2Runtime::reportMissingBranchTarget(uint8_t* rdram, R5900Context* ctx, uint32_t target, uint32_t source,
                                           GuestBranchKind kind, const char* operation) {
    const int32_t policy = getMissingBranchPolicy();
    // The exchange reads and sets the flag in one step, so of several threads missing at once only
    // one builds the report.
    const bool alreadyReported = missingBranchReported.exchange(true);
    if (!alreadyReported) {
        std::string line;
        line.reserve(1024);
        appendFormat(line, "[guest-branch:missing-target] kind=%s op=%s", guestBranchKindName(kind),
                     operation != nullptr ? operation : "<unknown>");
        appendFormat(line, " source=0x%x target=0x%x pc=0x%x", source, target, ctx->pc);
        static const struct {
            const char* name;
            int reg;
        } kRegisters[] = {{"ra", kRegRa}, {"sp", kRegSp}, {"gp", kRegGp}, {"a0", kRegA0},
                          {"a1", kRegA1}, {"a2", kRegA2}, {"a3", kRegA3}, {"s0", kRegS0},
                          {"s1", kRegS1}, {"v0", kRegV0}, {"v1", kRegV1}};
        for (const auto& r : kRegisters) appendFormat(line, " %s=0x%x", r.name, ctx->u32(r.reg));

        const uint32_t a0 = ctx->u32(kRegA0);
        const uint32_t s0 = ctx->u32(kRegS0);
        const bool a0Readable = appendPeek(line, rdram, "a0", "a0", true, a0);
        const bool s0Readable = appendPeek(line, rdram, "s0", "s0", true, s0);
        uint32_t record = 0;
        // s0Readable covers sixteen bytes from s0, so this read at s0 + 4 cannot fail. With s0 =
        // 0x1000 the pointer comes from 0x1004, and a null one is not followed.
        if (s0Readable) peekWord(rdram, uint64_t{s0} + 4, record);
        appendPeek(line, rdram, "record", "record", s0Readable && record != 0, record);
        uint32_t vtable = 0;
        if (a0Readable) peekWord(rdram, a0, vtable);
        appendPeek(line, rdram, "vtable", "vtbl", a0Readable && vtable != 0, vtable);

        const std::string trace = formatRecentDispatches();
        appendFormat(line, " codeRegion=%s policy=%x trace=", memory.isCodeAddress(target) ? "yes" : "no",
                     static_cast<uint32_t>(policy));
        // Appended directly because appendFormat would cut the trace at 255 characters.
        line += trace;
        line += '\n';

        // The line is complete before the lock is taken, so the mutex is held only for the write
        // and flush.
        std::lock_guard<std::mutex> lock(missReportMutex());
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    // Runs on every miss, reported or not: pc is left at the missing target, and only policy 0
    // also requests a stop.
    ctx->pc = target;
    if (policy == 0) requestStop();
}
