/*
 * Packs operands into 32-bit VU instruction words with constexpr functions and stores them as
 * 8-byte pairs. Most named instructions pass through a few encoders, which mask each operand to
 * its field, so a value too large loses its high bits silently. Callers OR steering bits such as
 * kEBit onto a finished upper word. Tests gather the words in Pair values, and writeProgram copies
 * those into a buffer the caller owns.
 */
#pragma once
// A small assembler for VU instruction words, for the tests: encoders for
// the upper and lower formats, a few named instructions, and a writer that
// lays pairs into micro memory.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>

namespace vuasm {

// Dest masks have one bit per lane, with X highest: once shifted by 21, X sits in bit 24 and W in
// bit 21.
constexpr uint32_t X = 8, Y = 4, Z = 2, W = 1, XYZW = 15, XYZ = 14;
// Lane indices, which run opposite to the dest masks above; the two sets are not interchangeable.
constexpr uint32_t kBcX = 0, kBcY = 1, kBcZ = 2, kBcW = 3;

// Bits of the upper word that steer the run.
constexpr uint32_t kIBit = 1u << 31, kEBit = 1u << 30, kMBit = 1u << 29, kDBit = 1u << 28, kTBit = 1u << 27;

// Equals move(0, 0, 0): number 48 with an empty dest mask, so no lane is written.
constexpr uint32_t lowerNop = 0x8000033C;
constexpr uint32_t upperNop = 0x000002FF;  // the second-table NOP (number 47)

// --- encoders ------------------------------------------------------------
constexpr uint32_t upper(uint32_t function, uint32_t dest, uint32_t ft, uint32_t fs, uint32_t fd) {
    // The encoders take ft before fs, in bit order from the top. For example, add(XYZW, 3, 1, 1)
    // gives 0x01E108E8. Bits 25 to 31 stay clear, which leaves room for the steering bits.
    return (dest & 15) << 21 | (ft & 31) << 16 | (fs & 31) << 11 | (fd & 31) << 6 | (function & 63);
}
constexpr uint32_t upperSpecial(uint32_t number, uint32_t dest, uint32_t ft, uint32_t fs) {
    // The number is split: its low two bits go in bits 0-1 and the rest in the fd field, with bits
    // 2-5 set to select the second table. Number 47 gives 11 << 6 | 0x3C | 3 = 0x2FF, which is
    // upperNop. These forms therefore have no fd operand.
    return (dest & 15) << 21 | (ft & 31) << 16 | (fs & 31) << 11 | ((number >> 2) & 31) << 6 | 0x3C | (number & 3);
}
constexpr uint32_t lower(uint32_t op, uint32_t dest, uint32_t ft, uint32_t fs, uint32_t imm11) {
    // Masking a negative immediate keeps its 11-bit two's complement form: -7 becomes 0x7F9.
    // Signed offsets must lie in -1024 to 1023.
    return (op & 127) << 25 | (dest & 15) << 21 | (ft & 31) << 16 | (fs & 31) << 11 | (imm11 & 0x7FF);
}
constexpr uint32_t lowerSpecial(uint32_t number, uint32_t dest, uint32_t ft, uint32_t fs) {
    // Opcode 0x40 sets bit 31, and the number is split as in upperSpecial. Number 48 gives 12 << 6
    // | 0x3C, the low part of lowerNop.
    return 0x40u << 25 | (dest & 15) << 21 | (ft & 31) << 16 | (fs & 31) << 11 | ((number >> 2) & 31) << 6 | 0x3C |
           (number & 3);
}
constexpr uint32_t lowerFunction(uint32_t function, uint32_t it, uint32_t is, uint32_t idOrImm5) {
    // The function must stay below 0x3C, since 0x3C to 0x3F mark the split numbers of
    // lowerSpecial.
    return 0x40u << 25 | (it & 31) << 16 | (is & 31) << 11 | (idOrImm5 & 31) << 6 | (function & 63);
}
// DIV, SQRT, RSQRT: fsf in bits 21-22, ftf in bits 23-24.
constexpr uint32_t lowerDivider(uint32_t number, uint32_t ft, uint32_t ftf, uint32_t fs, uint32_t fsf) {
    // The two lane indices take the place of the dest mask. div(1, 0, 1, 1) divides VF1.x by VF1.y
    // and puts 4 in the dest field, so only bit 23 is set there.
    return lowerSpecial(number, ((ftf & 3) << 2) | (fsf & 3), ft, fs);
}

// --- upper instructions ----------------------------------------------------
constexpr uint32_t add(uint32_t d, uint32_t fd, uint32_t fs, uint32_t ft) { return upper(0x28, d, ft, fs, fd); }
// Named instructions take the destination first, then fs and ft, and reorder them for the encoder.
// The order matters here, as the result is fs - ft.
constexpr uint32_t sub(uint32_t d, uint32_t fd, uint32_t fs, uint32_t ft) { return upper(0x2C, d, ft, fs, fd); }
constexpr uint32_t mul(uint32_t d, uint32_t fd, uint32_t fs, uint32_t ft) { return upper(0x2A, d, ft, fs, fd); }
constexpr uint32_t madd(uint32_t d, uint32_t fd, uint32_t fs, uint32_t ft) { return upper(0x29, d, ft, fs, fd); }
constexpr uint32_t msub(uint32_t d, uint32_t fd, uint32_t fs, uint32_t ft) { return upper(0x2D, d, ft, fs, fd); }
constexpr uint32_t max(uint32_t d, uint32_t fd, uint32_t fs, uint32_t ft) { return upper(0x2B, d, ft, fs, fd); }
constexpr uint32_t mini(uint32_t d, uint32_t fd, uint32_t fs, uint32_t ft) { return upper(0x2F, d, ft, fs, fd); }
// The lanes are crossed: x is ACC.x - fs.y * ft.z. With ACC.x = 0, fs.y = 6 and ft.z = 3, it
// yields -18.
constexpr uint32_t opmsub(uint32_t d, uint32_t fd, uint32_t fs, uint32_t ft) { return upper(0x2E, d, ft, fs, fd); }
constexpr uint32_t addbc(uint32_t d, uint32_t fd, uint32_t fs, uint32_t ft, uint32_t bc) {
    // bc is ORed in unmasked, so it must be 0 to 3; a bc of 8 would turn this into function 0x08,
    // the one maddbc uses for x.
    return upper(0x00 | bc, d, ft, fs, fd);
}
constexpr uint32_t maddbc(uint32_t d, uint32_t fd, uint32_t fs, uint32_t ft, uint32_t bc) {
    return upper(0x08 | bc, d, ft, fs, fd);
}
constexpr uint32_t mulbc(uint32_t d, uint32_t fd, uint32_t fs, uint32_t ft, uint32_t bc) {
    return upper(0x18 | bc, d, ft, fs, fd);
}
// The second operand is the Q register, so the ft field stays 0.
constexpr uint32_t addq(uint32_t d, uint32_t fd, uint32_t fs) { return upper(0x20, d, 0, fs, fd); }
constexpr uint32_t addi(uint32_t d, uint32_t fd, uint32_t fs) { return upper(0x22, d, 0, fs, fd); }
constexpr uint32_t muli(uint32_t d, uint32_t fd, uint32_t fs) { return upper(0x1E, d, 0, fs, fd); }
constexpr uint32_t mulq(uint32_t d, uint32_t fd, uint32_t fs) { return upper(0x1C, d, 0, fs, fd); }
// The result goes to the accumulator, so there is no destination to pass.
constexpr uint32_t mula(uint32_t d, uint32_t fs, uint32_t ft) { return upperSpecial(42, d, ft, fs); }
constexpr uint32_t mulabc(uint32_t d, uint32_t fs, uint32_t ft, uint32_t bc) { return upperSpecial(24 | bc, d, ft, fs); }
constexpr uint32_t maddabc(uint32_t d, uint32_t fs, uint32_t ft, uint32_t bc) { return upperSpecial(8 | bc, d, ft, fs); }
constexpr uint32_t adda(uint32_t d, uint32_t fs, uint32_t ft) { return upperSpecial(40, d, ft, fs); }
constexpr uint32_t madda(uint32_t d, uint32_t fs, uint32_t ft) { return upperSpecial(41, d, ft, fs); }
constexpr uint32_t opmula(uint32_t d, uint32_t fs, uint32_t ft) { return upperSpecial(46, d, ft, fs); }
constexpr uint32_t itof(uint32_t shiftIndex, uint32_t d, uint32_t ft, uint32_t fs) {
    // shiftIndex picks one of four neighbouring numbers and is not a count of fraction bits. It
    // must be 0 to 3: an index of 4 would give number 20, the first ftoi.
    return upperSpecial(16 + shiftIndex, d, ft, fs);
}
constexpr uint32_t ftoi(uint32_t shiftIndex, uint32_t d, uint32_t ft, uint32_t fs) {
    return upperSpecial(20 + shiftIndex, d, ft, fs);
}
// The number occupies the fd field, so ft names the destination here, as it does in itof and ftoi.
constexpr uint32_t abs(uint32_t d, uint32_t ft, uint32_t fs) { return upperSpecial(29, d, ft, fs); }
// The mask is fixed because x, y and z of fs are each judged against the w of ft.
constexpr uint32_t clip(uint32_t fs, uint32_t ft) { return upperSpecial(31, XYZ, ft, fs); }
constexpr uint32_t nop() { return upperNop; }

// --- lower instructions ----------------------------------------------------
constexpr uint32_t lq(uint32_t d, uint32_t ft, uint32_t is, int32_t imm) { return lower(0x00, d, ft, is, uint32_t(imm)); }
// Stores swap the register fields of lq: the vector goes in the fs field and the address register
// in the ft field. The offset counts quadwords, not bytes.
constexpr uint32_t sq(uint32_t d, uint32_t fs, uint32_t it, int32_t imm) { return lower(0x01, d, it, fs, uint32_t(imm)); }
constexpr uint32_t ilw(uint32_t d, uint32_t it, uint32_t is, int32_t imm) { return lower(0x04, d, it, is, uint32_t(imm)); }
constexpr uint32_t isw(uint32_t d, uint32_t it, uint32_t is, int32_t imm) { return lower(0x05, d, it, is, uint32_t(imm)); }
// IADDIU / ISUBIU: imm15 bits 10-0 in bits 10-0, bits 14-11 in the dest field.
constexpr uint32_t iaddiu(uint32_t it, uint32_t is, uint32_t imm15) {
    // An immediate of 0x1234 leaves 0x234 in the low bits and 2 in the dest field. The value is
    // unsigned, hence a separate subtracting form.
    return lower(0x08, (imm15 >> 11) & 15, it, is, imm15 & 0x7FF);
}
constexpr uint32_t isubiu(uint32_t it, uint32_t is, uint32_t imm15) {
    return lower(0x09, (imm15 >> 11) & 15, it, is, imm15 & 0x7FF);
}
constexpr uint32_t fceq(uint32_t imm24) { return 0x10u << 25 | (imm24 & 0xFFFFFF); }
constexpr uint32_t fcset(uint32_t imm24) { return 0x11u << 25 | (imm24 & 0xFFFFFF); }
// The immediate fills the bits where registers would go, so the result always lands in VI1; a test
// that follows must branch on VI1.
constexpr uint32_t fcand(uint32_t imm24) { return 0x12u << 25 | (imm24 & 0xFFFFFF); }
constexpr uint32_t fcor(uint32_t imm24) { return 0x13u << 25 | (imm24 & 0xFFFFFF); }
// FS* immediates: bits 10-0 and bit 11 in bit 21.
constexpr uint32_t fsImm(uint32_t op, uint32_t it, uint32_t imm12) {
    // 0xFC0 splits into bit 21 set and 0x7C0 in the low bits. The register is masked to 4 bits, as
    // there are 16 integer registers.
    return op << 25 | ((imm12 >> 11) & 1) << 21 | (it & 15) << 16 | (imm12 & 0x7FF);
}
constexpr uint32_t fseq(uint32_t it, uint32_t imm12) { return fsImm(0x14, it, imm12); }
constexpr uint32_t fsset(uint32_t imm12) { return fsImm(0x15, 0, imm12); }
constexpr uint32_t fsand(uint32_t it, uint32_t imm12) { return fsImm(0x16, it, imm12); }
constexpr uint32_t fsor(uint32_t it, uint32_t imm12) { return fsImm(0x17, it, imm12); }
constexpr uint32_t fmeq(uint32_t it, uint32_t is) { return lower(0x18, 0, it, is, 0); }
constexpr uint32_t fmand(uint32_t it, uint32_t is) { return lower(0x1A, 0, it, is, 0); }
constexpr uint32_t fmor(uint32_t it, uint32_t is) { return lower(0x1B, 0, it, is, 0); }
constexpr uint32_t fcget(uint32_t it) { return lower(0x1C, 0, it, 0, 0); }
// The offset counts pairs from the delay slot, not from the branch. b(3) at 0x0 goes to 8 + 3 * 8
// = 0x20, and b(-2) in pair 1 returns to pair 0.
constexpr uint32_t b(int32_t imm) { return lower(0x20, 0, 0, 0, uint32_t(imm)); }
// The link register receives the pair after the delay slot: bal(15, 13) in pair 2 jumps to pair 16
// and returns to pair 4.
constexpr uint32_t bal(uint32_t it, int32_t imm) { return lower(0x21, 0, it, 0, uint32_t(imm)); }
// The register holds a pair index, not a byte address: a value of 5 jumps to 0x28.
constexpr uint32_t jr(uint32_t is) { return lower(0x24, 0, 0, is, 0); }
constexpr uint32_t jalr(uint32_t it, uint32_t is) { return lower(0x25, 0, it, is, 0); }
constexpr uint32_t ibeq(uint32_t it, uint32_t is, int32_t imm) { return lower(0x28, 0, it, is, uint32_t(imm)); }
constexpr uint32_t ibne(uint32_t it, uint32_t is, int32_t imm) { return lower(0x29, 0, it, is, uint32_t(imm)); }
constexpr uint32_t ibltz(uint32_t is, int32_t imm) { return lower(0x2C, 0, 0, is, uint32_t(imm)); }
constexpr uint32_t ibgtz(uint32_t is, int32_t imm) { return lower(0x2D, 0, 0, is, uint32_t(imm)); }
constexpr uint32_t iblez(uint32_t is, int32_t imm) { return lower(0x2E, 0, 0, is, uint32_t(imm)); }
constexpr uint32_t ibgez(uint32_t is, int32_t imm) { return lower(0x2F, 0, 0, is, uint32_t(imm)); }
constexpr uint32_t iadd(uint32_t id, uint32_t is, uint32_t it) { return lowerFunction(0x30, it, is, id); }
constexpr uint32_t isub(uint32_t id, uint32_t is, uint32_t it) { return lowerFunction(0x31, it, is, id); }
// The 5-bit immediate is signed, from -16 to 15; 16 would wrap to -16.
constexpr uint32_t iaddi(uint32_t it, uint32_t is, int32_t imm5) { return lowerFunction(0x32, it, is, uint32_t(imm5)); }
constexpr uint32_t iand(uint32_t id, uint32_t is, uint32_t it) { return lowerFunction(0x34, it, is, id); }
constexpr uint32_t ior(uint32_t id, uint32_t is, uint32_t it) { return lowerFunction(0x35, it, is, id); }
constexpr uint32_t move(uint32_t d, uint32_t ft, uint32_t fs) { return lowerSpecial(48, d, ft, fs); }
constexpr uint32_t mr32(uint32_t d, uint32_t ft, uint32_t fs) { return lowerSpecial(49, d, ft, fs); }
constexpr uint32_t lqi(uint32_t d, uint32_t ft, uint32_t is) { return lowerSpecial(52, d, ft, is); }
// The register fields are swapped as in sq. The address register is incremented after the access,
// while lqd and sqd decrement it first.
constexpr uint32_t sqi(uint32_t d, uint32_t fs, uint32_t it) { return lowerSpecial(53, d, it, fs); }
constexpr uint32_t lqd(uint32_t d, uint32_t ft, uint32_t is) { return lowerSpecial(54, d, ft, is); }
constexpr uint32_t sqd(uint32_t d, uint32_t fs, uint32_t it) { return lowerSpecial(55, d, it, fs); }
constexpr uint32_t div(uint32_t fs, uint32_t fsf, uint32_t ft, uint32_t ftf) { return lowerDivider(56, ft, ftf, fs, fsf); }
constexpr uint32_t sqrt(uint32_t ft, uint32_t ftf) { return lowerDivider(57, ft, ftf, 0, 0); }
constexpr uint32_t rsqrt(uint32_t fs, uint32_t fsf, uint32_t ft, uint32_t ftf) {
    return lowerDivider(58, ft, ftf, fs, fsf);
}
constexpr uint32_t waitq() { return lowerSpecial(59, 0, 0, 0); }
// fsf is a lane index, so pass kBcX to kBcW. The mask constant W has the value 1 and would select
// y.
constexpr uint32_t mtir(uint32_t it, uint32_t fs, uint32_t fsf) { return lowerSpecial(60, fsf & 3, it, fs); }
constexpr uint32_t mfir(uint32_t d, uint32_t ft, uint32_t is) { return lowerSpecial(61, d, ft, is); }
constexpr uint32_t ilwr(uint32_t d, uint32_t it, uint32_t is) { return lowerSpecial(62, d, it, is); }
constexpr uint32_t iswr(uint32_t d, uint32_t it, uint32_t is) { return lowerSpecial(63, d, it, is); }
constexpr uint32_t rnext(uint32_t d, uint32_t ft) { return lowerSpecial(64, d, ft, 0); }
constexpr uint32_t rget(uint32_t d, uint32_t ft) { return lowerSpecial(65, d, ft, 0); }
constexpr uint32_t rinit(uint32_t fs, uint32_t fsf) { return lowerSpecial(66, fsf & 3, 0, fs); }
constexpr uint32_t rxor(uint32_t fs, uint32_t fsf) { return lowerSpecial(67, fsf & 3, 0, fs); }
constexpr uint32_t mfp(uint32_t d, uint32_t ft) { return lowerSpecial(100, d, ft, 0); }
constexpr uint32_t xtop(uint32_t it) { return lowerSpecial(104, 0, it, 0); }
constexpr uint32_t xitop(uint32_t it) { return lowerSpecial(105, 0, it, 0); }
// The register holds a quadword address: 15 starts the packet at byte 15 * 16 of data memory.
constexpr uint32_t xgkick(uint32_t is) { return lowerSpecial(108, 0, 0, is); }
// EFU operations: whole-vector forms and one-lane forms (lane in fsf).
constexpr uint32_t efu(uint32_t number, uint32_t fs, uint32_t fsf = 0) { return lowerSpecial(number, fsf & 3, 0, fs); }
constexpr uint32_t waitp() { return lowerSpecial(123, 0, 0, 0); }

// --- programs ----------------------------------------------------------------
struct Pair {
    // Both words default to a NOP, so an empty Pair idles. With kIBit set here, the lower word is
    // not an instruction but the value loaded into I.
    uint32_t upper = upperNop;
    uint32_t lower = lowerNop;
};

// Writes the pairs into micro memory from byte offset start.
inline void writeProgram(uint8_t* microMemory, std::span<const Pair> pairs, uint32_t start = 0) {
    // start is in bytes and should be a multiple of 8, the size of a pair. No length is checked:
    // the buffer must hold start + 8 * pairs.size() bytes.
    uint32_t offset = start;
    for (const Pair& pair : pairs) {
        // In memory the lower word comes first, the reverse of the member order in Pair, so the
        // struct can't be copied whole.
        std::memcpy(microMemory + offset, &pair.lower, 4);
        std::memcpy(microMemory + offset + 4, &pair.upper, 4);
        offset += 8;
    }
}
inline void writeProgram(uint8_t* microMemory, std::initializer_list<Pair> pairs, uint32_t start = 0) {
    // The explicit span selects the other overload. It views the list's own storage, which
    // outlives the call.
    writeProgram(microMemory, std::span<const Pair>(pairs.begin(), pairs.size()), start);
}

}  // namespace vuasm
