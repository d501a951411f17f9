// The BCD records: the drive's clock and the conversions between sector
// numbers and minute/second/sector locations (75 sectors a second, 150
// sectors of lead-in before sector 0).

#include <ctime>

#include "cdvd/cd_read.h"
#include "runtime/guest_range.h"
#include "runtime/r5900_context.h"

namespace ps2_stubs {

namespace {
constexpr uint32_t kSectorsPerSecond = 75;
constexpr uint32_t kSectorsPerMinute = 60 * kSectorsPerSecond;  // 4,500
constexpr uint32_t kLeadInSectors = 150;
constexpr size_t kClockBytes = 8;
constexpr size_t kLocationBytes = 4;
constexpr size_t kLocationBytesRead = 3;  // minute, second, sector; the track is not read
}  // namespace

void sceCdReadClock(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    uint8_t* clock = guest_range::guestRangeToHost(rdram, ctx->u32(kRegA0), kClockBytes);
    if (clock == nullptr) {
        ctx->setV0Signed(0);
        return;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    const bool known = localtime_r(&now, &local) != nullptr;
    // status, second, minute, hour, pad, day, month, year; all zero when the
    // local time cannot be computed.
    clock[0] = 0;
    clock[1] = known ? cdToBcd(static_cast<uint32_t>(local.tm_sec)) : 0;
    clock[2] = known ? cdToBcd(static_cast<uint32_t>(local.tm_min)) : 0;
    clock[3] = known ? cdToBcd(static_cast<uint32_t>(local.tm_hour)) : 0;
    clock[4] = 0;
    clock[5] = known ? cdToBcd(static_cast<uint32_t>(local.tm_mday)) : 0;
    clock[6] = known ? cdToBcd(static_cast<uint32_t>(local.tm_mon + 1)) : 0;
    clock[7] = known ? cdToBcd(static_cast<uint32_t>(local.tm_year % 100)) : 0;
    ctx->setV0Signed(1);
}

void sceCdIntToPos(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    uint8_t* location = guest_range::guestRangeToHost(rdram, ctx->u32(kRegA1), kLocationBytes);
    if (location == nullptr) {
        ctx->setV0Signed(0);
        return;
    }
    const uint32_t x = ctx->u32(kRegA0) + kLeadInSectors;
    location[0] = cdToBcd((x / kSectorsPerMinute) % 100);
    location[1] = cdToBcd((x % kSectorsPerMinute) / kSectorsPerSecond);
    location[2] = cdToBcd(x % kSectorsPerSecond);
    location[3] = 0;
    ctx->setV0Signed(1);
}

void sceCdPosToInt(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint8_t* location = guest_range::guestRangeToHost(rdram, ctx->u32(kRegA0), kLocationBytesRead);
    if (location == nullptr) {
        ctx->setV0Signed(-1);
        return;
    }
    const uint32_t sector = cdFromBcd(location[0]) * kSectorsPerMinute + cdFromBcd(location[1]) * kSectorsPerSecond +
                            cdFromBcd(location[2]) - kLeadInSectors;
    ctx->setV0Signed(static_cast<int32_t>(sector));
}

}  // namespace ps2_stubs
