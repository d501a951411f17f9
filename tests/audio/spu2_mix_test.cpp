// The SPU2's mix: the MMIX routing, master volume, AutoDMA blocks and their
// interrupts, and the reverb against a plain model of its formulas.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "audio/spu2.h"
#include "tests/audio/adpcm_fixture.h"

namespace vektest {
namespace {

// Drives an Spu2 through register writes, steps it one frame at a time with mixSample, and
// compares frames, interrupts and sound memory with numbers worked out by hand or by ReverbModel.
// Sound enters either from a voice or as a stream that startStream takes from a byte vector acting
// as IOP RAM. Tests set volumes, routing and the work area first, because the very first mixed
// frame already counts. Each test builds its own Spu2, so no state passes between them.
constexpr uint32_t kRam = 0x200000;

// Little-endian; the narrowing to int16_t brings the sign back, so bytes E0 B1 read as -20000.
int16_t rd16(const std::vector<uint8_t>& ram, size_t at) { return int16_t(ram[at] | (ram[at + 1] << 8)); }
void wr16(std::vector<uint8_t>& ram, size_t at, int16_t v) {
    ram[at] = uint8_t(v);
    ram[at + 1] = uint8_t(uint16_t(v) >> 8);
}

// Starts an AutoDMA stream of bytes from IOP RAM at address on core.
void startStream(Spu2& spu, std::vector<uint8_t>& ram, uint32_t core, uint32_t address, uint32_t bytes) {
    // The core's own bit (1 for core 0, 2 for core 1) turns its AutoDMA on, which has to come
    // before the transfer. dmaTransfer counts 4-byte words, so 1,024 bytes go in as 256, and false
    // means the stream is still running. A failed ASSERT here leaves only this helper, not the
    // calling test.
    spu.writeRegister(core * 0x400 + 0x1B0, uint16_t(1u << core));
    ASSERT_FALSE(spu.dmaTransfer(int(core), ram.data(), kRam, address, bytes / 4, true));
}

enum class Source { Dry, Wet, Input, External };
// Unscoped so that it compares directly with the loop index; the order must match the seen array.
enum Channel { OutL, OutR, SendL, SendR };

TEST(Spu2Mix, MmixRoutesEachSourceToItsOneDestination) {
    struct Case {
        uint16_t mmix;
        Source source;
        Channel channel;
    };
    const Case cases[] = {
        {0x800, Source::Dry, OutL},       {0x400, Source::Dry, OutR},      {0x200, Source::Wet, SendL},
        {0x100, Source::Wet, SendR},      {0x080, Source::Input, OutL},    {0x040, Source::Input, OutR},
        {0x020, Source::Input, SendL},    {0x010, Source::Input, SendR},   {0x008, Source::External, OutL},
        {0x004, Source::External, OutR},  {0x002, Source::External, SendL}, {0x001, Source::External, SendR},
    };
    for (const Case& c : cases) {
        auto spu = std::make_unique<Spu2>();
        std::vector<uint8_t> ram(kRam, 0);
        writeBlocks(*spu, 0x1000, std::vector<AdpcmBlock>(4, flatBlock(0x02)));
        // What core 1 mixes as External is core 0's output, so that case plays its voice on core
        // 0.
        const uint32_t core = c.source == Source::External ? 0 : 1;
        if (c.source != Source::Input) {
            setUpVoice(*spu, core, 0, 0x1000, 0x1000);
            keyOn(*spu, core, 0);
        }
        if (c.source == Source::Wet) {
            spu->writeRegister(0x400 + 0x188, 0);  // dry off, wet on
            spu->writeRegister(0x400 + 0x190, 0);
            spu->writeRegister(0x400 + 0x18C, 1);
            spu->writeRegister(0x400 + 0x194, 1);
        }
        if (c.source == Source::Input) {
            // An AutoDMA block is 256 left samples followed, 512 bytes later, by 256 right ones.
            for (int i = 0; i < 256; ++i) {
                wr16(ram, 0x4000 + 2 * i, 5000);
                wr16(ram, 0x4000 + 512 + 2 * i, 7000);
            }
            spu->writeRegister(0x788 + 0xC, 0x7FFF);
            spu->writeRegister(0x788 + 0xE, 0x7FFF);
            startStream(*spu, ram, 1, 0x4000, 1024);
        }
        spu->writeRegister(0x400 + 0x198, c.mmix);
        spu->writeRegister(0x788 + 0x0, 0x8000);
        spu->writeRegister(0x788 + 0x2, 0x8000);
        spu->writeRegister(0x400 + 0x19A, 0x80);  // core 1's reverb stores its sends; its work area is silent
        // ESA becomes 0xE0000 and EEA 0xFFFFF. The area must not be empty, or the sends would not
        // be stored and the SendL and SendR rows would have nothing to see.
        spu->writeRegister(0x400 + 0x2E0, 0x000E);
        spu->writeRegister(0x400 + 0x33C, 0x000F);
        Spu2Frame frame;
        // Only the last frame is examined; 40 frames stay inside the 256 of the streamed block.
        for (int i = 0; i < 40; ++i) frame = spu->mixSample();
        const Spu2Core& c1 = spu->core(1);
        // ringPosition is the next slot to fill, so the newest send lies one behind it; the mask
        // turns -1 into 63.
        const int32_t seen[4] = {frame.left, frame.right, c1.downLeft[(c1.ringPosition - 1) & 63],
                                 c1.downRight[(c1.ringPosition - 1) & 63]};
        for (int ch = 0; ch < 4; ++ch) {
            if (ch == c.channel) {
                EXPECT_NE(seen[ch], 0) << std::hex << "mmix " << c.mmix << " channel " << ch;
            } else {
                EXPECT_EQ(seen[ch], 0) << std::hex << "mmix " << c.mmix << " channel " << ch;
            }
        }
    }
}

// The register value counts double as a signed 16-bit volume: 0x2000 is a half, and 0x4000 becomes
// -32768. So 1000 arrives as 999 after BVOL and leaves as -999, while 20000 arrives as 19999 and
// leaves as 9999.
TEST(Spu2Mix, MasterVolumeFullAtBit15AndNegativeAt0x4000) {
    struct Case {
        uint16_t mvol;
        int32_t input;
        int32_t out;
    };
    // The input is a streamed sample at BVOL 0x7FFF, so 32767 arrives as 32766.
    const Case cases[] = {{0x8000, 32767, 32765}, {0x4000, 1000, -999}, {0x4000, -32768, 32767},
                          {0x2000, 20000, 9999}, {0x0000, 20000, 0}};
    for (const Case& c : cases) {
        auto spu = std::make_unique<Spu2>();
        std::vector<uint8_t> ram(kRam, 0);
        // One sample is enough, since only the first frame is checked.
        wr16(ram, 0x4000, int16_t(c.input));
        spu->writeRegister(0x788 + 0xC, 0x7FFF);
        spu->writeRegister(0x400 + 0x198, 0x080);
        spu->writeRegister(0x788 + 0x0, c.mvol);
        startStream(*spu, ram, 1, 0x4000, 1024);
        EXPECT_EQ(spu->mixSample().left, c.out) << std::hex << c.mvol;
    }
}

TEST(Spu2Mix, AutoDmaPlaysFullBlocksThenALeftOnlyTailAndInterruptsOnTheLastBlock) {
    auto spu = std::make_unique<Spu2>();
    std::vector<uint8_t> ram(kRam, 0);
    // Three ramps, so a wrong block, side or position shows up as a wrong value: left 1000 to
    // 1255, right -1000 to -1255, then the tail 3000 to 3255.
    for (int i = 0; i < 256; ++i) {
        wr16(ram, 0x8000 + 2 * i, int16_t(1000 + i));
        wr16(ram, 0x8000 + 512 + 2 * i, int16_t(-1000 - i));
        wr16(ram, 0x8000 + 1024 + 2 * i, int16_t(3000 + i));
    }
    spu->writeRegister(0x788 + 0xC, 0x7FFF);
    spu->writeRegister(0x788 + 0xE, 0x7FFF);
    spu->writeRegister(0x400 + 0x198, 0x0C0);
    spu->writeRegister(0x788 + 0x0, 0x8000);
    spu->writeRegister(0x788 + 0x2, 0x8000);
    startStream(*spu, ram, 1, 0x8000, 1536);
    EXPECT_EQ(spu->statistics().autoDmaStarts, 1u);
    // BVOL and then full master volume, each rounding down: 1000 becomes 999 and then 998, but
    // -1255 stays -1255.
    auto scaled = [](int32_t v) { return int32_t((int64_t(int32_t((int64_t(v) * 0x7FFF) >> 15)) * 32767) >> 15); };
    std::vector<Spu2Frame> frames;
    for (int i = 0; i < 256; ++i) frames.push_back(spu->mixSample());
    EXPECT_EQ(spu->takeInterrupt(), -1) << "1,536 bytes: the first block is not the last";
    EXPECT_EQ(frames[0].left, scaled(1000));
    EXPECT_EQ(frames[255].right, scaled(-1255));
    // The 257th frame takes the first sample of the tail; the interrupt comes as the last block
    // begins, not when it ends.
    frames.push_back(spu->mixSample());
    EXPECT_EQ(spu->takeInterrupt(), 40) << "core 1's interrupt when the 512-byte block begins";
    for (int i = 1; i < 256; ++i) frames.push_back(spu->mixSample());
    EXPECT_EQ(frames[256].left, scaled(3000));
    EXPECT_EQ(frames[511].left, scaled(3255));
    for (int i = 256; i < 512; ++i) EXPECT_EQ(frames[size_t(i)].right, 0) << "the tail has left samples only";
    EXPECT_TRUE(spu->autoDmaActive(1));
    // The stream ends only when a frame needs a new block, so it was still active after exactly
    // 512 frames.
    spu->mixSample();
    EXPECT_FALSE(spu->autoDmaActive(1)) << "a block boundary with nothing left ends the stream";
    EXPECT_EQ(spu->takeInterrupt(), -1);

    // A plain DMA that would read past the end of IOP memory moves nothing.
    setWord(*spu, 0x1A8, 0x1234);
    // Four words are 16 bytes, but only 8 remain before the end; the call finishes at once and the
    // transfer address stays put.
    EXPECT_TRUE(spu->dmaTransfer(0, ram.data(), kRam, kRam - 8, 4, true));
    EXPECT_EQ(spu->transferAddress(0), 0x1234u);
    EXPECT_EQ(spu->soundMemory(0x1234), 0);
}

// A plain model of the reverb's formulas over a small work area, run beside
// the SPU2 on the same impulse: every output frame and every work-area
// halfword must agree.
struct ReverbModel {
    std::vector<int16_t> memory = std::vector<int16_t>(0x100000, 0);
    // Rings indexed by side (0 left, 1 right) and pos: down keeps the sends, up the reverb's
    // results before interpolation.
    int16_t down[2][64] = {}, up[2][64] = {};
    int pos = 0;
    uint32_t esa = 0, eea = 0;
    int32_t vol[20] = {};  // volume block offsets 0x14..0x26 by (offset - 0x14) / 2, plus EVOL
    int32_t evol[2] = {};
    uint32_t reg[32] = {};  // work-area offset registers by (offset - 0x2E4) / 4

    static int32_t clamp16(int64_t v) { return int32_t(std::clamp<int64_t>(v, -32768, 32767)); }
    // Rounds down and does not clamp, so sums stay wide until they are stored.
    static int32_t mul(int32_t a, int32_t b) { return int32_t((int64_t(a) * b) >> 15); }
    uint32_t R(uint32_t offset) const { return reg[(offset - 0x2E4) / 4]; }
    int32_t V(uint32_t offset) const { return vol[(offset - 0x14) / 2]; }

    // Each frame works on one side only, left on even counters and right on odd, so the reverb
    // runs at half the frame rate between two 39-tap filters.
    Spu2Frame step(uint64_t counter, int32_t sendL, int32_t sendR) {
        // Symmetric weights that sum to 32766, almost exactly 1 after the shift by 15.
        static const int32_t w[39] = {-1, 0, 2, 0, -10, 0, 35, 0, -103, 0, 266, 0, -616, 0, 1332, 0, -2960, 0, 10246,
                                      16384, 10246, 0, -2960, 0, 1332, 0, -616, 0, 266, 0, -103, 0, 35, 0, -10, 0, 2,
                                      0, -1};
        down[0][pos] = int16_t(clamp16(sendL));
        down[1][pos] = int16_t(clamp16(sendR));
        const int side = int(counter & 1);
        // Both sides of a pair share one position: frames 6 and 7 both use 3.
        const uint32_t rpos = uint32_t(counter >> 1);
        // Only EEA's upper bits count, and the area runs to the end of that 64K: 0x10000 - 0x1F000
        // + 0x10000 gives 0x1000.
        const uint32_t size = (eea & 0x3F0000) - esa + 0x10000;
        auto A = [&](uint32_t r) { return (esa + (r + rpos) % size) & 0xFFFFF; };
        // The halfword just before A(r), which is where the same register pointed one step
        // earlier. At r + rpos = 0 the unsigned wrap still lands on the last halfword, because
        // 4,096 divides 2^32.
        auto P = [&](uint32_t r) { return (esa + (r + rpos - 1) % size) & 0xFFFFF; };
        auto m = [&](uint32_t a) { return int32_t(memory[a]); };
        const uint32_t s = side ? 4 : 0;
        const int32_t comb = mul(m(A(R(0x2F4 + s))), V(0x16)) + mul(m(A(R(0x2FC + s))), V(0x18)) +
                             mul(m(A(R(0x314 + s))), V(0x1A)) + mul(m(A(R(0x31C + s))), V(0x1C));
        // Reading the gap below the destination yields what was stored that many steps ago: with
        // 2000 and 37, the value of 37 steps, or 74 frames, earlier.
        const int32_t a1 = m(A(R(0x32C + s) - R(0x2E4)));
        const int32_t apf1 = comb - mul(a1, V(0x20));
        const int32_t a2 = m(A(R(0x334 + s) - R(0x2E8)));
        const int32_t apf2 = a1 + mul(V(0x20), apf1) - mul(a2, V(0x22));
        const int32_t out = a2 + mul(V(0x22), apf2);
        int64_t d = 0;
        // The window ends at pos - 1, so the send stored in this call is not yet used.
        for (int k = 0; k < 39; ++k) d += int64_t(down[side][(pos - 39 + k) & 63]) * w[k];
        const int32_t in = mul(clamp16(d >> 15), V(side ? 0x26 : 0x24));
        const uint32_t sameDst = R(0x2EC + s), crossDst = R(0x30C + s);
        // This pair is the other way round: the right side takes the lower register.
        const uint32_t crossSrc = R(side ? 0x324 : 0x328);
        // Moves the old value part of the way to the new input; V(0x14) = 0x6000 goes three
        // quarters of it.
        const int32_t same = m(P(sameDst)) +
                             int32_t((int64_t(in + mul(m(A(R(0x304 + s))), V(0x1E)) - m(P(sameDst))) * V(0x14)) >> 15);
        const int32_t cross =
            m(P(crossDst)) + int32_t((int64_t(in + mul(m(A(crossSrc)), V(0x1E)) - m(P(crossDst))) * V(0x14)) >> 15);
        // Stores come after all reads, so this step sees only old values.
        memory[A(sameDst)] = int16_t(clamp16(same));
        memory[A(crossDst)] = int16_t(clamp16(cross));
        memory[A(R(0x32C + s))] = int16_t(clamp16(apf1));
        memory[A(R(0x334 + s))] = int16_t(clamp16(apf2));
        up[side][pos] = int16_t(clamp16(out));
        // The idle side gets a zero, which the interpolation fills in.
        up[1 - side][pos] = 0;
        const int old = pos;
        pos = (pos + 1) & 63;
        int64_t u[2] = {};
        for (int k = 0; k < 39; ++k) {
            // Doubled to make up for the zeros; the centre would be 32768 and is held at 32767.
            // Unlike the input filter, this window includes the newest entry.
            const int32_t weight = k == 19 ? 32767 : 2 * w[k];
            for (int sd = 0; sd < 2; ++sd) u[sd] += int64_t(up[sd][(old - 38 + k) & 63]) * weight;
        }
        return {mul(clamp16(u[0] >> 15), evol[0]), mul(clamp16(u[1] >> 15), evol[1])};
    }
};

TEST(Spu2Reverb, AnImpulseThroughASmallWorkAreaMatchesThePlainModel) {
    auto spu = std::make_unique<Spu2>();
    ReverbModel model;
    const uint32_t core = 1, base = 0x400, volumes = 0x788;
    // A 4,096-halfword work area: ESA 0x1F000, EEA 0x1FFFF.
    spu->writeRegister(base + 0x2E0, 0x0001);
    spu->writeRegister(base + 0x2E2, 0xF000);
    spu->writeRegister(base + 0x33C, 0x0001);
    model.esa = 0x1F000;
    model.eea = 0x1FFFF;
    const uint32_t offsets[] = {0x2E4, 0x2E8, 0x2EC, 0x2F0, 0x2F4, 0x2F8, 0x2FC, 0x300, 0x304, 0x308, 0x30C, 0x310,
                                0x314, 0x318, 0x31C, 0x320, 0x324, 0x328, 0x32C, 0x330, 0x334, 0x338};
    const uint32_t values[] = {37,  53,  900, 1200, 700, 1010, 650, 980, 880, 1190, 1500, 1700,
                               560, 830, 420, 770,  1690, 1480, 2000, 2300, 2600, 2900};
    for (size_t i = 0; i < std::size(offsets); ++i) {
        setWord(*spu, base + offsets[i], values[i]);
        model.reg[(offsets[i] - 0x2E4) / 4] = values[i];
    }
    const int16_t vols[] = {0x6000, 0x5000, -0x3000, 0x2800, 0x2000, 0x4000, 0x3800, -0x3000, 0x7FFF, 0x7000};
    for (size_t i = 0; i < std::size(vols); ++i) {
        spu->writeRegister(volumes + 0x14 + 2 * uint32_t(i), uint16_t(vols[i]));
        model.vol[i] = vols[i];
    }
    spu->writeRegister(volumes + 0x4, 0x7FFF);
    spu->writeRegister(volumes + 0x6, 0x6000);
    model.evol[0] = 0x7FFF;
    model.evol[1] = 0x6000;
    spu->writeRegister(base + 0x19A, 0x80);
    spu->writeRegister(base + 0x198, 0x030);  // streamed input to the sends only
    spu->writeRegister(volumes + 0xC, 0x7FFF);
    spu->writeRegister(volumes + 0xE, 0x7FFF);
    spu->writeRegister(volumes + 0x0, 0x8000);
    spu->writeRegister(volumes + 0x2, 0x8000);

    std::vector<uint8_t> ram(kRam, 0);
    wr16(ram, 0x10000, 32767);          // a unit impulse on the left
    wr16(ram, 0x10000 + 512 + 6, -20000);  // and a smaller one on the right, 3 frames later
    startStream(*spu, ram, core, 0x10000, 1024);

    bool heard = false;
    // 3,000 steps per side, enough for the higher offsets to wrap round the 4,096 halfwords.
    for (uint64_t n = 0; n < 6000; ++n) {
        // The stream lasts 256 frames; after that the sends are silent.
        const int32_t sendL = n < 256 ? int32_t((int64_t(rd16(ram, 0x10000 + 2 * n)) * 0x7FFF) >> 15) : 0;
        const int32_t sendR = n < 256 ? int32_t((int64_t(rd16(ram, 0x10000 + 512 + 2 * n)) * 0x7FFF) >> 15) : 0;
        const Spu2Frame want = model.step(n, sendL, sendR);
        const Spu2Frame got = spu->mixSample();
        // Master volume at 0x8000 multiplies by 32767, applied here because the model stops at
        // EVOL.
        const int32_t left = std::min<int32_t>(int32_t((int64_t(ReverbModel::clamp16(want.left)) * 32767) >> 15), 32767);
        const int32_t right = std::min<int32_t>(int32_t((int64_t(ReverbModel::clamp16(want.right)) * 32767) >> 15), 32767);
        ASSERT_EQ(got.left, left) << "frame " << n;
        ASSERT_EQ(got.right, right) << "frame " << n;
        // By frame 300 the input is over, so sound must come from the reverb.
        heard |= n > 300 && got.left != 0;
    }
    EXPECT_TRUE(heard) << "the impulse comes back out of the work area";
    for (uint32_t a = 0x1F000; a < 0x20000; ++a) ASSERT_EQ(int16_t(spu->soundMemory(a)), model.memory[a]) << a;
}

TEST(Spu2Reverb, OffWhenTheWorkAreaIsEmptyAndReadOnlyWithoutAttrBit7) {
    auto spu = std::make_unique<Spu2>();
    // ESA ≥ EEA: no output and no writes, whatever ATTR says.
    spu->writeRegister(0x2E0, 0x0005);
    spu->writeRegister(0x33C, 0x0004);
    spu->writeRegister(0x19A, 0x80);
    spu->writeRegister(0x764, 0x7FFF);
    EXPECT_EQ(spu->runReverb(0, 20000, 20000).left, 0);
    EXPECT_EQ(spu->core(0).ringPosition, 0) << "the send is not even stored";

    // ATTR bit 7 clear with EVOL set: the work area is heard but never written.
    spu->writeRegister(0x2E0, 0x0001);
    spu->writeRegister(0x2E2, 0x0000);
    spu->writeRegister(0x33C, 0x0001);
    spu->writeRegister(0x19A, 0x00);
    setWord(*spu, 0x334, 100);  // APF2 destination 100, gap 0: out reads it
    spu->soundMemoryData()[0x10000 + 100] = 12000;
    // Taken after the marker is placed, so it must survive too.
    std::vector<uint16_t> before(spu->soundMemoryData() + 0x10000, spu->soundMemoryData() + 0x20000);
    int32_t loudest = 0;
    // The interpolation filter spreads the marker over many frames, hence the maximum.
    for (int i = 0; i < 64; ++i) loudest = std::max(loudest, spu->runReverb(0, 30000, 30000).left);
    EXPECT_GT(loudest, 0);
    EXPECT_EQ(std::vector<uint16_t>(spu->soundMemoryData() + 0x10000, spu->soundMemoryData() + 0x20000), before);
}

}  // namespace
}  // namespace vektest
