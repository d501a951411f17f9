/*
 * Exercises the CPU backend's transfers between host memory and VRAM, its local copies and its
 * rectangle fills. A test describes a transfer in a GSTransferSetup, starts it with beginTransfer,
 * then pushes or pulls bytes in calls of its own choosing. Results are checked through
 * transferStatus and by looking at VRAM with GSPixelAccess, which bypasses the transfer calls.
 * Fills take their rectangle from context registers instead and need no transfer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

#include "renderer/cpu_backend.h"

namespace {

// GoogleTest builds a new fixture for each test, so VRAM starts zeroed and no transfer carries
// over from another test.
class GSTransfersTest : public ::testing::Test {
protected:
    // The tests inspect the same buffer the backend draws into, so vram may be refilled in place
    // but must not be resized or reassigned in a way that moves its storage.
    void SetUp() override { backend->attachVram(vram.data(), static_cast<uint32_t>(vram.size())); }

    // Sets only the destination half of the setup; the source fields keep their defaults. Buffer
    // width and format are narrowed to 8 bits.
    static GSTransferSetup upload(uint32_t dpsm, uint32_t dbp, uint32_t dbw, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
        GSTransferSetup setup;
        setup.dbp = dbp;
        setup.dbw = static_cast<uint8_t>(dbw);
        setup.dpsm = static_cast<uint8_t>(dpsm);
        setup.dsax = x;
        setup.dsay = y;
        setup.rrw = w;
        setup.rrh = h;
        setup.xdir = kGSTransferHostToLocal;
        return setup;
    }

    // The mirror of upload: the rectangle goes into the source fields, and the direction makes the
    // backend the producer of bytes.
    static GSTransferSetup readBack(uint32_t spsm, uint32_t sbp, uint32_t sbw, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
        GSTransferSetup setup;
        setup.sbp = sbp;
        setup.sbw = static_cast<uint8_t>(sbw);
        setup.spsm = static_cast<uint8_t>(spsm);
        setup.ssax = x;
        setup.ssay = y;
        setup.rrw = w;
        setup.rrh = h;
        setup.xdir = kGSTransferLocalToHost;
        return setup;
    }

    // Drains a read back in a single call, so an image over 65536 bytes would come back cut short.
    // The vector is trimmed to the count the backend returned, which lets callers compare sizes as
    // well as contents.
    std::vector<uint8_t> readAll() {
        std::vector<uint8_t> out(1 << 16);
        const uint32_t n = backend->readTransferData(out.data(), static_cast<uint32_t>(out.size()));
        out.resize(n);
        return out;
    }

    // Declared before backend so that it is destroyed after it, and the attached pointer outlives
    // its user.
    std::vector<uint8_t> vram = std::vector<uint8_t>(kGSVramBytes, 0);
    std::unique_ptr<GSCpuBackend> backend = std::make_unique<GSCpuBackend>();
};

// Deterministic test bytes. The product alone would repeat every 256 bytes; the shifted terms
// break that up, so displaced data shows. Seed 7 starts with 217, then (167 + 217) mod 256 = 128.
std::vector<uint8_t> pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 167 + seed * 31 + (i >> 3)) ^ (i >> 7));
    return bytes;
}

TEST_F(GSTransfersTest, UploadThenReadBackGivesTheSameBytesInEveryFormat) {
    const uint32_t formats[] = {kPSMCT32, kPSMCT24, kPSMCT16, kPSMCT16S, kPSMT8, kPSMT4, kPSMT8H,
                                kPSMT4HL, kPSMT4HH, kPSMZ32, kPSMZ24,  kPSMZ16, kPSMZ16S};
    for (const uint32_t psm : formats) {
        const uint16_t w = 13, h = 7;
        // Rounds up to whole bytes: 91 pixels at 4 bits are 364 bits, giving 46 bytes, while 24
        // bits give exactly 273.
        const size_t bytes = (size_t(gsBitsPerPixel(psm)) * w * h + 7) / 8;
        std::vector<uint8_t> image = pattern(bytes, psm);
        if (gsBitsPerPixel(psm) == 4) image.back() &= 0x0F;  // the odd pixel count leaves a high nibble over
        backend->beginTransfer(upload(psm, 70, 2, 5, 3, w, h));
        backend->writeTransferData(image.data(), static_cast<uint32_t>(image.size()));
        // Nothing ends the transfer explicitly; the last pixel's arrival must return the direction
        // to none.
        GSTransferStatus status = backend->transferStatus();
        EXPECT_EQ(status.direction, kGSTransferNone) << psm;
        EXPECT_EQ(status.pixelsDone, uint32_t(w) * h) << psm;

        backend->beginTransfer(readBack(psm, 70, 2, 5, 3, w, h));
        EXPECT_EQ(backend->transferStatus().bytesToRead, bytes) << psm;
        EXPECT_EQ(readAll(), image) << psm;
        EXPECT_EQ(backend->transferStatus().bytesToRead, 0u) << psm;
    }
}

TEST_F(GSTransfersTest, UploadFillsItsRectangleRowByRowAndIgnoresDataAfterIt) {
    backend->beginTransfer(upload(kPSMCT32, 0, 1, 10, 20, 4, 2));
    // The rectangle takes 32 bytes, so two calls fill one row. Words count from 1 to keep them
    // distinct from cleared VRAM: i = 5 is expected at (11, 21) with value 6.
    for (uint32_t call = 0; call < 4; ++call) {
        const uint32_t words[2] = {call * 2 + 1, call * 2 + 2};
        backend->writeTransferData(reinterpret_cast<const uint8_t*>(words), 8);
    }
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(GSPixelAccess::readCT32(vram.data(), 0, 1, 10 + i % 4, 20 + i / 4), i + 1) << i;
    const GSTransferStatus status = backend->transferStatus();
    EXPECT_EQ(status.pixelsDone, 8u);
    EXPECT_EQ(status.direction, kGSTransferNone);
    const uint32_t more[2] = {99, 99};
    backend->writeTransferData(reinterpret_cast<const uint8_t*>(more), 8);
    // The first pixel still holding 1 rules out wrapping back to the start; the zero just right of
    // the last row rules out running on.
    EXPECT_EQ(GSPixelAccess::readCT32(vram.data(), 0, 1, 10, 20), 1u);
    EXPECT_EQ(GSPixelAccess::readCT32(vram.data(), 0, 1, 14, 21), 0u);
}

// A pixel split across two calls of one transfer is carried into the next
// call, so the image lands the same wherever the data is cut.
TEST_F(GSTransfersTest, PixelsSplitAcrossCallsLandWhole) {
    for (const uint32_t psm : {kPSMCT24, kPSMCT16, kPSMCT32}) {
        const uint32_t unit = gsBitsPerPixel(psm) / 8;
        const std::vector<uint8_t> image = pattern(5 * 3 * unit, 7);
        std::fill(vram.begin(), vram.end(), 0);
        backend->beginTransfer(upload(psm, 0, 1, 2, 1, 5, 3));
        backend->writeTransferData(image.data(), static_cast<uint32_t>(image.size()));
        // The rectangle lies in the first page.
        const std::vector<uint8_t> whole(vram.begin(), vram.begin() + kGSPageBytes);
        // Tries every ordered pair of cuts, empty pieces included. For CT24, cuts at 4 and 5
        // spread the second pixel's bytes 3, 4 and 5 over all three calls.
        for (uint32_t first = 0; first <= image.size(); ++first)
            for (uint32_t second = first; second <= image.size(); ++second) {
                // Without this, pixels from the previous pass would hide ones the current pass
                // failed to write.
                std::fill(vram.begin(), vram.begin() + kGSPageBytes, 0);
                backend->beginTransfer(upload(psm, 0, 1, 2, 1, 5, 3));
                backend->writeTransferData(image.data(), first);
                backend->writeTransferData(image.data() + first, second - first);
                backend->writeTransferData(image.data() + second, static_cast<uint32_t>(image.size() - second));
                ASSERT_TRUE(std::equal(whole.begin(), whole.end(), vram.begin())) << "psm " << psm << " cut at " << first << " and " << second;
                ASSERT_EQ(backend->transferStatus().direction, kGSTransferNone);
            }
    }
    // A new transfer does not inherit the bytes a previous one left over.
    const uint8_t leftover[2] = {0xAA, 0xBB};
    backend->beginTransfer(upload(kPSMCT24, 0, 1, 0, 0, 2, 1));
    backend->writeTransferData(leftover, 2);
    backend->beginTransfer(upload(kPSMCT24, 0, 1, 0, 0, 2, 1));
    // Had the two leftover bytes been kept, the pixel would read 0x01BBAA.
    const uint8_t pixel[3] = {1, 2, 3};
    backend->writeTransferData(pixel, 3);
    EXPECT_EQ(GSPixelAccess::readCT24(vram.data(), 0, 1, 0, 0), 0x030201u);
}

TEST_F(GSTransfersTest, FourBitUploadAndReadBackPackTwoPixelsPerByte) {
    backend->beginTransfer(upload(kPSMT4, 0, 2, 0, 0, 3, 1));
    // The low nibble is the left pixel: 0x21 gives 1 then 2, and 0x43 gives 3. Its high nibble
    // falls outside the three-pixel row, so x = 3 stays 0 and the read back pads with 0.
    const uint8_t data[2] = {0x21, 0x43};
    backend->writeTransferData(data, 2);
    EXPECT_EQ(GSPixelAccess::readT4(vram.data(), 0, 2, 0, 0), 1u);
    EXPECT_EQ(GSPixelAccess::readT4(vram.data(), 0, 2, 1, 0), 2u);
    EXPECT_EQ(GSPixelAccess::readT4(vram.data(), 0, 2, 2, 0), 3u);
    EXPECT_EQ(GSPixelAccess::readT4(vram.data(), 0, 2, 3, 0), 0u);
    backend->beginTransfer(readBack(kPSMT4, 0, 2, 0, 0, 3, 1));
    EXPECT_EQ(readAll(), (std::vector<uint8_t>{0x21, 0x03}));
}

TEST_F(GSTransfersTest, ReadBackIsHandedOutInPiecesUntilItEnds) {
    // Read as CT24, these words lose their top byte and form 12 bytes: 11 22 33, 12 22 33, 13 22
    // 33, 14 22 33. Pieces of 5, 5 and 2 therefore cut through pixels.
    for (uint32_t x = 0; x < 4; ++x) GSPixelAccess::writeCT32(vram.data(), 0, 1, x, 0, 0x44332211u + x);
    backend->beginTransfer(readBack(kPSMCT24, 0, 0, 0, 0, 4, 1));  // SBW 0 reads as 1
    uint8_t out[5] = {};
    EXPECT_EQ(backend->readTransferData(out, 5), 5u);
    EXPECT_EQ(out[3], 0x12);
    EXPECT_EQ(backend->transferStatus().bytesToRead, 7u);
    // A null buffer or zero size must consume nothing, or the later counts of 5 and 2 would fall
    // short.
    EXPECT_EQ(backend->readTransferData(nullptr, 5), 0u);
    EXPECT_EQ(backend->readTransferData(out, 0), 0u);
    EXPECT_EQ(backend->readTransferData(out, 5), 5u);
    EXPECT_EQ(backend->readTransferData(out, 5), 2u);
    EXPECT_EQ(out[1], 0x33);
    EXPECT_EQ(backend->readTransferData(out, 5), 0u);
}

TEST_F(GSTransfersTest, LocalCopyFollowsItsTransmissionOrder) {
    // Copying a rectangle onto itself one pixel right and down works only
    // from the bottom right (DIR 3); from the top left it smears.
    for (const uint8_t dir : {uint8_t(3), uint8_t(0)}) {
        // Rewritten for each direction because the previous copy overwrote part of the source.
        // With DIR 0, the first pixel's 1 lands on (11, 11) before the 10 there is read, so (12,
        // 12) receives 1.
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) GSPixelAccess::writeCT32(vram.data(), 0, 1, 10 + x, 10 + y, y * 8 + x + 1);
        GSTransferSetup copy;
        copy.sbp = copy.dbp = 0;
        copy.sbw = copy.dbw = 1;
        copy.ssax = copy.ssay = 10;
        copy.dsax = copy.dsay = 11;
        copy.rrw = copy.rrh = 8;
        copy.dir = dir;
        copy.xdir = kGSTransferLocalToLocal;
        // A local copy needs no data calls: it has finished by the time this returns.
        backend->beginTransfer(copy);
        bool exact = true;
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                exact = exact && GSPixelAccess::readCT32(vram.data(), 0, 1, 11 + x, 11 + y) == y * 8 + x + 1;
        EXPECT_EQ(exact, dir == 3) << "DIR " << int(dir);
        EXPECT_EQ(backend->transferStatus().direction, kGSTransferNone);
        EXPECT_EQ(backend->transferStatus().pixelsDone, 64u);
    }
}

TEST_F(GSTransfersTest, DataWithoutAnActiveUploadIsIgnored) {
    const uint8_t data[4] = {1, 2, 3, 4};
    backend->writeTransferData(data, 4);
    backend->beginTransfer(upload(kPSMCT32, 0, 1, 0, 0, 0, 4));  // zero width
    backend->writeTransferData(data, 4);
    backend->beginTransfer(upload(3, 0, 1, 0, 0, 1, 1));  // no format
    backend->writeTransferData(data, 4);
    // One check serves all three attempts, since a stray write from any of them would leave
    // nonzero bytes behind.
    EXPECT_EQ(vram, std::vector<uint8_t>(kGSVramBytes, 0));
}

TEST_F(GSTransfersTest, FillsWriteTheScissorRectangle) {
    GSContextRegisters block;
    // Counted in pages, whereas the pixel accessors below take blocks: page 2 is block 64.
    block.fbp = 2;
    block.fbw = 1;
    block.scax0 = 3;
    block.scax1 = 1;  // below SCAX0: one column
    block.scay0 = 4;
    block.scay1 = 6;
    struct Case {
        uint8_t psm;
        uint64_t fba;
        // Set bits keep the old pixel: 0xFF00FF00 over 0xAABBCCDD turns 0x44332211 into
        // 0xAA33CC11. For CT16 it applies to the halfword, so 0x801F leaves bits 0 to 4 and 15
        // untouched.
        uint32_t fbmsk;
        uint32_t colour;
        uint32_t before;  // pixel value before the fill
        uint32_t after;   // CT32 word (or CT16 halfword) after it
        // Expected return value of fillRect. In the unmasked cases it is the written value with
        // its low byte replaced by 1, as 0xFFFF gives 0xFF01.
        uint32_t result;
    };
    const Case cases[] = {
        {kPSMCT32, 0, 0, 0x40302010, 0, 0x40302010, 0x40302001},
        {kPSMCT32, 1, 0, 0x00302010, 0, 0x80302010, 0x80302001},
        {kPSMCT32, 0, 0xFF00FF00, 0x44332211, 0xAABBCCDD, 0xAA33CC11, 0x44332201},
        {kPSMCT24, 1, 0, 0x00302010, 0x7F000000, 0x7F302010, 0x00302001},  // alpha byte kept
        {kPSMCT16, 1, 0, 0x00FFFFFF, 0, 0xFFFF, 0xFF01},                   // FBA sets bit 15 at alpha 0
        {kPSMCT16S, 0, 0, 0x3F0000F8, 0, 0x001F, 0x0001},                  // alpha below 0x40
        {kPSMCT16, 0, 0x0000801F, 0x40FFFFFF, 0x0000, 0x7FE0, 0x8001},
    };
    for (const Case& c : cases) {
        block.framePsm = c.psm;
        block.fba = c.fba;
        block.fbmsk = c.fbmsk;
        const uint32_t wordPsm = c.psm == kPSMCT24 ? uint32_t(kPSMCT32) : c.psm;  // shows the alpha byte too
        const GSPixelWrite write = GSPixelAccess::writer(wordPsm);
        const GSPixelRead read = GSPixelAccess::reader(wordPsm);
        // Covers more than the scissor, so that the check afterwards also catches writes outside
        // column 3, rows 4 to 6.
        for (uint32_t y = 0; y < 10; ++y)
            for (uint32_t x = 0; x < 10; ++x) write(vram.data(), 64, 1, x, y, c.before);
        EXPECT_EQ(backend->fillRect(block, c.colour), c.result) << "psm " << int(c.psm);
        for (uint32_t y = 0; y < 10; ++y)
            for (uint32_t x = 0; x < 10; ++x) {
                const bool inside = x == 3 && y >= 4 && y <= 6;
                EXPECT_EQ(read(vram.data(), 64, 1, x, y), inside ? c.after : c.before)
                    << "psm " << int(c.psm) << " (" << x << "," << y << ")";
            }
    }
    block.fbw = 0;
    block.framePsm = kPSMCT32;
    EXPECT_EQ(backend->fillRect(block, 0xFFFFFFFF), 0u);
    // Restored so that the frame format alone accounts for the second zero result.
    block.fbw = 1;
    block.framePsm = kPSMT8;
    EXPECT_EQ(backend->fillRect(block, 0xFFFFFFFF), 0u);
}

}  // namespace
