/*
 * Turns differences between vsync counts into sectors that have arrived. A seek sets the position
 * and clears the counters, cdStreamAdvance adds arrivals to produced, and the read side raises
 * consumed and streamingLbn by the same number. cdStreamAvailable only looks at the counters, so
 * cdStreamAdvance has to run first for an up-to-date answer.
 */
#include <algorithm>

#include "cdvd/cd_state.h"
#include "cdvd/cd_stream.h"

namespace ps2_stubs {

namespace {

// Arrivals are counted in 1/60,000 sector: a vertical blank lasts 1,001/60,000
// of a second, so one brings rate * 1,001 such units.
constexpr uint64_t kUnitsPerSector = 60'000;
constexpr uint64_t kUnitsPerVblankPerRate = 1'001;
constexpr uint64_t kMaxWord = 0xFFFFFFFFu;

uint64_t bufferCapacity(const CdStreamState& stream) { return std::max<uint64_t>(stream.bufferSectors, 1); }

// Sectors still to arrive before the end of the streamed file; none when the
// stream has no end ahead of it.
std::optional<uint64_t> sectorsLeftToArrive(const CdState& state) {
    const uint32_t end = state.endLbn;
    const uint32_t position = state.streamingLbn;
    if (end == kCdNoEndLbn || end < position) return std::nullopt;
    // consumed and streamingLbn move together, so this sum is fixed between seeks. For 100 sectors
    // from seek to end with 10 delivered it is 10 + 90 = 100; with 30 produced, 70 are left.
    const uint64_t limit = state.stream.consumed + (end - position);
    return limit > state.stream.produced ? limit - state.stream.produced : 0;
}

}  // namespace

uint32_t cdStreamRateForSpindle(std::optional<uint8_t> spindle) {
    if (!spindle) return kCdDefaultStreamRate;
    switch (*spindle) {
        case 2: return 675;
        case 3: return 1350;
        case 11: return 1080;
        default: return kCdDefaultStreamRate;  // 4 to 10 and anything else
    }
}

void cdStreamSeekTo(CdState& state, uint32_t sector, uint64_t now) {
    state.streamingLbn = sector;
    const CdRegisteredFile* file = state.fileCovering(sector);
    state.endLbn = file != nullptr ? file->baseLbn + file->sectors : kCdNoEndLbn;
    CdStreamState& stream = state.stream;
    // Clearing both counters drops whatever was buffered at the old position.
    stream.produced = stream.consumed = stream.rateRemainder = 0;
    stream.lastVsync = now;
}

void cdStreamAdvance(CdState& state, uint64_t now) {
    CdStreamState& stream = state.stream;
    // A count that has not moved on returns here, which also keeps the unsigned subtraction below
    // from wrapping.
    if (!stream.active || stream.paused || now <= stream.lastVsync) return;
    const uint64_t elapsed = now - stream.lastVsync;
    stream.lastVsync = now;

    // At rate 2,700 one vertical blank brings 2,702,700 units: 45 sectors, with 2,700 units
    // carried over.
    const uint64_t total = elapsed * stream.rate * kUnitsPerVblankPerRate + stream.rateRemainder;
    stream.rateRemainder = total % kUnitsPerSector;
    if (total < kUnitsPerSector) return;
    const uint64_t arrived = total / kUnitsPerSector;

    const uint64_t capacity = bufferCapacity(stream);
    const uint64_t buffered = stream.buffered();
    // With a capacity of 64 and 50 buffered, 45 arrivals are cut to 14.
    uint64_t grant = std::min(buffered < capacity ? capacity - buffered : 0, arrived);
    if (const std::optional<uint64_t> left = sectorsLeftToArrive(state)) grant = std::min(grant, *left);
    stream.produced += grant;
    // Sectors that did not fit are lost, and so is the fraction.
    if (grant < arrived) stream.rateRemainder = 0;
}

uint64_t cdStreamVsyncForSectors(const CdState& state, uint32_t n, uint64_t now) {
    const CdStreamState& stream = state.stream;
    if (n == 0 || stream.rate == 0) return now;
    const uint64_t wanted = static_cast<uint64_t>(n) * kUnitsPerSector;
    const uint64_t need = wanted > stream.rateRemainder ? wanted - stream.rateRemainder : 0;
    const uint64_t perVblank = static_cast<uint64_t>(stream.rate) * kUnitsPerVblankPerRate;
    // Rounds up: 100 sectors at rate 2,700 need 6,000,000 units, so 3 vertical blanks.
    const uint64_t vblanks = (need + perVblank - 1) / perVblank;
    return now + std::max<uint64_t>(vblanks, 1);
}

uint32_t cdStreamAvailable(const CdState& state) {
    const uint64_t buffered = std::min(state.stream.buffered(), kMaxWord);
    if (buffered == 0) return 0;
    const std::optional<uint64_t> left = sectorsLeftToArrive(state);
    if (left && *left == 0) return static_cast<uint32_t>(buffered);
    const uint64_t bank = std::max<uint64_t>(state.stream.sectorsPerBank, 1);
    // 50 buffered with banks of 16 give 48; the odd 2 are handed out only once nothing is left to
    // arrive.
    return static_cast<uint32_t>(buffered - buffered % bank);
}

}  // namespace ps2_stubs
