// PS2IopHostAdapter: the guest-range rule (one region, one host span, no
// wrap), the bound memory base, the RPC buffer pool, read-only host files
// confined to the run's folders, memory-card requests and the log.

#include "sif/ps2_iop_host_adapter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sif/rpc_pool.h"
#include "sif/rpc_tables.h"
#include "runtime/guest_range.h"
#include "runtime/runtime_paths.h"
#include "tests/support/runtime/guest_harness.h"
#include "tests/support/temp_dir.h"

namespace {

using vektest::GuestTest;

class AdapterTest : public GuestTest {
protected:
    // This is the runtime's own adapter, so what it reads and writes is the memory of the
    // fixture's guest.
    PS2IopHostAdapter& adapter = *guest.runtime().iopHost;
};

TEST_F(AdapterTest, GuestRangesResolveOnlyAsOneSpanInOneRegion) {
    struct Case {
        uint32_t address;
        size_t length;
        bool resolves;
    };
    const Case cases[] = {
        {0x00100000, 16, true},
        {0x70003FF8, 8, true},    // the last 8 bytes of the scratchpad
        {0x70003FF8, 16, false},  // runs out of the scratchpad
        {0xF0000000, 16, true},   // the scratchpad with bit 31 set
        {0x01FFFFFC, 4, true},
        {0x01FFFFFC, 8, false},   // wraps at the 32 MB mirror
        {0x81000000, 4, true},
        {0xFFFFFFF8, 8, false},   // folds to RDRAM 0, but its last byte does too
        {0xFFFFFFF8, 16, false},  // wraps the address space
        {0x60001000, 1, true},    // bit 30 set: guest address 0
        {0x60001000, 4, false},   // every byte folds onto address 0: no span
    };
    // Sixteen bytes cover the longest case. The first case resolves, so its read fills the buffer
    // before any write uses it. All three operations must agree on every range.
    uint8_t buffer[16];
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " + " << c.length);
        EXPECT_EQ(adapter.readGuest(c.address, buffer, c.length), c.resolves);
        EXPECT_EQ(adapter.writeGuest(c.address, buffer, c.length), c.resolves);
        EXPECT_EQ(adapter.zeroGuest(c.address, c.length), c.resolves);
    }

    // Only the low 25 bits select a byte of RDRAM, so 0x81000000 reaches the word written at
    // 0x01000000.
    guest.write32(0x1000000, 0x12345678);
    uint32_t word = 0;
    ASSERT_TRUE(adapter.readGuest(0x81000000, &word, 4));
    EXPECT_EQ(word, 0x12345678u);

    // Length 0 asks whether the address maps; a null buffer with a length fails.
    EXPECT_TRUE(adapter.readGuest(0x100, nullptr, 0));
    EXPECT_FALSE(adapter.readGuest(0x100, nullptr, 4));
    EXPECT_FALSE(adapter.writeGuest(0x100, nullptr, 4));
}

TEST_F(AdapterTest, TranslateGuestAddressFollowsTheGuestAddressRule) {
    struct Case {
        uint32_t address;
        bool ok;
        uint32_t physical;
    };
    // Scratchpad addresses have no physical address and fail, with or without bit 31. The others
    // are folded into 32 MB, so 0x02000010 gives 0x10.
    const Case cases[] = {
        {0xF0001000, false, 0}, {0x70000000, false, 0}, {0x60001000, true, 0},
        {0x80123456, true, 0x123456}, {0x02000010, true, 0x10},
    };
    for (const Case& c : cases) {
        // The starting value shows that a failed translation also writes its output, setting it to
        // 0.
        uint32_t physical = 0xDEAD;
        EXPECT_EQ(adapter.translateGuestAddress(c.address, physical), c.ok) << std::hex << c.address;
        EXPECT_EQ(physical, c.physical) << std::hex << c.address;
    }
}

TEST_F(AdapterTest, ABoundCallReachesItsOwnMemoryBase) {
    // The second memory has the full RDRAM size, so any address that passes the range check also
    // lies inside this vector. The two memories hold different bytes at 0x40, which tells them
    // apart.
    std::vector<uint8_t> other(guest_range::kRdramSize, 0);
    other[0x40] = 0x5A;
    guest.rdram()[0x40] = 0xA5;
    uint8_t byte = 0;
    {
        // The binding lasts as long as this object. Once the block ends, the same read goes back
        // to the guest's own memory.
        PS2IopHostAdapter::GuestBindingScope bound(adapter, &guest.ctx(), other.data());
        EXPECT_EQ(bound.token(), adapter.boundToken());
        ASSERT_TRUE(adapter.readGuest(0x40, &byte, 1));
        EXPECT_EQ(byte, 0x5A);
    }
    ASSERT_TRUE(adapter.readGuest(0x40, &byte, 1));
    EXPECT_EQ(byte, 0xA5);
}

TEST_F(AdapterTest, RpcBuffersComeFromThePoolAndThe65thServerBlockReusesSlot0) {
    resetSifRpcTables();
    const uint32_t base = ps2_syscalls::rpcPoolBase();
    // Covers both parts of the pool: the packet area up to 0x1000 and 64 server blocks of 128
    // bytes, which end at 0x3000. The pattern reveals which bytes an allocation clears.
    std::memset(guest.rdram() + base, 0xEE, 0x3000);
    // Argument 1 takes 64-byte blocks from the start of the pool, and each one is cleared when it
    // is handed out. After two of them, byte 63 is zero while byte 128, just past the second,
    // still holds the pattern.
    EXPECT_EQ(adapter.allocRpcBuffer(1), base);
    EXPECT_EQ(adapter.allocRpcBuffer(1), base + 64);
    EXPECT_EQ(guest.rdram()[base + 63], 0);
    EXPECT_EQ(guest.rdram()[base + 128], 0xEE);

    testing::internal::CaptureStderr();
    // Argument 2 takes server blocks from 0x1000 upward. The last of the 64 starts at base +
    // 0x2F80, and filling the pool exactly must print nothing.
    for (uint32_t n = 0; n < 64; ++n) EXPECT_EQ(adapter.allocRpcBuffer(2), base + 0x1000 + n * 128);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(adapter.allocRpcBuffer(0), base + 0x1000);
    // Together with the calls above this makes 130 server blocks, more than twice the number of
    // slots, yet the message may appear only once.
    for (int n = 65; n < 130; ++n) adapter.allocRpcBuffer(2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[vek] RPC server pool full (64 slots): reusing slot 0\n");
    resetSifRpcTables();
}

class AdapterFilesTest : public AdapterTest {
protected:
    // The member initialisers have run by now, so saved_ already holds the earlier paths that the
    // destructor restores.
    AdapterFilesTest() {
        RuntimePaths paths = saved_;
        paths.baseFolder = temp.path() / "run";
        paths.hostRoot = temp.path() / "run" / "host";
        paths.discFilesRoot = temp.path() / "run" / "disc";
        paths.memoryCardRoot = temp.path() / "run" / "mc0";
        // The image lies outside the base folder on purpose: it must still open, which shows that
        // its location is allowed separately.
        paths.discImagePath = temp.path() / "images" / "game.iso";
        RuntimePaths::set(paths);
        temp.write("run/disc/MODULES/PAD.IRX", "irx-bytes");
        temp.write("run/host/log.txt", "0123456789");
        temp.write("images/game.iso", "iso");
        // This file really exists, so a refusal to open it comes from the folder rule and not from
        // a missing file.
        temp.write("outside/secret.txt", "secret");
    }
    ~AdapterFilesTest() override { RuntimePaths::set(saved_); }

    RuntimePaths saved_ = RuntimePaths::get();
    vektest::TempDir temp;
};

TEST_F(AdapterFilesTest, GuestPathsResolveOnlyBelowTheirRoots) {
    namespace fs = std::filesystem;
    // The lower-case guest name has to find the upper-case file, and the ";1" is dropped. Both
    // sides are made canonical because the temporary folder itself may be reached through a link.
    const fs::path pad = adapter.resolveHostPath("cdrom0:\\modules\\pad.irx;1");
    EXPECT_EQ(fs::weakly_canonical(pad), fs::weakly_canonical(temp.path() / "run/disc/MODULES/PAD.IRX"));
    EXPECT_EQ(adapter.resolveHostPath("host0:../../outside/secret.txt"), "");
    EXPECT_EQ(adapter.resolveHostPath("rom0:SIO2MAN"), "");
    EXPECT_EQ(adapter.resolveHostPath("nodev:file"), "");
    EXPECT_EQ(fs::path(adapter.hostPath(kovu::iop::kHostPathDiscImage)), temp.path() / "images/game.iso");
    // An unknown path kind falls back to the base folder.
    EXPECT_EQ(fs::path(adapter.hostPath(99)), temp.path() / "run");
}

TEST_F(AdapterFilesTest, HostFilesOpenReadOnlyWithHandlesThatAreNeverReused) {
    const uint64_t pad = adapter.openHostFile(adapter.resolveHostPath("cdrom0:\\MODULES\\PAD.IRX;1"));
    const uint64_t log = adapter.openHostFile((temp.path() / "run/host/log.txt").string());
    EXPECT_EQ(pad, 1u);
    EXPECT_EQ(log, 2u);
    adapter.closeHostFile(pad);
    adapter.closeHostFile(pad);  // unknown now: ignored
    // Handle 1 is closed by now, but the next open gets 3, so a stale handle can't reach a
    // different file.
    EXPECT_EQ(adapter.openHostFile((temp.path() / "images/game.iso").string()), 3u);

    // Starting at 99 shows that a failed query sets the size to 0 instead of leaving it alone.
    uint64_t size = 99;
    EXPECT_FALSE(adapter.hostFileSize(pad, size));
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(adapter.hostFileSize(log, size));
    EXPECT_EQ(size, 10u);

    char bytes[8] = {};
    size_t count = 99;
    // The file has 10 bytes, so reading 8 from offset 6 gives 4. Reaching the end is a success
    // with a smaller count, down to 0 for an offset beyond it.
    EXPECT_TRUE(adapter.readHostFile(log, 6, bytes, 8, count));  // short read
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(std::string(bytes, count), "6789");
    EXPECT_TRUE(adapter.readHostFile(log, 100, bytes, 8, count));  // beyond the end
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(adapter.readHostFile(log, uint64_t(-8), bytes, 8, count));  // negative offset
    EXPECT_FALSE(adapter.readHostFile(log, 0, nullptr, 8, count));
    EXPECT_FALSE(adapter.readHostFile(pad, 0, bytes, 8, count));

    // Nothing outside the run's folders opens, symbolic link or not.
    EXPECT_EQ(adapter.openHostFile((temp.path() / "outside/secret.txt").string()), 0u);
    // The path begins with the host folder, but its two parent steps lead to the outside folder,
    // so comparing the spelling alone isn't enough.
    EXPECT_EQ(adapter.openHostFile((temp.path() / "run/host/../../outside/secret.txt").string()), 0u);
    // The link lies inside the host folder and its path has no parent steps. Only following it
    // reveals that the file is elsewhere.
    std::filesystem::create_symlink(temp.path() / "outside", temp.path() / "run/host/escape");
    EXPECT_EQ(adapter.openHostFile((temp.path() / "run/host/escape/secret.txt").string()), 0u);
    EXPECT_EQ(adapter.openHostFile(""), 0u);
    EXPECT_EQ(adapter.openHostFile((temp.path() / "run/host/missing").string()), 0u);
}

// Levels 2 and 3 add a tag. The others, including the out-of-range 4, print the plain prefix.
TEST_F(AdapterTest, LogLinesCarryTheirLevelTag) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "[kovuIOP] text\n"},         {1, "[kovuIOP] text\n"}, {2, "[kovuIOP:warning] text\n"},
        {3, "[kovuIOP:error] text\n"}, {4, "[kovuIOP] text\n"},
    };
    for (const auto& [level, line] : cases) {
        testing::internal::CaptureStderr();
        adapter.log(level, "text");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line) << level;
    }
}

TEST_F(AdapterTest, SmallOperations) {
    kovu::iop::MemoryCardRequest beyond;
    beyond.operation = 15;
    EXPECT_EQ(adapter.memoryCardRequest(beyond), 0xFFFFFFFFu);

    // The output starts nonzero to show that the query clears it. The call after it leaves the
    // pointer out, which is allowed too.
    uint32_t out = 7;
    EXPECT_EQ(adapter.unsupportedQuery(1, 2, 3, 4, 5, 6, &out), 0u);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(adapter.unsupportedQuery(1, 2, 3, 4, 5, 6), 0u);

    // An address counts as code only once a function is registered there, so the same address is
    // asked about before and after.
    EXPECT_FALSE(adapter.isGuestCodeAddress(0x00123458));
    guest.registerFunction(0x00123458, [](uint8_t*, R5900Context*, PS2Runtime*) {});
    EXPECT_TRUE(adapter.isGuestCodeAddress(0x00123458));

    const uint32_t block = adapter.allocGuest(64, 16);
    EXPECT_NE(block, 0u);
    adapter.freeGuest(block);
}

}  // namespace
