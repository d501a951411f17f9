#pragma once
// Spu2: the PS2's sound processor as the IOP sees it. Two cores of 24 voices
// play 4-bit ADPCM out of 2 MiB of sound memory (counted in halfwords, 20-bit
// addresses); the 16-bit register window 0x1F900000-0x1F9007FF and the DMA
// channels 4 (core 0) and 7 (core 1) program it. Every 48 kHz frame the
// voices, the streamed AutoDMA input and core 0's output are mixed per core,
// sent through the core's reverb and master volume; core 1's output goes to
// the audio output ring.
//
// The IOP memory holds the one Spu2 by value and forwards its register
// window and DMA to it; the IOP calls tick() at the start of every slice,
// all on the game thread.
//
// Time: the IOP installs its cycle counter (setCycleClock), and the mix
// then follows the IOP's own time, one frame to every 768 IOP cycles. Before
// every register access and DMA, and at every tick, the frames up to the
// IOP's present are mixed, so a write the IOP makes at IOP time t takes
// effect at the frame of t, and what it reads back (ENVX, ENDX, NAX, ...) is
// the state at its own time, however its slices fall on the host. An
// interrupt a frame raises (an IRQ address reached, a stream's last block)
// carries that frame's IOP time, and the IOP takes it right after the access
// whose catch-up found it. The 100 ms lead is laid into the output ring as
// silence when the clock starts, so it lives in the ring rather than ahead
// in the mixer. Without a cycle clock, or with VEK_AUDIO_ORA, the tick paces
// the mix to the published vsync time or to host time, 100 ms ahead.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

#include "audio/pcm_dump.h"
#include "platform/host_clock.h"

class AudioFrameRing;

struct Spu2Voice {
    uint32_t ssa = 0, lsa = 0, nax = 0;
    uint16_t voll = 0, volr = 0, pitch = 0, adsr1 = 0, adsr2 = 0;
    int32_t envelopeLevel = 0;  // 0..0x7FFF
    int32_t volumeLeft = 0, volumeRight = 0;
    int32_t envelopeCounter = 0;
    int32_t sweepCounterLeft = 0, sweepCounterRight = 0;
    uint8_t phase = 0;  // Spu2Voice::Phase
    uint8_t loopFixed = 0;
    uint8_t loopWritten = 0;
    uint32_t pitchCounter = 0;  // 1/4096 of a source sample
    int16_t block[28] = {};
    int32_t decodePosition = 28;  // 28: fetch a new block
    uint8_t blockFlags = 0;       // bit 0 loop end, bit 1 repeat, bit 2 loop start
    int32_t s1 = 0, s2 = 0;
    int32_t p0 = 0, p1 = 0, p2 = 0, p3 = 0;

    enum Phase : uint8_t { Off = 0, Attack = 1, Decay = 2, Sustain = 3, Release = 4 };
};

struct Spu2AutoDma {
    uint8_t active = 0;
    uint8_t* ramBase = nullptr;
    uint32_t ramSize = 0;
    uint32_t position = 0;   // bytes into IOP memory
    uint32_t remaining = 0;  // bytes
    int16_t left[256] = {};
    int16_t right[256] = {};
    int32_t blockPosition = 256;  // 256: load a block
};

struct Spu2Core {
    Spu2Voice voices[24];
    uint32_t endx = 0;
    uint32_t tsa = 0;
    uint32_t irqa = 0;
    uint32_t esa = 0;
    uint32_t eea = 0xFFFF;
    // Reverb rings, each sample stored at i and i + 64 so that a 39-tap
    // window starting anywhere in 0..63 reads without wrapping.
    int16_t downLeft[128] = {}, downRight[128] = {};
    int16_t upLeft[128] = {}, upRight[128] = {};
    int32_t ringPosition = 0;
    Spu2AutoDma autoDma;

    void resetVoices();
};

struct Spu2Frame {
    int32_t left = 0;
    int32_t right = 0;
};

// The guest time base that the EE kernel publishes at every vsync; all 0
// before the first one.
struct Spu2GuestTime {
    int64_t periodNanos = 0;
    int64_t guestNanos = 0;
    int64_t hostNanos = 0;
};

class Spu2 {
public:
    static constexpr uint32_t kSoundMemoryHalfwords = 0x100000;  // 2 MiB
    static constexpr uint32_t kRegisterHalfwords = 0x400;        // 2 KiB

    using GuestTimeSource = Spu2GuestTime (*)();
    // The process's guest time base, installed once at start-up by the layer
    // that owns the EE kernel. Without one the tick follows host time.
    static void installGuestTimeSource(GuestTimeSource source);

    Spu2();
    ~Spu2();
    Spu2(const Spu2&) = delete;
    Spu2& operator=(const Spu2&) = delete;

    // Zeroes sound memory, the register file and both cores, drops pending
    // interrupts and restarts the tick's clock; statistics stay.
    void reset();

    // A 16-bit register; only address & 0x7FE counts and bit 0x400 of it
    // selects core 1, so the full IOP address and the bare offset both work.
    // Both first bring the mix up to the IOP's time.
    uint16_t readRegister(uint32_t address);
    void writeRegister(uint32_t address, uint16_t value);
    // The register's value as the mix stands, without catching up.
    uint16_t registerValue(uint32_t address) const;

    // Moves words 32-bit words between IOP RAM (iopRam, iopRamSize bytes) at
    // madr and sound memory at the core's transfer address. toSpu copies IOP
    // RAM into sound memory. True when the transfer is done (also when it
    // would run past the end of IOP RAM: nothing moves then); false when it
    // becomes an AutoDMA stream (toSpu with the core's ADMAS bit set), whose
    // interrupt the SPU2 raises itself when the stream's last block begins.
    bool dmaTransfer(int core, uint8_t* iopRam, uint32_t iopRamSize, uint32_t madr, uint32_t words, bool toSpu);

    // Called once at the start of every IOP slice: mixes the frames that the
    // clock asks for into the output ring.
    void tick();

    // One 48 kHz frame of IOP time: 36,864,000 IOP cycles a second.
    static constexpr uint64_t kIopCyclesPerFrame = 768;
    // The IOP's cycle counter, read at every catch-up; none leaves the tick
    // on the vsync or host clock.
    void setCycleClock(const uint64_t* cycles) { cycleClock_ = cycles; }
    // Mixes the frames up to the IOP's present (nothing without a cycle clock).
    void catchUp();
    // The lowest pending interrupt as an IOP line (bit 4 → 36, bit 8 → 40,
    // any other bit its own index), cleared; -1 when none is pending.
    int32_t takeInterrupt();
    // The same, with the IOP cycle at which the interrupt was raised: the
    // start of the frame whose mix raised it (an IRQ address a voice reached
    // while the mix caught up to an access, the last block of a stream), else
    // the IOP's present (a data-port write or DMA touching the IRQ address);
    // 0 without a cycle clock. Never later than the IOP's present.
    int32_t takeInterrupt(uint64_t& raisedAt);
    bool interruptPending() const { return pendingInterrupts_ != 0; }

    void keyOn(uint32_t core, uint32_t mask);
    void keyOff(uint32_t core, uint32_t mask);
    void checkIrqAddress(uint32_t address, uint32_t length);
    // Decodes the 16-byte block at the voice's NAX into its decoded block.
    void decodeVoiceBlock(Spu2Voice& voice);

    // One output frame (core 1's output), each side within -32768..32767.
    Spu2Frame mixSample();
    // Mixes through the plain per-sample voice step and reverb filters in
    // place of the tight ones (the same frames bit for bit; for tests).
    void setReferenceMix(bool on) { referenceMix_ = on; }
    Spu2Frame runReverb(uint32_t core, int32_t sendLeft, int32_t sendRight);
    uint32_t reverbAddress(uint32_t core, uint32_t offset, uint32_t extra) const;

    // Where mixed frames go (the process's output ring unless a test gives
    // its own) and the clocks the tick reads.
    void setOutputRing(AudioFrameRing* ring) { ring_ = ring; }
    void setHostClock(platform::HostClock* clock) { hostClock_ = clock; }
    void setGuestTimeSource(std::function<Spu2GuestTime()> source) { guestTime_ = std::move(source); }

    uint16_t soundMemory(uint32_t halfword) const { return memory_[halfword & (kSoundMemoryHalfwords - 1)]; }
    uint16_t* soundMemoryData() { return memory_.get(); }
    uint32_t transferAddress(int core) const { return cores_[core & 1].tsa; }
    bool autoDmaActive(int core) const { return cores_[core & 1].autoDma.active != 0; }
    const Spu2Core& core(int core) const { return cores_[core & 1]; }
    Spu2Core& core(int core) { return cores_[core & 1]; }
    uint32_t tickCalls() const { return tickCalls_; }
    uint64_t producedFrames() const { return produced_; }
    uint64_t sampleCounter() const { return sampleCounter_; }

    struct Statistics {
        uint64_t keyOns = 0, dmaBytes = 0, autoDmaStarts = 0, irqs = 0;
    };
    const Statistics& statistics() const { return stats_; }
    // Process-wide: frames given up because the mixer fell behind, and ticks
    // that waited for a played-out stream's next transfer.
    static uint64_t lostFrames();
    static uint64_t waits();

    static int traceLevel();
    static double traceSeconds();

private:
    uint16_t& file(uint32_t offset) { return registers_[(offset & 0x7FE) >> 1]; }
    uint16_t fileValue(uint32_t offset) const { return registers_[(offset & 0x7FE) >> 1]; }
    uint32_t fileMask(uint32_t offset) const {
        return fileValue(offset) | (uint32_t(fileValue(offset + 2) & 0xFF) << 16);
    }
    void writeVoiceRegister(uint32_t core, uint32_t offset, uint16_t value);
    void writeAddressRegister(uint32_t core, uint32_t offset, uint16_t value);
    void writeCoreRegister(uint32_t core, uint32_t offset, uint16_t value);
    // Sets a pending-interrupt bit; one already pending keeps the time it
    // was first raised at.
    void raiseInterrupt(uint32_t bit);
    // One sample of a core's voices summed into its dry and wet sides, as
    // the VMIX masks route them (masks: VMIXL, VMIXEL, VMIXR, VMIXER).
    struct VoiceSums {
        int64_t dryLeft = 0, dryRight = 0, wetLeft = 0, wetRight = 0;
    };
    VoiceSums mixVoices(uint32_t core, const uint32_t masks[4]);
    bool stepAcrossBlocks(Spu2Core& core, uint32_t n, uint32_t counter);
    void decodeBlock(Spu2Voice& voice);
    // A block's start for both decoders: the IRQ address check, the header's
    // shift and filter (clamped as the hardware takes them), the loop flags
    // and a loop start the block names. Returns the block's address.
    struct BlockHeader {
        uint32_t address;
        int32_t shift;
        int32_t filter;
    };
    BlockHeader beginBlock(Spu2Voice& voice);
    // The straightforward per-sample voice step, kept beside the mixer's
    // tight one as the reference the tests hold it to bit for bit: false
    // when the voice is or went off and adds nothing; else the voice's left
    // and right output.
    VoiceSums mixVoicesReference(uint32_t core, const uint32_t masks[4]);
    bool stepVoiceReference(Spu2Core& core, uint32_t n, int32_t& left, int32_t& right);
    void decodeBlockReference(Spu2Voice& voice);
    Spu2Frame mixCore(uint32_t core, Spu2Frame external);
    void loadAutoDmaBlock(uint32_t core);
    void report(int64_t now, int64_t guest);
    bool followsIopClock() const;
    void catchUpTo(uint64_t cycle);
    void tickOnVsyncOrHostClock();
    bool streamPlayedOut() const;
    // One frame into the ring, the PCM dump and the level figures.
    void emitFrame(Spu2Frame frame);
    int64_t guestClock(int64_t now, bool& published);
    void reportIfDue(int64_t now, int64_t guest);

    std::unique_ptr<uint16_t[]> memory_;
    uint16_t registers_[kRegisterHalfwords] = {};
    Spu2Core cores_[2];
    uint32_t pendingInterrupts_ = 0;
    uint64_t raisedAt_[32] = {};  // per pending bit, the IOP cycle it was raised at

    // The tick.
    int64_t waitStart_ = 0;
    bool originSet_ = false;
    int64_t origin_ = 0;
    uint8_t clockKind_ = 0;  // 1: guest clock
    bool guestSeen_ = false;
    int64_t firstGuest_ = 0;
    uint64_t producedAtFirstGuest_ = 0;
    uint64_t produced_ = 0;
    uint32_t tickCalls_ = 0;
    uint64_t sampleCounter_ = 0;
    // On the IOP clock: the cycle and the frame count at the clock's start,
    // so that frame k belongs to IOP time originCycle_ + (k - producedAtOrigin_)
    // × 768; and the IOP time at which a played-out stream began to wait.
    const uint64_t* cycleClock_ = nullptr;
    uint64_t originCycle_ = 0;
    uint64_t producedAtOrigin_ = 0;
    bool streamWaiting_ = false;
    uint64_t streamWaitCycle_ = 0;
    // While a catch-up mixes frames: the IOP time of the frame being mixed,
    // the time of what it raises.
    bool mixingFrames_ = false;
    uint64_t frameCycle_ = 0;

    Statistics stats_;
    AudioFrameRing* ring_;
    platform::HostClock* hostClock_;
    std::function<Spu2GuestTime()> guestTime_;
    PcmDump pcmDump_;  // VEK_AUDIO_PCM
    bool referenceMix_ = false;
};
