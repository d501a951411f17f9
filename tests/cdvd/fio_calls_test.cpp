/*
 * Calls the fio handlers as guest code does, with arguments in registers and paths and buffers in
 * guest memory, and checks v0, the host files left behind and the text on standard error. A path
 * goes through callPath, which stores the string in RDRAM and hands its address to call; errorOf
 * wraps that in a capture of standard error. RuntimePaths is process-wide, so the fixture points
 * it at a temporary folder and puts the old value back afterwards. The audio tests follow a file
 * from open through its reads to close, because the sound player receives the sample only at the
 * close.
 */
#include "cdvd/fio_calls.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "audio/spu_sfx_player.h"
#include "audio/vag_decoder.h"
#include "cdvd/guest_open_file_table.h"
#include "runtime/runtime_paths.h"
#include "tests/runtime/handler_call.h"
#include "tests/support/runtime/guest_harness.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace ps2_syscalls;

namespace {

// Lies 64 KiB below kRecordAddress, so a stored path cannot run into the status record.
constexpr uint32_t kPathAddress = 0x00010000;
constexpr uint32_t kRecordAddress = 0x00020000;

// A VAG file of total bytes: the 48-byte header (big-endian data size at 12,
// rate at 16) and silent frames.
std::string vagFile(size_t total, uint32_t rate, bool reversedMagic = false) {
    std::string bytes(total, '\0');
    // Only the magic changes between the two forms; the size and rate below stay big-endian in
    // both.
    std::memcpy(bytes.data(), reversedMagic ? "pGAV" : "VAGp", 4);
    // A total below 48 wraps here: 40 gives a declared size of 0xFFFFFFF8. The total must still be
    // at least 20, because the rate is written to bytes 16 to 19.
    const uint32_t dataSize = static_cast<uint32_t>(total - kVagHeaderBytes);
    for (int i = 0; i < 4; ++i) {
        // The highest byte goes first: a total of 5000 leaves 4952, or 0x1358, stored as 00 00 13
        // 58.
        bytes[12 + i] = static_cast<char>(dataSize >> (24 - 8 * i));
        bytes[16 + i] = static_cast<char>(rate >> (24 - 8 * i));
    }
    return bytes;
}

// saved_ is filled by its initializer before the constructor body changes the global paths, and
// the destructor body restores them before temp and guest are destroyed.
class FioCallsTest : public ::testing::Test {
protected:
    FioCallsTest() {
        // Starting from a copy leaves the paths that the test does not set as they were.
        RuntimePaths paths = saved_;
        paths.hostRoot = temp.path() / "host";
        paths.discFilesRoot = temp.path() / "disc";
        paths.memoryCardRoot = temp.path() / "mc0";
        fs::create_directories(paths.hostRoot);
        fs::create_directories(paths.discFilesRoot);
        RuntimePaths::set(paths);
    }
    ~FioCallsTest() override { RuntimePaths::set(saved_); }

    // Answers v0, which must be a sign-extended 32-bit value.
    int32_t call(GuestFunction fn, uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0) {
        const int64_t v0 = vektest::callHandler(guest, fn, {a0, a1, a2});
        // The handler's whole 64-bit v0 is compared with its low half sign-extended, so a -1 left
        // as 0x00000000FFFFFFFF would fail here.
        EXPECT_EQ(v0, guest.ctx().s32(kRegV0));
        return guest.ctx().s32(kRegV0);
    }
    // Calls a path handler with the path stored at kPathAddress.
    int32_t callPath(GuestFunction fn, const std::string& path, uint32_t a1 = 0) {
        // The extra byte copies the terminating zero, so the tail of a longer path stored earlier
        // is not read as part of this one.
        guest.writeBytes(kPathAddress, path.c_str(), path.size() + 1);
        return call(fn, kPathAddress, a1);
    }
    // The same, answering what the handler printed on standard error.
    std::string errorOf(GuestFunction fn, const std::string& path, uint32_t a1 = 0) {
        // GoogleTest allows one capture of standard error at a time, so errorOf must not be called
        // while a test holds its own capture.
        testing::internal::CaptureStderr();
        EXPECT_EQ(callPath(fn, path, a1), -1) << path;
        return testing::internal::GetCapturedStderr();
    }

    SpuSfxPlayer& player() { return *guest.runtime().sfx; }

    RuntimePaths saved_ = RuntimePaths::get();
    vektest::TempDir temp;
    vektest::GuestHarness guest;
};

TEST_F(FioCallsTest, VagFileReadInPiecesReachesTheCacheOnceAtClose) {
    temp.write("host/SE/STEP.VAG", vagFile(5000, 22050));
    // Device number, backslash, lower case and version suffix all differ from the host name, and
    // the open must still find SE/STEP.VAG.
    const int32_t fd = callPath(fioOpen, "host0:se\\step.vag;1", kFioRead);
    ASSERT_GE(fd, 3);
    uint32_t destination = 0x00200000;
    int32_t total = 0;
    // The reads return 2048, 2048 and 904 bytes, then 0 ends the loop. The destination moves on by
    // what was read, so the file lies in one piece in guest memory.
    for (int32_t got; (got = call(fioRead, fd, destination, 2048)) > 0; destination += got) total += got;
    EXPECT_EQ(total, 5000);
    // The whole file has been read, but nothing may reach the player before the close.
    EXPECT_EQ(player().recentCount(), 0u);

    EXPECT_EQ(call(fioClose, fd), 0);
    EXPECT_EQ(player().recentCount(), 1u);
    VagSample sample;
    // The sample is found under the address of the first read, not of the later pieces.
    ASSERT_TRUE(player().findSample(0x00200000, sample));
    EXPECT_EQ(sample.rate, 22050);
    // 4952 data bytes hold 309 whole 16-byte frames of 28 samples each, 8652 in all; the 8 bytes
    // left over make no frame.
    EXPECT_EQ(sample.pcm.size(), (5000u - 48u) / 16u * 28u);  // every byte was handed over

    // A second close fails and must not hand the sample over again.
    EXPECT_EQ(call(fioClose, fd), -1);
    EXPECT_EQ(player().recentCount(), 1u);
}

TEST_F(FioCallsTest, CaptureStartsAtTheFirstReadBeginningWithTheMagic) {
    // A rate of 0 in the header makes the player fall back to kVagDefaultRate, checked below.
    temp.write("host/rev.vag", vagFile(100, 0, true));
    // Three stray bytes come before the real header, so only a read that starts at offset 3 begins
    // with the full magic.
    temp.write("host/late.vag", "VAG" + vagFile(96, 8000));
    // At 40 bytes the file has the magic but is shorter than the 48-byte header, so it must give
    // no sample.
    temp.write("host/short.vag", vagFile(40, 8000));

    int32_t fd = callPath(fioOpen, "host:rev.vag", kFioRead);
    EXPECT_EQ(call(fioRead, fd, 0x00300000, 4096), 100);
    call(fioClose, fd);
    VagSample sample;
    ASSERT_TRUE(player().findSample(0x00300000, sample));
    EXPECT_EQ(sample.rate, kVagDefaultRate);

    fd = callPath(fioOpen, "host:late.vag", kFioRead);
    // Takes just the three stray bytes, which leaves the next read to begin exactly at the magic.
    EXPECT_EQ(call(fioRead, fd, 0x00400000, 3), 3);
    EXPECT_EQ(call(fioRead, fd, 0x00410000, 4096), 96);
    call(fioClose, fd);
    EXPECT_FALSE(player().findSample(0x00400000, sample));
    EXPECT_TRUE(player().findSample(0x00410000, sample));

    fd = callPath(fioOpen, "host:short.vag", kFioRead);
    EXPECT_EQ(call(fioRead, fd, 0x00500000, 4096), 40);
    call(fioClose, fd);
    EXPECT_FALSE(player().findSample(0x00500000, sample));
    // Two samples came from three files: the reversed one and the late one.
    EXPECT_EQ(player().recentCount(), 2u);
}

TEST_F(FioCallsTest, WriteSeekAndReadBack) {
    // Opens for reading and writing and creates the missing file, so one descriptor serves the
    // whole round trip.
    const int32_t fd = callPath(fioOpen, "host:out.bin", 0x0203);
    ASSERT_GE(fd, 3);
    guest.writeBytes(0x00100000, "abcdef", 6);
    EXPECT_EQ(call(fioWrite, fd, 0x00100000, 6), 6);
    // The offset arrives as 0xFFFFFFFC and must be taken as signed: 6 - 4 = 2.
    EXPECT_EQ(call(fioLseek, fd, static_cast<uint32_t>(-4), kGuestSeekEnd), 2);
    EXPECT_EQ(call(fioRead, fd, 0x80100100, 16), 4);  // a KSEG0 address reaches RDRAM
    EXPECT_EQ(std::memcmp(guest.rdram() + 0x100100, "cdef", 4), 0);
    EXPECT_EQ(call(fioClose, fd), 0);
}

TEST_F(FioCallsTest, SizeZeroAndRefusedBuffers) {
    // Descriptor 99 is not open, yet a size of zero answers 0, so the size is looked at before the
    // descriptor.
    EXPECT_EQ(call(fioRead, 99, 0x00100000, 0), 0);
    EXPECT_EQ(call(fioWrite, 99, 0x00100000, 0), 0);

    temp.write("host/a.bin", "abc");
    const int32_t fd = callPath(fioOpen, "host:a.bin", kFioRead);
    testing::internal::CaptureStderr();
    // The range would end at 0x02000100, 0x100 bytes past the 32 MiB of RDRAM. It is refused by
    // the size asked for, although the file's 3 bytes would fit.
    EXPECT_EQ(call(fioRead, fd, 0x01FFFF00, 0x200), -1);  // runs past the end of RDRAM
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fioRead error: Invalid buffer address for fd " + std::to_string(fd) + "\n");
    EXPECT_EQ(call(fioWrite, fd, 0x01FFFF00, 0x200), -1);
}

TEST_F(FioCallsTest, LseekWhenceAndPositionLimits) {
    const fs::path big = temp.write("host/big.bin", "");
    // Extending the empty file makes it 4 GiB + 16 bytes long without writing that much data.
    ASSERT_EQ(truncate(big.c_str(), 0x100000010LL), 0);
    const int32_t fd = callPath(fioOpen, "host:big.bin", kFioRead);
    ASSERT_GE(fd, 3);

    testing::internal::CaptureStderr();
    EXPECT_EQ(call(fioLseek, fd, 0, 3), -1);
    // A position before the start also fails but prints nothing: the captured text holds only the
    // whence message.
    EXPECT_EQ(call(fioLseek, fd, static_cast<uint32_t>(-1), kGuestSeekSet), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fioLseek error: Invalid whence value 3 for fd " + std::to_string(fd) + "\n");

    testing::internal::CaptureStderr();
    // The end is at 0x100000010. Cut to 32 bits it would look like a valid 0x10, so the call must
    // answer -1.
    EXPECT_EQ(call(fioLseek, fd, 0, kGuestSeekEnd), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fioLseek warning: New position exceeds 32-bit for fd " + std::to_string(fd) + "\n");
    // The descriptor stays usable after the refused seeks.
    EXPECT_EQ(call(fioLseek, fd, 0x10, kGuestSeekSet), 0x10);
}

TEST_F(FioCallsTest, GetstatOfASparseFileOver4GiB) {
    const fs::path big = temp.write("host/Big.bin", "");
    ASSERT_EQ(truncate(big.c_str(), 0x100000010LL), 0);
    // A marker just past the 40-byte record, checked after the call.
    guest.write32(kRecordAddress + 40, 0xA5A5A5A5);
    EXPECT_EQ(callPath(fioGetstat, "host:BIG.BIN", kRecordAddress), 0);
    EXPECT_EQ(guest.read32(kRecordAddress + 0), 0x17u);
    EXPECT_EQ(guest.read32(kRecordAddress + 4), 0u);
    // The size is split in two: the low word 0x10 is at offset 8 and the high word 1 at offset 36,
    // together 0x100000010.
    EXPECT_EQ(guest.read32(kRecordAddress + 8), 0x10u);
    EXPECT_EQ(guest.read32(kRecordAddress + 36), 1u);
    EXPECT_EQ(guest.read32(kRecordAddress + 40), 0xA5A5A5A5u);  // only 40 bytes are written
    // The 8-byte times at offsets 12 and 28 agree, as a host file reports one time for both.
    EXPECT_EQ(std::memcmp(guest.rdram() + kRecordAddress + 12, guest.rdram() + kRecordAddress + 28, 8), 0);

    EXPECT_EQ(callPath(fioGetstat, "rom0:ROMVER", kRecordAddress), 0);
    EXPECT_EQ(guest.read32(kRecordAddress + 0), 0x15u);
    EXPECT_EQ(guest.read32(kRecordAddress + 8), 14u);

    // Clears the first word, so a failed call that still wrote a record would show.
    guest.write32(kRecordAddress, 0);
    EXPECT_EQ(callPath(fioGetstat, "host:none", kRecordAddress), -1);
    EXPECT_EQ(guest.read32(kRecordAddress), 0u);
    // Only 16 bytes are left before the end of RDRAM, too few for the 40-byte record.
    EXPECT_EQ(errorOf(fioGetstat, "host:Big.bin", 0x01FFFFF0), "fioGetstat error: Invalid buffer addr\n");
}

TEST_F(FioCallsTest, ChdirMkdirRmdirRemove) {
    temp.write("host/file.txt", "x");
    // The path exists but is a file, and only a folder may be changed to.
    EXPECT_EQ(callPath(fioChdir, "host:file.txt"), -1);
    EXPECT_EQ(callPath(fioChdir, "host:"), 0);

    EXPECT_EQ(callPath(fioMkdir, "host:Saves"), 0);
    EXPECT_EQ(callPath(fioMkdir, "host:saves"), 0);  // already there, found case-blind
    EXPECT_TRUE(fs::is_directory(temp.path() / "host" / "Saves"));
    EXPECT_EQ(callPath(fioChdir, "host:SAVES"), 0);
    // The parent folder a does not exist, and mkdir makes one level only.
    EXPECT_NE(errorOf(fioMkdir, "host:a/b").find("fioMkdir error: create_directory failed for '"),
              std::string::npos);

    // Finding the text at position 0 means that nothing was printed before it. A file must survive
    // rmdir.
    EXPECT_EQ(errorOf(fioRmdir, "host:file.txt").find("fioRmdir error: remove failed for '"), 0u);
    EXPECT_TRUE(fs::exists(temp.path() / "host" / "file.txt"));
    EXPECT_EQ(callPath(fioRmdir, "host:saves"), 0);
    EXPECT_FALSE(fs::exists(temp.path() / "host" / "Saves"));

    EXPECT_EQ(callPath(fioRemove, "host:FILE.TXT"), 0);
    EXPECT_FALSE(fs::exists(temp.path() / "host" / "file.txt"));
    EXPECT_EQ(errorOf(fioRemove, "host:file.txt").find("fioRemove error: remove failed for '"), 0u);
}

TEST_F(FioCallsTest, RefusedPathsPrintTheirMessages) {
    EXPECT_EQ(errorOf(fioMkdir, "rom0:x"), "fioMkdir error: Failed to translate path 'rom0:x'\n");
    EXPECT_EQ(errorOf(fioRmdir, "host:../x"), "fioRmdir error: Failed to translate path 'host:../x'\n");
    EXPECT_EQ(errorOf(fioRemove, "mc1:x"), "fioRemove error: Path translate fail\n");
    // Unlike the other handlers here, open refuses such a path without printing anything.
    EXPECT_EQ(errorOf(fioOpen, "host:../x", 0x0202), "");
    // This is where host/../x would have landed, outside the host root.
    EXPECT_FALSE(fs::exists(temp.path() / "x"));

    // A path that runs unterminated to the end of RDRAM is not read past it.
    std::vector<char> unterminated(16, 'a');
    // These 16 bytes fill RDRAM up to its last byte, leaving no room for a terminating zero.
    guest.writeBytes(0x01FFFFF0, unterminated.data(), unterminated.size());
    const struct {
        GuestFunction fn;
        const char* message;
    } cases[] = {
        {fioOpen, "fioOpen error: Invalid path address\n"},
        {fioMkdir, "fioMkdir error: Invalid path address\n"},
        {fioChdir, "fioChdir error: Invalid path address\n"},
        {fioRmdir, "fioRmdir error: Invalid path address\n"},
        {fioGetstat, "fioGetstat error: Invalid path addr\n"},
        {fioRemove, "fioRemove error: Invalid path\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        // Uses call directly, because callPath would store a terminated path of its own. The
        // record address is valid, so only the path can make getstat fail.
        EXPECT_EQ(call(c.fn, 0x01FFFFF0, kRecordAddress), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
}

TEST_F(FioCallsTest, DiscDeviceWritesAreRefused) {
    temp.write("disc/DATA/FILE.BIN", "disc");
    fs::create_directories(temp.path() / "disc" / "EMPTY");
    EXPECT_EQ(callPath(fioOpen, "cdrom0:\\DATA\\FILE.BIN;1", kFioWrite), -1);
    // A path without a device name counts as a disc path, so creating a file there is refused as
    // well.
    EXPECT_EQ(callPath(fioOpen, "DATA/NEW.BIN", 0x0602), -1);
    EXPECT_FALSE(fs::exists(temp.path() / "disc" / "DATA" / "NEW.BIN"));

    // The host's text for EROFS, which the handlers' messages must contain.
    const std::string readOnly = "Read-only file system";
    EXPECT_NE(errorOf(fioRemove, "cdrom:DATA/FILE.BIN").find(readOnly), std::string::npos);
    EXPECT_NE(errorOf(fioRmdir, "cdrom0:EMPTY").find(readOnly), std::string::npos);
    EXPECT_NE(errorOf(fioMkdir, "cdrom0:NEWDIR").find(readOnly), std::string::npos);
    // The refused calls must also have left the disc folder unchanged.
    EXPECT_TRUE(fs::exists(temp.path() / "disc" / "DATA" / "FILE.BIN"));
    EXPECT_TRUE(fs::exists(temp.path() / "disc" / "EMPTY"));
    EXPECT_FALSE(fs::exists(temp.path() / "disc" / "NEWDIR"));

    const int32_t fd = callPath(fioOpen, "cdrom0:\\data\\file.bin;1", kFioRead);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(call(fioRead, fd, 0x00100000, 16), 4);
    EXPECT_EQ(call(fioWrite, fd, 0x00100000, 4), -1);  // the stream was opened read-only
}

}  // namespace
