// DMA between IOP memory and sound memory, and the tick that mixes the
// frames the clock asks for into the output ring: on the IOP's own time,
// frame by frame up to its present, or, without the IOP's clock, paced to
// the vsync time base or host time, 100 ms ahead, in bursts of at most 50 ms.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

#include "audio/audio_output_ring.h"
#include "audio/sound_clock.h"
#include "audio/spu2.h"
#include "audio/spu2_registers.h"
#include "platform/env_switch.h"

using namespace spu2_reg;

namespace {

constexpr int64_t kLeadFrames = 4800;   // 100 ms
constexpr int64_t kBurstFrames = 2400;  // 50 ms
constexpr int64_t kGuestLagFrames = 48000;
constexpr int64_t kStreamWaitNanos = 20'000'000;
constexpr uint64_t kStreamWaitCycles = 20 * 48 * Spu2::kIopCyclesPerFrame;  // 20 ms of IOP time
constexpr int64_t kReportNanos = 999'999'999;

std::atomic<Spu2::GuestTimeSource> gGuestTimeSource{nullptr};
std::atomic<uint64_t> gLostFrames{0};
std::atomic<uint64_t> gWaits{0};

const bool gHostClockOnly = platform::envStartsWithOne("VEK_AUDIO_ORA");
const bool gTimingReports = platform::envExists("VEK_TEMPI");

// The VEK_TEMPI report's level figures; the game thread's alone.
struct LevelFigures {
    int32_t peak = 0;
    uint64_t sumOfSquares = 0;
    uint64_t samples = 0;
    int64_t lastReport = 0;
} gLevels;

}  // namespace

void Spu2::installGuestTimeSource(GuestTimeSource source) { gGuestTimeSource.store(source); }
uint64_t Spu2::lostFrames() { return gLostFrames.load(); }
uint64_t Spu2::waits() { return gWaits.load(); }

bool Spu2::dmaTransfer(int coreIndex, uint8_t* iopRam, uint32_t iopRamSize, uint32_t madr, uint32_t words,
                       bool toSpu) {
    catchUp();
    const uint32_t core = uint32_t(coreIndex) & 1;
    Spu2Core& c = cores_[core];
    const uint64_t bytes = uint64_t(words) * 4;
    stats_.dmaBytes += bytes;
    const bool stream = toSpu && (fileValue((core << 10) + kAdmas) & (1u << core)) != 0;
    if (traceLevel() >= 2 || (traceLevel() == 1 && !stream)) {
        std::printf("[spux] %.3f dma c%d %s tsa %05x from %06x bytes %llu%s\n", traceSeconds(), int(core),
                    toSpu ? "in" : "out", c.tsa, madr, static_cast<unsigned long long>(bytes), stream ? " adma" : "");
    }
    if (stream) {
        // The mixer streams the data block by block; the playing block ends
        // before the new data is loaded, and the channel's interrupt comes
        // when the stream's last block begins.
        ++stats_.autoDmaStarts;
        Spu2AutoDma& dma = c.autoDma;
        dma.active = 1;
        dma.ramBase = iopRam;
        dma.ramSize = iopRamSize;
        dma.position = iopRamSize != 0 ? madr & (iopRamSize - 1) : 0;
        dma.remaining = uint32_t(std::min<uint64_t>(bytes, 0xFFFFFFFFu));
        return false;
    }
    const uint32_t address = madr & 0x1FFFFF;
    if (iopRam == nullptr || uint64_t(address) + bytes > iopRamSize) return true;
    uint8_t* ram = iopRam + address;
    if (toSpu && traceLevel() >= 1 && (c.tsa & 0xFFFFF800) == 0xFC000) {
        std::string flags;
        for (uint64_t at = 0; at + 16 <= bytes && flags.size() < 150; at += 16) {
            if (ram[at + 1] == 0) continue;
            char item[16];
            std::snprintf(item, sizeof item, " %x:%02x", unsigned(at), ram[at + 1]);
            flags += item;
        }
        uint8_t head[8] = {};
        std::memcpy(head, ram, size_t(std::min<uint64_t>(bytes, 8)));
        std::printf("[spux] stream %05x head %02x%02x%02x%02x%02x%02x%02x%02x flags%s\n", c.tsa, head[0], head[1],
                    head[2], head[3], head[4], head[5], head[6], head[7], flags.c_str());
    }
    const uint32_t halfwords = uint32_t(bytes / 2);
    checkIrqAddress(c.tsa, halfwords);
    for (uint32_t i = 0; i < halfwords; ++i) {
        uint16_t& sound = memory_[(c.tsa + i) & kAddressMask];
        if (toSpu) {
            std::memcpy(&sound, ram + 2 * size_t(i), 2);
        } else {
            std::memcpy(ram + 2 * size_t(i), &sound, 2);
        }
    }
    c.tsa = (c.tsa + 2 * words) & kAddressMask;
    return true;
}

bool Spu2::followsIopClock() const { return cycleClock_ != nullptr && !gHostClockOnly; }

void Spu2::catchUp() {
    if (followsIopClock()) catchUpTo(*cycleClock_);
}

bool Spu2::streamPlayedOut() const {
    for (const Spu2Core& c : cores_) {
        const Spu2AutoDma& dma = c.autoDma;
        if (dma.active && dma.remaining == 0 && dma.blockPosition >= 256) return true;
    }
    return false;
}

void Spu2::emitFrame(Spu2Frame frame) {
    ring_->push(AudioFrameRing::packFrame(frame.left, frame.right));
    pcmDump_.writeFrame(int16_t(frame.left), int16_t(frame.right));
    if (gTimingReports) {
        gLevels.sumOfSquares += uint64_t(int64_t(frame.left) * frame.left);
        gLevels.peak = std::max(gLevels.peak, std::abs(frame.left));
        ++gLevels.samples;
    }
}

int64_t Spu2::guestClock(int64_t now, bool& published) {
    Spu2GuestTime base;
    if (guestTime_) {
        base = guestTime_();
    } else if (GuestTimeSource source = gGuestTimeSource.load(std::memory_order_relaxed)) {
        base = source();
    }
    published = base.periodNanos > 0;
    if (!published) return 0;
    const int64_t guest = base.guestNanos + std::min(std::max<int64_t>(now - base.hostNanos, 0), base.periodNanos);
    if (!guestSeen_) {
        guestSeen_ = true;
        firstGuest_ = guest;
        producedAtFirstGuest_ = produced_;
    }
    return guest;
}

void Spu2::tick() {
    ++tickCalls_;
    if (!followsIopClock()) {
        tickOnVsyncOrHostClock();
        return;
    }
    catchUpTo(*cycleClock_);
    if (gTimingReports) {
        const int64_t now = hostClock_->nowNanoseconds();
        bool published = false;
        reportIfDue(now, guestClock(now, published));
    }
}

// Frame k is due once the IOP's time has passed its start; a write the IOP
// makes at time t therefore comes after every frame before t and before
// every frame from t on. What the tick gives up, and when, is as on the
// vsync clock: a mix more than a second behind (the IOP's clock jumped)
// keeps its last 50 ms and gives up the rest as lost; a played-out stream
// waits up to 20 ms of IOP time for the driver's next transfer, after which
// the frames it held back are mixed at once.
void Spu2::catchUpTo(uint64_t cycle) {
    if (!originSet_ || clockKind_ != 2) {
        originSet_ = true;
        clockKind_ = 2;
        originCycle_ = cycle;
        producedAtOrigin_ = produced_;
        // The lead: the device plays these 100 ms while the IOP makes the next.
        for (int64_t i = 0; i < kLeadFrames; ++i) emitFrame(Spu2Frame{});
    }
    if (cycle <= originCycle_) return;
    const uint64_t due = producedAtOrigin_ + (cycle - originCycle_) / kIopCyclesPerFrame;
    if (due <= produced_) return;
    uint64_t count = due - produced_;
    if (count > uint64_t(kGuestLagFrames)) {
        const uint64_t given = count - uint64_t(kBurstFrames);
        gLostFrames.fetch_add(given);
        produced_ += given;
        count = uint64_t(kBurstFrames);
    }
    // What a frame raises (an IRQ address reached, a stream's last block)
    // belongs to that frame's time, not to the access that caught up.
    mixingFrames_ = true;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t frameStart = originCycle_ + (produced_ + i - producedAtOrigin_) * kIopCyclesPerFrame;
        if (streamPlayedOut()) {
            if (!streamWaiting_) {
                streamWaiting_ = true;
                streamWaitCycle_ = frameStart;
                gWaits.fetch_add(1);
            }
            if (cycle - streamWaitCycle_ < kStreamWaitCycles) {
                mixingFrames_ = false;
                produced_ += i;
                SoundClock::advance(i);
                return;
            }
        }
        streamWaiting_ = false;
        frameCycle_ = frameStart;
        emitFrame(mixSample());
    }
    mixingFrames_ = false;
    produced_ += count;
    SoundClock::advance(count);
}

void Spu2::tickOnVsyncOrHostClock() {
    if (tickCalls_ % 16 != 0) return;
    const int64_t now = hostClock_->nowNanoseconds();

    bool published = false;
    const int64_t guest = guestClock(now, published);
    const uint8_t kind = (!gHostClockOnly && published) ? 1 : 0;
    const int64_t clock = kind == 1 ? guest : now;

    if (!originSet_ || kind != clockKind_) {
        originSet_ = true;
        clockKind_ = kind;
        origin_ = produced_ > uint64_t(kLeadFrames)
                      ? clock - int64_t((produced_ - uint64_t(kLeadFrames)) * 1'000'000 / 48)
                      : clock;
    }
    const int64_t elapsedMicros = std::max<int64_t>(clock - origin_, 0) / 1000;
    const int64_t budget = std::max<int64_t>(elapsedMicros * 48000 / 1'000'000 + kLeadFrames - int64_t(produced_), 0);

    int64_t count = 0;
    if (budget <= kBurstFrames || (kind == 1 && budget <= kGuestLagFrames)) {
        count = std::min(budget, kBurstFrames);
    } else {
        const uint64_t given = uint64_t(budget - kBurstFrames);
        gLostFrames.fetch_add(given);
        produced_ += given;
        count = kBurstFrames;
    }

    for (int64_t i = 0; i < count; ++i) {
        if (streamPlayedOut()) {
            // A played-out stream whose next transfer has not come: give the
            // driver up to 20 ms before the stream ends.
            if (waitStart_ == 0) waitStart_ = now;
            if (now - waitStart_ < kStreamWaitNanos) {
                gWaits.fetch_add(1);
                produced_ += uint64_t(i);
                SoundClock::advance(uint64_t(i));
                return;
            }
        }
        waitStart_ = 0;
        emitFrame(mixSample());
    }
    produced_ += uint64_t(count);
    SoundClock::advance(uint64_t(count));
    if (gTimingReports) reportIfDue(now, guest);
}

void Spu2::reportIfDue(int64_t now, int64_t guest) {
    if (gLevels.lastReport == 0) gLevels.lastReport = now;
    if (now - gLevels.lastReport > kReportNanos) {
        gLevels.lastReport = now;
        report(now, guest);
    }
}

void Spu2::report(int64_t now, int64_t guest) {
    for (uint32_t core = 0; core < 2; ++core) {
        const uint32_t base = core << 10, volumes = volumeBlock(core);
        std::printf(
            "[spu] core %d attr %04x mmix %03x evol %04x %04x avol %04x bvol %04x mvol %04x %04x esa %05x eea %05x "
            "iir %04x\n",
            int(core), fileValue(base + kAttr), fileValue(base + kMmix), fileValue(volumes + kEvoll),
            fileValue(volumes + kEvolr), fileValue(volumes + kAvoll), fileValue(volumes + kBvoll),
            fileValue(volumes + kMvoll), fileValue(volumes + kMvolr), cores_[core].esa, cores_[core].eea,
            fileValue(volumes + kIirVol));
    }
    const double drift = guestSeen_ ? double(produced_ - producedAtFirstGuest_) / 48.0 -
                                          double(guest - firstGuest_) / 1'000'000.0
                                    : 0.0;
    std::printf("[spu] t %.1f persi %llu attese %llu sfaso %.0f ms\n", double(now) / 1e9,
                static_cast<unsigned long long>(gLostFrames.load()), static_cast<unsigned long long>(gWaits.load()),
                drift);
    int voices = 0;
    for (const Spu2Core& c : cores_) {
        for (const Spu2Voice& v : c.voices) voices += v.phase != Spu2Voice::Off;
    }
    const double rms =
        gLevels.samples != 0 ? std::sqrt(double(gLevels.sumOfSquares) / double(gLevels.samples)) : 0.0;
    std::printf("[spu] voci %d kon %llu dma %llu adma %llu irq %llu picco %d rms %.0f campioni/s %llu\n", voices,
                static_cast<unsigned long long>(stats_.keyOns), static_cast<unsigned long long>(stats_.dmaBytes),
                static_cast<unsigned long long>(stats_.autoDmaStarts), static_cast<unsigned long long>(stats_.irqs),
                gLevels.peak, rms, static_cast<unsigned long long>(gLevels.samples));
    if (traceLevel() >= 1) {
        for (uint32_t core = 0; core < 2; ++core) {
            for (uint32_t n = 0; n < 24; ++n) {
                const Spu2Voice& v = cores_[core].voices[n];
                if (v.phase == Spu2Voice::Off) continue;
                std::printf("[spux] %.3f voice c%d v%u nax %05x lsa %05x flag %x phase %u level %d pitch %04x\n",
                            traceSeconds(), int(core), n, v.nax, v.lsa, v.blockFlags, unsigned(v.phase),
                            v.envelopeLevel, v.pitch);
            }
        }
    }
    std::fflush(stdout);
    pcmDump_.flush();
    gLevels.peak = 0;
    gLevels.sumOfSquares = 0;
    gLevels.samples = 0;
}
