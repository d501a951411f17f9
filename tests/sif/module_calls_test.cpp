// Module loads and stops from the EE side through the IOP runtime, with the
// SIF module table's reference counts and the module's result word.

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "sif/module_calls.h"
#include "sif/module_table.h"
#include "tests/support/runtime/guest_harness.h"

namespace {

constexpr uint32_t kPath = 0x00300000;
constexpr uint32_t kResult = 0x00300100;

// The module table is shared by the whole process, so the fixture empties it before and after each
// test. Reference counts therefore start from nothing, whatever ran before.
class SifModuleCallsTest : public vektest::GuestTest {
protected:
    SifModuleCallsTest() { clearTable(); }
    ~SifModuleCallsTest() override { clearTable(); }

    static void clearTable() {
        SifTrackedModuleTable& table = sifTrackedModuleTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        table.modules.clear();
        table.idsByKey.clear();
    }
    // Calls the load the way a guest would: the path lies in guest memory with its terminator, a1
    // and a2 are zero for no argument block, and the answer is read from v0.
    int64_t load(const char* path) {
        std::memcpy(guest.rdram() + kPath, path, std::strlen(path) + 1);
        guest.ctx().gpr[kRegA0].u64[0] = kPath;
        guest.ctx().gpr[kRegA1].u64[0] = 0;
        guest.ctx().gpr[kRegA2].u64[0] = 0;
        ps2_syscalls::SifLoadModule(guest.rdram(), &guest.ctx(), &guest.runtime());
        return guest.ctx().gpr[kRegV0].s64[0];
    }
    int64_t stop(int32_t id) {
        // The pattern is neither 0 nor -1, so a test that reads either value knows that the stop
        // wrote the result word.
        guest.write32(kResult, 0xAAAAAAAA);
        guest.ctx().gpr[kRegA0].u64[0] = uint64_t(int64_t(id));
        guest.ctx().gpr[kRegA3].u64[0] = kResult;
        ps2_syscalls::SifStopModule(guest.rdram(), &guest.ctx(), &guest.runtime());
        return guest.ctx().gpr[kRegV0].s64[0];
    }
    // Returns a copy, so callers can look at the entry after the lock is released. An unknown id
    // gives a default entry.
    SifTrackedModule entry(int32_t id) {
        SifTrackedModuleTable& table = sifTrackedModuleTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        const auto found = table.modules.find(id);
        return found != table.modules.end() ? found->second : SifTrackedModule{};
    }
};

TEST_F(SifModuleCallsTest, LoadsCountReferencesAndStopsGiveThemBack) {
    testing::internal::CaptureStdout();
    const int64_t id = load("rom0:SIO2MAN");
    EXPECT_GE(id, 0x40000000);
    EXPECT_EQ(load("rom0:SIO2MAN"), id);
    EXPECT_EQ(entry(int32_t(id)).refCount, 2u);
    EXPECT_EQ(entry(int32_t(id)).key, "rom0:sio2man");

    // Two loads need two stops: the count goes from 2 to 1 with the module still loaded, and only
    // the step to 0 clears the loaded flag.
    EXPECT_EQ(stop(int32_t(id)), 0);
    EXPECT_EQ(guest.read32(kResult), 0u);  // the IOP side's module result
    EXPECT_EQ(entry(int32_t(id)).refCount, 1u);
    EXPECT_TRUE(entry(int32_t(id)).loaded);
    EXPECT_EQ(stop(int32_t(id)), 0);
    EXPECT_EQ(entry(int32_t(id)).refCount, 0u);
    EXPECT_FALSE(entry(int32_t(id)).loaded);

    // The IOP side no longer knows it; the table keeps its entry at no reference.
    EXPECT_EQ(stop(int32_t(id)), 0);
    EXPECT_EQ(guest.read32(kResult), 0u);
    // An id the table has never seen fails, unlike the stopped one above, and the result word
    // becomes -1 as well.
    EXPECT_EQ(stop(999), -1);
    EXPECT_EQ(guest.read32(kResult), 0xFFFFFFFFu);
    testing::internal::GetCapturedStdout();
}

TEST_F(SifModuleCallsTest, AModuleNobodyProvidesFailsAndIsNotRecorded) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(load("rom0:NOSUCH"), -1);
    EXPECT_EQ(load("nodev:thing.irx"), -1);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    SifTrackedModuleTable& table = sifTrackedModuleTable();
    // This lock ends with the test body, before the fixture's destructor takes the same mutex.
    std::lock_guard<std::mutex> lock(table.mutex);
    EXPECT_TRUE(table.modules.empty());
}

}  // namespace
