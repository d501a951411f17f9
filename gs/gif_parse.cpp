// GIF packet parsing: tags in PACKED, REGLIST and IMAGE form, the PACKED
// register descriptors with their Q rules, and the checked PACKED-only path of
// the native PATH2 transfer. Every read stays inside the packet: data that
// runs past its end takes effect up to the last whole word, and IMAGE data is
// cut to what the packet holds.

#include <algorithm>
#include <atomic>
#include <bit>

#include "gs/gif_tag.h"
#include "gs/dll_bridge.h"
#include "gs/front_end.h"
#include "gs/gif_dump.h"
#include "runtime/timing_profiler.h"

namespace {

// Process-wide; changed under a front end's main lock, read by the state dump.
std::atomic<uint64_t> tagsParsed{0};
std::atomic<uint64_t> imageTagsParsed{0};

constexpr uint32_t kPackedWordBytes = 16;
constexpr uint32_t kReglistWordBytes = 8;

uint32_t bits(uint64_t value, unsigned first, unsigned count) {
    return uint32_t((value >> first) & ((uint64_t(1) << count) - 1));
}

}  // namespace

uint64_t GSFrontEnd::gifTagCount() { return tagsParsed.load(std::memory_order_relaxed); }

uint64_t GSFrontEnd::imageTagCount() { return imageTagsParsed.load(std::memory_order_relaxed); }

// Every tag starts with Q reset and enters the history.
void GSFrontEnd::startTag(const GifTag& tag, uint32_t packetSize) {
    shared_.q = 1.0f;
    shared_.pendingQ = 1.0f;
    recordGifTag(packetSize, tag.nloop, tag.flg, tag.nreg);
}

// PRE sets the primitive from the tag's PRIM field as a PRIM write would.
void GSFrontEnd::applyTagPrim(const GifTag& tag) {
    if (tag.pre == 0) return;
    writePrim(tag.prim);
}

void GSFrontEnd::parseGifPacket(const uint8_t* bytes, uint32_t size) {
    TimedSection timed(TimingCategory::Gif);
    std::lock_guard<std::recursive_mutex> lock(mainLock_);
    GSDllBridge::sendGifPacket(bytes, size);
    if (bytes == nullptr || size < GifTag::kBytes || !backend_) return;
    if (matchNativeSetupPacket(bytes, size)) return;

    GifDump& dump = GifDump::instance();
    uint32_t position = 0;
    while (size - position >= GifTag::kBytes) {
        const uint32_t tagOffset = position;
        const GifTag tag = GifTag::read(bytes + position);
        position += GifTag::kBytes;

        startTag(tag, size);
        const uint64_t tagNumber = tagsParsed.fetch_add(1, std::memory_order_relaxed) + 1;
        if (tag.flg == kGifImage) imageTagsParsed.fetch_add(1, std::memory_order_relaxed);
        if (dump.tagsOn()) {
            dump.onTag(tagNumber, tag, bytes, tagOffset, size, contexts_[shared_.inForce.ctxt & 1].fbp);
        }
        applyTagPrim(tag);

        const uint64_t words = tag.wordCount();
        if (tag.flg == kGifReglist) {
            for (uint64_t i = 0; i < words; ++i) {
                if (size - position < kReglistWordBytes) return;
                writeRegister(tag.descriptor(uint32_t(i % tag.nreg)), loadGifWord(bytes + position));
                position += kReglistWordBytes;
            }
            if ((words & 1) != 0) position += std::min<uint32_t>(kReglistWordBytes, size - position);
        } else if (tag.flg == kGifPacked) {
            for (uint64_t i = 0; i < words; ++i) {
                if (size - position < kPackedWordBytes) return;
                writePackedRegister(tag.descriptor(uint32_t(i % tag.nreg)), loadGifWord(bytes + position),
                                    loadGifWord(bytes + position + 8));
                position += kPackedWordBytes;
            }
        } else {
            const uint32_t length = uint32_t(std::min<uint64_t>(uint64_t(tag.nloop) * kPackedWordBytes, size - position));
            if (dump.imagesOn()) dump.onImage(bytes + position, length);
            backend_->writeTransferData(bytes + position, length);
            position += length;
        }
    }
}

bool GSFrontEnd::parsePackedPath2(const uint8_t* bytes, uint32_t size) {
    TimedSection timed(TimingCategory::Gif);
    std::lock_guard<std::recursive_mutex> lock(mainLock_);
    if (bytes == nullptr || size < GifTag::kBytes || !backend_) return false;

    // The whole packet is checked before anything takes effect.
    uint64_t position = 0;
    while (size - position >= GifTag::kBytes) {
        const GifTag tag = GifTag::read(bytes + position);
        if (tag.flg != kGifPacked) return false;
        const uint64_t data = tag.wordCount() * kPackedWordBytes;
        if (data > size - position - GifTag::kBytes) return false;
        position += GifTag::kBytes + data;
    }
    if (position != size) return false;

    position = 0;
    while (position < size) {
        const GifTag tag = GifTag::read(bytes + position);
        position += GifTag::kBytes;
        startTag(tag, size);
        applyTagPrim(tag);
        const uint64_t words = tag.wordCount();
        for (uint64_t i = 0; i < words; ++i) {
            writePackedRegister(tag.descriptor(uint32_t(i % tag.nreg)), loadGifWord(bytes + position),
                                loadGifWord(bytes + position + 8));
            position += kPackedWordBytes;
        }
    }
    GSDllBridge::sendGifPacket(bytes, size);
    return true;
}

void GSFrontEnd::writePackedRegister(uint8_t reg, uint64_t low, uint64_t high) {
    switch (reg) {
    case kGsPackedPrim: writePrim(low & 0x7FF); break;
    case kGsPackedRgbaq:
        shared_.r = uint8_t(low);
        shared_.g = uint8_t(low >> 32);
        shared_.b = uint8_t(high);
        shared_.a = uint8_t(high >> 32);
        shared_.q = shared_.pendingQ;
        break;
    case kGsPackedSt: {
        shared_.s = std::bit_cast<float>(uint32_t(low));
        shared_.t = std::bit_cast<float>(uint32_t(low >> 32));
        const uint32_t q = uint32_t(high);
        shared_.pendingQ = (q & 0x7FFFFFFFu) == 0 ? 1.0f : std::bit_cast<float>(q);
        break;
    }
    case kGsPackedUv:
        shared_.u = uint16_t(bits(low, 0, 14));
        shared_.v = uint16_t(bits(low, 32, 14));
        break;
    case kGsPackedXyzf2:
    case kGsPackedXyzf3:
        storeVertex(float(bits(low, 0, 16)) / 16.0f, float(bits(low, 32, 16)) / 16.0f, double(bits(high, 4, 24)),
                    uint8_t(bits(high, 36, 8)));
        kickVertex(reg == kGsPackedXyzf2 && bits(high, 47, 1) == 0);
        break;
    case kGsPackedXyz2:
    case kGsPackedXyz3:
        // The depth passes through a single-precision float here (24
        // significant bits); the A+D form keeps all 32.
        storeVertex(float(bits(low, 0, 16)) / 16.0f, float(bits(low, 32, 16)) / 16.0f,
                    double(float(uint32_t(high))), shared_.fog);
        kickVertex(reg == kGsPackedXyz2 && bits(high, 47, 1) == 0);
        break;
    case kGsPackedFog: shared_.fog = uint8_t(bits(high, 36, 8)); break;
    case kGsPackedAd: writeRegister(uint8_t(high), low); break;
    case kGsPackedNop: break;
    default: writeRegister(reg, low); break;  // 0x6-0x9 and 0xB
    }
}
