// The VU1 fast-path translator: each block of a walked program becomes a
// run of operation records, with a cycle count of its own, the commits of
// the MAC flag, the clip flag and Q placed where their delay ends, and the
// branch records whose targets are fixed up at the end.

#include <algorithm>
#include <cstring>

#include "vu/vu1_fast_handlers.h"
#include "vu/vu_core.h"

using namespace vu_fields;

// Byte address of the pair being translated, set before the pair is decoded, so that after a
// refusal it tells about where translation stopped.
uint32_t vu1StopAddress = 0;

namespace {

// As a cycle limit this lies beyond any due time, so commitPendingUpTo(kAll) empties the pending
// list.
constexpr uint64_t kAll = ~uint64_t(0);
constexpr uint32_t kLowerNop = 0x8000033C;

// The order matters: isBranchKind tests the range from kB to kConditional, so a new branch kind
// belongs inside it and other kinds outside.
enum PairKind : uint32_t { kPlain, kB, kBal, kJr, kJalr, kConditional, kClipReader, kMacReader, kRefused };

// Copies through memcpy, so offset needs no alignment. There is no bounds check here; callers
// compare the offset with microSize_ first.
uint32_t wordAt(const uint8_t* micro, uint32_t offset) {
    uint32_t word = 0;
    std::memcpy(&word, micro + offset, 4);
    return word;
}

PairKind classify(uint32_t lower, uint32_t upper) {
    if (upper >> 31) return kPlain;
    const uint32_t op = lower >> 25;
    switch (op) {
        case 0x20: return kB;
        case 0x21: return kBal;
        case 0x24: return kJr;
        case 0x25: return kJalr;
        case 0x10: case 0x12: case 0x13: case 0x1C: return kClipReader;
        case 0x18: case 0x1A: case 0x1B: return kMacReader;
        // FCSET and the status flag instructions have no record here; meeting one in a block makes
        // translate give up the whole program.
        case 0x11: case 0x14: case 0x15: case 0x16: case 0x17: return kRefused;
        // The range also takes in 0x2A and 0x2B, which have no test handler and are turned down
        // later in translateBranchEnd.
        default: return op >= 0x28 && op <= 0x2F ? kConditional : kPlain;
    }
}

bool isBranchKind(PairKind kind) { return kind >= kB && kind <= kConditional; }

// A lower instruction that may not stand in a delay slot or after an E bit.
bool refusedAfterControl(uint32_t lower, uint32_t upper) {
    const PairKind kind = classify(lower, upper);
    return isBranchKind(kind) || kind == kRefused;
}

// Moves bit 10 up to the sign position and shifts back arithmetically: 0x3FF stays 1023, 0x7FF
// becomes -1.
int32_t imm11(uint32_t w) { return static_cast<int32_t>(w << 21) >> 21; }

// The offset counts pairs from the delay slot and wraps within 16 KB. A branch at 0x100 with
// offset -2 goes to 0x100 + 8 - 16 = 0xF8; the same branch at 0 goes to 0x3FF8.
uint32_t branchTarget(uint32_t k, uint32_t lower) { return (k + 8 + 8u * static_cast<uint32_t>(imm11(lower))) & 0x3FFF; }

// Lane of the highest set mask bit, x first: mask 6 (y and z) gives 1. An empty mask falls through
// to 3, the same as w.
uint8_t firstField(uint32_t mask) {
    if (mask & 8) return 0;
    if (mask & 4) return 1;
    if (mask & 2) return 2;
    return 3;
}

// The Q forms have the same numbers in both opcode tables, so one comparison serves once codes
// from 0x3C up have been replaced by their second-table number.
bool upperReadsQ(uint32_t upper) {
    const uint32_t code = upper & 0x3F;
    const uint32_t number = code >= 0x3C ? special(upper) : code;
    return number == 0x1C || number == 0x20 || number == 0x21 || number == 0x24 || number == 0x25;
}

// The loop stops before bit 0, as VI0 is constant; 0 therefore means that no register is written.
// Mask 0x0006 gives 2.
uint16_t highestVi(uint16_t mask) {
    for (uint32_t n = 15; n >= 1; --n) {
        if (mask & (1u << n)) return static_cast<uint16_t>(n);
    }
    return 0;
}

}  // namespace

// The size is capped at 0x4000 because the per-pair tables have 2048 entries of 8 bytes and branch
// targets wrap at the same limit.
Vu1FastPath::Vu1FastPath(VuCore& core, Vu1Program& program, const uint8_t* micro, uint32_t microSize)
    : core_(core), program_(program), micro_(micro), microSize_(std::min<uint32_t>(microSize, 0x4000)) {}

void Vu1FastPath::appendOp(const Vu1FastOp& record) { program_.ops.push_back(record); }

// Appends a commit record for each pending result due at or before the given cycle and removes it
// from the list. Records run in order, so where this is called decides which instructions see the
// new value.
void Vu1FastPath::commitPendingUpTo(uint64_t cycle) {
    // Results are not queued in due order: a DIV issued at 10 is due at 17, a MAC flag from cycle
    // 11 at 15. The stable sort keeps results due in the same cycle in issue order.
    std::stable_sort(block_.pending.begin(), block_.pending.end(),
                     [](const Vu1PendingCommit& a, const Vu1PendingCommit& b) { return a.cycle < b.cycle; });
    size_t done = 0;
    while (done < block_.pending.size() && block_.pending[done].cycle <= cycle) {
        Vu1FastOp commit;
        commit.handler = block_.pending[done].handler;
        commit.slot = block_.pending[done].slot;
        appendOp(commit);
        ++done;
    }
    block_.pending.erase(block_.pending.begin(), block_.pending.begin() + static_cast<std::ptrdiff_t>(done));
    if (block_.qPending && block_.qReady <= cycle) block_.qPending = 0;
}

// Tells whether the results still pending at the end of a block may be committed there, ahead of
// time. It walks the code from address over the cycles each one has left, looking for an
// instruction that would still have to see the old value.
bool Vu1FastPath::canCommitEarly(uint32_t address) const {
    for (const Vu1PendingCommit& commit : block_.pending) {
        if (commit.cycle <= block_.cycle) continue;
        // Each pair takes at least one cycle, so the cycles left are an upper bound on the pairs
        // that can run before the commit. Due at 14 with the next pair at 11 means three pairs to
        // look at.
        const uint64_t pairs = commit.cycle - block_.cycle;
        uint32_t a = address;
        for (uint64_t n = 0; n < pairs && uint64_t(a) + 8 <= microSize_; ++n, a += 8) {
            const uint32_t lower = wordAt(micro_, a);
            const uint32_t upper = wordAt(micro_, a + 4);
            const bool immediate = (upper >> 31) != 0;
            if (commit.handler == &Vu1FastPath::commitQ && upperReadsQ(upper)) return false;
            if (immediate) continue;
            const PairKind kind = classify(lower, upper);
            if (commit.handler == &Vu1FastPath::commitClipFlag && kind == kClipReader) return false;
            if (commit.handler == &Vu1FastPath::commitMacFlag && kind == kMacReader) return false;
            // The window goes on at the branch's target after its delay
            // slot, where this walk does not follow: no early commit then.
            if (isBranchKind(kind)) {
                // The delay slot still runs in sequence after the branch, so it is tested by the
                // same rules when it lies inside the window.
                if (n + 1 < pairs && uint64_t(a) + 16 <= microSize_) {
                    const uint32_t slotUpper = wordAt(micro_, a + 12);
                    if (commit.handler == &Vu1FastPath::commitQ && upperReadsQ(slotUpper)) return false;
                    if (!(slotUpper >> 31)) {
                        const PairKind slot = classify(wordAt(micro_, a + 8), slotUpper);
                        if (commit.handler == &Vu1FastPath::commitClipFlag && slot == kClipReader) return false;
                        if (commit.handler == &Vu1FastPath::commitMacFlag && slot == kMacReader) return false;
                    }
                }
                // The branch and its slot use up two pairs. With three pairs to cover and the
                // branch at n = 0, the third is at the target, so the answer is no; with the
                // branch at n = 1 the window ends at the slot.
                if (n + 2 < pairs) return false;
                break;
            }
        }
    }
    return true;
}

// Gives the record a slot of its own for its MAC flag and queues the commit four cycles later.
// When no reached instruction reads the flag, or no lane is written, the record is left unmarked
// and nothing is queued.
void Vu1FastPath::markMac(Vu1FastOp& record, uint8_t mask) {
    if (mask == 0 || !readsMac_) return;
    record.flags = 1;
    record.slot = block_.macSlot;
    block_.pending.push_back({block_.cycle + 4, &Vu1FastPath::commitMacFlag, block_.macSlot});
    // The slots form a ring of 16. At most one flag is queued per cycle and each waits four
    // cycles, so a slot has been committed long before it is used again.
    block_.macSlot = (block_.macSlot + 1) & 15;
}

// Emits the record for an upper instruction. True with nothing appended means the instruction has
// no effect that matters; false means the opcode is not handled, which ends the translation of the
// program.
bool Vu1FastPath::translateUpper(uint32_t w) {
    VuCore& vu = core_;
    const uint32_t code = function(w);
    const uint8_t mask = static_cast<uint8_t>(dest(w));
    Vu1FastOp record;
    record.src1 = &vu.vf[fs(w)];
    record.src2 = &vu.vf[ft(w)];
    record.mask = mask;
    // VF0 is constant, so a result aimed at it goes to a discard register. The operation still has
    // to run when its MAC flag is wanted.
    auto vfTarget = [&]() { return fd(w) == 0 || mask == 0 ? &vu1DiscardRegister() : &vu.vf[fd(w)]; };
    // VF arithmetic: dropped when nothing is written and the MAC flag is not read.
    auto vfArithmetic = [&](uint32_t operation, uint32_t form) {
        if ((fd(w) == 0 || mask == 0) && !readsMac_) return true;
        record.handler = selectArithmeticHandler(operation, form, false);
        record.dst = vfTarget();
        markMac(record, mask);
        appendOp(record);
        return true;
    };
    // MAX and MINI leave the MAC flag alone, so this path does not call markMac.
    auto vfPlain = [&](Vu1FastHandler handler) {
        record.handler = handler;
        record.dst = vfTarget();
        appendOp(record);
        return true;
    };
    static constexpr uint32_t kQiOperation[8] = {0, 3, 0, 3, 1, 4, 1, 4};  // ADD MADD ADD MADD SUB MSUB SUB MSUB
    static constexpr uint32_t kQiForm[8] = {5, 5, 6, 6, 5, 5, 6, 6};
    static constexpr uint32_t kVectorOperation[6] = {0, 3, 2, 0, 1, 4};  // 0x28-0x2D (0x2B is MAX)
    // The upper bits pick ADD, SUB, MADD or MSUB and the low two the broadcast lane. Code 0x0A
    // gives index 2, operation 3 (MADD), with form 2, the z lane.
    if (code < 0x10) return vfArithmetic(std::array<uint32_t, 4>{0, 1, 3, 4}[code >> 2], code & 3);
    if (code < 0x14) return vfPlain(selectMinMaxHandler(true, code & 3));
    if (code < 0x18) return vfPlain(selectMinMaxHandler(false, code & 3));
    if (code < 0x1C) return vfArithmetic(2, code & 3);
    switch (code) {
        case 0x1C: return vfArithmetic(2, 5);
        case 0x1E: return vfArithmetic(2, 6);
        case 0x1D: return vfPlain(selectMinMaxHandler(true, 5));
        case 0x1F: return vfPlain(selectMinMaxHandler(false, 5));
        case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27:
            return vfArithmetic(kQiOperation[code - 0x20], kQiForm[code - 0x20]);
        // Form 4 works lane by lane on two whole registers. The table's entry 3 is a filler, as
        // 0x2B is taken by MAX below: 0x2C reads entry 4, which is SUB.
        case 0x28: case 0x29: case 0x2A: case 0x2C: case 0x2D: return vfArithmetic(kVectorOperation[code - 0x28], 4);
        case 0x2B: return vfPlain(selectMinMaxHandler(true, 4));
        case 0x2F: return vfPlain(selectMinMaxHandler(false, 4));
        case 0x2E: {
            record.handler = &Vu1FastPath::opmsub;
            record.dst = vfTarget();
            markMac(record, mask);
            appendOp(record);
            return true;
        }
        default: break;
    }
    if (code < 0x3C) return false;

    // The second table.
    const uint32_t n = special(w);
    // Conversions in the second table take their target from the other register field than
    // first-table arithmetic does, so dst is set anew here.
    record.dst = &vu.vf[ft(w)];
    // Results go to the accumulator, so there is no VF0 case and the record is kept even when the
    // MAC flag is not read.
    auto accArithmetic = [&](uint32_t operation, uint32_t form) {
        record.handler = selectArithmeticHandler(operation, form, true);
        markMac(record, mask);
        appendOp(record);
        return true;
    };
    auto conversion = [&](Vu1FastHandler handler) {
        if (ft(w) == 0 || mask == 0) return true;
        record.handler = handler;
        appendOp(record);
        return true;
    };
    if (n < 0x10) return accArithmetic(std::array<uint32_t, 4>{0, 1, 3, 4}[n >> 2], n & 3);
    if (n < 0x14) return conversion(itofHandler(n & 3));
    if (n < 0x18) return conversion(ftoiHandler(n & 3));
    if (n < 0x1C) return accArithmetic(2, n & 3);
    switch (n) {
        case 0x1C: return accArithmetic(2, 5);
        case 0x1E: return accArithmetic(2, 6);
        case 0x1D: return conversion(&Vu1FastPath::abs);
        case 0x1F:
            record.handler = &Vu1FastPath::clip;
            record.slot = block_.clipSlot;
            // The clip flag is delayed like the MAC flag, but queued whether or not anything reads
            // it. Eight slots are enough, as no more than four results wait at once.
            block_.pending.push_back({block_.cycle + 4, &Vu1FastPath::commitClipFlag, block_.clipSlot});
            block_.clipSlot = (block_.clipSlot + 1) & 7;
            appendOp(record);
            return true;
        case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27:
            return accArithmetic(kQiOperation[n - 0x20], kQiForm[n - 0x20]);
        case 0x28: case 0x29: case 0x2A: case 0x2C: case 0x2D: return accArithmetic(kVectorOperation[n - 0x28], 4);
        case 0x2E:
            record.handler = &Vu1FastPath::opmula;
            markMac(record, mask);
            appendOp(record);
            return true;
        case 0x2F:
        case 0x30: return true;
        default: return false;
    }
}

// Emits the record for a lower instruction, with the same meaning of true and false as
// translateUpper. Branches end in the default case and return false, so translatePair must keep
// them away from here.
bool Vu1FastPath::translateLower(uint32_t w) {
    if (w == 0 || w == kLowerNop) return true;
    VuCore& vu = core_;
    const uint8_t mask = static_cast<uint8_t>(dest(w));
    Vu1FastOp record;
    record.mask = mask;
    auto append = [&](Vu1FastHandler handler) {
        record.handler = handler;
        appendOp(record);
        return true;
    };
    switch (lowerOp(w)) {
        case 0x00:  // LQ
            if (ft(w) == 0 || mask == 0) return true;
            record.dst = &vu.vf[ft(w)];
            record.imm = imm11(w);
            record.index1 = static_cast<uint16_t>(is(w));
            return append(&Vu1FastPath::lq);
        case 0x01:  // SQ
            if (mask == 0) return true;
            record.src1 = &vu.vf[fs(w)];
            record.imm = imm11(w);
            record.index1 = static_cast<uint16_t>(it(w));
            return append(&Vu1FastPath::sq);
        case 0x04:  // ILW
            if (it(w) == 0) return true;
            record.imm = imm11(w);
            record.index1 = static_cast<uint16_t>(is(w));
            record.index2 = static_cast<uint16_t>(it(w));
            record.aux = firstField(mask);
            return append(&Vu1FastPath::ilw);
        case 0x05:  // ISW
            if (mask == 0) return true;
            record.imm = imm11(w);
            record.index1 = static_cast<uint16_t>(is(w));
            record.index2 = static_cast<uint16_t>(it(w));
            return append(&Vu1FastPath::isw);
        case 0x08:
        case 0x09: {  // IADDIU, ISUBIU
            if (it(w) == 0) return true;
            // The 15-bit constant is split: bits 0-10 stay in place and bits 21-24 become bits
            // 11-14. A low part of 5 with bit 21 set gives 2048 + 5 = 2053. ISUBIU stores it
            // negated, so one handler does both.
            const int32_t imm15 = static_cast<int32_t>((w & 0x7FF) | (((w >> 21) & 0xF) << 11));
            record.imm = lowerOp(w) == 0x09 ? -imm15 : imm15;
            record.index1 = static_cast<uint16_t>(is(w));
            record.index2 = static_cast<uint16_t>(it(w));
            return append(&Vu1FastPath::iaddImmediate);
        }
        case 0x10: record.imm = static_cast<int32_t>(w & 0xFFFFFF); return append(&Vu1FastPath::fceq);
        case 0x12: record.imm = static_cast<int32_t>(w & 0xFFFFFF); return append(&Vu1FastPath::fcand);
        case 0x13: record.imm = static_cast<int32_t>(w & 0xFFFFFF); return append(&Vu1FastPath::fcor);
        case 0x18:
        case 0x1A:
        case 0x1B: {
            if (it(w) == 0) return true;
            record.index1 = static_cast<uint16_t>(is(w));
            record.index2 = static_cast<uint16_t>(it(w));
            const uint32_t op = lowerOp(w);
            return append(op == 0x18 ? &Vu1FastPath::fmeq : op == 0x1A ? &Vu1FastPath::fmand : &Vu1FastPath::fmor);
        }
        case 0x1C:  // FCGET
            if (it(w) == 0) return true;
            record.index2 = static_cast<uint16_t>(it(w));
            return append(&Vu1FastPath::fcget);
        // Opcode 0x40 goes on to the function field and, from 0x3C up, to the second table.
        case 0x40: break;
        default: return false;
    }
    const uint32_t fn = function(w);
    if (fn < 0x3C) {
        record.index1 = static_cast<uint16_t>(is(w));
        record.index2 = static_cast<uint16_t>(it(w));
        if (fn == 0x32) {  // IADDI
            if (it(w) == 0) return true;
            // Sign-extends the five bits from bit 6: 0x0F is 15, 0x10 is -16 and 0x1F is -1.
            record.imm = static_cast<int32_t>((w >> 6) << 27) >> 27;
            return append(&Vu1FastPath::iaddImmediate);
        }
        if (fn != 0x30 && fn != 0x31 && fn != 0x34 && fn != 0x35) return false;
        if (id(w) == 0) return true;
        // index1 and index2 already hold the two sources, so the destination register travels in
        // aux.
        record.aux = static_cast<uint8_t>(id(w));
        return append(fn == 0x30 ? &Vu1FastPath::iadd
                      : fn == 0x31 ? &Vu1FastPath::isub
                      : fn == 0x34 ? &Vu1FastPath::iand
                                   : &Vu1FastPath::ior);
    }
    const uint32_t n = special(w);
    switch (n) {
        case 0x30:
        case 0x31:  // MOVE, MR32
            if (ft(w) == 0 || mask == 0) return true;
            record.dst = &vu.vf[ft(w)];
            record.src1 = &vu.vf[fs(w)];
            return append(n == 0x30 ? &Vu1FastPath::move : &Vu1FastPath::mr32);
        case 0x34:
        case 0x36:  // LQI, LQD
            // Unlike LQ, these are not dropped when nothing is loaded: the address register still
            // steps, so the record stays, with a null dst.
            record.dst = ft(w) == 0 || mask == 0 ? nullptr : &vu.vf[ft(w)];
            record.index1 = static_cast<uint16_t>(is(w));
            return append(n == 0x34 ? &Vu1FastPath::lqi : &Vu1FastPath::lqd);
        case 0x35:
        case 0x37:  // SQI, SQD
            record.src1 = &vu.vf[fs(w)];
            record.index1 = static_cast<uint16_t>(it(w));
            return append(n == 0x35 ? &Vu1FastPath::sqi : &Vu1FastPath::sqd);
        case 0x38:
        case 0x39:
        case 0x3A: {  // DIV, SQRT, RSQRT
            record.src1 = &vu.vf[fs(w)];
            record.src2 = &vu.vf[ft(w)];
            record.index1 = static_cast<uint16_t>(fsf(w));
            record.index2 = static_cast<uint16_t>(ftf(w));
            // block_.cycle is already the issue cycle of this pair. A DIV issued at 20 has its
            // commit placed before the first pair that issues at 27 or later; pairs that read Q
            // sooner get the old quotient.
            block_.qReady = block_.cycle + (n == 0x3A ? 13 : 7);
            block_.qPending = 1;
            // One slot is enough for Q, because another divider instruction waits for qReady in
            // translatePair before it issues.
            block_.pending.push_back({block_.qReady, &Vu1FastPath::commitQ, 0});
            return append(n == 0x38 ? &Vu1FastPath::div : n == 0x39 ? &Vu1FastPath::sqrt : &Vu1FastPath::rsqrt);
        }
        case 0x3B: return true;  // WAITQ: the stall rule models it
        case 0x3C:                // MTIR
            if (it(w) == 0) return true;
            record.src1 = &vu.vf[fs(w)];
            record.index2 = static_cast<uint16_t>(it(w));
            record.aux = static_cast<uint8_t>(fsf(w));
            return append(&Vu1FastPath::mtir);
        case 0x3D:  // MFIR
            if (ft(w) == 0 || mask == 0) return true;
            record.dst = &vu.vf[ft(w)];
            record.index1 = static_cast<uint16_t>(is(w));
            return append(&Vu1FastPath::mfir);
        case 0x3E:  // ILWR
            if (it(w) == 0) return true;
            record.index1 = static_cast<uint16_t>(is(w));
            record.index2 = static_cast<uint16_t>(it(w));
            record.aux = firstField(mask);
            return append(&Vu1FastPath::ilwr);
        case 0x3F:  // ISWR
            if (mask == 0) return true;
            record.index1 = static_cast<uint16_t>(is(w));
            record.index2 = static_cast<uint16_t>(it(w));
            return append(&Vu1FastPath::iswr);
        case 0x68:
        case 0x69:  // XTOP, XITOP
            if (it(w) == 0) return true;
            record.index2 = static_cast<uint16_t>(it(w));
            return append(n == 0x68 ? &Vu1FastPath::xtop : &Vu1FastPath::xitop);
        case 0x6C:  // XGKICK
            record.index1 = static_cast<uint16_t>(is(w));
            return append(&Vu1FastPath::xgkick);
        default: return false;
    }
}

// Translates one pair: finds its issue cycle from the ready times of what it reads, places the
// commits due by then, emits the records of both halves and notes when their results are ready.
// block_.cycle is left at the earliest issue of the next pair.
bool Vu1FastPath::translatePair(uint32_t a, bool takeSnapshot, uint32_t snapshotRegister) {
    vu1StopAddress = a;
    const VuDecodedPair pair = decodePair(1, micro_, a);
    // Reserved encodings and the D and T bits are not modelled, so a pair with any of them refuses
    // the program.
    if (pair.upperUsage.reserved || pair.lowerUsage.reserved || pair.dBit || pair.tBit) return false;
    const VuUsage& upper = pair.upperUsage;
    const VuUsage& lower = pair.lowerUsage;

    uint64_t issue = block_.cycle;
    for (const VuUsage* usage : {&upper, &lower}) {
        for (uint8_t k = 0; k < usage->readCount; ++k) {
            for (int lane = 0; lane < 4; ++lane) {
                // Ready times are kept per lane, so a pair waits just for lanes it reads. If x was
                // written at cycle 5 with latency 4, a reader of x at 6 issues at 9, while a
                // reader of y is not held up by it.
                if (usage->reads[k].mask & vuLaneBit(lane)) issue = std::max(issue, block_.vfReady[usage->reads[k].reg & 31][lane]);
            }
        }
        for (uint32_t n = 1; n < 16; ++n) {
            if (usage->viReads & (1u << n)) issue = std::max(issue, block_.viReady[n]);
        }
    }
    for (int lane = 0; lane < 4; ++lane) {
        if (upper.accReads & vuLaneBit(lane)) issue = std::max(issue, block_.accReady[lane]);
    }
    // Another divider operation or WAITQ stalls until Q is ready. An upper instruction that reads
    // Q does not; it takes whatever value has been committed.
    if (block_.qPending && (lower.unitClass == kVuClassDivider || lower.waitsQ)) issue = std::max(issue, block_.qReady);
    block_.cycle = issue;
    // Commits must come before this pair's own records: a result due in the issue cycle is visible
    // to the pair, a later one is not.
    commitPendingUpTo(issue);

    // The copy is made before the pair's lower instruction overwrites the register, so that the
    // branch in the next pair can test the old value.
    if (takeSnapshot) {
        Vu1FastOp snapshot;
        snapshot.handler = &Vu1FastPath::snapshotVi;
        snapshot.index1 = static_cast<uint16_t>(snapshotRegister);
        appendOp(snapshot);
    }
    // A branch still gets its stalls and its upper half here; its own records are appended by
    // translateBranchEnd.
    const bool branchLower = !pair.iBit && isBranchKind(classify(pair.lower, pair.upper));
    if (pair.iBit) {
        if (!translateUpper(pair.upper)) return false;
        Vu1FastOp loadI;
        loadI.handler = &Vu1FastPath::loadI;
        loadI.imm = static_cast<int32_t>(vuClampFloat(pair.lower));
        appendOp(loadI);
    } else if (pair.sharedRegister != 0) {
        // Both halves of a pair read their registers before either writes, but records run one
        // after the other. When they share a register, these steps let the lower instruction work
        // with the value from before the upper one's write.
        VuVector* shared = &core_.vf[pair.sharedRegister & 31];
        Vu1FastOp save;
        save.handler = &Vu1FastPath::saveShared;
        save.src1 = shared;
        appendOp(save);
        if (!translateUpper(pair.upper)) return false;
        Vu1FastOp swap;
        swap.handler = &Vu1FastPath::swapShared;
        swap.dst = shared;
        appendOp(swap);
        if (!translateLower(pair.lower)) return false;
        Vu1FastOp restore;
        restore.handler = &Vu1FastPath::restoreShared;
        restore.dst = shared;
        appendOp(restore);
    } else {
        if (!translateUpper(pair.upper)) return false;
        if (!branchLower && !translateLower(pair.lower)) return false;
    }

    // When both halves write the same register, the lower one's time is left out and the upper
    // one's latency decides when it is ready.
    if (lower.writeReg != 0 && lower.writeReg != pair.bothWrite) {
        for (int lane = 0; lane < 4; ++lane) {
            if (lower.writeMask & vuLaneBit(lane)) block_.vfReady[lower.writeReg & 31][lane] = issue + lower.latency;
        }
    }
    if (upper.writeReg != 0) {
        for (int lane = 0; lane < 4; ++lane) {
            if (upper.writeMask & vuLaneBit(lane)) block_.vfReady[upper.writeReg & 31][lane] = issue + upper.latency;
        }
    }
    // An instruction such as LQI writes a VF and a VI register with different latencies. Zero
    // means there is no separate integer latency and the common one applies.
    const uint32_t viLatency = lower.viLatency != 0 ? lower.viLatency : lower.latency;
    for (uint32_t n = 1; n < 16; ++n) {
        if (lower.viWrites & (1u << n)) block_.viReady[n] = issue + viLatency;
    }
    for (int lane = 0; lane < 4; ++lane) {
        // The accumulator is ready in the next cycle, so a chain of MADDA operations runs without
        // stalls.
        if (upper.accWrites & vuLaneBit(lane)) block_.accReady[lane] = issue + 1;
    }
    block_.cycle = issue + 1;
    return true;
}

// Ends a block with a branch. The records run as test or jump address, link, delay slot, remaining
// commits, jump; the decision is thus made before the slot can change the registers it depends on.
bool Vu1FastPath::translateBranchEnd(uint32_t k, uint32_t kindValue) {
    const PairKind kind = static_cast<PairKind>(kindValue);
    const uint32_t lower = wordAt(micro_, k);
    const uint32_t upper = wordAt(micro_, k + 4);
    // Bit 30 is the end bit. A branch that also ends the program is refused, as is an end bit in
    // the delay slot.
    if ((upper >> 30) & 1) return false;
    if (!translatePair(k, false, 0)) return false;
    const uint32_t op = lower >> 25;
    const uint32_t isReg = is(lower), itReg = it(lower);
    // The snapshot bits: the previous pair's integer write that this branch must not see.
    uint8_t snapshotBits = 0;
    // If the branch opens the block, no snapshot was taken in it; translate has already refused
    // the cases where one would be needed.
    if (k >= 8 && !blockStart_[k / 8]) {
        const VuDecodedPair previous = decodePair(1, micro_, k - 8);
        if (previous.lowerUsage.holdsOldVi) {
            // Bit 0 sends the first operand to the snapshot and bit 1 the second. If the previous
            // pair wrote VI3, comparing VI3 with VI5 gives 1 and comparing VI3 with itself gives
            // 3.
            if (isReg != 0 && (previous.lowerUsage.viWrites & (1u << isReg))) snapshotBits |= 1;
            if (itReg != 0 && (previous.lowerUsage.viWrites & (1u << itReg))) snapshotBits |= 2;
        }
    }
    if (kind == kConditional) {
        static constexpr Vu1FastHandler kTests[8] = {&Vu1FastPath::testIbeq,  &Vu1FastPath::testIbne, nullptr,
                                                     nullptr,                &Vu1FastPath::testIbltz,
                                                     &Vu1FastPath::testIbgtz, &Vu1FastPath::testIblez,
                                                     &Vu1FastPath::testIbgez};
        // 0x28 is entry 0. The null entries 2 and 3 stand for 0x2A and 0x2B, which are refused
        // here.
        const Vu1FastHandler test = kTests[op - 0x28];
        if (test == nullptr) return false;
        Vu1FastOp record;
        record.handler = test;
        record.index1 = static_cast<uint16_t>(isReg);
        record.index2 = static_cast<uint16_t>(itReg);
        record.flags = snapshotBits;
        appendOp(record);
    }
    // The jump address is taken before the link is written, since JALR may use the same register
    // for both.
    if (kind == kJr || kind == kJalr) {
        Vu1FastOp record;
        record.handler = &Vu1FastPath::setJumpTarget;
        record.index1 = static_cast<uint16_t>(isReg);
        record.flags = snapshotBits & 1;
        appendOp(record);
    }
    if ((kind == kBal || kind == kJalr) && itReg != 0) {
        Vu1FastOp record;
        record.handler = &Vu1FastPath::writeLink;
        // The link counts pairs, not bytes, and points past the delay slot: a branch at 0x40
        // stores (0x40 + 16) / 8 = 10.
        record.imm = static_cast<int32_t>((k + 16) / 8);
        record.index2 = static_cast<uint16_t>(itReg);
        appendOp(record);
    }
    // The delay slot.
    const uint32_t slot = k + 8;
    if (uint64_t(slot) + 8 > microSize_) return false;
    const uint32_t slotLower = wordAt(micro_, slot);
    const uint32_t slotUpper = wordAt(micro_, slot + 4);
    if ((slotUpper >> 30) & 1) return false;
    if (!(slotUpper >> 31) && refusedAfterControl(slotLower, slotUpper)) return false;
    if (!translatePair(slot, false, 0)) return false;

    const uint32_t target = branchTarget(k, lower);
    // An indirect jump has no target known at translation, so the early commit is tested against
    // each return address collected by translate.
    if (kind == kJr || kind == kJalr) {
        for (const uint32_t point : returnPoints_) {
            if (!canCommitEarly(point)) return false;
        }
    } else {
        if (!canCommitEarly(target)) return false;
        // A conditional branch can also go on after its slot, so pending results must be invisible
        // on both ways.
        if (kind == kConditional && !canCommitEarly(k + 16)) return false;
    }
    // The next block starts with an empty pending list, so what is still waiting has to be
    // committed before the jump record.
    commitPendingUpTo(kAll);
    Vu1FastOp jump;
    if (kind == kJr || kind == kJalr) {
        jump.handler = &Vu1FastPath::jumpIndirect;
        appendOp(jump);
        return true;
    }
    if (kind == kConditional) {
        // The fixup stores the index that the next appended record will get, so it must be pushed
        // before appendOp. A conditional branch emits two jumps: branchIf to the target, then a
        // plain branch to k + 16.
        fixups_.push_back({program_.ops.size(), target});
        jump.handler = &Vu1FastPath::branchIf;
        appendOp(jump);
        fixups_.push_back({program_.ops.size(), k + 16});
    } else {
        fixups_.push_back({program_.ops.size(), target});
    }
    jump.handler = &Vu1FastPath::branch;
    appendOp(jump);
    return true;
}

// The pair after the one with the end bit still runs, so both are translated before the final
// commits and the end record.
bool Vu1FastPath::translateProgramEnd(uint32_t k) {
    if (!translatePair(k, false, 0)) return false;
    if (uint64_t(k) + 16 > microSize_) return false;
    // The last pair is translated as part of this block; if it is also the start of another block,
    // the program is refused.
    if (blockStart_[(k + 8) / 8]) return false;
    const uint32_t lastLower = wordAt(micro_, k + 8);
    const uint32_t lastUpper = wordAt(micro_, k + 12);
    if ((lastUpper >> 30) & 1) return false;
    if (!(lastUpper >> 31) && refusedAfterControl(lastLower, lastUpper)) return false;
    if (!translatePair(k + 8, false, 0)) return false;
    commitPendingUpTo(kAll);
    Vu1FastOp end;
    end.handler = &Vu1FastPath::endProgram;
    // Address after the last pair that ran: an end bit at 0x100 gives 0x110.
    end.imm = static_cast<int32_t>(k + 16);
    appendOp(end);
    return true;
}

// Works in three steps: scan the reached pairs for facts about the whole program, translate each
// block, then fill in the branch targets. It returns false as soon as something cannot be
// expressed, which leaves the records made so far in the program.
bool Vu1FastPath::translate(uint32_t entry, const std::vector<uint32_t>& blockStarts, const uint8_t* reached) {
    // Maps a pair number to the index of its block's first record; -1 marks a pair where no block
    // starts.
    std::vector<int32_t> table(2048, -1);
    std::vector<uint16_t> heldIntoTarget(2048, 0);
    uint16_t heldIntoAnyTarget = 0;
    for (const uint32_t start : blockStarts) blockStart_[(start / 8) % 2048] = 1;
    // This scan has to finish before any record is made: markMac needs readsMac_, and
    // canCommitEarly is asked about the return points of calls that may stand further on.
    for (uint32_t i = 0; i < 2048; ++i) {
        if (!reached[i] || uint64_t(i) * 8 + 8 > microSize_) continue;
        const uint32_t lower = wordAt(micro_, i * 8);
        const uint32_t upper = wordAt(micro_, i * 8 + 4);
        if (upper >> 31) continue;
        const uint32_t op = lower >> 25;
        if (op == 0x18 || op == 0x1A || op == 0x1B) readsMac_ = true;
        // BAL and JALR return to the pair after their delay slot, 16 bytes on.
        if (op == 0x21 || op == 0x25) returnPoints_.push_back(i * 8 + 16);
        // A branch whose delay slot writes an integer register with the old
        // value held for one pair: the pair at its target sees the old value.
        const PairKind kind = classify(lower, upper);
        if (isBranchKind(kind) && uint64_t(i) * 8 + 16 <= microSize_) {
            const VuDecodedPair slot = decodePair(1, micro_, i * 8 + 8);
            if (slot.lowerUsage.holdsOldVi && slot.lowerUsage.viWrites != 0) {
                // An indirect jump may land on any block, so its held registers count against all
                // of them.
                if (kind == kJr || kind == kJalr)
                    heldIntoAnyTarget |= slot.lowerUsage.viWrites;
                else
                    heldIntoTarget[branchTarget(i * 8, lower) / 8] |= slot.lowerUsage.viWrites;
            }
        }
    }
    for (const uint32_t start : blockStarts) {
        table[start / 8] = static_cast<int32_t>(program_.ops.size());
        // The header carries the block's cycle count, which is known only at the end. It is kept
        // as an index because the vector may move its records as it grows.
        const size_t header = program_.ops.size();
        Vu1FastOp headerRecord;
        headerRecord.handler = &Vu1FastPath::addBlockCycles;
        appendOp(headerRecord);
        // Timing starts afresh in each block: cycle numbers count from its first pair and no stall
        // is carried over from the block before.
        block_ = Vu1BlockState{};
        uint32_t k = start;
        for (;;) {
            if (uint64_t(k) + 8 > microSize_) return false;
            vu1StopAddress = k;
            const uint32_t lower = wordAt(micro_, k);
            const uint32_t upper = wordAt(micro_, k + 4);
            const PairKind kind = classify(lower, upper);
            if (kind == kRefused) return false;
            bool takeSnapshot = false;
            uint32_t snapshotRegister = 0;
            // A snapshot makes sense only if the next pair runs straight after this one in the
            // same block, so block boundaries and the end bit rule it out.
            if (!isBranchKind(kind) && uint64_t(k) + 16 <= microSize_ && !((upper >> 30) & 1) &&
                !blockStart_[(k + 8) / 8]) {
                const uint32_t nextLower = wordAt(micro_, k + 8);
                const uint32_t nextUpper = wordAt(micro_, k + 12);
                const PairKind next = classify(nextLower, nextUpper);
                const VuDecodedPair pair = decodePair(1, micro_, k);
                if (!(nextUpper >> 31) && (next == kJr || next == kJalr || next == kConditional) &&
                    pair.lowerUsage.holdsOldVi && pair.lowerUsage.viWrites != 0) {
                    const uint16_t r = highestVi(pair.lowerUsage.viWrites);
                    // The snapshot is needed only if the branch reads that register. A jump reads
                    // one, a conditional branch may read two.
                    if (r == is(nextLower) || (next == kConditional && r == it(nextLower))) {
                        takeSnapshot = true;
                        snapshotRegister = r;
                    }
                }
            }
            // A jump target whose first pair tests an integer register: the
            // pair that ran before it (the one above, or the delay slot of a
            // branch to it) may hold that register's old value, which the
            // translated test would not see.
            if ((kind == kJr || kind == kJalr || kind == kConditional) && k == start) {
                uint16_t reads = static_cast<uint16_t>(1u << is(lower));
                if (kind == kConditional) reads |= static_cast<uint16_t>(1u << it(lower));
                // VI0 is constant and has no old value, so its bit is cleared: a test of VI0 and
                // VI4 gives 0x11, then 0x10.
                reads &= 0xFFFE;
                if (k >= 8) {
                    // The pair above is checked without asking whether it is reached, which can
                    // only refuse more programs than necessary.
                    const VuDecodedPair previous = decodePair(1, micro_, k - 8);
                    if (previous.lowerUsage.holdsOldVi && (previous.lowerUsage.viWrites & reads)) return false;
                }
                if ((heldIntoTarget[(k / 8) % 2048] | heldIntoAnyTarget) & reads) return false;
            }
            if (isBranchKind(kind)) {
                if (!translateBranchEnd(k, kind)) return false;
                break;
            }
            if ((upper >> 30) & 1) {
                if (!translateProgramEnd(k)) return false;
                break;
            }
            if (!translatePair(k, takeSnapshot, snapshotRegister)) return false;
            // The next pair belongs to another block, so this one ends here with a plain branch to
            // it. That keeps each pair's records in one place for jumps from elsewhere. The bound
            // keeps the index inside blockStart_.
            if (uint64_t(k) + 8 < 0x4000 && blockStart_[(k + 8) / 8]) {
                if (!canCommitEarly(k + 8)) return false;
                commitPendingUpTo(kAll);
                fixups_.push_back({program_.ops.size(), k + 8});
                Vu1FastOp fall;
                fall.handler = &Vu1FastPath::branch;
                appendOp(fall);
                break;
            }
            k += 8;
        }
        // The count includes the stalls found on the way, as block_.cycle is one past the issue
        // cycle of the block's last pair.
        program_.ops[header].imm = static_cast<int32_t>(static_cast<uint32_t>(block_.cycle));
    }
    program_.entryOp = table[(entry / 8) % 2048];
    // Targets are filled in last because a forward branch names a block that had no index yet. A
    // target where no block starts refuses the program.
    for (const Vu1Fixup& fixup : fixups_) {
        const int32_t index = table[(fixup.target / 8) % 2048];
        if (index < 0) return false;
        program_.ops[fixup.opIndex].imm = index;
    }
    std::copy(table.begin(), table.end(), program_.blockIndex.begin());
    return true;
}
