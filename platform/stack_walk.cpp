#include "platform/stack_walk.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

// The unwinder's lookup of the table entry that covers a code address, with
// the start of its function in func. libgcc (through the loader's lock-free
// _dl_find_object) and LLVM's libunwind both export it; neither header
// declares it.
extern "C" {
struct dwarf_eh_bases {
    void* tbase;
    void* dbase;
    void* func;
};
const void* _Unwind_Find_FDE(void* pc, struct dwarf_eh_bases* bases);
}

namespace platform {

namespace {

// 0: not tried yet, 1: the kernel copies for this process, -1: refused (a
// system that filters the call), so a pipe carries the bytes instead.
std::atomic<int> processReadState{0};

// The kernel copies the bytes into a pipe and back: an unreadable byte fails
// the write with EFAULT instead of a fault. Raw system calls, so that no
// sanitizer checks the source range as a buffer of the program's.
bool readThroughPipe(uint64_t address, void* into, size_t bytes) {
    int ends[2];
    if (syscall(SYS_pipe2, ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    const bool ok = syscall(SYS_write, ends[1], address, bytes) == long(bytes) &&
                    syscall(SYS_read, ends[0], into, bytes) == long(bytes);
    syscall(SYS_close, ends[0]);
    syscall(SYS_close, ends[1]);
    return ok;
}

}  // namespace

bool readOwnMemory(uint64_t address, void* into, size_t bytes) {
    if (bytes == 0) return true;
    if (address + bytes < address) return false;
    if (processReadState.load(std::memory_order_relaxed) >= 0) {
        iovec local{into, bytes};
        iovec remote{reinterpret_cast<void*>(address), bytes};
        const long got = syscall(SYS_process_vm_readv, syscall(SYS_getpid), &local, 1UL, &remote, 1UL, 0UL);
        if (got == long(bytes)) {
            processReadState.store(1, std::memory_order_relaxed);
            return true;
        }
        // EFAULT (or a short copy): those bytes are not all readable.
        if (got >= 0 || (errno != ENOSYS && errno != EPERM)) return false;
        processReadState.store(-1, std::memory_order_relaxed);
    }
    return readThroughPipe(address, into, bytes);
}

#if defined(__x86_64__)

namespace {

// The registers by their unwind-table numbers: 0 rax, 1 rdx, 2 rcx, 3 rbx,
// 4 rsi, 5 rdi, 6 rbp, 7 rsp, 8-15 r8-r15, 16 the return address.
constexpr unsigned kRegisters = 17;
constexpr unsigned kFramePointer = 6;
constexpr unsigned kStackPointer = 7;
constexpr unsigned kReturnAddress = 16;
constexpr int kContextRegister[kRegisters] = {REG_RAX, REG_RDX, REG_RCX, REG_RBX, REG_RSI, REG_RDI,
                                               REG_RBP, REG_RSP, REG_R8,  REG_R9,  REG_R10, REG_R11,
                                               REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP};

struct Frame {
    uint64_t registers[kRegisters] = {};
    bool known[kRegisters] = {};
    // The frame stopped at an instruction that a signal interrupted, not at
    // a return address (which lies after its call).
    bool interrupted = false;
};

// Bytes of the unwind tables, read with a bound. The tables belong to the
// loaded files and are mapped readable for as long as those are.
struct Reader {
    const uint8_t* at;
    const uint8_t* end;
    bool ok = true;

    bool take(void* into, size_t bytes) {
        if (!ok || size_t(end - at) < bytes) {
            ok = false;
            return false;
        }
        std::memcpy(into, at, bytes);
        at += bytes;
        return true;
    }
    template <typename T>
    T fixed() {
        T value{};
        take(&value, sizeof value);
        return value;
    }
    uint8_t byte() { return fixed<uint8_t>(); }
    uint64_t uleb() {
        uint64_t value = 0;
        for (unsigned shift = 0;; shift += 7) {
            const uint8_t b = byte();
            if (!ok) return 0;
            if (shift < 64) value |= uint64_t(b & 0x7f) << shift;
            if ((b & 0x80) == 0) return value;
        }
    }
    int64_t sleb() {
        uint64_t value = 0;
        unsigned shift = 0;
        uint8_t b = 0;
        do {
            b = byte();
            if (!ok) return 0;
            if (shift < 64) value |= uint64_t(b & 0x7f) << shift;
            shift += 7;
        } while ((b & 0x80) != 0);
        if (shift < 64 && (b & 0x40) != 0) value |= ~uint64_t(0) << shift;
        return int64_t(value);
    }
    void skip(uint64_t bytes) {
        if (!ok || uint64_t(end - at) < bytes) {
            ok = false;
            return;
        }
        at += bytes;
    }
};

// A pointer of the tables in its encoding's form, not relocated (the
// callers want only a length, or nothing). Aligned pointers do not occur in
// these tables on this system.
bool readEncoded(Reader& r, uint8_t encoding, uint64_t& value) {
    value = 0;
    if (encoding == 0xff) return true;  // omitted
    if ((encoding & 0x70) == 0x50) return false;
    switch (encoding & 0x0f) {
        case 0x00: value = r.fixed<uint64_t>(); break;
        case 0x01: value = r.uleb(); break;
        case 0x02: value = r.fixed<uint16_t>(); break;
        case 0x03: value = r.fixed<uint32_t>(); break;
        case 0x04: value = r.fixed<uint64_t>(); break;
        case 0x09: value = uint64_t(r.sleb()); break;
        case 0x0a: value = uint64_t(int64_t(r.fixed<int16_t>())); break;
        case 0x0b: value = uint64_t(int64_t(r.fixed<int32_t>())); break;
        case 0x0c: value = uint64_t(r.fixed<int64_t>()); break;
        default: return false;
    }
    return r.ok;
}

struct CommonEntry {
    uint64_t codeAlign = 1;
    int64_t dataAlign = 1;
    unsigned returnColumn = kReturnAddress;
    uint8_t pointerEncoding = 0;
    bool augmented = false;
    bool signalFrame = false;
    const uint8_t* instructions = nullptr;
    const uint8_t* end = nullptr;
};

// The length of a table entry and the reader over its body; false for the
// end mark and the 64-bit form (which this system's tables do not use).
bool entryBody(const uint8_t* entry, Reader& body) {
    uint32_t length;
    std::memcpy(&length, entry, 4);
    if (length == 0 || length >= 0xfffffff0u) return false;
    body = Reader{entry + 4, entry + 4 + length};
    return true;
}

bool parseCommonEntry(const uint8_t* entry, CommonEntry& cie) {
    Reader r{nullptr, nullptr};
    if (!entryBody(entry, r) || r.fixed<uint32_t>() != 0) return false;
    const uint8_t version = r.byte();
    if (version != 1 && version != 3) return false;
    const uint8_t* augmentation = r.at;
    while (r.ok && r.byte() != 0) {
    }
    if (!r.ok || (augmentation[0] == 'e' && augmentation[1] == 'h')) return false;
    cie.codeAlign = r.uleb();
    cie.dataAlign = r.sleb();
    cie.returnColumn = version == 1 ? r.byte() : unsigned(r.uleb());
    if (augmentation[0] == 'z') {
        cie.augmented = true;
        const uint64_t size = r.uleb();
        if (!r.ok || size > uint64_t(r.end - r.at)) return false;
        const uint8_t* dataEnd = r.at + size;
        for (const uint8_t* a = augmentation + 1; *a != 0; ++a) {
            if (*a == 'R') {
                cie.pointerEncoding = r.byte();
            } else if (*a == 'L') {
                r.byte();
            } else if (*a == 'P') {
                const uint8_t encoding = r.byte();
                uint64_t personality;
                if (!readEncoded(r, encoding, personality)) return false;
            } else if (*a == 'S') {
                cie.signalFrame = true;
            } else if (*a != 'B') {
                break;  // the data's length lets the rest be skipped
            }
        }
        r.at = dataEnd;
    } else if (augmentation[0] != 0) {
        return false;
    }
    cie.instructions = r.at;
    cie.end = r.end;
    return r.ok;
}

struct FrameEntry {
    CommonEntry cie;
    uint64_t range = 0;
    const uint8_t* instructions = nullptr;
    const uint8_t* end = nullptr;
};

bool parseFrameEntry(const uint8_t* entry, FrameEntry& fde) {
    Reader r{nullptr, nullptr};
    if (!entryBody(entry, r)) return false;
    const uint8_t* pointerField = r.at;
    const uint32_t back = r.fixed<uint32_t>();
    if (!r.ok || back == 0 || !parseCommonEntry(pointerField - back, fde.cie)) return false;
    uint64_t start;  // the lookup gives the function's start already
    if (!readEncoded(r, fde.cie.pointerEncoding, start)) return false;
    if (!readEncoded(r, fde.cie.pointerEncoding & 0x0f, fde.range)) return false;
    if (fde.cie.augmented) r.skip(r.uleb());
    fde.instructions = r.at;
    fde.end = r.end;
    return r.ok;
}

enum class RuleKind : uint8_t { Unchanged, Undefined, Offset, ValueOffset, Register, Expression, ValueExpression };

struct Rule {
    RuleKind kind = RuleKind::Unchanged;
    int64_t value = 0;  // the offset from the frame's base, or the register
    const uint8_t* expression = nullptr;
    uint64_t expressionBytes = 0;
};

// One row of the rules: how the caller's registers and the frame's base
// (the caller's stack pointer) follow from this frame's registers.
struct Row {
    Rule rules[kRegisters];
    unsigned baseRegister = kStackPointer;
    int64_t baseOffset = 0;
    const uint8_t* baseExpression = nullptr;
    uint64_t baseExpressionBytes = 0;
};

constexpr int kRememberedRows = 6;

void setRule(Row& row, uint64_t reg, RuleKind kind, int64_t value) {
    if (reg >= kRegisters) return;  // vector registers: not needed for the walk
    row.rules[reg] = Rule{kind, value, nullptr, 0};
}

bool takeBlock(Reader& r, const uint8_t*& block, uint64_t& bytes) {
    bytes = r.uleb();
    block = r.at;
    r.skip(bytes);
    return r.ok;
}

// Runs the rule program from location on until the row that covers target.
bool runProgram(const uint8_t* from, const uint8_t* end, const CommonEntry& cie, uint64_t location, uint64_t target,
                Row& row, const Row& initial) {
    Row remembered[kRememberedRows];
    int rememberedCount = 0;
    Reader r{from, end};
    auto advance = [&](uint64_t delta) {
        location += delta * cie.codeAlign;
        return location <= target;
    };
    while (r.ok && r.at < r.end) {
        const uint8_t op = r.byte();
        const uint8_t operand = op & 0x3f;
        switch (op & 0xc0) {
            case 0x40:
                if (!advance(operand)) return true;
                continue;
            case 0x80: setRule(row, operand, RuleKind::Offset, int64_t(r.uleb()) * cie.dataAlign); continue;
            case 0xc0:
                if (operand < kRegisters) row.rules[operand] = initial.rules[operand];
                continue;
            default: break;
        }
        switch (op) {
            case 0x00: break;  // no operation
            case 0x01: {       // a new location
                const uint8_t* field = r.at;
                uint64_t address;
                if (!readEncoded(r, cie.pointerEncoding, address)) return false;
                if ((cie.pointerEncoding & 0x70) == 0x10) {
                    address += uint64_t(reinterpret_cast<uintptr_t>(field));
                } else if ((cie.pointerEncoding & 0x70) != 0) {
                    return false;
                }
                location = address;
                if (location > target) return true;
                break;
            }
            case 0x02:
                if (!advance(r.byte())) return true;
                break;
            case 0x03:
                if (!advance(r.fixed<uint16_t>())) return true;
                break;
            case 0x04:
                if (!advance(r.fixed<uint32_t>())) return true;
                break;
            case 0x05: {
                const uint64_t reg = r.uleb();
                setRule(row, reg, RuleKind::Offset, int64_t(r.uleb()) * cie.dataAlign);
                break;
            }
            case 0x06: {
                const uint64_t reg = r.uleb();
                if (reg < kRegisters) row.rules[reg] = initial.rules[reg];
                break;
            }
            case 0x07: setRule(row, r.uleb(), RuleKind::Undefined, 0); break;
            case 0x08: setRule(row, r.uleb(), RuleKind::Unchanged, 0); break;
            case 0x09: {
                const uint64_t reg = r.uleb();
                setRule(row, reg, RuleKind::Register, int64_t(r.uleb()));
                break;
            }
            case 0x0a:
                if (rememberedCount == kRememberedRows) return false;
                remembered[rememberedCount++] = row;
                break;
            case 0x0b:
                if (rememberedCount == 0) return false;
                row = remembered[--rememberedCount];
                break;
            case 0x0c:
                row.baseRegister = unsigned(r.uleb());
                row.baseOffset = int64_t(r.uleb());
                row.baseExpression = nullptr;
                break;
            case 0x0d:
                row.baseRegister = unsigned(r.uleb());
                row.baseExpression = nullptr;
                break;
            case 0x0e:
                row.baseOffset = int64_t(r.uleb());
                row.baseExpression = nullptr;
                break;
            case 0x0f:
                if (!takeBlock(r, row.baseExpression, row.baseExpressionBytes)) return false;
                break;
            case 0x10:
            case 0x16: {
                const uint64_t reg = r.uleb();
                Rule rule{op == 0x10 ? RuleKind::Expression : RuleKind::ValueExpression, 0, nullptr, 0};
                if (!takeBlock(r, rule.expression, rule.expressionBytes)) return false;
                if (reg < kRegisters) row.rules[reg] = rule;
                break;
            }
            case 0x11: {
                const uint64_t reg = r.uleb();
                setRule(row, reg, RuleKind::Offset, r.sleb() * cie.dataAlign);
                break;
            }
            case 0x12:
                row.baseRegister = unsigned(r.uleb());
                row.baseOffset = r.sleb() * cie.dataAlign;
                row.baseExpression = nullptr;
                break;
            case 0x13:
                row.baseOffset = r.sleb() * cie.dataAlign;
                row.baseExpression = nullptr;
                break;
            case 0x14: {
                const uint64_t reg = r.uleb();
                setRule(row, reg, RuleKind::ValueOffset, int64_t(r.uleb()) * cie.dataAlign);
                break;
            }
            case 0x15: {
                const uint64_t reg = r.uleb();
                setRule(row, reg, RuleKind::ValueOffset, r.sleb() * cie.dataAlign);
                break;
            }
            case 0x2e: r.uleb(); break;  // the size of pushed arguments
            case 0x2f: {
                const uint64_t reg = r.uleb();
                setRule(row, reg, RuleKind::Offset, -int64_t(r.uleb()) * cie.dataAlign);
                break;
            }
            default: return false;
        }
    }
    return r.ok;
}

// The tables' small stack machine, as far as rules use it; every load goes
// through readOwnMemory. false for an operation it does not know.
bool evaluate(const uint8_t* block, uint64_t bytes, const Frame& frame, bool pushBase, uint64_t base,
              uint64_t& result) {
    uint64_t stack[16];
    int depth = 0;
    auto push = [&](uint64_t value) {
        if (depth == 16) return false;
        stack[depth++] = value;
        return true;
    };
    auto pop = [&](uint64_t& value) {
        if (depth == 0) return false;
        value = stack[--depth];
        return true;
    };
    auto pushRegister = [&](uint64_t reg, int64_t offset) {
        return reg < kRegisters && frame.known[reg] && push(frame.registers[reg] + uint64_t(offset));
    };
    if (pushBase) push(base);
    Reader r{block, block + bytes};
    for (int steps = 0; r.ok && r.at < r.end; ++steps) {
        if (steps == 256) return false;
        const uint8_t op = r.byte();
        uint64_t a = 0, b = 0, c = 0, value = 0;
        bool ok = true;
        if (op >= 0x30 && op <= 0x4f) {
            ok = push(op - 0x30u);
        } else if (op >= 0x70 && op <= 0x8f) {
            ok = pushRegister(op - 0x70u, r.sleb());
        } else {
            switch (op) {
                case 0x03:  // an address
                case 0x0e:
                case 0x0f: ok = push(r.fixed<uint64_t>()); break;
                case 0x06: ok = pop(a) && readOwnMemory(a, &value, 8) && push(value); break;
                case 0x94: {
                    const uint8_t size = r.byte();
                    ok = size >= 1 && size <= 8 && pop(a) && readOwnMemory(a, &value, size) && push(value);
                    break;
                }
                case 0x08: ok = push(r.byte()); break;
                case 0x09: ok = push(uint64_t(int64_t(r.fixed<int8_t>()))); break;
                case 0x0a: ok = push(r.fixed<uint16_t>()); break;
                case 0x0b: ok = push(uint64_t(int64_t(r.fixed<int16_t>()))); break;
                case 0x0c: ok = push(r.fixed<uint32_t>()); break;
                case 0x0d: ok = push(uint64_t(int64_t(r.fixed<int32_t>()))); break;
                case 0x10: ok = push(r.uleb()); break;
                case 0x11: ok = push(uint64_t(r.sleb())); break;
                case 0x12: ok = pop(a) && push(a) && push(a); break;
                case 0x13: ok = pop(a); break;
                case 0x14: ok = depth >= 2 && push(stack[depth - 2]); break;
                case 0x15: {
                    const uint8_t index = r.byte();
                    ok = index < depth && push(stack[depth - 1 - index]);
                    break;
                }
                case 0x16: ok = pop(a) && pop(b) && push(a) && push(b); break;
                case 0x17: ok = pop(a) && pop(b) && pop(c) && push(a) && push(c) && push(b); break;
                case 0x19: ok = pop(a) && push(int64_t(a) < 0 ? uint64_t(-int64_t(a)) : a); break;
                case 0x1f: ok = pop(a) && push(uint64_t(-int64_t(a))); break;
                case 0x20: ok = pop(a) && push(~a); break;
                case 0x23: ok = pop(a) && push(a + r.uleb()); break;
                case 0x92: {
                    const uint64_t reg = r.uleb();
                    ok = pushRegister(reg, r.sleb());
                    break;
                }
                case 0x96: break;  // no operation
                case 0x28:         // a branch taken when the top is not 0
                case 0x2f: {       // a jump
                    const int16_t jump = r.fixed<int16_t>();
                    if (op == 0x28) {
                        if (!pop(a)) return false;
                        if (a == 0) break;
                    }
                    const int64_t target = int64_t(r.at - block) + jump;
                    if (target < 0 || uint64_t(target) > bytes) return false;
                    r.at = block + target;
                    break;
                }
                case 0x1a: case 0x1c: case 0x1e: case 0x21: case 0x22: case 0x24: case 0x25: case 0x26: case 0x27:
                case 0x29: case 0x2a: case 0x2b: case 0x2c: case 0x2d: case 0x2e: {
                    if (!pop(b) || !pop(a)) return false;
                    switch (op) {
                        case 0x1a: value = a & b; break;
                        case 0x1c: value = a - b; break;
                        case 0x1e: value = a * b; break;
                        case 0x21: value = a | b; break;
                        case 0x22: value = a + b; break;
                        case 0x24: value = b < 64 ? a << b : 0; break;
                        case 0x25: value = b < 64 ? a >> b : 0; break;
                        case 0x26: value = uint64_t(int64_t(a) >> (b < 64 ? b : 63)); break;
                        case 0x27: value = a ^ b; break;
                        case 0x29: value = a == b; break;
                        case 0x2a: value = int64_t(a) >= int64_t(b); break;
                        case 0x2b: value = int64_t(a) > int64_t(b); break;
                        case 0x2c: value = int64_t(a) <= int64_t(b); break;
                        case 0x2d: value = int64_t(a) < int64_t(b); break;
                        default: value = a != b; break;
                    }
                    ok = push(value);
                    break;
                }
                default: return false;
            }
        }
        if (!ok) return false;
    }
    if (!r.ok || depth == 0) return false;
    result = stack[depth - 1];
    return true;
}

bool hasTables(uint64_t address) {
    dwarf_eh_bases bases{};
    return _Unwind_Find_FDE(reinterpret_cast<void*>(address), &bases) != nullptr;
}

enum class Step { Next, End, Failed };

// One frame up by the unwind tables of the frame's code.
Step stepByTables(const Frame& frame, Frame& caller) {
    const uint64_t pc = frame.registers[kReturnAddress];
    // A return address lies after its call, which may be the function's
    // last instruction: its own row is the one before it.
    const uint64_t lookup = frame.interrupted ? pc : pc - 1;
    dwarf_eh_bases bases{};
    const auto* entry = static_cast<const uint8_t*>(_Unwind_Find_FDE(reinterpret_cast<void*>(lookup), &bases));
    FrameEntry fde;
    if (entry == nullptr || !parseFrameEntry(entry, fde)) return Step::Failed;
    const uint64_t start = uint64_t(reinterpret_cast<uintptr_t>(bases.func));
    if (lookup < start || lookup - start >= fde.range) return Step::Failed;
    Row initial;
    if (!runProgram(fde.cie.instructions, fde.cie.end, fde.cie, 0, ~uint64_t(0), initial, initial)) return Step::Failed;
    Row row = initial;
    if (!runProgram(fde.instructions, fde.end, fde.cie, start, lookup, row, initial)) return Step::Failed;

    uint64_t base = 0;
    if (row.baseExpression != nullptr) {
        if (!evaluate(row.baseExpression, row.baseExpressionBytes, frame, false, 0, base)) return Step::Failed;
    } else {
        if (row.baseRegister >= kRegisters || !frame.known[row.baseRegister]) return Step::Failed;
        base = frame.registers[row.baseRegister] + uint64_t(row.baseOffset);
    }
    caller = frame;
    caller.registers[kStackPointer] = base;
    caller.known[kStackPointer] = true;
    for (unsigned reg = 0; reg < kRegisters; ++reg) {
        const Rule& rule = row.rules[reg];
        uint64_t address = 0;
        uint64_t value = 0;
        bool known = true;
        switch (rule.kind) {
            case RuleKind::Unchanged: continue;
            case RuleKind::Undefined: known = false; break;
            case RuleKind::Offset: known = readOwnMemory(base + uint64_t(rule.value), &value, 8); break;
            case RuleKind::ValueOffset: value = base + uint64_t(rule.value); break;
            case RuleKind::Register:
                known = rule.value >= 0 && uint64_t(rule.value) < kRegisters && frame.known[rule.value];
                if (known) value = frame.registers[rule.value];
                break;
            case RuleKind::Expression:
                known = evaluate(rule.expression, rule.expressionBytes, frame, true, base, address) &&
                        readOwnMemory(address, &value, 8);
                break;
            case RuleKind::ValueExpression:
                known = evaluate(rule.expression, rule.expressionBytes, frame, true, base, value);
                break;
        }
        caller.known[reg] = known;
        caller.registers[reg] = known ? value : 0;
    }
    const unsigned column = fde.cie.returnColumn;
    if (column >= kRegisters) return Step::Failed;
    // The outermost frame (a thread's start) says that it has no caller.
    if (row.rules[column].kind == RuleKind::Undefined) return Step::End;
    if (!caller.known[column]) return Step::Failed;
    caller.registers[kReturnAddress] = caller.registers[column];
    caller.known[kReturnAddress] = true;
    caller.interrupted = fde.cie.signalFrame;
    return Step::Next;
}

// Whether a value read from the stack is a return address: code with
// tables lies before it, and a call ends there (a direct call, e8 and four
// bytes, or an indirect one, ff with the call's register field 2 and up to
// five bytes of operand after it).
bool isReturnAddress(uint64_t value) {
    if (value < 8 || !hasTables(value - 1)) return false;
    uint8_t before[8];
    if (!readOwnMemory(value - 8, before, sizeof before)) return false;
    if (before[3] == 0xe8) return true;
    for (int length = 2; length <= 7; ++length) {
        const uint8_t opcode = before[8 - length];
        const uint8_t operand = before[9 - length];
        if (opcode == 0xff && ((operand >> 3) & 7) == 2) return true;
    }
    return false;
}

constexpr int kScannedSlots = 512;

// The interrupted frame when its tables cannot be followed. Where no code
// with tables lies at the instruction, the thread got there by a call or a
// jump through a wild pointer: a call left its return address at the top of
// the stack, a jump left the frame it came from, so the first return
// address at or above the stack pointer leads on (within 4 KiB). Otherwise
// the frame pointer may still lead to the caller.
Step stepWithoutTables(const Frame& frame, Frame& caller) {
    const uint64_t pc = frame.registers[kReturnAddress];
    const uint64_t sp = frame.registers[kStackPointer];
    if (!hasTables(pc)) {
        for (int slot = 0; slot < kScannedSlots; ++slot) {
            uint64_t value = 0;
            if (!readOwnMemory(sp + uint64_t(slot) * 8, &value, 8)) break;
            if (!isReturnAddress(value)) continue;
            caller = frame;
            caller.registers[kReturnAddress] = value;
            caller.registers[kStackPointer] = sp + uint64_t(slot) * 8 + 8;
            caller.interrupted = false;
            return Step::Next;
        }
    }
    const uint64_t fp = frame.registers[kFramePointer];
    uint64_t pair[2];
    if (frame.known[kFramePointer] && fp > sp && readOwnMemory(fp, pair, sizeof pair) && isReturnAddress(pair[1])) {
        caller = frame;
        caller.registers[kFramePointer] = pair[0];
        caller.registers[kReturnAddress] = pair[1];
        caller.registers[kStackPointer] = fp + 16;
        caller.interrupted = false;
        return Step::Next;
    }
    return Step::Failed;
}

}  // namespace

void walkInterruptedStack(const void* context, void** frames, int capacity, int& depth) {
    depth = 0;
    if (context == nullptr || capacity <= 0) return;
    const int savedErrno = errno;  // the interrupted code may go on and look at it
    const auto* uc = static_cast<const ucontext_t*>(context);
    Frame frame;
    for (unsigned reg = 0; reg < kRegisters; ++reg) {
        frame.registers[reg] = uint64_t(uc->uc_mcontext.gregs[kContextRegister[reg]]);
        frame.known[reg] = true;
    }
    frame.interrupted = true;
    for (;;) {
        frames[depth] = reinterpret_cast<void*>(frame.registers[kReturnAddress]);
        ++depth;
        if (depth >= capacity) break;
        Frame caller;
        Step step = stepByTables(frame, caller);
        if (step == Step::Failed && depth == 1) step = stepWithoutTables(frame, caller);
        if (step != Step::Next || caller.registers[kReturnAddress] == 0) break;
        // A caller's frame lies above its callee's; only a signal's frame
        // may lead to another stack.
        if (!caller.interrupted && caller.registers[kStackPointer] <= frame.registers[kStackPointer]) break;
        frame = caller;
    }
    errno = savedErrno;
}

#else

void walkInterruptedStack(const void*, void**, int, int& depth) { depth = 0; }

#endif

}  // namespace platform
