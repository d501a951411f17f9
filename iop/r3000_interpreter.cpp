/*
 * Executes one R3000 instruction per call: it fetches the word at ctx.pc, decodes its fields, runs
 * one case of a large switch, then settles the load delay and the next pc. What must outlast a
 * call lives in the context. A taken branch leaves its target there for the call that runs the
 * delay slot, and a loaded value waits there until the end of the following instruction. Faulting
 * cases go through raiseException and return at once, so they skip that final settling. RAM is
 * reached through a raw pointer where possible, and other addresses go through IopMemory.
 */
#include "iop/r3000_interpreter.h"

#include <cstring>

#include "iop/memory.h"

namespace kovu::iop::detail {

namespace {

constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
constexpr uint32_t kRamSize = IopMemory::kRamSize;
constexpr uint32_t kSrBev = 1u << 22;

// Combined decode index: the opcode, or 64 + funct for SPECIAL.
constexpr uint32_t special(uint32_t funct) { return 64 + funct; }

// memcpy avoids alignment and aliasing trouble. The bytes are taken in host order, which matches
// the little-endian IOP on a little-endian host. The caller must have checked that all four bytes
// lie in RAM.
uint32_t loadRamWord(const uint8_t* ram, uint32_t physical) {
    uint32_t value;
    std::memcpy(&value, ram + physical, 4);
    return value;
}

}  // namespace

// ram_ caches the buffer's address, so it is valid only while the memory object lives and keeps
// that same buffer.
R3000Interpreter::R3000Interpreter(IopMemory& memory) : memory_(memory), ram_(memory.ram()) {}

// On signed overflow, such as 0x7FFFFFFF + 1, result is left unwritten and the caller raises the
// exception before touching the destination register.
bool R3000Interpreter::checkedAdd(uint32_t a, uint32_t b, uint32_t& result) {
    int32_t sum;
    if (__builtin_add_overflow(int32_t(a), int32_t(b), &sum)) return false;
    result = uint32_t(sum);
    return true;
}

bool R3000Interpreter::checkedSub(uint32_t a, uint32_t b, uint32_t& result) {
    int32_t difference;
    if (__builtin_sub_overflow(int32_t(a), int32_t(b), &difference)) return false;
    result = uint32_t(difference);
    return true;
}

void R3000Interpreter::raiseException(IopCpuContext& ctx, uint32_t code, uint32_t pc, bool inDelaySlot,
                                      uint32_t badVAddr) {
    uint32_t* cop0 = ctx.cop0;
    // A fault in a delay slot reports the branch, so that returning to EPC runs the branch again.
    // A fault at 0x1004 in the slot of a branch at 0x1000 gives EPC 0x1000 and sets Cause bit 31.
    cop0[iop_cop0::kEpc] = inDelaySlot ? pc - 4 : pc;
    // The mask clears bit 31 and the code field in bits 2 to 6 and keeps the rest, including the
    // interrupt pending bits.
    cop0[iop_cop0::kCause] =
        (cop0[iop_cop0::kCause] & 0x7FFFFF83u) | (code << 2) | (inDelaySlot ? 0x80000000u : 0u);
    if (code == iop_exception::kAddressLoad || code == iop_exception::kAddressStore) {
        cop0[iop_cop0::kBadVAddr] = badVAddr;
    }
    const uint32_t sr = cop0[iop_cop0::kSr];
    // The low six bits form a three-deep stack of mode and interrupt-enable pairs. Shifting by two
    // saves the current pair and leaves 00, kernel mode with interrupts off: 0x01 becomes 0x04.
    // The oldest pair is lost.
    cop0[iop_cop0::kSr] = (sr & ~0x3Fu) | ((sr & 0xFu) << 2);
    ctx.pc = (sr & kSrBev) ? kBootExceptionVector : kExceptionVector;
    ctx.loadPending = false;
    ctx.inDelaySlot = false;
    ctx.exceptionRaised = true;
}

// Returns false once ctx.exitRequested is set, after a normal step and after a fault alike;
// nothing in here sets that flag.
bool R3000Interpreter::interpretR3000(IopCpuContext& ctx) {
    const uint32_t pc = ctx.pc;
    const uint32_t pcPhysical = pc & kPhysicalMask;
    const uint32_t word =
        ((pc & 3) == 0 && pcPhysical <= kRamSize - 4) ? loadRamWord(ram_, pcPhysical) : memory_.read32(pc);

    // The delay-slot state is taken over and cleared before execution, because a branch below sets
    // it again for the next call. The local copies still serve the fault path and the final pc
    // choice.
    const bool wasDelaySlot = ctx.inDelaySlot;
    const uint32_t savedTarget = ctx.branchTarget;
    ctx.inDelaySlot = false;
    ctx.yieldRequested = false;
    ctx.exceptionRaised = false;

    const uint32_t op = word >> 26;
    const uint32_t rs = (word >> 21) & 31;
    const uint32_t rt = (word >> 16) & 31;
    const uint32_t rd = (word >> 11) & 31;
    const uint32_t sa = (word >> 6) & 31;
    const uint32_t funct = word & 63;
    // Arithmetic, compares, branches and addresses use this sign-extended form; the logical
    // operations and LUI use the zero-extended one.
    const uint32_t imm = uint32_t(int32_t(int16_t(word & 0xFFFF)));
    const uint32_t uimm = word & 0xFFFF;
    uint32_t* const r = ctx.gpr;
    // Operands are read before the load in flight lands. An ADDU right after an LW of its source
    // register therefore computes with the old value, as the load delay demands.
    const uint32_t vs = r[rs];
    const uint32_t vt = r[rt];

    uint32_t written = 0;  // register this instruction wrote (0: none)
    // Writes to register 0 are dropped, and written stays 0 for them. Results must go through
    // here, or the load-delay step at the end could overwrite them with an older loaded value.
    auto set = [&](uint32_t reg, uint32_t value) {
        if (reg != 0) {
            r[reg] = value;
            written = reg;
        }
    };
    bool isLoad = false;
    uint32_t loadReg = 0;
    uint32_t loadValue = 0;
    bool branch = false;
    uint32_t target = 0;
    auto branchIf = [&](bool taken) {
        if (taken) {
            branch = true;
            // The offset counts words from the delay slot: at pc 0x1000 a field of 0xFFFF is -1,
            // so the target is 0x1004 - 4 = 0x1000, the branch itself.
            target = pc + 4 + (imm << 2);
        }
    };
    // Meant to be returned directly from a case: ctx.pc already holds the vector, and running on
    // to the end would replace it.
    auto fault = [&](uint32_t code, uint32_t badVAddr = 0) {
        raiseException(ctx, code, pc, wasDelaySlot, badVAddr);
        return !ctx.exitRequested;
    };

    const uint32_t address = vs + imm;  // loads and stores
    const uint32_t physical = address & kPhysicalMask;

    // Primary opcodes end at 63, so SPECIAL functions placed from 64 upward share the switch
    // without clashing.
    switch (op != 0 ? op : special(funct)) {
        // ---- REGIMM, jumps and branches ----
        case 1: {
            const bool negative = int32_t(vs) < 0;
            switch (rt) {
                case 0: branchIf(negative); break;
                case 1: branchIf(!negative); break;
                // The link in r31 is written whether or not the branch is taken, and points past
                // the delay slot.
                case 16:
                case 17:
                    set(31, pc + 8);
                    branchIf(rt == 16 ? int32_t(r[rs]) < 0 : int32_t(r[rs]) >= 0);
                    break;
                default: return fault(iop_exception::kReservedInstruction);
            }
            break;
        }
        case 2:
        case 3:
            if (op == 3) set(31, pc + 8);
            branch = true;
            // The 26-bit field selects a word in the 256 MB region of the delay slot: at pc
            // 0x80001000 a field of 0x400 gives 0x80001000.
            target = ((pc + 4) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2);
            break;
        case 4: branchIf(vs == vt); break;
        case 5: branchIf(vs != vt); break;
        case 6: branchIf(int32_t(vs) <= 0); break;
        case 7: branchIf(int32_t(vs) > 0); break;

        // ---- immediate arithmetic ----
        case 8: {
            uint32_t sum;
            if (!checkedAdd(vs, imm, sum)) return fault(iop_exception::kOverflow);
            set(rt, sum);
            break;
        }
        case 9: set(rt, vs + imm); break;
        case 10: set(rt, int32_t(vs) < int32_t(imm) ? 1 : 0); break;
        // The immediate is sign-extended first and then compared unsigned, so a field of 0xFFFF
        // stands for 0xFFFFFFFF.
        case 11: set(rt, vs < imm ? 1 : 0); break;
        case 12: set(rt, vs & uimm); break;
        case 13: set(rt, vs | uimm); break;
        case 14: set(rt, vs ^ uimm); break;
        case 15: set(rt, uimm << 16); break;

        // ---- system coprocessor ----
        case 16:
            if (rs == 0) {  // MFC0, a delayed load
                isLoad = true;
                loadReg = rt;
                loadValue = ctx.cop0[rd];
            } else if (rs == 4) {  // MTC0
                ctx.cop0[rd] = vt;
            } else if (rs == 16 && funct == 16) {  // RFE pops the enable and mode pairs
                const uint32_t sr = ctx.cop0[iop_cop0::kSr];
                // Undoes the shift made by raiseException, so 0x04 becomes 0x01 again. Bits 4 and
                // 5 keep their value.
                ctx.cop0[iop_cop0::kSr] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
            } else {
                return fault(iop_exception::kReservedInstruction);
            }
            break;

        // ---- loads ----
        case 32:  // LB
        case 36:  // LBU
        {
            const uint8_t byte = physical < kRamSize ? ram_[physical] : memory_.read8(address);
            isLoad = true;
            loadReg = rt;
            loadValue = op == 32 ? uint32_t(int32_t(int8_t(byte))) : byte;
            break;
        }
        case 33:  // LH
        case 37:  // LHU
        {
            // Alignment is tested before any access, so a faulting load neither reads a device
            // register nor starts a delayed load.
            if (address & 1) return fault(iop_exception::kAddressLoad, address);
            uint16_t half;
            if (physical <= kRamSize - 2) {
                std::memcpy(&half, ram_ + physical, 2);
            } else {
                half = memory_.read16(address);
            }
            isLoad = true;
            loadReg = rt;
            loadValue = op == 33 ? uint32_t(int32_t(int16_t(half))) : half;
            break;
        }
        case 35: {  // LW
            if (address & 3) return fault(iop_exception::kAddressLoad, address);
            isLoad = true;
            loadReg = rt;
            loadValue = physical <= kRamSize - 4 ? loadRamWord(ram_, physical) : memory_.read32(address);
            break;
        }
        case 34:  // LWL
        case 38:  // LWR
        {
            const uint32_t aligned = address & ~3u;
            const uint32_t alignedPhysical = aligned & kPhysicalMask;
            const uint32_t memoryWord =
                alignedPhysical <= kRamSize - 4 ? loadRamWord(ram_, alignedPhysical) : memory_.read32(aligned);
            // The usual LWL/LWR pair merges into the value still in flight
            // for rt, so the pair yields the whole unaligned word.
            const uint32_t current = (ctx.loadPending && ctx.pendingLoadReg == rt) ? ctx.pendingLoadValue : vt;
            const uint32_t k = address & 3;
            isLoad = true;
            loadReg = rt;
            if (op == 34) {
                // LWL fills the top of the register and LWR the bottom. For a word at 0x1001, LWR
                // at 0x1001 (k = 1) puts three bytes in the low 24 bits, and LWL at 0x1004 (k = 0)
                // puts one byte in the top 8.
                loadValue = (memoryWord << (24 - 8 * k)) | (current & (0x00FFFFFFu >> (8 * k)));
            } else {
                static constexpr uint32_t kKeep[4] = {0, 0xFF000000u, 0xFFFF0000u, 0xFFFFFF00u};
                loadValue = (memoryWord >> (8 * k)) | (current & kKeep[k]);
            }
            break;
        }

        // ---- stores ----
        case 40: memory_.write8(address, uint8_t(vt)); break;
        case 41:
            if (address & 1) return fault(iop_exception::kAddressStore, address);
            memory_.write16(address, uint16_t(vt));
            break;
        case 43:
            if (address & 3) return fault(iop_exception::kAddressStore, address);
            memory_.write32(address, vt);
            break;
        case 42:  // SWL
        case 46:  // SWR
        {
            const uint32_t aligned = address & ~3u;
            // A partial store is a read, merge and write of the aligned word. For a word at
            // 0x1001, SWR at 0x1001 keeps the lowest byte of memory and stores vt << 8, and SWL at
            // 0x1004 replaces only the lowest byte with vt >> 24.
            const uint32_t m = memory_.read32(aligned);
            const uint32_t k = address & 3;
            uint32_t merged;
            if (op == 42) {
                static constexpr uint32_t kKeep[4] = {0xFFFFFF00u, 0xFFFF0000u, 0xFF000000u, 0};
                merged = (m & kKeep[k]) | (vt >> (24 - 8 * k));
            } else {
                static constexpr uint32_t kKeep[4] = {0, 0xFFu, 0xFFFFu, 0xFFFFFFu};
                merged = (m & kKeep[k]) | (vt << (8 * k));
            }
            memory_.write32(aligned, merged);
            break;
        }

        // ---- SPECIAL ----
        case special(0): set(rd, vt << sa); break;
        case special(2): set(rd, vt >> sa); break;
        case special(3): set(rd, uint32_t(int32_t(vt) >> sa)); break;
        case special(4): set(rd, vt << (vs & 31)); break;
        case special(6): set(rd, vt >> (vs & 31)); break;
        case special(7): set(rd, uint32_t(int32_t(vt) >> (vs & 31))); break;
        case special(8):
            branch = true;
            target = vs;
            break;
        case special(9):
            set(rd != 0 ? rd : 31, pc + 8);
            branch = true;
            target = r[rs];  // read after the link is written
            break;
        // EPC receives the address of the SYSCALL or BREAK itself, so a handler has to step past
        // it to resume.
        case special(12): return fault(iop_exception::kSyscall);
        case special(13): return fault(iop_exception::kBreak);
        case special(16): set(rd, ctx.hi); break;
        case special(17): ctx.hi = vs; break;
        case special(18): set(rd, ctx.lo); break;
        case special(19): ctx.lo = vs; break;
        case special(24): {
            // Both operands are widened with their sign before multiplying: -1 times 2 leaves
            // 0xFFFFFFFF in hi and 0xFFFFFFFE in lo.
            const uint64_t product = uint64_t(int64_t(int32_t(vs)) * int64_t(int32_t(vt)));
            ctx.hi = uint32_t(product >> 32);
            ctx.lo = uint32_t(product);
            break;
        }
        case special(25): {
            const uint64_t product = uint64_t(vs) * uint64_t(vt);
            ctx.hi = uint32_t(product >> 32);
            ctx.lo = uint32_t(product);
            break;
        }
        case special(26): {
            const int32_t n = int32_t(vs);
            const int32_t d = int32_t(vt);
            // Division by zero raises no exception on this CPU. It leaves -1 or 1 as the quotient,
            // by the sign of the dividend, and the dividend as the remainder; the test also keeps
            // the host from dividing by zero.
            if (d == 0) {
                ctx.lo = n >= 0 ? 0xFFFFFFFFu : 1u;
                ctx.hi = vs;
            } else if (vs == 0x80000000u && d == -1) {
                // The true quotient 0x80000000 does not fit in a signed word, and the host
                // division would be undefined, so the result is set by hand.
                ctx.lo = 0x80000000u;
                ctx.hi = 0;
            } else {
                // C++ truncates toward zero as the CPU does: -7 / 2 gives -3 in lo and -1 in hi.
                ctx.lo = uint32_t(n / d);
                ctx.hi = uint32_t(n % d);
            }
            break;
        }
        case special(27):
            if (vt == 0) {
                ctx.lo = 0xFFFFFFFFu;
                ctx.hi = vs;
            } else {
                ctx.lo = vs / vt;
                ctx.hi = vs % vt;
            }
            break;
        case special(32): {
            uint32_t sum;
            if (!checkedAdd(vs, vt, sum)) return fault(iop_exception::kOverflow);
            set(rd, sum);
            break;
        }
        case special(33): set(rd, vs + vt); break;
        case special(34): {
            uint32_t difference;
            if (!checkedSub(vs, vt, difference)) return fault(iop_exception::kOverflow);
            set(rd, difference);
            break;
        }
        case special(35): set(rd, vs - vt); break;
        case special(36): set(rd, vs & vt); break;
        case special(37): set(rd, vs | vt); break;
        case special(38): set(rd, vs ^ vt); break;
        case special(39): set(rd, ~(vs | vt)); break;
        case special(42): set(rd, int32_t(vs) < int32_t(vt) ? 1 : 0); break;
        case special(43): set(rd, vs < vt ? 1 : 0); break;

        default: return fault(iop_exception::kReservedInstruction);
    }

    // Load delay: the value in flight lands now, unless this instruction
    // wrote that register itself; this instruction's load goes in flight.
    if (ctx.loadPending) {
        if (ctx.pendingLoadReg != 0 && ctx.pendingLoadReg != written) r[ctx.pendingLoadReg & 31] = ctx.pendingLoadValue;
        ctx.loadPending = false;
    }
    // The older load has to land first because both use the same pending fields. A load into
    // register 0 still makes its memory access, but its value is dropped here.
    if (isLoad && loadReg != 0) {
        ctx.loadPending = true;
        ctx.pendingLoadReg = loadReg;
        ctx.pendingLoadValue = loadValue;
    }
    r[0] = 0;

    // A taken branch at 0x1000 leaves pc at 0x1004 with its target saved; the next call runs
    // 0x1004 and arrives here to jump.
    if (wasDelaySlot) {
        ctx.pc = savedTarget;  // a branch in a delay slot is ignored
    } else {
        ctx.pc = pc + 4;
        // A branch not taken leaves inDelaySlot clear, so a fault in the instruction after it
        // reports that instruction's own address.
        if (branch) {
            ctx.inDelaySlot = true;
            ctx.branchTarget = target;
        }
    }
    return !ctx.exitRequested;
}

}  // namespace kovu::iop::detail
