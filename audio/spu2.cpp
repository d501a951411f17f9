/*
 * Implements the register side of the sound processor: reset, register reads and writes, key on
 * and off, and the interrupts it raises. An access first mixes the frames due up to the IOP's
 * present; a write then lands in the raw register file and, below the volume block, is routed to
 * the voice, address or core handler that updates the live state. Reads take live values where the
 * mix changes them and the file's value elsewhere. Touching an IRQ address sets status bits and a
 * pending bit, which takeInterrupt hands out one at a time.
 */
#include "audio/spu2.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "audio/audio_output_ring.h"
#include "audio/spu2_registers.h"
#include "platform/env_switch.h"

using namespace spu2_reg;

namespace {

int readTraceLevel() {
    return int(platform::envCount("VEK_SPU_TRACCIA", 0, "no SPU2 trace", 1000));
}
}  // namespace

// The static is set once, even with several threads calling, so changing the variable during a run
// has no effect.
int Spu2::traceLevel() {
    // Read at the first use, once the program's output is in place, so that
    // a refused value is named where the rest of the run's lines go.
    static const int level = readTraceLevel();
    return level;
}

// Counts from the first call in the process, not from the construction of a Spu2, so the first
// trace line reads about 0.000.
double Spu2::traceSeconds() {
    static std::once_flag once;
    static std::chrono::steady_clock::time_point start;
    std::call_once(once, [] { start = std::chrono::steady_clock::now(); });
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Spu2Core::resetVoices() {
    for (Spu2Voice& voice : voices) voice = Spu2Voice{};
}

Spu2::Spu2()
    : memory_(std::make_unique<uint16_t[]>(kSoundMemoryHalfwords)),
      ring_(&AudioOutputRing::process()),
      hostClock_(&platform::realHostClock()) {
    traceLevel();  // a refused trace level is named as the sound starts
    reset();
    if (platform::envIsNonEmpty("VEK_AUDIO_PCM")) pcmDump_.open(platform::envValue("VEK_AUDIO_PCM"));
}

// Destroying pcmDump_ writes its buffered samples and closes the file; the ring and the host clock
// are borrowed pointers and are not deleted.
Spu2::~Spu2() = default;

// The output ring, the clocks, the PCM dump and the statistics are left in place, so a reset does
// not need them installed again.
void Spu2::reset() {
    std::fill_n(memory_.get(), kSoundMemoryHalfwords, uint16_t(0));
    std::fill(std::begin(registers_), std::end(registers_), uint16_t(0));
    for (Spu2Core& c : cores_) {
        c = Spu2Core{};  // voices at decode position 28, AutoDMA block position 256
        c.resetVoices();
    }
    pendingInterrupts_ = 0;
    std::fill(std::begin(raisedAt_), std::end(raisedAt_), uint64_t(0));
    mixingFrames_ = false;
    frameCycle_ = 0;
    originSet_ = false;
    origin_ = 0;
    produced_ = 0;
    waitStart_ = 0;
    streamWaiting_ = false;
}

uint16_t Spu2::readRegister(uint32_t address) {
    catchUp();
    return registerValue(address);
}

// Has no side effects. For example, 0x1F900412 gives offset 0x412: core 1, register 0x012, so
// voice 1 and its register at 2.
uint16_t Spu2::registerValue(uint32_t address) const {
    const uint32_t offset = address & 0x7FE;
    if (offset >= kVolumeBlock) return fileValue(offset);
    const Spu2Core& c = cores_[offset >> 10];
    const uint32_t reg = offset & 0x3FE;
    if (reg < kVoiceRegistersEnd) {
        const Spu2Voice& voice = c.voices[reg >> 4];
        switch (reg & 0xE) {
            case kEnvx: return uint16_t(voice.envelopeLevel);
            case kVolxl: return uint16_t(voice.volumeLeft);
            case kVolxr: return uint16_t(voice.volumeRight);
            default: return fileValue(offset);
        }
    }
    if (reg >= kAddressRegisters && reg < kAddressRegistersEnd) {
        // The address registers take 12 bytes a voice: 26 bytes into the block is voice 2,
        // register 2.
        const Spu2Voice& voice = c.voices[(reg - kAddressRegisters) / 12];
        switch ((reg - kAddressRegisters) % 12) {
            case kNaxHigh: return uint16_t((voice.nax >> 16) & 0xF);
            case kNaxLow: return uint16_t(voice.nax & 0xFFFF);
            default: return fileValue(offset);
        }
    }
    switch (reg) {
        case kTsaHigh: return uint16_t((c.tsa >> 16) & 0xF);
        case kTsaLow: return uint16_t(c.tsa & 0xFFFF);
        case kEndxLow: return uint16_t(c.endx & 0xFFFF);
        case kEndxHigh: return uint16_t(c.endx >> 16);
        default: return fileValue(offset);
    }
}

void Spu2::writeRegister(uint32_t address, uint16_t value) {
    catchUp();
    const uint32_t offset = address & 0x7FE;
    const uint16_t old = fileValue(offset);
    // Stored before the handlers run, because checkIrqAddress reads ATTR from the file and must
    // see the new value.
    file(offset) = value;
    const bool changed = old != value;
    if (traceLevel() != 0 && changed && offset < kVolumeBlock &&
        ((address & 0x3FE) == kAttr || (address & 0x3FE) == kAdmas)) {
        std::printf("[spux] %.3f %s c%u %04x -> %04x\n", traceSeconds(), (address & 0x3FE) == kAttr ? "attr" : "admas",
                    unsigned(offset >> 10), old, value);
    }
    // The mask drops bit 1, so each test matches a left and right pair: 0x76C and 0x76E for core
    // 0, 0x794 and 0x796 for core 1.
    if (changed && ((address & 0x7FC) == 0x76C || (address & 0x7FC) == 0x794)) {
        std::printf("[vek] spu: bgm volume core %d %s = %04x\n", offset >= 0x794 ? 1 : 0, (address & 2) ? "R" : "L",
                    value);
        std::fflush(stdout);
    }
    // From here up the file holds the only copy, so there is no live state to update.
    if (offset >= kVolumeBlock) return;
    const uint32_t core = offset >> 10;
    const uint32_t reg = offset & 0x3FE;
    if (reg < kVoiceRegistersEnd) {
        writeVoiceRegister(core, reg, value);
    } else if (reg >= kAddressRegisters && reg < kAddressRegistersEnd) {
        writeAddressRegister(core, reg - kAddressRegisters, value);
    } else {
        writeCoreRegister(core, reg, value);
    }
}

void Spu2::writeVoiceRegister(uint32_t core, uint32_t reg, uint16_t value) {
    Spu2Voice& voice = cores_[core].voices[reg >> 4];
    switch (reg & 0xE) {
        case kVoll: voice.voll = value; break;
        case kVolr: voice.volr = value; break;
        case kPitch: voice.pitch = value; break;
        case kAdsr1: voice.adsr1 = value; break;
        case kAdsr2: voice.adsr2 = value; break;
        case kEnvx: voice.envelopeLevel = value & 0x7FFF; break;
        default: break;  // VOLXL, VOLXR: stored only
    }
}

// Each 20-bit address arrives in two halves, and either write keeps the other half: with NAX at
// 0x12345, writing 3 to the high half gives 0x32345.
void Spu2::writeAddressRegister(uint32_t core, uint32_t offset, uint16_t value) {
    Spu2Voice& voice = cores_[core].voices[offset / 12];
    auto high = [&](uint32_t& field) { field = (field & 0xFFFF) | (uint32_t(value & 0xF) << 16); };
    auto low = [&](uint32_t& field) { field = (field & 0xF0000) | value; };
    switch (offset % 12) {
        case kSsaHigh: high(voice.ssa); break;
        case kSsaLow: low(voice.ssa); break;
        case kLsaHigh:
        case kLsaLow:
            ((offset % 12) == kLsaHigh) ? high(voice.lsa) : low(voice.lsa);
            // loopFixed takes effect for the note now playing, while loopWritten carries the same
            // fact to the next key on.
            voice.loopFixed = 1;
            voice.loopWritten = 1;
            break;
        case kNaxHigh:
            high(voice.nax);
            // Abandons the rest of the decoded block, so the next sample is fetched from the new
            // address.
            voice.decodePosition = 28;
            break;
        case kNaxLow:
            low(voice.nax);
            voice.decodePosition = 28;
            break;
        default: break;
    }
}

void Spu2::writeCoreRegister(uint32_t core, uint32_t reg, uint16_t value) {
    Spu2Core& c = cores_[core];
    const uint32_t base = core << 10;
    switch (reg) {
        case kAttr:
            // Turning the IRQ enable off also acknowledges it: the core's status bit and its bit
            // in the shared IRQ information are cleared. An interrupt already pending stays
            // pending.
            if ((value & 0x40) == 0) {
                file(base + kStatx) &= uint16_t(~0x40u);
                file(kIrqInfo) &= uint16_t(~(1u << (2 + core)));
            }
            break;
        case kIrqaHigh: c.irqa = (c.irqa & 0xFFFF) | (uint32_t(value & 0xF) << 16); break;
        case kIrqaLow:
            c.irqa = (c.irqa & 0xF0000) | value;
            if (traceLevel() >= 1) std::printf("[spux] %.3f irqa c%d %05x\n", traceSeconds(), int(core), c.irqa);
            break;
        case kKonLow: keyOn(core, value); break;
        // The high register covers voices 16 to 23: writing 0x81 gives the mask 0x810000, voices
        // 16 and 23.
        case kKonHigh: keyOn(core, uint32_t(value & 0xFF) << 16); break;
        case kKoffLow: keyOff(core, value); break;
        case kKoffHigh: keyOff(core, uint32_t(value & 0xFF) << 16); break;
        case kTsaHigh: c.tsa = (c.tsa & 0xFFFF) | (uint32_t(value & 0xF) << 16); break;
        case kTsaLow: c.tsa = (c.tsa & 0xF0000) | value; break;
        case kDataPort:
            // The check uses the address being written, so it must come before the transfer
            // address moves on; the mask then wraps it at the end of sound memory.
            checkIrqAddress(c.tsa, 1);
            memory_[c.tsa] = value;
            c.tsa = (c.tsa + 1) & kAddressMask;
            break;
        case kEsaHigh: c.esa = (c.esa & 0xFFFF) | (uint32_t(value & 0x3F) << 16); break;
        case kEsaLow: c.esa = (c.esa & 0x3F0000) | value; break;
        // The low half is fixed at 0xFFFF, so writing 0x0F makes the end address 0x0FFFFF.
        case kEeaHigh: c.eea = (uint32_t(value & 0x3F) << 16) | 0xFFFF; break;
        // Set bits clear the matching voices' end flags; zero bits leave theirs alone.
        case kEndxLow: c.endx &= ~uint32_t(value); break;
        case kEndxHigh: c.endx &= ~(uint32_t(value & 0xFF) << 16); break;
        default: break;
    }
}

// Restarts each voice in the mask from its start address with an empty envelope and no decoder
// history, even one that is already playing.
void Spu2::keyOn(uint32_t core, uint32_t mask) {
    Spu2Core& c = cores_[core & 1];
    for (uint32_t n = 0; n < 24; ++n) {
        if ((mask & (1u << n)) == 0) continue;
        Spu2Voice& v = c.voices[n];
        v.nax = v.ssa;
        v.envelopeLevel = 0;
        v.envelopeCounter = 0;
        v.phase = Spu2Voice::Attack;
        v.pitchCounter = 0;
        v.decodePosition = 28;
        v.blockFlags = 0;
        v.s1 = v.s2 = v.p0 = v.p1 = v.p2 = v.p3 = 0;
        // A loop address written since the last key on counts for this note; clearing loopWritten
        // keeps it from being counted again at the next one.
        v.loopFixed = v.loopWritten;
        v.loopWritten = 0;
        c.endx &= ~(1u << n);
        ++stats_.keyOns;
        if (traceLevel() >= 1) {
            std::printf("[spux] %.3f kon c%d v%u ssa %05x lsa %05x%s pitch %04x vol %04x/%04x adsr %04x/%04x\n",
                        traceSeconds(), int(core & 1), n, v.ssa, v.lsa, v.loopFixed ? " (set)" : "", v.pitch, v.voll,
                        v.volr, v.adsr1, v.adsr2);
        }
    }
}

void Spu2::keyOff(uint32_t core, uint32_t mask) {
    if (traceLevel() >= 1 && mask != 0) std::printf("[spux] %.3f koff c%d %06x\n", traceSeconds(), int(core & 1), mask);
    Spu2Core& c = cores_[core & 1];
    for (uint32_t n = 0; n < 24; ++n) {
        Spu2Voice& v = c.voices[n];
        // A silent voice must not enter Release. One that sounds keeps its envelope level and
        // fades from there.
        if ((mask & (1u << n)) == 0 || v.phase == Spu2Voice::Off) continue;
        v.phase = Spu2Voice::Release;
        v.envelopeCounter = 0;
    }
}

// Tests both cores whichever one made the access, since either may watch any address in the shared
// memory.
void Spu2::checkIrqAddress(uint32_t address, uint32_t length) {
    for (uint32_t c = 0; c < 2; ++c) {
        if ((fileValue((c << 10) + kAttr) & 0x40) == 0) continue;
        // The masked distance handles ranges that wrap: address 0xFFFFE with length 4 and IRQ
        // address 1 gives distance 3, a hit. An IRQ address just below the range gives a huge
        // distance and misses.
        if (((cores_[c].irqa - address) & kAddressMask) >= length) continue;
        file((c << 10) + kStatx) |= 0x40;
        file(kIrqInfo) |= uint16_t(1u << (2 + c));
        raiseInterrupt(kPendingSpuIrq);
        ++stats_.irqs;
        if (traceLevel() >= 1) {
            std::printf("[spux] %.3f irq c%d irqa %05x by %05x+%u\n", traceSeconds(), int(c), cores_[c].irqa, address,
                        length);
        }
    }
}

// The argument is a mask with one bit set, not an index; zero would make __builtin_ctz undefined.
void Spu2::raiseInterrupt(uint32_t bit) {
    if ((pendingInterrupts_ & bit) != 0) return;
    pendingInterrupts_ |= bit;
    raisedAt_[__builtin_ctz(bit)] = mixingFrames_ ? frameCycle_ : cycleClock_ != nullptr ? *cycleClock_ : 0;
}

int32_t Spu2::takeInterrupt() {
    uint64_t raisedAt = 0;
    return takeInterrupt(raisedAt);
}

// When nothing is pending, raisedAt is left as the caller set it.
int32_t Spu2::takeInterrupt(uint64_t& raisedAt) {
    if (pendingInterrupts_ == 0) return -1;
    const int bit = __builtin_ctz(pendingInterrupts_);
    // Clears only the lowest set bit: 0x110 answers 36 first and leaves 0x100, which answers 40 on
    // the next call.
    pendingInterrupts_ &= pendingInterrupts_ - 1;
    raisedAt = raisedAt_[bit];
    if (bit == 4) return 36;
    if (bit == 8) return 40;
    return bit;
}
