// memcpy, memset, memclr, memmove, memcmp and memchr on guest memory. The
// copies and fills work in the largest pieces the regions allow; each piece
// decodes its addresses anew, so a range that runs off the end of a region
// goes on wherever the next address decodes to.

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/guest_range.h"
#include "runtime/r5900_context.h"
#include "runtime/guest_address.h"
#include "stubs/guest_string.h"

namespace ps2_stubs {

namespace {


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

// memcpy's walk: count (clamped to 32 MB) bytes piece by piece, each piece as
// large as both regions allow.
[[gnu::noinline]] void copyGuestPieces(uint8_t* rdram, uint32_t dstAddress, uint32_t srcAddress, uint32_t count) {
    count = guestMemOpLimit(count, "memcpy");
    while (count > 0) {
        const guest_range::Location dst = guest_range::locateGuestAddress(rdram, dstAddress);
        const guest_range::Location src = guest_range::locateGuestAddress(rdram, srcAddress);
        if (!dst.host || !src.host) return;
        const uint32_t piece = std::min({count, dst.room, src.room});
        // Overlapping guest ranges must not turn into undefined host behaviour.
        std::memmove(dst.host, src.host, piece);
        dstAddress += piece;
        srcAddress += piece;
        count -= piece;
    }
}

}  // namespace

void memcpy(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t dstAddress = ctx->u32(kRegA0);
    const uint32_t srcAddress = ctx->u32(kRegA1);
    const uint32_t count = ctx->u32(kRegA2);
    returnGuestDestination(ctx);

    // The common case: both addresses plain RDRAM (bit 30 clear: KUSEG, KSEG0,
    // KSEG1 and their mirrors) and both ranges whole there, so the walk would
    // make one piece of them. One host copy, the last call here.
    if (guest_range::isPlainRdramAddress(dstAddress) && guest_range::isPlainRdramAddress(srcAddress)) {
        const guest_range::Location dst = guest_range::locatePlainRdram(rdram, dstAddress);
        const guest_range::Location src = guest_range::locatePlainRdram(rdram, srcAddress);
        if (dst.host != nullptr && count <= std::min(dst.room, src.room)) {
            std::memmove(dst.host, src.host, count);
            return;
        }
    }
    copyGuestPieces(rdram, dstAddress, srcAddress, count);
}

void memset(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    fillGuest(rdram, ctx->u32(kRegA0), static_cast<uint8_t>(ctx->u32(kRegA1)),
              guestMemOpLimit(ctx->u32(kRegA2), "memset"));
    returnGuestDestination(ctx);
}

void memclr(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    fillGuest(rdram, ctx->u32(kRegA0), 0, guestMemOpLimit(ctx->u32(kRegA1), "memclr"));
    returnGuestDestination(ctx);
}

void memmove(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t dstAddress = ctx->u32(kRegA0);
    const uint32_t srcAddress = ctx->u32(kRegA1);
    const uint32_t count = guestMemOpLimit(ctx->u32(kRegA2), "memmove");

    // The whole source first, so overlapping ranges copy correctly; a folded
    // piece reads one byte over and over.
    std::vector<uint8_t> buffer;
    buffer.reserve(count);
    while (buffer.size() < count) {
        const uint32_t at = srcAddress + static_cast<uint32_t>(buffer.size());
        const GuestPiece piece = guestPieceAt(rdram, at, count - buffer.size());
        if (!piece.host) break;
        if (piece.repeated) {
            buffer.insert(buffer.end(), piece.length, *piece.host);
        } else {
            buffer.insert(buffer.end(), piece.host, piece.host + piece.length);
        }
    }
    size_t written = 0;
    while (written < buffer.size()) {
        const uint32_t at = dstAddress + static_cast<uint32_t>(written);
        const GuestPiece piece = guestPieceAt(rdram, at, buffer.size() - written);
        if (!piece.host) break;
        if (piece.repeated) {
            *piece.host = buffer[written + piece.length - 1];  // the last write of the piece stays
        } else {
            std::memcpy(piece.host, buffer.data() + written, piece.length);
        }
        written += piece.length;
    }
    returnGuestDestination(ctx);
}

namespace {

// The first offset below length where the two pieces differ, or length.
size_t firstDifference(const GuestPiece& a, const GuestPiece& b, size_t length) {
    if (a.repeated && b.repeated) return *a.host == *b.host ? length : 0;
    if (a.repeated || b.repeated) {
        const uint8_t value = a.repeated ? *a.host : *b.host;
        const uint8_t* run = a.repeated ? b.host : a.host;
        return static_cast<size_t>(std::find_if(run, run + length, [value](uint8_t c) { return c != value; }) - run);
    }
    return static_cast<size_t>(std::mismatch(a.host, a.host + length, b.host).first - a.host);
}

uint8_t byteOf(const GuestPiece& piece, size_t offset) { return piece.repeated ? *piece.host : piece.host[offset]; }

}  // namespace

void memcmp(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t first = ctx->u32(kRegA0);
    const uint32_t second = ctx->u32(kRegA1);
    const uint32_t count = guestMemOpLimit(ctx->u32(kRegA2), "memcmp");
    size_t done = 0;
    while (done < count) {
        const GuestPiece a = guestPieceAt(rdram, first + static_cast<uint32_t>(done), count - done);
        const GuestPiece b = guestPieceAt(rdram, second + static_cast<uint32_t>(done), count - done);
        if (!a.host || !b.host) {
            ctx->setReg32(kRegV0, a.host ? 1 : (b.host ? -1 : 0));
            return;
        }
        const size_t run = std::min(a.length, b.length);
        const size_t at = firstDifference(a, b, run);
        if (at != run) {
            ctx->setReg32(kRegV0, static_cast<int32_t>(byteOf(a, at)) - static_cast<int32_t>(byteOf(b, at)));
            return;
        }
        done += run;
    }
    ctx->setReg32(kRegV0, 0);
}

void memchr(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t address = ctx->u32(kRegA0);
    const uint8_t wanted = static_cast<uint8_t>(ctx->u32(kRegA1));
    // The same 32 MB bound as the other memory handlers.
    const uint32_t count = guestMemOpLimit(ctx->u32(kRegA2), "memchr");
    size_t done = 0;
    while (done < count) {
        const uint32_t at = address + static_cast<uint32_t>(done);
        const GuestPiece piece = guestPieceAt(rdram, at, count - done);
        if (!piece.host) break;
        const void* hit = piece.repeated ? (*piece.host == wanted ? piece.host : nullptr)
                                         : std::memchr(piece.host, wanted, piece.length);
        if (hit) {
            const size_t offset = piece.repeated ? 0 : static_cast<size_t>(static_cast<const uint8_t*>(hit) - piece.host);
            ctx->setReg32(kRegV0, static_cast<int32_t>(at + static_cast<uint32_t>(offset)));
            return;
        }
        done += piece.length;
    }
    ctx->setReg32(kRegV0, 0);
}

}  // namespace ps2_stubs
