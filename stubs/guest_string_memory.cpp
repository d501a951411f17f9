// memcpy, memset, memclr, memmove, memcmp and memchr on guest memory. The
// copies and fills work in the largest pieces the regions allow; each piece
// decodes its addresses anew, so a range that runs off the end of a region
// goes on wherever the next address decodes to.

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/guest_range.h"
#include "runtime/r5900_context.h"
#include "stubs/guest_address.h"
#include "stubs/guest_string.h"

namespace ps2_stubs {

namespace {

void returnDestination(R5900Context* ctx) { ctx->gpr[kRegV0] = ctx->gpr[kRegA0]; }

// Fills count bytes from address on with value, piece by piece.
void fillGuest(uint8_t* rdram, uint32_t address, uint8_t value, uint32_t count) {
    while (count > 0) {
        const guest_range::Location dst = guest_range::locateGuestAddress(rdram, address);
        if (!dst.host) return;
        const uint32_t piece = std::min(count, dst.room);
        std::memset(dst.host, value, piece);
        address += piece;
        count -= piece;
    }
}

}  // namespace

void memcpy(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    uint32_t dstAddress = ctx->u32(kRegA0);
    uint32_t srcAddress = ctx->u32(kRegA1);
    uint32_t count = guestMemOpLimit(ctx->u32(kRegA2), "memcpy");
    while (count > 0) {
        const guest_range::Location dst = guest_range::locateGuestAddress(rdram, dstAddress);
        const guest_range::Location src = guest_range::locateGuestAddress(rdram, srcAddress);
        if (!dst.host || !src.host) break;
        const uint32_t piece = std::min({count, dst.room, src.room});
        // Overlapping guest ranges must not turn into undefined host behaviour.
        std::memmove(dst.host, src.host, piece);
        dstAddress += piece;
        srcAddress += piece;
        count -= piece;
    }
    returnDestination(ctx);
}

void memset(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    fillGuest(rdram, ctx->u32(kRegA0), static_cast<uint8_t>(ctx->u32(kRegA1)),
              guestMemOpLimit(ctx->u32(kRegA2), "memset"));
    returnDestination(ctx);
}

void memclr(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    fillGuest(rdram, ctx->u32(kRegA0), 0, guestMemOpLimit(ctx->u32(kRegA1), "memclr"));
    returnDestination(ctx);
}

void memmove(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t dstAddress = ctx->u32(kRegA0);
    const uint32_t srcAddress = ctx->u32(kRegA1);
    const uint32_t count = guestMemOpLimit(ctx->u32(kRegA2), "memmove");

    // The whole source first, so overlapping ranges copy correctly.
    std::vector<uint8_t> buffer;
    buffer.reserve(count);
    while (buffer.size() < count) {
        const uint32_t at = srcAddress + static_cast<uint32_t>(buffer.size());
        const uint8_t* host = guestAddressToHost(rdram, at);
        if (!host) break;
        const size_t run = guestByteRun(at, count - buffer.size());
        buffer.insert(buffer.end(), host, host + run);
    }
    size_t written = 0;
    while (written < buffer.size()) {
        const uint32_t at = dstAddress + static_cast<uint32_t>(written);
        uint8_t* host = guestAddressToHost(rdram, at);
        if (!host) break;
        const size_t run = guestByteRun(at, buffer.size() - written);
        std::memcpy(host, buffer.data() + written, run);
        written += run;
    }
    returnDestination(ctx);
}

void memcmp(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t first = ctx->u32(kRegA0);
    const uint32_t second = ctx->u32(kRegA1);
    const uint32_t count = guestMemOpLimit(ctx->u32(kRegA2), "memcmp");
    size_t done = 0;
    while (done < count) {
        const uint32_t at1 = first + static_cast<uint32_t>(done);
        const uint32_t at2 = second + static_cast<uint32_t>(done);
        const uint8_t* host1 = guestAddressToHost(rdram, at1);
        const uint8_t* host2 = guestAddressToHost(rdram, at2);
        if (!host1 || !host2) {
            ctx->setReg32(kRegV0, host1 ? 1 : (host2 ? -1 : 0));
            return;
        }
        const size_t run = std::min(guestByteRun(at1, count - done), guestByteRun(at2, count - done));
        const auto [diff1, diff2] = std::mismatch(host1, host1 + run, host2);
        if (diff1 != host1 + run) {
            ctx->setReg32(kRegV0, static_cast<int32_t>(*diff1) - static_cast<int32_t>(*diff2));
            return;
        }
        done += run;
    }
    ctx->setReg32(kRegV0, 0);
}

void memchr(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t address = ctx->u32(kRegA0);
    const uint8_t wanted = static_cast<uint8_t>(ctx->u32(kRegA1));
    const uint32_t count = ctx->u32(kRegA2);
    uint64_t done = 0;
    while (done < count) {
        const uint32_t at = address + static_cast<uint32_t>(done);
        const uint8_t* host = guestAddressToHost(rdram, at);
        if (!host) break;
        const size_t run = guestByteRun(at, static_cast<size_t>(count - done));
        if (const void* hit = std::memchr(host, wanted, run)) {
            const uint32_t offset = static_cast<uint32_t>(done) +
                                    static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - host);
            ctx->setReg32(kRegV0, static_cast<int32_t>(address + offset));
            return;
        }
        done += run;
    }
    ctx->setReg32(kRegV0, 0);
}

}  // namespace ps2_stubs
