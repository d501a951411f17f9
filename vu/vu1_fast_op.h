#pragma once
// The records of the VU1 fast path: an operation record with its handler and
// pre-resolved operands, the run state every handler receives, and one
// translated program. A chain runs as threaded code: each handler does its
// work and returns the next record, or null to end the chain.

#include <array>
#include <cstdint>
#include <vector>

#include "vu/vu_float_rules.h"

struct VuCore;
struct Vu1FastOp;
struct Vu1FastState;

using Vu1FastHandler = const Vu1FastOp* (*)(Vu1FastState& state, const Vu1FastOp& op);

struct Vu1FastOp {
    Vu1FastHandler handler = nullptr;
    VuVector* dst = nullptr;   // register written, or the discard register
    VuVector* src1 = nullptr;  // first source (fs, the stored register, the shared register)
    VuVector* src2 = nullptr;  // second source (ft)
    int32_t imm = 0;
    uint16_t index1 = 0;  // VI is (or the base register), or fsf for the divider
    uint16_t index2 = 0;  // VI it, or ftf for the divider
    uint8_t mask = 0;     // destination lanes: x = 8, y = 4, z = 2, w = 1
    uint8_t aux = 0;      // IADD/ISUB/IAND/IOR id, ILW/ILWR field, MTIR fsf
    uint8_t flags = 0;    // arithmetic: 1 = MAC into macRing[slot]; branches: VI snapshot use
    uint8_t slot = 0;     // MAC ring slot (0-15) or clip ring slot (0-7)
};

// A run takes at most this many taken branches and jumps; the next one ends
// it as if the program had ended.
inline constexpr uint64_t kVu1FastJumpLimit = 0x400000;

struct Vu1FastState {
    VuCore* regs = nullptr;  // the VU1 register file
    uint8_t* dataMemory = nullptr;
    uint32_t dataMask = 0;  // data memory size - 1
    const Vu1FastOp* ops = nullptr;
    VuCore* core = nullptr;  // for XGKICK
    VuVector saved{};        // a pair's shared register
    uint32_t pendingQ = 0;
    uint32_t clip = 0;
    uint32_t clipRing[8] = {};
    uint32_t macRing[16] = {};
    uint32_t viSnapshot = 0;
    uint8_t condition = 0;
    uint32_t jumpTarget = 0;
    const int32_t* blockIndex = nullptr;
    uint8_t leftForInterpreter = 0;
    uint64_t jumps = 0;
    uint64_t jumpLimit = kVu1FastJumpLimit;
    uint64_t cycles = 0;
};

struct Vu1Program {
    std::vector<Vu1FastOp> ops;
    std::array<int32_t, 2048> blockIndex;  // header record of the block starting at each pair, or -1
    int32_t entryOp = -1;
    bool translated = false;

    Vu1Program() { blockIndex.fill(-1); }
};

// The process-wide register that takes results nobody reads.
VuVector& vu1DiscardRegister();
