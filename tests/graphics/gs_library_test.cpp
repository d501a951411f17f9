// The graphics library handlers: the records they write (golden values), the
// packets they send, the path sync, and a guest program of the generated form
// that resets the GS, sets up a double buffer with clear, swaps it and loads an
// image, whose presented frame shows the clear colour and the image.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "graphics/handlers.h"
#include "gs/front_end.h"
#include "graphics/gs_library.h"
#include "kernel/vblank_period.h"
#include "runtime/ps2_runtime.h"
#include "tests/runtime/handler_call.h"
#include "tests/support/kernel/guest_calls.h"
#include "tests/support/runtime/guest_harness.h"

namespace {

using Handler = void (*)(uint8_t*, R5900Context*, PS2Runtime*);

constexpr uint32_t kRecord = 0x00130000;
constexpr uint32_t kImageData = 0x00140000;

class GsLibraryTest : public vektest::GuestTest {
protected:
    GsLibraryTest() {
        ps2_stubs::resetGsVideoParameters();
        guest.runtime().syncCoreSubsystems();
    }
    ~GsLibraryTest() override {
        ps2_stubs::resetGsVideoParameters();
        vblankPeriodMicros.store(kVblankPeriodNtscMicros);
    }

    // Calls the handler with a0.. and t0.. from the list; answers v0.
    int64_t call(Handler handler, std::initializer_list<uint32_t> arguments) {
        return vektest::callWithWords(guest, handler, arguments);
    }

    uint64_t read64(uint32_t address) {
        uint64_t value = 0;
        std::memcpy(&value, guest.rdram() + address, 8);
        return value;
    }

    // Sends every GIF packet to the list instead of the GS.
    void capturePackets() {
        GuestMemory& memory = guest.runtime().memory;
        memory.gifPacketQueue = nullptr;
        memory.gifPacketSink = [this](const uint8_t* bytes, uint32_t size) {
            packets.emplace_back(bytes, bytes + size);
        };
    }

    std::vector<std::vector<uint8_t>> packets;
};

uint64_t qword(const std::vector<uint8_t>& bytes, size_t offset) {
    uint64_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 8);
    return value;
}

// 640 x 448 PSMCT32, ztest 2, zpsm 0, with clear, start-up video parameters:
// every non-zero quadword of the 816-byte record.
TEST_F(GsLibraryTest, SetDefDBuffDcWritesTheGoldenRecord) {
    std::memset(guest.rdram() + kRecord, 0xAA, 816);
    EXPECT_EQ(call(ps2_stubs::sceGsSetDefDBuffDc, {kRecord, 0, 640, 448, 2, 0, 1}), 0);

    constexpr uint64_t kDisplay = 0x1BF27F0002027Cull;
    constexpr uint64_t kXyOffset = 0x0000720000006C00ull;
    constexpr uint64_t kScissor = 0x01BF0000027F0000ull;
    const std::vector<std::pair<uint32_t, uint64_t>> golden = {
        {0, 0x8007}, {8, 3}, {16, 0x1518}, {24, kDisplay},  // display 0: FBP 280
        {40, 0x8007}, {48, 3}, {56, 0x1400}, {64, kDisplay},  // display 1: FBP 0
        {80, 0x1000000000008016ull}, {88, 0xE},
        // drawing environment 00 (context 1) and 01 (context 2)
        {96, 0xA0000}, {104, 0x4C}, {112, 0x118}, {120, 0x4E}, {128, kXyOffset}, {136, 0x18},
        {144, kScissor}, {152, 0x40}, {160, 1}, {168, 0x1A}, {176, 1}, {184, 0x46}, {200, 0x45},
        {208, 0x50000}, {216, 0x47},
        {224, 0xA0000}, {232, 0x4D}, {240, 0x118}, {248, 0x4F}, {256, kXyOffset}, {264, 0x19},
        {272, kScissor}, {280, 0x41}, {288, 1}, {296, 0x1A}, {304, 1}, {312, 0x46}, {328, 0x45},
        {336, 0x50000}, {344, 0x48},
        // clear 0
        {352, 0x30000}, {360, 0x47}, {368, 6}, {392, 1}, {400, 0x72006C00}, {408, 5},
        {416, 0x8E009400}, {424, 5}, {432, 0x50000}, {440, 0x47},
        {448, 0x1000000000008016ull}, {456, 0xE},
        // drawing environments 10 and 11: FBP 280
        {464, 0xA0118}, {472, 0x4C}, {480, 0x118}, {488, 0x4E}, {496, kXyOffset}, {504, 0x18},
        {512, kScissor}, {520, 0x40}, {528, 1}, {536, 0x1A}, {544, 1}, {552, 0x46}, {568, 0x45},
        {576, 0x50000}, {584, 0x47},
        {592, 0xA0118}, {600, 0x4D}, {608, 0x118}, {616, 0x4F}, {624, kXyOffset}, {632, 0x19},
        {640, kScissor}, {648, 0x41}, {656, 1}, {664, 0x1A}, {672, 1}, {680, 0x46}, {696, 0x45},
        {704, 0x50000}, {712, 0x48},
        // clear 1: context 2
        {720, 0x30000}, {728, 0x48}, {736, 0x206}, {760, 1}, {768, 0x72006C00}, {776, 5},
        {784, 0x8E009400}, {792, 5}, {800, 0x50000}, {808, 0x48},
    };
    std::vector<uint64_t> expected(816 / 8, 0);
    for (const auto& [offset, value] : golden) expected[offset / 8] = value;
    for (uint32_t i = 0; i < expected.size(); ++i) EXPECT_EQ(read64(kRecord + i * 8), expected[i]) << "offset " << i * 8;

    // Without clear: 16 pairs, zero clear records.
    EXPECT_EQ(call(ps2_stubs::sceGsSetDefDBuffDc, {kRecord, 0, 640, 448, 2, 0, 0}), 0);
    EXPECT_EQ(read64(kRecord + 80), 0x1000000000008010ull);
    EXPECT_EQ(read64(kRecord + 352), 0u);
    // A record that runs past guest memory is refused whole.
    std::memset(guest.rdram() + 0x01FFFE00, 0x5A, 0x200);
    EXPECT_EQ(call(ps2_stubs::sceGsSetDefDBuffDc, {0x01FFFE00, 0, 640, 448, 2, 0, 1}), -1);
    EXPECT_EQ(read64(0x01FFFE00), 0x5A5A5A5A5A5A5A5Aull);
}

TEST_F(GsLibraryTest, DepthBaseIsDoubledUnlessInterlacedFieldMode) {
    EXPECT_EQ(call(ps2_stubs::sceGszbufaddr, {0, 0, 640, 448}), 280);
    EXPECT_EQ(call(ps2_stubs::sceGszbufaddr, {2, 0, 640, 448}), 140);  // PSMCT16: 64 rows a page
    ps2_stubs::GsVideoParameters field;
    field.fieldMode = 0;
    ps2_stubs::setGsVideoParameters(field);
    EXPECT_EQ(call(ps2_stubs::sceGszbufaddr, {0, 0, 640, 448}), 140);

    // The drawing environment: w = h = 0 gives the 640 x 448 values, depth base 0; ztest 0 masks Z.
    EXPECT_EQ(call(ps2_stubs::sceGsSetDefDrawEnv, {kRecord, 0, 0, 0, 0, 0}), 8);
    EXPECT_EQ(read64(kRecord + 0), 0xA0000u);                // FRAME: FBW 10
    EXPECT_EQ(read64(kRecord + 16), 1ull << 32);             // ZBUF: ZBP 0, ZMSK
    EXPECT_EQ(read64(kRecord + 48), 0x01BF0000027F0000ull);  // SCISSOR (0, 639, 0, 447)
    EXPECT_EQ(read64(kRecord + 112), 0x30000u);              // TEST: always
    EXPECT_EQ(call(ps2_stubs::sceGsSetDefDrawEnv2, {kRecord, 0, 640, 448, 2, 0}), 8);
    EXPECT_EQ(read64(kRecord + 16), 140u);
    EXPECT_EQ(read64(kRecord + 24), 0x4Fu);
    EXPECT_EQ(read64(kRecord + 112), 0x50000u);
    EXPECT_EQ(read64(kRecord + 120), 0x48u);
}

// A 33 x 2 PSMT4 image: 17 bytes a row, 34 bytes sent in an IMAGE of 3 quadwords.
TEST_F(GsLibraryTest, ExecLoadImageSendsTheImagePaddedToQuadwords) {
    capturePackets();
    const uint64_t bitbltbuf = 0x40ull << 32 | 20ull << 56;  // DBP 0x40, DBW 0, PSMT4
    const uint64_t trxpos = 5ull << 32 | 7ull << 48;
    const uint64_t trxreg = 33 | 2ull << 32;
    std::memcpy(guest.rdram() + kRecord + 16, &bitbltbuf, 8);
    std::memcpy(guest.rdram() + kRecord + 32, &trxpos, 8);
    std::memcpy(guest.rdram() + kRecord + 48, &trxreg, 8);
    for (uint32_t i = 0; i < 48; ++i) guest.rdram()[kImageData + i] = static_cast<uint8_t>(i + 1);

    EXPECT_EQ(call(ps2_stubs::sceGsExecLoadImage, {kRecord, kImageData}), 0);
    ASSERT_EQ(packets.size(), 1u);
    const std::vector<uint8_t>& p = packets[0];
    ASSERT_EQ(p.size(), 96u + 48u);
    EXPECT_EQ(qword(p, 0), 0x1000000000008004ull);
    EXPECT_EQ(qword(p, 8), 0xEu);
    EXPECT_EQ(qword(p, 16), 1ull << 16 | 20ull << 24 | 0x40ull << 32 | 1ull << 48 | 20ull << 56);
    EXPECT_EQ(qword(p, 24), 0x50u);
    EXPECT_EQ(qword(p, 32), trxpos);
    EXPECT_EQ(qword(p, 48), trxreg);
    EXPECT_EQ(qword(p, 64), 0u);
    EXPECT_EQ(qword(p, 72), 0x53u);
    EXPECT_EQ(qword(p, 80), 3 | 1ull << 15 | 2ull << 58);
    for (uint32_t i = 0; i < 48; ++i) EXPECT_EQ(p[96 + i], i < 34 ? i + 1 : 0) << i;

    // Image data that runs past guest memory: -1, nothing sent.
    EXPECT_EQ(call(ps2_stubs::sceGsExecLoadImage, {kRecord, 0x01FFFFF0}), -1);
    EXPECT_EQ(packets.size(), 1u);
}

// An image loaded into GS memory reads back the same through the store
// description that sceGsSetDefStoreImage writes.
TEST_F(GsLibraryTest, StoreImageReadsBackWhatLoadImageWrote) {
    const uint64_t bitbltbuf = 0x300ull << 32 | 1ull << 48;  // DBP 0x300, DBW 1, PSMCT32
    const uint64_t trxpos = 8ull << 32 | 4ull << 48;
    const uint64_t trxreg = 8 | 4ull << 32;
    std::memcpy(guest.rdram() + kRecord + 16, &bitbltbuf, 8);
    std::memcpy(guest.rdram() + kRecord + 32, &trxpos, 8);
    std::memcpy(guest.rdram() + kRecord + 48, &trxreg, 8);
    for (uint32_t i = 0; i < 8 * 4 * 4; ++i) guest.rdram()[kImageData + i] = static_cast<uint8_t>(i * 7 + 3);
    ASSERT_EQ(call(ps2_stubs::sceGsExecLoadImage, {kRecord, kImageData}), 0);

    constexpr uint32_t kDescription = kRecord + 0x100;
    constexpr uint32_t kBack = kImageData + 0x1000;
    // description, base, buffer width, psm, x, y, width, height
    EXPECT_EQ(call(ps2_stubs::sceGsSetDefStoreImage, {kDescription, 0x300, 1, 0, 8, 4, 8, 4}), 4);
    EXPECT_EQ(call(ps2_stubs::sceGsExecStoreImage, {kDescription, kBack}), 0);
    EXPECT_EQ(std::memcmp(guest.rdram() + kBack, guest.rdram() + kImageData, 8 * 4 * 4), 0);
    EXPECT_EQ(call(ps2_stubs::sceGsExecStoreImage, {kDescription, 0x01FFFFF0}), -1);  // destination too short
}

// Uploads above NLOOP's 15 bits (512 KiB) go in several IMAGE tags: noise
// images of 640 x 448 PSMCT32 and 1024 x 1024 PSMCT16 read back whole, and
// none of their bytes reaches the drawing registers as a tag.
TEST_F(GsLibraryTest, ExecLoadImageAboveOneTagLandsWholeAndChangesNoRegister) {
    struct Case {
        uint32_t width, height, psm, bytesPerPixel;
    };
    const GSFrontEnd& gs = *guest.runtime().gs;
    for (const Case c : {Case{640, 448, 0, 4}, Case{1024, 1024, 2, 2}}) {
        SCOPED_TRACE(c.width);
        const uint32_t bytes = c.width * c.height * c.bytesPerPixel;
        constexpr uint32_t kNoise = 0x00400000;
        constexpr uint32_t kBack = 0x00800000;
        uint32_t seed = 0x2545F491u ^ c.width;
        for (uint32_t i = 0; i < bytes; ++i) {
            seed = seed * 1664525u + 1013904223u;
            guest.rdram()[kNoise + i] = static_cast<uint8_t>(seed >> 24);
        }
        const uint64_t bitbltbuf = uint64_t{c.width / 64} << 48 | uint64_t{c.psm} << 56;  // DBP 0
        const uint64_t trxreg = c.width | uint64_t{c.height} << 32;
        const uint64_t zero = 0;
        std::memcpy(guest.rdram() + kRecord + 16, &bitbltbuf, 8);
        std::memcpy(guest.rdram() + kRecord + 32, &zero, 8);
        std::memcpy(guest.rdram() + kRecord + 48, &trxreg, 8);
        const GSContextRegisters before = gs.contextRegisters(0);
        const GSSharedRegisters shared = gs.sharedRegisters();

        ASSERT_EQ(call(ps2_stubs::sceGsExecLoadImage, {kRecord, kNoise}), 0);
        constexpr uint32_t kDescription = kRecord + 0x100;
        ASSERT_EQ(call(ps2_stubs::sceGsSetDefStoreImage, {kDescription, 0, c.width / 64, c.psm, 0, 0, c.width,
                                                          c.height}),
                  static_cast<int64_t>(c.height));
        ASSERT_EQ(call(ps2_stubs::sceGsExecStoreImage, {kDescription, kBack}), 0);
        uint32_t wrong = 0;
        for (uint32_t i = 0; i < bytes; ++i) wrong += guest.rdram()[kBack + i] != guest.rdram()[kNoise + i];
        EXPECT_EQ(wrong, 0u);

        const GSContextRegisters after = gs.contextRegisters(0);
        EXPECT_EQ(after.fbp, before.fbp);
        EXPECT_EQ(after.fbmsk, before.fbmsk);
        EXPECT_EQ(after.zbp, before.zbp);
        EXPECT_EQ(after.test, before.test);
        EXPECT_EQ(after.alpha, before.alpha);
        EXPECT_EQ(after.scax1, before.scax1);
        EXPECT_EQ(after.tex0.tbp0, before.tex0.tbp0);
        EXPECT_EQ(gs.sharedRegisters().prim.type, shared.prim.type);
        EXPECT_EQ(gs.sharedRegisters().r, shared.r);
        EXPECT_EQ(gs.sharedRegisters().q, shared.q);
    }
}

// The swaps put the display environment of the id into the privileged
// registers and answer 1 for id 0, else 0; an unmapped display record gives -1.
TEST_F(GsLibraryTest, SwapsShowTheDisplayEnvironmentOfTheirId) {
    GsPrivilegedRegisters& regs = guest.runtime().memory.gsPrivileged;
    guest.ctx().gpr[kRegSp].u64[0] = 0x00120000;
    guest.write32(0x00120010, 2);  // ztest on the stack
    ASSERT_EQ(call(ps2_stubs::sceGsSetDefDBuff, {kRecord, 0, 640, 448}), 0);
    EXPECT_EQ(read64(kRecord + 80), 0x100000000000800Eull);
    EXPECT_EQ(read64(kRecord + 96 + 112), 0x50000u);  // TEST from the stack's ztest
    EXPECT_EQ(call(ps2_stubs::sceGsSwapDBuff, {kRecord, 0}), 1);
    EXPECT_EQ(regs.load(kGsDispfb1), 0x1400u);
    EXPECT_EQ(regs.load(kGsPmode), 0x8007u);

    ASSERT_EQ(call(ps2_stubs::sceGsSetDefDBuffDc, {kRecord, 0, 640, 448, 2, 0, 1}), 0);
    EXPECT_EQ(call(ps2_stubs::sceGsSwapDBuffDc, {kRecord, 0}), 1);
    EXPECT_EQ(regs.load(kGsDispfb1), 0x1518u);
    EXPECT_EQ(regs.load(kGsDispfb2), 0x1518u);
    EXPECT_EQ(call(ps2_stubs::sceGsSwapDBuffDc, {kRecord, 1}), 0);
    EXPECT_EQ(regs.load(kGsDispfb1), 0x1400u);
    EXPECT_EQ(regs.load(kGsDisplay2), 0x1BF27F0002027Cull);
    EXPECT_EQ(call(ps2_stubs::sceGsPutDispEnv, {0x01FFFFF0}), -1);
    EXPECT_EQ(call(ps2_stubs::sceGsPutDrawEnv, {0x01FFFFF0}), -1);
}

TEST_F(GsLibraryTest, ResetGraphSendsItsPacketAndReportsAPeriodChangeOnce) {
    capturePackets();
    testing::internal::CaptureStdout();
    EXPECT_EQ(call(ps2_stubs::sceGsResetGraph, {0, 1, 3, 0}), 0);
    EXPECT_EQ(call(ps2_stubs::sceGsResetGraph, {0, 1, 3, 0}), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("[vek] modo video 3: vblank ogni 20000 us\n"), out.rfind("[vek] modo video"));
    EXPECT_NE(out.find("[vek] modo video 3: vblank ogni 20000 us\n"), std::string::npos);
    EXPECT_EQ(vblankPeriodMicros.load(), kVblankPeriodPalMicros);

    ASSERT_EQ(packets.size(), 2u);
    const std::vector<uint8_t>& p = packets[0];
    ASSERT_EQ(p.size(), 128u);
    const std::vector<std::pair<uint64_t, uint64_t>> pairs = {
        {0x8005, 0x41}, {1, 0x42}, {0x1400, 0x59}, {0x1BF27F00000000ull, 0x5A},
        {0x1400, 0x5B}, {0x1BF27F00000000ull, 0x5C}, {0, 0x5F}};
    EXPECT_EQ(qword(p, 0), 0x1000000000008007ull);
    for (size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(qword(p, 16 + i * 16), pairs[i].first) << i;
        EXPECT_EQ(qword(p, 24 + i * 16), pairs[i].second) << i;
    }
    const ps2_stubs::GsVideoParameters parameters = ps2_stubs::gsVideoParameters();
    EXPECT_EQ(parameters.interlace, 1);
    EXPECT_EQ(parameters.videoMode, 3);
    EXPECT_EQ(parameters.fieldMode, 0);
    EXPECT_EQ(call(ps2_stubs::sceGsGetGParam, {}), 0x70000100);
    EXPECT_EQ(std::memcmp(guest.runtime().memory.getScratchpad() + 0x100, "\x01\x03\x00\x03", 4), 0);
    EXPECT_EQ(call(ps2_stubs::sceGsResetGraph, {1, 1, 3, 0}), 0);  // other modes do nothing
    EXPECT_EQ(packets.size(), 2u);
}

TEST_F(GsLibraryTest, SyncPathReportsTheBusyChannelsAndItsWaitIsBounded) {
    GuestMemory& memory = guest.runtime().memory;
    memory.ioRegisters[0x1000A000] = 0x100;  // GIF channel running
    EXPECT_EQ(call(ps2_stubs::sceGsSyncPath, {1}), 2);
    EXPECT_EQ(call(ps2_stubs::sceGsSyncPath, {0}), -1);  // never finishes: the poll gives up
    memory.ioRegisters[0x1000A000] = 0;
    EXPECT_EQ(call(ps2_stubs::sceGsSyncPath, {0}), 0);
}

// --- a guest program of the generated form -----------------------------------

constexpr uint32_t kMainEntry = 0x00100100;
constexpr uint32_t kResetGraphEntry = 0x00100F00;
constexpr uint32_t kSetDefDBuffDcEntry = 0x00100F08;
constexpr uint32_t kSwapDBuffDcEntry = 0x00100F10;
constexpr uint32_t kExecLoadImageEntry = 0x00100F18;
constexpr uint32_t kDoubleBuffer = 0x00150000;
constexpr uint32_t kLoadRecord = 0x00151000;
constexpr uint32_t kImage = 0x00152000;
constexpr uint32_t kClearColour = 0x00204080;  // R 0x80, G 0x40, B 0x20
constexpr uint32_t kImageSide = 16;
constexpr uint32_t kImageX = 100;
constexpr uint32_t kImageY = 50;

uint32_t imageColour(uint32_t x, uint32_t y) { return 0x80000000u | (x * 16) | (y * 16) << 8 | 0xC0u << 16; }

void setReg(R5900Context* ctx, int r, uint32_t value) { ctx->setReg32(r, static_cast<int32_t>(value)); }

template <Handler handler>
void bound(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ctx->pc = ctx->u32(kRegRa);
    handler(rdram, ctx, runtime);
}

//   100100  li a0, 0; li a1, 1; li a2, 2; li a3, 1; jal sceGsResetGraph
//   100114  la a0, db; li a1, 0 (PSMCT32); li a2, 640; li a3, 448; li t0, 2; li t1, 0; li t2, 1
//           jal sceGsSetDefDBuffDc
//   100134  li t0, clearColour; sw t0, db+384          # the clear colour of buffer 0
//   10013c  la a0, db; li a1, 0; jal sceGsSwapDBuffDc  # draw into buffer 0
//   100148  la a0, loadRecord; la a1, image; jal sceGsExecLoadImage
//   100154  la a0, db; li a1, 1; jal sceGsSwapDBuffDc  # show buffer 0
//   100160  jr ra
void guestMain(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    switch (ctx->pc) {
        default:
            setReg(ctx, kRegA0, 0);
            setReg(ctx, kRegA1, 1);
            setReg(ctx, kRegA2, 2);
            setReg(ctx, kRegA3, 1);
            if (!vektest::guestJal(rdram, ctx, runtime, 0x100110, kResetGraphEntry)) return;
            [[fallthrough]];
        case 0x100118:
            setReg(ctx, kRegA0, kDoubleBuffer);
            setReg(ctx, kRegA1, 0);
            setReg(ctx, kRegA2, 640);
            setReg(ctx, kRegA3, 448);
            setReg(ctx, kRegT0, 2);
            setReg(ctx, kRegT1, 0);
            setReg(ctx, kRegT2, 1);
            if (!vektest::guestJal(rdram, ctx, runtime, 0x100130, kSetDefDBuffDcEntry)) return;
            [[fallthrough]];
        case 0x100138:
            ctx->pc = 0x100138;
            std::memcpy(rdram + kDoubleBuffer + 384, &kClearColour, 4);
            setReg(ctx, kRegA0, kDoubleBuffer);
            setReg(ctx, kRegA1, 0);
            if (!vektest::guestJal(rdram, ctx, runtime, 0x100144, kSwapDBuffDcEntry)) return;
            [[fallthrough]];
        case 0x10014C:
            setReg(ctx, kRegA0, kLoadRecord);
            setReg(ctx, kRegA1, kImage);
            if (!vektest::guestJal(rdram, ctx, runtime, 0x100150, kExecLoadImageEntry)) return;
            [[fallthrough]];
        case 0x100158:
            setReg(ctx, kRegA0, kDoubleBuffer);
            setReg(ctx, kRegA1, 1);
            if (!vektest::guestJal(rdram, ctx, runtime, 0x10015C, kSwapDBuffDcEntry)) return;
            [[fallthrough]];
        case 0x100164:
            ctx->pc = 0;
            return;
    }
}

TEST_F(GsLibraryTest, AGuestProgramShowsTheClearColourAndTheImage) {
    guest.registerFunction(kMainEntry, guestMain);
    for (uint32_t pc : {0x100118u, 0x100138u, 0x10014Cu, 0x100158u, 0x100164u}) guest.registerFunction(pc, guestMain);
    guest.registerFunction(kResetGraphEntry, bound<ps2_stubs::sceGsResetGraph>);
    guest.registerFunction(kSetDefDBuffDcEntry, bound<ps2_stubs::sceGsSetDefDBuffDc>);
    guest.registerFunction(kSwapDBuffDcEntry, bound<ps2_stubs::sceGsSwapDBuffDc>);
    guest.registerFunction(kExecLoadImageEntry, bound<ps2_stubs::sceGsExecLoadImage>);

    // The load image record: a 16 x 16 PSMCT32 image to (100, 50) of buffer 0, width 640.
    const uint64_t bitbltbuf = 10ull << 48;
    const uint64_t trxpos = uint64_t{kImageX} << 32 | uint64_t{kImageY} << 48;
    const uint64_t trxreg = kImageSide | uint64_t{kImageSide} << 32;
    std::memcpy(guest.rdram() + kLoadRecord + 16, &bitbltbuf, 8);
    std::memcpy(guest.rdram() + kLoadRecord + 32, &trxpos, 8);
    std::memcpy(guest.rdram() + kLoadRecord + 48, &trxreg, 8);
    for (uint32_t y = 0; y < kImageSide; ++y)
        for (uint32_t x = 0; x < kImageSide; ++x) {
            const uint32_t colour = imageColour(x, y);
            std::memcpy(guest.rdram() + kImage + (y * kImageSide + x) * 4, &colour, 4);
        }

    guest.ctx().pc = kMainEntry;
    guest.runUntil(0);

    // The frame ends as at a vsync; the banded renderer shows it once its
    // workers have taken the vsync's snapshot.
    GSFrontEnd& gs = *guest.runtime().gs;
    gs.onFrameEnd();
    std::vector<uint8_t> picture;
    uint32_t width = 0, height = 0;
    bool shown = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!shown && std::chrono::steady_clock::now() < deadline) {
        gs.presentFrame();
        shown = gs.fetchPresentedFrame(picture, &width, &height, nullptr, nullptr, nullptr);
        if (!shown) std::this_thread::yield();
    }
    ASSERT_TRUE(shown);
    // The display's DW of 639 is a picture 640 wide.
    ASSERT_EQ(width, 640u);
    ASSERT_GE(height, 448u);
    auto pixel = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = picture.data() + (y * width + x) * 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    };
    size_t wrongClear = 0, wrongImage = 0;
    for (uint32_t y = 0; y < 448; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const bool inImage = x >= kImageX && x < kImageX + kImageSide && y >= kImageY && y < kImageY + kImageSide;
            if (inImage) {
                wrongImage += pixel(x, y) != (imageColour(x - kImageX, y - kImageY) & 0xFFFFFFu);
            } else {
                wrongClear += pixel(x, y) != (kClearColour & 0xFFFFFFu);
            }
        }
    EXPECT_EQ(wrongClear, 0u);
    EXPECT_EQ(wrongImage, 0u);
}

}  // namespace
