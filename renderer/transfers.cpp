// Image transfers and fills: host-to-local uploads, local-to-host read-back,
// local-to-local copies in TRXPOS order, and the rectangle fill. Values move
// between formats unchanged: what one format's read gives, the other's write
// takes.

#include <algorithm>
#include <cstring>

#include "renderer/cpu_backend.h"

namespace {

uint32_t widthOrOne(uint32_t bw) { return bw ? bw : 1; }

// Bytes per pixel of a host-to-local upload; 0 for 4-bit formats (two pixels
// a byte) and -1 for formats that take no upload.
int bytesPerUploadPixel(uint32_t dpsm) {
    switch (dpsm) {
        case kPSMCT32: case kPSMZ32: return 4;
        case kPSMCT24: case kPSMZ24: return 3;
        case kPSMCT16: case kPSMCT16S: case kPSMZ16: case kPSMZ16S: return 2;
        case kPSMT8: case kPSMT8H: return 1;
        case kPSMT4: case kPSMT4HL: case kPSMT4HH: return 0;
        default: return -1;
    }
}

uint32_t littleEndian(const uint8_t* bytes, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value |= uint32_t(bytes[i]) << (8 * i);
    return value;
}

}  // namespace

void GSCpuBackend::beginTransfer(const GSTransferSetup& setup) {
    std::lock_guard<std::mutex> lock(mutex_);
    transfer_ = setup;
    transferX_ = setup.dsax;
    transferY_ = setup.dsay;
    transferTotal_ = uint32_t(setup.rrw) * setup.rrh;
    transferDone_ = 0;
    transferDirection_ = setup.xdir;
    transferBytes_ = 0;
    readBack_.clear();
    readPosition_ = 0;
    pendingCount_ = 0;
    if (setup.xdir == kGSTransferLocalToHost) {
        readBackLocalToHost();
    } else if (setup.xdir == kGSTransferLocalToLocal) {
        copyLocalToLocal();
        refreshCompareCopy();
    }
}

void GSCpuBackend::copyLocalToLocal() {
    if (vram_ == nullptr) return;
    const GSTransferSetup& t = transfer_;
    const GSPixelRead read = readers_[t.spsm & 63];
    const GSPixelWrite write = writers_[t.dpsm & 63];
    const uint32_t sbw = widthOrOne(t.sbw), dbw = widthOrOne(t.dbw);
    // Each pixel is written before the next is read, so an overlapping copy
    // gives the result of its transmission order.
    for (uint32_t r = 0; r < t.rrh; ++r) {
        const uint32_t yo = (t.dir & 1) ? t.rrh - 1 - r : r;
        for (uint32_t c = 0; c < t.rrw; ++c) {
            const uint32_t xo = (t.dir & 2) ? t.rrw - 1 - c : c;
            const uint32_t value = read(vram_, t.sbp, sbw, t.ssax + xo, t.ssay + yo);
            write(vram_, t.dbp, dbw, t.dsax + xo, t.dsay + yo, value);
        }
    }
    transferDone_ = transferTotal_;
    transferDirection_ = kGSTransferNone;
}

void GSCpuBackend::readBackLocalToHost() {
    readBack_.clear();
    readPosition_ = 0;
    if (vram_ == nullptr) return;
    const GSTransferSetup& t = transfer_;
    const GSPixelRead read = readers_[t.spsm & 63];
    const uint32_t sbw = widthOrOne(t.sbw);
    const uint32_t bits = gsBitsPerPixel(t.spsm);
    readBack_.reserve((uint64_t(bits) * transferTotal_ + 7) / 8);
    uint32_t n = 0;
    for (uint32_t r = 0; r < t.rrh; ++r)
        for (uint32_t c = 0; c < t.rrw; ++c, ++n) {
            const uint32_t value = read(vram_, t.sbp, sbw, t.ssax + c, t.ssay + r);
            if (bits == 4) {
                if ((n & 1) == 0)
                    readBack_.push_back(static_cast<uint8_t>(value & 0x0F));
                else
                    readBack_.back() = static_cast<uint8_t>(readBack_.back() | ((value & 0x0F) << 4));
                continue;
            }
            for (uint32_t byte = 0; byte < bits / 8; ++byte) readBack_.push_back(static_cast<uint8_t>(value >> (8 * byte)));
        }
    transferDone_ = transferTotal_;
    transferBytes_ = readBack_.size();
}

uint32_t GSCpuBackend::readTransferData(uint8_t* destination, uint32_t capacity) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (destination == nullptr || capacity == 0 || readPosition_ >= readBack_.size()) return 0;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(readBack_.size() - readPosition_, capacity));
    std::memcpy(destination, readBack_.data() + readPosition_, n);
    readPosition_ += n;
    transferBytes_ = readBack_.size() - readPosition_;
    return n;
}

void GSCpuBackend::writeTransferData(const uint8_t* bytes, uint32_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    const GSTransferSetup& t = transfer_;
    if (bytes == nullptr || count == 0 || vram_ == nullptr || transferDirection_ != kGSTransferHostToLocal ||
        t.rrw == 0 || t.rrh == 0 || transferTotal_ == 0)
        return;
    if (t.dpsm > 58) return;
    const int unit = bytesPerUploadPixel(t.dpsm);
    if (unit >= 0) {
        const GSPixelWrite write = writers_[t.dpsm];
        const uint32_t dbw = widthOrOne(t.dbw);
        // Stores one pixel at the current position and steps on; false once
        // the last pixel is written, when the rest of the data is ignored.
        auto store = [&](uint32_t value) {
            write(vram_, t.dbp, dbw, transferX_, transferY_, value);
            transferDone_ = std::min(transferDone_ + 1, transferTotal_);
            if (transferDone_ == transferTotal_) {
                transferDirection_ = kGSTransferNone;
                transferTotal_ = 0;
                pendingCount_ = 0;
                return false;
            }
            transferX_ = t.dsax + transferDone_ % t.rrw;
            transferY_ = t.dsay + transferDone_ / t.rrw;
            return true;
        };
        uint32_t i = 0;
        if (unit == 0) {
            for (; i < count; ++i)
                if (!store(bytes[i] & 0x0Fu) || !store(bytes[i] >> 4)) break;
        } else {
            bool active = true;
            // A pixel is at most four bytes; the bound keeps every store into
            // the pending pixel inside it whatever the earlier state.
            const uint32_t width = std::min<uint32_t>(uint32_t(unit), sizeof(pendingBytes_));
            // A pixel that the previous call of this transfer ended inside is
            // completed first, so data split at any byte keeps its alignment.
            if (pendingCount_ > 0) {
                while (pendingCount_ < width && i < count) pendingBytes_[pendingCount_++] = bytes[i++];
                if (pendingCount_ >= width) {
                    pendingCount_ = 0;
                    active = store(littleEndian(pendingBytes_, int(width)));
                }
            }
            for (; active && i + width <= count; i += width) active = store(littleEndian(bytes + i, int(width)));
            if (active)
                while (i < count && pendingCount_ < width) pendingBytes_[pendingCount_++] = bytes[i++];
        }
    }
    refreshCompareCopy();
}

uint32_t GSCpuBackend::fillRect(const GSContextRegisters& block, uint32_t colour) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (vram_ == nullptr || block.fbw == 0) return 0;
    const uint32_t psm = block.framePsm;
    const uint32_t x0 = block.scax0, x1 = std::max(block.scax0, block.scax1);
    const uint32_t y0 = block.scay0, y1 = std::max(block.scay0, block.scay1);
    const uint32_t bp = block.fbp * 32, bw = block.fbw;
    uint32_t alpha = colour >> 24;
    if ((block.fba & 1) && psm != kPSMCT24) alpha |= 0x80;

    uint32_t value = 0, mask = 0, result = 0;
    if (psm == kPSMCT32 || psm == kPSMCT24) {
        value = (alpha << 24) | (colour & 0xFFFFFFu);
        mask = block.fbmsk;
        result = (value & ~0xFFu) | 1;
    } else if (psm == kPSMCT16 || psm == kPSMCT16S) {
        value = ((colour >> 3) & 0x1F) | (((colour >> 11) & 0x1F) << 5) | (((colour >> 19) & 0x1F) << 10) |
                (alpha >= 0x40 ? 0x8000u : 0);
        mask = (block.fbmsk & 0xFFFF) ? block.fbmsk : 0;
        result = mask ? (block.fbmsk & 0xFF00u) | 1 : (value & ~0xFFu) | 1;
    } else {
        return 0;
    }
    const GSPixelRead read = readers_[psm];
    const GSPixelWrite write = writers_[psm];
    for (uint32_t y = y0; y <= y1; ++y)
        for (uint32_t x = x0; x <= x1; ++x) {
            const uint32_t pixel = mask ? (read(vram_, bp, bw, x, y) & mask) | (value & ~mask) : value;
            write(vram_, bp, bw, x, y, pixel);
        }
    return result;
}
