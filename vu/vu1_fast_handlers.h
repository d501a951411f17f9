#pragma once
// The operation handlers of the VU1 fast path: IEEE single precision with
// the SIMD control word 0xFFC0 (toward zero, denormals read and written as
// zero), operands clamped by the PS2 float rule; MAC, clip and Q results wait
// in the run state for the commit records the translator places.

#include <cstdint>
#include <vector>

#include "vu/vu1_fast_op.h"
#include "vu/vu_timing.h"

class GuestMemory;

// The SIMD control word of a fast-path chain.
constexpr uint32_t kVu1FastMxcsr = 0xFFC0;

// A commit waiting for its cycle: the MAC flag, the clip flag or Q.
struct Vu1PendingCommit {
    uint64_t cycle = 0;
    Vu1FastHandler handler = nullptr;
    uint8_t slot = 0;
};

// The timing of one block during translation; reset at every block start.
struct Vu1BlockState {
    uint64_t vfReady[32][4] = {};
    uint64_t viReady[16] = {};
    uint64_t accReady[4] = {};
    uint64_t cycle = 0;
    uint64_t qReady = 0;
    uint8_t qPending = 0;
    std::vector<Vu1PendingCommit> pending;
    uint8_t macSlot = 0;
    uint8_t clipSlot = 0;
};

struct Vu1Fixup {
    uint64_t opIndex = 0;
    uint32_t target = 0;
};

struct Vu1FastPath {
    // Runs the VU1 program at core.pc as threaded code. False: nothing ran
    // and the interpreter runs the program, or the chain stopped at a jump
    // without a block and the interpreter continues at pc.
    static bool execute(VuCore& core, const uint8_t* micro, uint32_t microSize, uint8_t* dataMemory,
                        uint32_t dataSize, GuestMemory* guestMemory);
    // Sets the jump limit of the runs that start after it, for the whole
    // process (kVu1FastJumpLimit unless changed). The fuzz target lowers it
    // so that each of its never-ending programs ends in a moment.
    static void setJumpLimit(uint64_t limit);

    // --- translation of one program (an instance per translation) ----------
    Vu1FastPath(VuCore& core, Vu1Program& program, const uint8_t* micro, uint32_t microSize);
    bool translate(uint32_t entry, const std::vector<uint32_t>& blockStarts, const uint8_t* reached);
    bool translatePair(uint32_t address, bool takeSnapshot, uint32_t snapshotRegister);
    bool translateUpper(uint32_t word);
    bool translateLower(uint32_t word);
    void commitPendingUpTo(uint64_t cycle);
    bool canCommitEarly(uint32_t address) const;
    void appendOp(const Vu1FastOp& record);

    // --- control handlers ----------------------------------------------------
    static const Vu1FastOp* addBlockCycles(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* testIbeq(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* testIbne(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* testIbltz(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* testIbgtz(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* testIblez(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* testIbgez(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* setJumpTarget(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* writeLink(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* branch(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* branchIf(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* jumpIndirect(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* endProgram(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* snapshotVi(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* loadI(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* saveShared(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* swapShared(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* restoreShared(Vu1FastState& state, const Vu1FastOp& op);

    // operation: 0 ADD, 1 SUB, 2 MUL, 3 MADD, 4 MSUB; operandForm: 0-3 the
    // broadcast lane of ft, 4 the ft vector, 5 Q, 6 or more I; toAcc picks
    // the form that writes ACC.
    static Vu1FastHandler selectArithmeticHandler(uint32_t operation, uint32_t operandForm, bool toAcc);
    // MAX or MINI: operandForm 0-3 broadcast, 4 vector, 5 or more I.
    static Vu1FastHandler selectMinMaxHandler(bool takeMax, uint32_t operandForm);
    // scaleIndex 0-3: ITOF0/FTOI0, 4, 12, 15.
    static Vu1FastHandler itofHandler(uint32_t scaleIndex);
    static Vu1FastHandler ftoiHandler(uint32_t scaleIndex);

    static const Vu1FastOp* opmula(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* opmsub(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* abs(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* clip(Vu1FastState& state, const Vu1FastOp& op);

    static const Vu1FastOp* commitMacFlag(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* commitClipFlag(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* commitQ(Vu1FastState& state, const Vu1FastOp& op);

    static const Vu1FastOp* lq(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* sq(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* lqi(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* lqd(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* sqi(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* sqd(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* ilw(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* ilwr(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* isw(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* iswr(Vu1FastState& state, const Vu1FastOp& op);

    // IADDIU, ISUBIU (imm negated) and IADDI share one handler.
    static const Vu1FastOp* iaddImmediate(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* iadd(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* isub(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* iand(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* ior(Vu1FastState& state, const Vu1FastOp& op);

    static const Vu1FastOp* fceq(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* fcand(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* fcor(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* fcget(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* fmeq(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* fmand(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* fmor(Vu1FastState& state, const Vu1FastOp& op);

    static const Vu1FastOp* move(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* mr32(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* mtir(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* mfir(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* xtop(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* xitop(Vu1FastState& state, const Vu1FastOp& op);

    static const Vu1FastOp* div(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* sqrt(Vu1FastState& state, const Vu1FastOp& op);
    static const Vu1FastOp* rsqrt(Vu1FastState& state, const Vu1FastOp& op);

    static const Vu1FastOp* xgkick(Vu1FastState& state, const Vu1FastOp& op);

private:
    // The MAC rule of a flag-setting record.
    void markMac(Vu1FastOp& record, uint8_t mask);
    bool translateBranchEnd(uint32_t k, uint32_t kind);
    bool translateProgramEnd(uint32_t k);

    VuCore& core_;
    Vu1Program& program_;
    const uint8_t* micro_;
    uint32_t microSize_;
    Vu1BlockState block_;
    std::vector<Vu1Fixup> fixups_;
    std::vector<uint32_t> returnPoints_;
    bool readsMac_ = false;
    uint8_t blockStart_[2048] = {};
};

// The address of the pair the translator handled last (where a failed translation gave up).
extern uint32_t vu1StopAddress;
