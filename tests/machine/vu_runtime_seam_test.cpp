// The runtime's side of the vector units: VIF1's program start and continue
// reach the built-in VU1, its packets reach the GIF packet queue, and the
// VU0 call copies the guest context's VU0 registers in and out.

#include <gtest/gtest.h>

#include <cstring>

#include "vif/gif_packet_queue.h"
#include "runtime/ps2_runtime.h"
#include "vu/vu_core.h"
#include "tests/vu/vu_assembler.h"
#include "runtime/vu1_engine_table.h"
#include "vu/vu_stats.h"

namespace vektest {
namespace {

using namespace vuasm;

class VuRuntimeSeam : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.memory.initialize(GuestMemory::kRdramSize));
        ASSERT_TRUE(runtime.syncCoreSubsystems());
    }
    void loadVu1(std::initializer_list<Pair> pairs) {
        writeProgram(runtime.memory.getVU1Code(), pairs);
        runtime.memory.vu1MicroGeneration.fetch_add(1);
    }
    PS2Runtime runtime;
};

TEST_F(VuRuntimeSeam, Vif1StartAndContinueRunTheBuiltInVu1) {
    const uint64_t tag = 1 | (1ull << 15) | (2ull << 58);  // IMAGE, one quadword, EOP
    std::memcpy(runtime.memory.getVU1Data() + 0x40, &tag, 8);
    // A D bit on pair 1: off the game thread FBRST is 0, so it never stops the program.
    loadVu1({{nop(), xtop(1)},
             {nop() | kDBit, xitop(2)},
             {nop(), iaddiu(3, 0, 4)},
             {nop() | kEBit, xgkick(3)},
             {nop(), lowerNop},
             {nop() | kEBit, iaddiu(5, 0, 5)},
             {nop(), lowerNop}});
    std::vector<std::vector<uint8_t>> delivered;
    runtime.gifQueue->sink = [&](const uint8_t* bytes, uint32_t size) { delivered.emplace_back(bytes, bytes + size); };
    const uint64_t programs = vu1StatPrograms.load();
    runtime.memory.vu1StartCallback(0, 0x1234, 0x56);
    EXPECT_EQ(runtime.vu1->vi[1], 0x234u);  // TOP & 0x3FF
    EXPECT_EQ(runtime.vu1->vi[2], 0x56u);
    EXPECT_EQ(runtime.vu1->stoppedByD, 0);
    EXPECT_EQ(runtime.vu1->pc, 40u);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].size(), 32u);
    EXPECT_EQ(vu1StatPrograms.load(), programs + 1);

    runtime.memory.vu1ContinueCallback(0, 0);  // MSCNT: from pc on
    EXPECT_EQ(runtime.vu1->vi[5], 5u);
    EXPECT_EQ(runtime.vu1->vi[1], 0x234u);
}

size_t comparedPackets = 0;
bool compareEverything(const VuCore&, const uint8_t*, const uint8_t*, uint64_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    return true;
}
void countComparedPackets(const VuCore&, const uint8_t*, const void* captured) {
    comparedPackets = static_cast<const std::vector<std::vector<uint8_t>>*>(captured)->size();
}

TEST_F(VuRuntimeSeam, AComparedRunHandsItsPacketsToTheEngineAndStillDeliversThem) {
    const uint64_t tag = 1ull << 15;  // an empty EOP tag
    std::memcpy(runtime.memory.getVU1Data(), &tag, 8);
    loadVu1({{nop(), xgkick(0)}, {nop() | kEBit, xgkick(0)}, {nop(), lowerNop}});
    size_t delivered = 0;
    runtime.gifQueue->sink = [&](const uint8_t*, uint32_t) { ++delivered; };
    const Vu1EngineTable saved = vu1EngineTable();
    Vu1EngineTable engine;
    engine.compareBefore = &compareEverything;
    engine.compareAfter = &countComparedPackets;
    setVu1EngineTable(engine);
    comparedPackets = 0;
    runtime.memory.vu1StartCallback(0, 0, 0);
    setVu1EngineTable(saved);
    EXPECT_EQ(comparedPackets, 2u);
    EXPECT_EQ(delivered, 2u);
    // The capture ends with the run.
    runtime.memory.vu1StartCallback(0, 0, 0);
    EXPECT_EQ(delivered, 4u);
    EXPECT_EQ(comparedPackets, 2u);
}

TEST_F(VuRuntimeSeam, TheVu0CallCopiesTheContextsRegistersInAndOut) {
    writeProgram(runtime.memory.getVU0Code(), {{add(XYZW, 3, 1, 2), iaddi(4, 4, -1)},
                                               {nop() | kEBit, lowerNop},
                                               {nop(), lowerNop}},
                 0x10);
    runtime.memory.vu0MicroGeneration.fetch_add(1);
    R5900Context ctx = R5900Context::fresh();
    for (int l = 0; l < 4; ++l) {
        ctx.vf[1].f32[l] = 1.5f;
        ctx.vf[2].f32[l] = float(l);
    }
    ctx.vi[4] = 0x8000;  // -32768 widened with its sign, then -32769 cut to 16 bits
    ctx.vuR.u32[0] = 0x00123456;
    ctx.vu0Status = 0xAB00;
    const uint32_t result = runtime.vu0CallMicroprogram(nullptr, &ctx, 0x13);
    EXPECT_EQ(result, 0xAB00u);
    EXPECT_EQ(ctx.vu0Status, 0xAB00u);
    EXPECT_EQ(ctx.vf[3].f32[0], 1.5f);
    EXPECT_EQ(ctx.vf[3].f32[3], 4.5f);
    EXPECT_EQ(ctx.vi[4], 0x7FFF);
    for (uint32_t lane : ctx.vuR.u32) EXPECT_EQ(lane, 0x3F923456u);
    EXPECT_EQ(ctx.vf[0].f32[3], 1.0f);

    EXPECT_EQ(runtime.vu0CallMicroprogram(nullptr, &ctx, 4096), 0u);
    EXPECT_EQ(ctx.vuQ, 1.0f);
}

}  // namespace
}  // namespace vektest
