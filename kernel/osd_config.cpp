/*
 * Keeps the console's configuration word and two further bytes in one process-wide object and lets
 * guest calls read and store them through guest addresses. The version and language bytes of the
 * second block have no storage of their own: they are cut out of the word and merged back into it,
 * so both pairs of calls work on the same state. Each OsdConfig method takes the mutex itself, and
 * what the guest stores is sanitized on the way in. The default word is built at first use unless
 * a stored word comes first.
 */
#include "kernel/osd_config.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "runtime/guest_range.h"
#include "runtime/r5900_context.h"
#include "runtime/guest_address.h"

namespace {

constexpr uint32_t kDefaultWordBits = 0x12011;
constexpr uint32_t kScreenTypeShift = 1;
constexpr uint32_t kScreenTypeMask = 0x3u << kScreenTypeShift;
constexpr uint32_t kVersionShift = 13;
constexpr uint32_t kVersionMask = 0x7u << kVersionShift;
constexpr uint32_t kLanguageShift = 16;
constexpr uint32_t kLanguageMask = 0x1Fu << kLanguageShift;
// The limits are those of a signed 11-bit number, the room left in the word above bit 21.
constexpr int32_t kOffsetMinimum = -1024;
constexpr int32_t kOffsetMaximum = 1023;

uint32_t versionOf(uint32_t word) { return (word & kVersionMask) >> kVersionShift; }
// The second mask keeps a version that is too large out of the language bits: 9 would be stored as
// 1.
uint32_t withVersion(uint32_t word, uint32_t version) {
    return (word & ~kVersionMask) | ((version << kVersionShift) & kVersionMask);
}

// 0x6006 holds screen type 3 and version 3: the first step leaves 0x6000, the second 0x2000.
uint32_t sanitizedWord(uint32_t word) {
    if ((word & kScreenTypeMask) == kScreenTypeMask) word &= ~kScreenTypeMask;
    if (versionOf(word) >= 3) word = withVersion(word, 1);
    return word;
}

// Bits 0-3 are not kept; bits 6-7 both set read as neither.
uint8_t sanitizedBlock1(uint8_t byte) {
    // 0xFF becomes 0xF0 here and 0x30 after the next test, while 0x9F becomes 0x90 and stays.
    byte &= 0xF0;
    if ((byte & 0xC0) == 0xC0) byte &= 0x3F;
    return byte;
}

void reportBadAddress(const char* call, uint32_t address) {
    std::fprintf(stderr, "PS2 %s error: Invalid parameter address: 0x%x\n", call, address);
}

}  // namespace

std::optional<int32_t> hostUtcOffsetMinutes() {
    const std::time_t now = std::time(nullptr);
    if (now == std::time_t(-1)) return std::nullopt;
    std::tm local{};
    std::tm utc{};
    if (localtime_r(&now, &local) == nullptr || gmtime_r(&now, &utc) == nullptr) return std::nullopt;
    // Both broken-down times are read back as local time: their difference is the offset.
    const std::time_t localBack = std::mktime(&local);
    const std::time_t utcBack = std::mktime(&utc);
    if (localBack == std::time_t(-1) || utcBack == std::time_t(-1)) return std::nullopt;
    // For a host two hours east without daylight saving the difference is 7200 seconds, giving
    // 120.
    const int64_t minutes = int64_t(std::difftime(localBack, utcBack)) / 60;
    if (minutes < kOffsetMinimum) return kOffsetMinimum;
    if (minutes > kOffsetMaximum) return kOffsetMaximum;
    return int32_t(minutes);
}

uint32_t defaultOsdConfigWord(std::optional<int32_t> utcOffsetMinutes) {
    if (!utcOffsetMinutes) return kDefaultWordBits;
    // The unsigned conversion lets a negative offset shift into place as its low 11 bits: -300
    // gives 0xDA800000, and the whole word is 0xDA812011.
    return (uint32_t(*utcOffsetMinutes) << 21) | kDefaultWordBits;
}

OsdConfig::OsdConfig(UtcOffsetSource utcOffset) : utcOffset_(std::move(utcOffset)) {}

// The caller holds mutex_, and the offset source runs under it, so a source must not call back
// into the same object. An empty source counts as an unknown offset.
void OsdConfig::initializeLocked() {
    if (initialized_) return;
    word_ = defaultOsdConfigWord(utcOffset_ ? utcOffset_() : std::nullopt);
    block0_ = 0;
    block1_ = 0;
    initialized_ = true;
}

uint32_t OsdConfig::configWord() {
    std::lock_guard<std::mutex> lock(mutex_);
    initializeLocked();
    return word_;
}

void OsdConfig::setConfigWord(uint32_t word) {
    std::lock_guard<std::mutex> lock(mutex_);
    word_ = sanitizedWord(word);
    // Without this mark the next read would replace the stored word with the default.
    initialized_ = true;
}

std::array<uint8_t, 4> OsdConfig::secondBlock() {
    std::lock_guard<std::mutex> lock(mutex_);
    initializeLocked();
    return {block0_, block1_, uint8_t(versionOf(word_)), uint8_t((word_ & kLanguageMask) >> kLanguageShift)};
}

void OsdConfig::setSecondBlock(const std::array<uint8_t, 4>& bytes, size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Must come before the merges below: they change single fields of word_, and a later first use
    // would otherwise overwrite them with the default word.
    initializeLocked();
    if (count >= 1) block0_ = bytes[0];
    if (count >= 2) block1_ = sanitizedBlock1(bytes[1]);
    if (count >= 3) word_ = withVersion(word_, bytes[2] < 3 ? bytes[2] : 1);
    // The mask drops bits 5-7 of the byte, so 0x25 is stored as language 5.
    if (count >= 4) word_ = (word_ & ~kLanguageMask) | (uint32_t(bytes[3] & 0x1F) << kLanguageShift);
}

OsdConfig& osdConfig() {
    static OsdConfig* config = new OsdConfig;
    return *config;
}

namespace ps2_syscalls {

void GetOsdConfigParam(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t address = ctx->u32(kRegA0);
    uint8_t* host = guest_range::guestRangeToHost(rdram, address, sizeof(uint32_t));
    if (host == nullptr) {
        reportBadAddress("GetOsdConfigParam", address);
        ctx->setV0Signed(-1);
        return;
    }
    const uint32_t word = osdConfig().configWord();
    std::memcpy(host, &word, sizeof(word));
    ctx->setV0(0);
}

void SetOsdConfigParam(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t address = ctx->u32(kRegA0);
    const uint8_t* host = guest_range::guestRangeToHost(rdram, address, sizeof(uint32_t));
    if (host == nullptr) {
        reportBadAddress("SetOsdConfigParam", address);
        ctx->setV0Signed(-1);
        return;
    }
    uint32_t word;
    std::memcpy(&word, host, sizeof(word));
    osdConfig().setConfigWord(word);
    ctx->setV0(0);
}

// The second block travels byte by byte, each byte's address decoded by itself.
void GetOsdConfigParam2(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t address = ctx->u32(kRegA0);
    const uint32_t size = ctx->u32(kRegA1);
    // The block is copied under one lock, so the bytes written below belong to one state even if
    // another thread stores a new block meanwhile.
    const std::array<uint8_t, 4> block = osdConfig().secondBlock();
    const uint32_t count = size < 4 ? size : 4;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* host = ps2_stubs::guestAddressToHost(rdram, address + i);
        if (host == nullptr) {
            reportBadAddress("GetOsdConfigParam2", address + i);
            // Bytes written before the failing address stay in guest memory.
            ctx->setV0Signed(-1);
            return;
        }
        *host = block[i];
    }
    ctx->setV0(0);
}

void SetOsdConfigParam2(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t address = ctx->u32(kRegA0);
    const uint32_t size = ctx->u32(kRegA1);
    OsdConfig& config = osdConfig();
    // Starts from the current block, so the bytes past count hold valid values too.
    std::array<uint8_t, 4> block = config.secondBlock();
    const uint32_t count = size < 4 ? size : 4;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* host = ps2_stubs::guestAddressToHost(rdram, address + i);
        if (host == nullptr) {
            reportBadAddress("SetOsdConfigParam2", address + i);
            ctx->setV0Signed(-1);
            return;
        }
        block[i] = *host;
    }
    // Storing after the loop means a bad address on any byte leaves the configuration unchanged.
    // Size 0 touches no guest memory, stores nothing and still answers 0.
    if (count != 0) config.setSecondBlock(block, count);
    ctx->setV0(0);
}

}  // namespace ps2_syscalls
