// The string functions of the guest C library. Each pointer is decoded once;
// a string is measured only inside the region that backs it, and a string
// with no zero byte before the region's end stops there, so the host routines
// never run outside guest memory.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/guest_range.h"
#include "runtime/r5900_context.h"
#include "runtime/guest_address.h"
#include "stubs/guest_string.h"

namespace ps2_stubs {

namespace {

// Bound on each string strcasecmp reads; bytes beyond it take no part in the comparison.
constexpr size_t kCaseCompareMaxBytes = 1024;


// The callers may pass host pointers for the two flags, since a non-null pointer converts to true.
void reportPointerPair(const char* handler, const char* firstLabel, uint32_t first, bool firstValid,
                       const char* secondLabel, uint32_t second, bool secondValid) {
    std::fprintf(stderr,
                 "%s error: Invalid address provided. %s: 0x%x (host ptr valid: %d), %s: 0x%x (host ptr valid: %d)\n",
                 handler, firstLabel, first, firstValid ? 1 : 0, secondLabel, second, secondValid ? 1 : 0);
    std::fflush(stderr);
}

void reportAddress(const char* handler, uint32_t address) {
    std::fprintf(stderr, "%s error: Invalid address provided: 0x%x\n", handler, address);
    std::fflush(stderr);
}

// The length leaves out the zero byte, and host is null when the address has no memory behind it,
// which callers must check before using the extent. Without maxBytes, only a zero byte or the
// region's end stops the count.
guest_range::StringExtent measure(uint8_t* rdram, uint32_t address, size_t maxBytes = SIZE_MAX) {
    return guest_range::guestStringExtent(rdram, address, maxBytes);
}

// A string that its region's end cut before a terminator and before limit.
bool cutByRegion(const guest_range::StringExtent& s, size_t limit) {
    // Stopping at the limit is not a cut: abcdef measured with limit 4 has length 4 and no
    // terminator, yet strncmp may read those 4 bytes. With SIZE_MAX as limit, any string without a
    // terminator counts as cut.
    return !s.terminated && s.length < limit;
}

// Compares at most limit bytes, a region end counting as a terminator.
int compareMeasured(const guest_range::StringExtent& a, const guest_range::StringExtent& b, size_t limit) {
    // The host routines may run only when each string has a terminator or is readable up to the
    // limit; otherwise they could read past the region. SIZE_MAX is how strcmp says it has no
    // count.
    if (!cutByRegion(a, limit) && !cutByRegion(b, limit)) {
        return limit == SIZE_MAX ? std::strcmp(reinterpret_cast<const char*>(a.host),
                                               reinterpret_cast<const char*>(b.host))
                                 : std::strncmp(reinterpret_cast<const char*>(a.host),
                                                reinterpret_cast<const char*>(b.host), limit);
    }
    // Past its measured length a string reads as zero. If a is cut after ab and b is abc, the
    // third step compares 0 with 99 and answers -99.
    for (size_t i = 0; i < limit; ++i) {
        const int ca = i < a.length ? a.host[i] : 0;
        const int cb = i < b.length ? b.host[i] : 0;
        if (ca != cb) return ca - cb;
        // Both bytes are zero here, so both strings have ended and are equal.
        if (ca == 0) break;
    }
    return 0;
}

// The guest address of a hit inside the string that starts at address.
uint32_t hitAddress(uint8_t* rdram, uint32_t address, const uint8_t* start, const uint8_t* hit) {
    // start must be the host pointer of address, because the distance from start to hit is added
    // to its offset. In the scratchpad, offset 0x10 and a hit 3 bytes on give kScratchpadBase +
    // 0x13. For other regions the host pointer is converted back directly.
    const guest_range::Location where = guest_range::locateGuestAddress(rdram, address);
    if (where.region == guest_range::Region::Scratchpad) {
        return guest_range::kScratchpadBase + where.offset + static_cast<uint32_t>(hit - start);
    }
    return hostPtrToPs2Addr(rdram, hit);
}

// Appends at most maxAppend bytes of the source string to the destination
// string, inside the destination's region.
void appendString(uint8_t* rdram, uint32_t dstAddress, uint32_t srcAddress, size_t maxAppend) {
    // Both pointers must already be known to have host memory, which concatenate checks.
    const guest_range::StringExtent dst = measure(rdram, dstAddress);
    if (!dst.terminated) return;  // no terminator in its region: no room to append
    // One byte is kept for the new terminator: with 16 bytes of room and 5 in use, 10 more fit and
    // the zero lands at index 15. The subtraction cannot go below zero, because a terminated
    // string is shorter than its room.
    const size_t roomLeft = guestAddressRoom(dstAddress) - dst.length - 1;
    // A source that does not fit is shortened. It is measured before the copy, which overwrites
    // the destination's terminator; appending a string to itself would otherwise lose its end.
    const guest_range::StringExtent src = measure(rdram, srcAddress, std::min(maxAppend, roomLeft));
    // memmove, because the guest may pass overlapping strings.
    std::memmove(dst.host + dst.length, src.host, src.length);
    dst.host[dst.length + src.length] = 0;
}

// strcat and strncat: both pointers must have host memory (else the pair is
// reported and nothing is written); v0 = the destination either way.
void concatenate(uint8_t* rdram, R5900Context* ctx, const char* name, size_t maxAppend) {
    const uint32_t dstAddress = ctx->u32(kRegA0);
    const uint32_t srcAddress = ctx->u32(kRegA1);
    const bool dstValid = guestAddressToHost(rdram, dstAddress) != nullptr;
    const bool srcValid = guestAddressToHost(rdram, srcAddress) != nullptr;
    if (!dstValid || !srcValid) {
        reportPointerPair(name, "Dest", dstAddress, dstValid, "Src", srcAddress, srcValid);
    } else {
        appendString(rdram, dstAddress, srcAddress, maxAppend);
    }
    returnGuestDestination(ctx);
}

}  // namespace

void strcpy(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t dstAddress = ctx->u32(kRegA0);
    const uint32_t srcAddress = ctx->u32(kRegA1);
    uint8_t* dst = guestAddressToHost(rdram, dstAddress);
    const uint8_t* src = guestAddressToHost(rdram, srcAddress);
    if (!dst || !src) {
        reportPointerPair("strcpy", "Dest", dstAddress, dst, "Src", srcAddress, src);
    } else {
        // Leaves a byte for the terminator: a 10-character source going into 8 bytes of room is
        // cut to 7 characters and a zero. The length is fixed before the copy, so an overlap
        // cannot change it.
        const size_t length = measure(rdram, srcAddress, guestAddressRoom(dstAddress) - 1).length;
        std::memmove(dst, src, length);
        dst[length] = 0;
    }
    returnGuestDestination(ctx);
}

void strncpy(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t dstAddress = ctx->u32(kRegA0);
    const uint32_t srcAddress = ctx->u32(kRegA1);
    uint8_t* dst = guestAddressToHost(rdram, dstAddress);
    const uint8_t* src = guestAddressToHost(rdram, srcAddress);
    if (!dst || !src) {
        reportPointerPair("strncpy", "Dest", dstAddress, dst, "Src", srcAddress, src);
    } else {
        // The count is cut to the destination's room first, so both the copy and the padding below
        // stay inside the region.
        const size_t count = std::min<size_t>(ctx->u32(kRegA2), guestAddressRoom(dstAddress));
        const size_t length = measure(rdram, srcAddress, count).length;
        std::memmove(dst, src, length);
        // Pads with zeros up to count, as strncpy must: abc with count 6 gets three zeros. When
        // the source fills count, nothing is added, so abcdef with count 4 leaves abcd without a
        // terminator.
        std::memset(dst + length, 0, count - length);
    }
    returnGuestDestination(ctx);
}

void strcat(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { concatenate(rdram, ctx, "strcat", SIZE_MAX); }

// A count of 0 appends nothing and just rewrites the existing terminator.
void strncat(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { concatenate(rdram, ctx, "strncat", ctx->u32(kRegA2)); }

void strlen(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t address = ctx->u32(kRegA0);
    // A string without a terminator answers the number of bytes up to its region's end.
    const guest_range::StringExtent s = measure(rdram, address);
    if (!s.host) {
        reportAddress("strlen", address);
        ctx->setReg32(kRegV0, 0);
        return;
    }
    ctx->setReg32(kRegV0, static_cast<int32_t>(s.length));
}

void strcmp(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t first = ctx->u32(kRegA0);
    const uint32_t second = ctx->u32(kRegA1);
    const guest_range::StringExtent a = measure(rdram, first);
    const guest_range::StringExtent b = measure(rdram, second);
    if (!a.host || !b.host) {
        reportPointerPair("strcmp", "Str1", first, a.host, "Str2", second, b.host);
        // A bad pointer never compares as equal: -1 when only the second is bad, 1 when the first
        // is bad, also when both are.
        ctx->setReg32(kRegV0, a.host ? -1 : 1);
        return;
    }
    // Callers can rely on the sign alone, because the size of the difference depends on which path
    // compareMeasured takes.
    ctx->setReg32(kRegV0, compareMeasured(a, b, SIZE_MAX));
}

void strncmp(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t first = ctx->u32(kRegA0);
    const uint32_t second = ctx->u32(kRegA1);
    const size_t count = ctx->u32(kRegA2);
    // Measuring no more than count bytes keeps fixed-size fields without a zero byte comparable,
    // and nothing beyond the count matters. With valid pointers, a count of 0 answers 0.
    const guest_range::StringExtent a = measure(rdram, first, count);
    const guest_range::StringExtent b = measure(rdram, second, count);
    if (!a.host || !b.host) {
        reportPointerPair("strncmp", "Str1", first, a.host, "Str2", second, b.host);
        ctx->setReg32(kRegV0, a.host ? -1 : 1);
        return;
    }
    ctx->setReg32(kRegV0, compareMeasured(a, b, count));
}

void strchr(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t address = ctx->u32(kRegA0);
    // Only the low byte counts, as in C: 0x141 searches for 0x41, the letter A.
    const uint8_t wanted = static_cast<uint8_t>(ctx->u32(kRegA1));
    const guest_range::StringExtent s = measure(rdram, address);
    if (!s.host) {
        reportAddress("strchr", address);
        ctx->setReg32(kRegV0, 0);
        return;
    }
    // The measured length excludes the terminator, so a search for zero is answered from the
    // extent instead of by memchr. A string cut by its region has no terminator to find and gives
    // null.
    const uint8_t* hit = wanted == 0 ? (s.terminated ? s.host + s.length : nullptr)
                                     : static_cast<const uint8_t*>(std::memchr(s.host, wanted, s.length));
    ctx->setReg32(kRegV0, hit ? static_cast<int32_t>(hitAddress(rdram, address, s.host, hit)) : 0);
}

void strrchr(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t address = ctx->u32(kRegA0);
    const uint8_t wanted = static_cast<uint8_t>(ctx->u32(kRegA1));
    const guest_range::StringExtent s = measure(rdram, address);
    if (!s.host) {
        reportAddress("strrchr", address);
        ctx->setReg32(kRegV0, 0);
        return;
    }
    // The terminator is handled as in strchr; other bytes are sought from the end backwards, so b
    // in abcabc is found at offset 4.
    const uint8_t* hit = wanted == 0 ? (s.terminated ? s.host + s.length : nullptr)
                                     : static_cast<const uint8_t*>(::memrchr(s.host, wanted, s.length));
    ctx->setReg32(kRegV0, hit ? static_cast<int32_t>(hitAddress(rdram, address, s.host, hit)) : 0);
}

void strstr(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t haystackAddress = ctx->u32(kRegA0);
    const uint32_t needleAddress = ctx->u32(kRegA1);
    const guest_range::StringExtent haystack = measure(rdram, haystackAddress);
    const guest_range::StringExtent needle = measure(rdram, needleAddress);
    if (!haystack.host || !needle.host) {
        reportPointerPair("strstr", "Haystack", haystackAddress, haystack.host, "Needle", needleAddress,
                          needle.host);
        ctx->setReg32(kRegV0, 0);
        return;
    }
    // Works on lengths, so neither string needs a terminator in its region. An empty needle
    // matches at the start and answers the haystack's own address; cd in abcd is found at offset
    // 2.
    const void* hit = ::memmem(haystack.host, haystack.length, needle.host, needle.length);
    ctx->setReg32(kRegV0, hit ? static_cast<int32_t>(hitAddress(rdram, haystackAddress, haystack.host,
                                                                 static_cast<const uint8_t*>(hit)))
                              : 0);
}

// Compares copies of both strings, unlike the handlers above, and prints no report of its own for
// a bad pointer.
void strcasecmp(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const std::string a = readGuestString(rdram, runtime, ctx->u32(kRegA0), kCaseCompareMaxBytes);
    const std::string b = readGuestString(rdram, runtime, ctx->u32(kRegA1), kCaseCompareMaxBytes);
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        // The cast matters: tolower is undefined for negative values other than EOF, which bytes
        // from 0x80 up would be where char is signed.
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) {
            // The difference is taken after lowering: Abc against abD gives c minus d, so -1.
            ctx->setReg32(kRegV0, ca - cb);
            return;
        }
    }
    // When the shared part matches, the shorter string sorts first: ab against abcd gives 2 - 4 =
    // -2, and equal lengths give 0.
    ctx->setReg32(kRegV0, static_cast<int32_t>(a.size()) - static_cast<int32_t>(b.size()));
}

}  // namespace ps2_stubs
