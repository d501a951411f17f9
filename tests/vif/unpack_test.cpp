/*
 * Checks how VIF UNPACK data is written into VU1 data memory, with the generic way as the
 * reference for the fast kinds. The rule tests describe a transfer with format(), run it through
 * runBothWays() on fresh memory, and compare the target quadwords, and often their neighbours,
 * with exact values. The property test at the end drives each fast kind and the generic way with
 * the same random data and expects identical memory and ROW.
 */
#include "vif/unpack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Quad = std::array<uint32_t, 4>;

// VU1 data memory with every word set to a value that names it.
struct Vu1Data {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(VifUnpack::kDataBytes);
    Vu1Data() {
        for (uint32_t w = 0; w < VifUnpack::kDataBytes / 4; ++w) {
            // The word index is part of the value, so a misplaced or missing write shows. Quadword
            // 10, for example, starts out as 0xA0000028 to 0xA000002B.
            const uint32_t value = 0xA0000000u | w;
            std::memcpy(&bytes[w * 4], &value, 4);
        }
    }
    Quad at(uint32_t quadword) const {
        Quad q;
        std::memcpy(q.data(), &bytes[quadword * 16], 16);
        return q;
    }
    Quad untouched(uint32_t quadword) const {
        const uint32_t w = quadword * 4;
        return {0xA0000000u | w, 0xA0000000u | (w + 1), 0xA0000000u | (w + 2), 0xA0000000u | (w + 3)};
    }
};

VifUnpack format(uint32_t vn, uint32_t vl, uint32_t num, uint32_t cl = 1, uint32_t wl = 1) {
    VifUnpack u;
    u.vn = vn;
    u.vl = vl;
    u.num = num;
    // One input vector for each written row, which does not hold for a filling cycle (cl below
    // wl); such tests set inputCount themselves.
    u.inputCount = num;
    u.cl = cl;
    u.wl = wl;
    // Must follow vn and vl, since the format index is made from them.
    u.vectorBytes = VifUnpack::formatBytes(u.formatIndex());
    return u;
}

std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

// One exact case, run through the generic way and, where the format has one,
// through its fast kind; each run starts from the same memory and ROW.
struct Outcome {
    Vu1Data memory;
    Quad row;
};

// Answers one outcome when the fast way refuses the format and two otherwise. Tests that need the
// fast way to have run assert that the size is 2; the others accept either.
std::vector<Outcome> runBothWays(const VifUnpack& u, const std::vector<uint8_t>& input, Quad row) {
    std::vector<Outcome> outcomes;
    for (int way = 0; way < 2; ++way) {
        Outcome o{Vu1Data{}, row};
        if (way == 0) {
            u.runGeneric(input.data(), o.memory.bytes.data(), o.row.data());
        } else if (!u.runFast(input.data(), o.memory.bytes.data(), o.row.data())) {
            // A refused run produced nothing to compare, so it adds no outcome.
            continue;
        }
        outcomes.push_back(std::move(o));
    }
    return outcomes;
}

const Quad kRow = {0x100, 0x200, 0x300, 0x400};
const uint32_t kCol[4] = {0xC0, 0xC1, 0xC2, 0xC3};

TEST(VifUnpackRule, V4_32WithEqualCycleCopiesConsecutiveQuadwords) {
    // Four V4-32 vectors of 16 bytes fill quadwords 10 to 13; 9 and 14 are the neighbours that
    // must keep their pattern.
    VifUnpack u = format(3, 0, 4, 4, 4);
    u.address = 10;
    std::vector<uint8_t> input(64);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 3 + 1);
    for (const Outcome& o : runBothWays(u, input, kRow)) {
        EXPECT_EQ(std::memcmp(&o.memory.bytes[10 * 16], input.data(), 64), 0);
        EXPECT_EQ(o.memory.at(9), o.memory.untouched(9));
        EXPECT_EQ(o.memory.at(14), o.memory.untouched(14));
    }
}

TEST(VifUnpackRule, FillingCycleWritesRowIntoTheTrailingRows) {
    // num counts written rows, not input vectors. With cl 1 and wl 4 each group of four rows takes
    // one vector and three copies of ROW, so 8 rows need only 2 vectors, landing at 100 and 104.
    VifUnpack u = format(3, 0, 8, 1, 4);
    u.inputCount = 2;
    u.address = 100;
    const std::vector<uint8_t> input = words({1, 2, 3, 4, 5, 6, 7, 8});
    const auto outcomes = runBothWays(u, input, kRow);
    ASSERT_EQ(outcomes.size(), 2u);
    for (const Outcome& o : outcomes) {
        EXPECT_EQ(o.memory.at(100), (Quad{1, 2, 3, 4}));
        EXPECT_EQ(o.memory.at(104), (Quad{5, 6, 7, 8}));
        for (uint32_t q : {101u, 102u, 103u, 105u, 106u, 107u}) EXPECT_EQ(o.memory.at(q), kRow) << q;
        EXPECT_EQ(o.memory.at(108), o.memory.untouched(108));
    }
}

TEST(VifUnpackRule, SkippingCycleLeavesTheSkippedRowsAlone) {
    // With cl 4 and wl 2, two rows are written and the next two skipped, so the four vectors land
    // at 20, 21, 24 and 25. Being S-32, each single word is repeated in all four components.
    VifUnpack u = format(0, 0, 4, 4, 2);
    u.address = 20;
    const std::vector<uint8_t> input = words({11, 22, 33, 44});
    for (const Outcome& o : runBothWays(u, input, kRow)) {
        EXPECT_EQ(o.memory.at(20), (Quad{11, 11, 11, 11}));
        EXPECT_EQ(o.memory.at(21), (Quad{22, 22, 22, 22}));
        EXPECT_EQ(o.memory.at(22), o.memory.untouched(22));
        EXPECT_EQ(o.memory.at(23), o.memory.untouched(23));
        EXPECT_EQ(o.memory.at(24), (Quad{33, 33, 33, 33}));
        EXPECT_EQ(o.memory.at(25), (Quad{44, 44, 44, 44}));
    }
}

TEST(VifUnpackRule, DifferenceModeAccumulatesIntoRow) {
    // Each sum is stored back into ROW before the next vector. For x, 1 + 10 = 11 goes to memory
    // and ROW, then 11 + 10 = 21.
    VifUnpack u = format(3, 0, 2);
    u.mode = 2;
    const std::vector<uint8_t> input = words({10, 10, 10, 10, 10, 10, 10, 10});
    for (const Outcome& o : runBothWays(u, input, {1, 2, 3, 4})) {
        EXPECT_EQ(o.memory.at(0), (Quad{11, 12, 13, 14}));
        EXPECT_EQ(o.memory.at(1), (Quad{21, 22, 23, 24}));
        EXPECT_EQ(o.row, (Quad{21, 22, 23, 24}));
    }
}

TEST(VifUnpackRule, OffsetModeAddsRowWithoutChangingIt) {
    VifUnpack u = format(1, 1, 1);
    u.mode = 1;
    const std::vector<uint8_t> input = {0xFF, 0xFF, 0x05, 0x00};  // -1, 5
    for (const Outcome& o : runBothWays(u, input, {1, 2, 3, 0xFFFFFFFF})) {
        const Quad before = o.memory.untouched(0);
        // x is -1 + 1 = 0 and y is 5 + 2 = 7. V2-16 brings no z or w, so their ROW values are
        // added to what memory already held, and adding 0xFFFFFFFF subtracts one.
        EXPECT_EQ(o.memory.at(0), (Quad{0, 7, before[2] + 3, before[3] - 1}));  // 32-bit wrapping sums
        EXPECT_EQ(o.row, (Quad{1, 2, 3, 0xFFFFFFFF}));
    }
}

TEST(VifUnpackRule, EightAndSixteenBitElementsExtendBySign) {
    struct Case {
        uint32_t vl;
        uint8_t usn;
        std::vector<uint8_t> input;
        uint32_t expected;
    };
    // The bytes 0x00, 0x80 read as 0x8000, whose top bit is set: usn 0 extends it to 0xFFFF8000,
    // usn 1 leaves 0x8000. The last case has a clear sign bit and so stays 0x7F even with usn 0.
    const Case cases[] = {
        {2, 0, {0xFF}, 0xFFFFFFFF},
        {2, 1, {0xFF}, 0xFF},
        {1, 0, {0x00, 0x80}, 0xFFFF8000},
        {1, 1, {0x00, 0x80}, 0x8000},
        {2, 0, {0x7F}, 0x7F},
    };
    for (const Case& c : cases) {
        VifUnpack u = format(0, c.vl, 1);
        u.usn = c.usn;
        for (const Outcome& o : runBothWays(u, c.input, kRow)) {
            EXPECT_EQ(o.memory.at(0), (Quad{c.expected, c.expected, c.expected, c.expected}))
                << "vl " << c.vl << " usn " << int(c.usn);
        }
    }
}

TEST(VifUnpackRule, V4_5ExpandsColourFieldsAndNeverAddsRow) {
    VifUnpack u = format(3, 3, 3);
    u.mode = 2;
    // The halfwords are 0x8000, 0x001F and 0x7FFF. Each 5-bit field is shifted left by 3, so 31
    // becomes 248, and the top bit alone becomes 128 in w. Mode 2 is set to show that ROW is
    // neither added nor updated.
    const std::vector<uint8_t> input = {0x00, 0x80, 0x1F, 0x00, 0xFF, 0x7F};
    const auto outcomes = runBothWays(u, input, kRow);
    ASSERT_EQ(outcomes.size(), 2u);
    for (const Outcome& o : outcomes) {
        EXPECT_EQ(o.memory.at(0), (Quad{0, 0, 0, 128}));
        EXPECT_EQ(o.memory.at(1), (Quad{248, 0, 0, 0}));
        EXPECT_EQ(o.memory.at(2), (Quad{248, 248, 248, 0}));
        EXPECT_EQ(o.row, kRow);
    }
}

TEST(VifUnpackRule, MaskValuesChooseInputRowColumnOrProtection) {
    VifUnpack u = format(3, 0, 2);
    u.mask = 1;
    // Two bits for each component, x lowest: 0xE4 is 11 10 01 00 in binary, so x gets 0, y 1, z 2
    // and w 3. 0x55 holds 01 four times.
    u.maskBits = 0xE4 | (0x55u << 8);  // row 0: x input, y ROW, z COL, w protected; row 1: all ROW
    u.col = kCol;
    // A cycle of two rows gives the second vector the second mask byte.
    u.cl = 2;
    u.wl = 2;
    const std::vector<uint8_t> input = words({1, 2, 3, 4, 5, 6, 7, 8});
    for (const Outcome& o : runBothWays(u, input, kRow)) {
        EXPECT_EQ(o.memory.at(0), (Quad{1, kRow[1], kCol[0], o.memory.untouched(0)[3]}));
        EXPECT_EQ(o.memory.at(1), kRow);
    }
}

TEST(VifUnpackRule, MaskAtAFillPositionTreatsInputAsRow) {
    VifUnpack u = format(3, 0, 2, 1, 2);
    // The one vector goes to row 0; row 1 is past cl and has no input. Its x has mask value 0,
    // which falls back to ROW there, and COL is picked by row, hence kCol[1].
    u.inputCount = 1;
    u.mask = 1;
    u.maskBits = 0xE4u << 8;  // row 1 (the fill row): x 0 -> ROW, y ROW, z COL[1], w protected
    u.col = kCol;
    const std::vector<uint8_t> input = words({1, 2, 3, 4});
    for (const Outcome& o : runBothWays(u, input, kRow)) {
        EXPECT_EQ(o.memory.at(0), (Quad{1, 2, 3, 4}));
        EXPECT_EQ(o.memory.at(1), (Quad{kRow[0], kRow[1], kCol[1], o.memory.untouched(1)[3]}));
    }
}

TEST(VifUnpackRule, TargetsWrapInsideVu1DataMemory) {
    VifUnpack u = format(0, 0, 2);
    // 1023 is the last quadword, so the second vector goes to quadword 0 and not past the buffer.
    u.address = 1023;
    const std::vector<uint8_t> input = words({7, 9});
    for (const Outcome& o : runBothWays(u, input, kRow)) {
        EXPECT_EQ(o.memory.at(1023), (Quad{7, 7, 7, 7}));
        EXPECT_EQ(o.memory.at(0), (Quad{9, 9, 9, 9}));
        EXPECT_EQ(o.memory.at(1), o.memory.untouched(1));
    }
}

// V2 supplies x and y only; z and w must still hold the starting pattern.
TEST(VifUnpackRule, UntakenComponentsKeepTheirValues) {
    VifUnpack u = format(1, 1, 1);
    const std::vector<uint8_t> input = {0x01, 0x00, 0x02, 0x00};
    for (const Outcome& o : runBothWays(u, input, kRow)) {
        const Quad before = o.memory.untouched(0);
        EXPECT_EQ(o.memory.at(0), (Quad{1, 2, before[2], before[3]}));
    }
}

TEST(VifUnpackRule, UndefinedFormatsCopyRawBytesOrTakeNoInput) {
    VifUnpack u = format(1, 3, 1);  // vl 3 with vn 1: 4 bytes a vector
    const std::vector<uint8_t> input = {0x11, 0x22, 0x33, 0x44};
    Vu1Data raw;
    uint32_t row[4] = {1, 2, 3, 4};
    u.runGeneric(input.data(), raw.bytes.data(), row);
    // The four bytes go unconverted into x, and the remaining 12 bytes of the quadword stay as
    // they were.
    EXPECT_EQ(std::memcmp(raw.bytes.data(), input.data(), 4), 0);
    EXPECT_EQ(std::memcmp(&raw.bytes[4], &raw.untouched(0)[1], 12), 0);
    EXPECT_FALSE(u.runFast(input.data(), raw.bytes.data(), row));

    u.mode = 1;  // no input value: the current value plus ROW
    Vu1Data offset;
    u.runGeneric(input.data(), offset.bytes.data(), row);
    const Quad before = offset.untouched(0);
    EXPECT_EQ(offset.at(0), (Quad{before[0] + 1, before[1] + 2, before[2] + 3, before[3] + 4}));
}

TEST(VifUnpackRule, FastWayRefusesSizesItDoesNotKnow) {
    Vu1Data memory;
    uint32_t row[4] = {};
    const std::vector<uint8_t> input(64);
    VifUnpack u = format(3, 0, 1);
    // A V4-32 vector has 16 bytes, so 12 contradicts the format.
    u.vectorBytes = 12;
    EXPECT_FALSE(u.runFast(input.data(), memory.bytes.data(), row));
    u = format(3, 0, 1);
    // vn is a two-bit value, so 4 is out of range. Both refusals must happen before a byte is
    // written, as the last check shows.
    u.vn = 4;
    EXPECT_FALSE(u.runFast(input.data(), memory.bytes.data(), row));
    EXPECT_EQ(memory.at(0), memory.untouched(0));
}

TEST(VifUnpackRule, KindNumbersAndNames) {
    VifUnpack u = format(2, 1, 1, 4, 1);
    u.mask = 1;
    u.mode = 2;
    // The low bits hold the format index, vn 2 plus vl 1 shifted left by 2, that is 6. Bits 7 and
    // 8 tell the cycle: 128 for cl 4 above wl 1, and 256 below for cl 1 under wl 4.
    EXPECT_EQ(vifUnpackKindNumber(u), 2u | 128u | (1u << 2) | 16u | 64u);
    u.cl = 1;
    u.wl = 4;
    EXPECT_EQ(vifUnpackKindNumber(u) & 0x180u, 256u);
    char name[16];
    EXPECT_STREQ(vifUnpackFormatName(0, 2, name), "S-8");
    EXPECT_STREQ(vifUnpackFormatName(3, 3, name), "V4-5");
    EXPECT_STREQ(vifUnpackFormatName(2, 0, name), "V3-32");
}

// Every fast kind against the generic way over the write cycles, masks, modes
// and extensions, with random memory, registers, input and fill lengths.
TEST(VifUnpackProperty, EveryFastKindEqualsTheGenericRule) {
    // Fixed seeds make every run draw the same values, so a failing combination can be repeated.
    std::mt19937 random(0x5EED1234u);
    std::mt19937_64 wide(0x5EED5678u);
    const auto randomBytes = [&wide](std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); i += 8) {
            const uint64_t value = wide();
            // The last piece is cut to the bytes left, so a size that is not a multiple of 8 does
            // not overrun.
            std::memcpy(&bytes[i], &value, std::min<size_t>(8, bytes.size() - i));
        }
    };
    // Pairing the list with itself covers skipping, equal and filling cycles.
    const uint32_t cycles[] = {1, 2, 3, 4, 8};
    std::vector<uint8_t> start(VifUnpack::kDataBytes), generic(VifUnpack::kDataBytes), fast(VifUnpack::kDataBytes);
    // Room for the largest transfer, 256 vectors of 16 bytes, plus 16 spare bytes.
    std::vector<uint8_t> input(256 * 16 + 16);
    uint32_t col[4];
    for (uint32_t index = 0; index < 16; ++index) {
        if (!VifUnpack::hasFastKind(index)) continue;
        for (uint32_t cl : cycles) {
            for (uint32_t wl : cycles) {
                // Bit 0 is the mask, bit 1 usn and bits 2 and 3 the mode; combo 13 is mask 1, usn
                // 0, mode 3.
                for (uint32_t combo = 0; combo < 16; ++combo) {
                    VifUnpack u;
                    u.vn = index & 3;
                    u.vl = index >> 2;
                    u.mask = combo & 1;
                    u.usn = (combo >> 1) & 1;
                    u.mode = combo >> 2;
                    u.cl = cl;
                    u.wl = wl;
                    u.vectorBytes = VifUnpack::formatBytes(index);
                    u.num = 1 + random() % 256;
                    // The vectors a complete transfer takes. A filling cycle takes cl from each
                    // full group of wl rows and at most cl from the rest: cl 2, wl 4 and num 11
                    // give 2 * 2 + min(2, 3) = 6.
                    const uint32_t full = cl < wl ? cl * (u.num / wl) + std::min(cl, u.num % wl) : u.num;
                    // About one transfer in four gets a random count from 0 to full, so running
                    // out of input is compared too.
                    u.inputCount = (random() % 4 == 0) ? random() % (full + 1) : full;  // sometimes cut short
                    u.address = random() % 1024;
                    u.maskBits = random();
                    for (uint32_t& c : col) c = random();
                    u.col = col;
                    randomBytes(start);
                    randomBytes(input);
                    uint32_t rowStart[4];
                    for (uint32_t& r : rowStart) r = random();

                    generic = start;
                    fast = start;
                    uint32_t genericRow[4], fastRow[4];
                    std::memcpy(genericRow, rowStart, 16);
                    std::memcpy(fastRow, rowStart, 16);
                    u.runGeneric(input.data(), generic.data(), genericRow);
                    ASSERT_TRUE(u.runFast(input.data(), fast.data(), fastRow));
                    const std::string where = "index " + std::to_string(index) + " cl " + std::to_string(cl) +
                                              " wl " + std::to_string(wl) + " combo " + std::to_string(combo);
                    // The whole memory is compared, so a write outside the target rows fails as
                    // well.
                    ASSERT_EQ(generic, fast) << where;
                    ASSERT_EQ(std::memcmp(genericRow, fastRow, 16), 0) << where;

                    // run() keeps to the same result.
                    std::vector<uint8_t> viaRun = start;
                    // Starts again from rowStart, since the earlier runs may have changed their
                    // own copies in mode 2 or 3.
                    uint32_t runRow[4];
                    std::memcpy(runRow, rowStart, 16);
                    u.run(input.data(), viaRun.data(), runRow);
                    ASSERT_EQ(viaRun, generic) << where;
                }
            }
        }
    }
}

}  // namespace
