/*
 * Registers override descriptors, runs matching passes over made-up executables and reads the
 * outcome from the runtime log and a call counter. A descriptor's callback runs when its file
 * name, entry point and checksum filters fit, and an unset filter fits anything. Registrations
 * persist between tests, so the filters must stay distinct and the order of the tests matters: the
 * one descriptor that fits every executable comes after the tests it would disturb. The last test
 * binds handlers to guest addresses by routine name.
 */
#include "stubs/game_overrides.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/guest_function_table.h"
#include "runtime/runtime_log.h"
#include "stubs/trivial_stubs.h"
#include "tests/support/runtime/guest_harness.h"

namespace {

using game_overrides::OverrideDescriptor;

// The registry lives for the process and never shrinks, so every descriptor
// registered here has filters that no other test's pass fits, except the one
// that fits everything, registered by the last logging test.
class GameOverridesTest : public vektest::GuestTest {
protected:
    // Runs one pass and answers the runtime log lines it wrote.
    std::vector<std::string> applyPass(const std::string& path, uint32_t entry, uint32_t crc, bool crcValid) {
        const std::vector<RuntimeLogEntry> before = RuntimeLog::instance().snapshot();
        // Log entries are told apart by sequence number, since earlier tests have written to the
        // same log. With an empty log the limit is 0, which relies on a first entry numbered 1 or
        // higher.
        const uint64_t last = before.empty() ? 0 : before.back().sequence;
        // The captured console output is dropped; the lines are taken from the log instead.
        testing::internal::CaptureStdout();
        game_overrides::applyMatchingOverrides(guest.runtime(), path, entry, crc, crcValid);
        testing::internal::GetCapturedStdout();
        std::vector<std::string> lines;
        for (const RuntimeLogEntry& logged : RuntimeLog::instance().snapshot()) {
            if (logged.sequence > last) lines.push_back(logged.text);
        }
        return lines;
    }
};

// Shared by the tests and never reset, so a test compares the value before and after its pass.
int applications = 0;
void countApplication(PS2Runtime&) { ++applications; }

bool logged(const std::vector<std::string>& lines, const std::string& name) {
    for (const std::string& line : lines) {
        // The whole line is compared, quotes included. A search for the bare name would take "case
        // 10" for "case 1".
        if (line == "[game_overrides] applying '" + name + "'\n") return true;
    }
    return false;
}

// This has to run before the descriptor that fits everything is registered, because from then on
// each pass logs at least two lines.
TEST_F(GameOverridesTest, APassThatFitsNothingLogsNothing) {
    EXPECT_TRUE(applyPass("/games/nothing_fits_this.elf", 0x13579, 0, false).empty());
}

TEST_F(GameOverridesTest, FiltersFitByFileNameEntryAndChecksum) {
    // Names are compared without regard to case, after either kind of slash, and in full: cases 3
    // and 4 differ by one character at the end. A filter that contains a path (case 5) does not
    // fit a bare file name. Null, empty and zero filters are ignored. A checksum filter needs a
    // valid checksum (case 9), and the filters that are set must fit together (case 12).
    const struct {
        OverrideDescriptor descriptor;  // name, file name, entry point, checksum
        const char* path;
        uint32_t entry;
        uint32_t crc;
        bool crcValid;
        bool applies;
    } cases[] = {
        {{"case 1", "SLES_111.11", 0, 0}, "/games/sles_111.11", 0x100008, 1, true, true},
        {{"case 2", "SLES_222.22", 0, 0}, "C:\\games\\Sles_222.22", 0, 0, false, true},
        {{"case 3", "SLES_333.33", 0, 0}, "/games/SLES_333.330", 0, 0, false, false},
        {{"case 4", "SLES_444.44", 0, 0}, "/games/SLES_444.4", 0, 0, false, false},
        {{"case 5", "/games/SLES_555.55", 0, 0}, "/games/SLES_555.55", 0, 0, false, false},
        {{"case 6", "", 0x1A2B3C, 0}, "/any/file.elf", 0x1A2B3C, 0, false, true},
        {{"case 7", nullptr, 0x2A2B3C, 0}, "/any/file.elf", 0x2A2B3D, 0, false, false},
        {{"case 8", nullptr, 0, 0xC0FFEE01}, "/any/file.elf", 0, 0xC0FFEE01, true, true},
        {{"case 9", nullptr, 0, 0xC0FFEE02}, "/any/file.elf", 0, 0xC0FFEE02, false, false},
        {{"case 10", nullptr, 0, 0xC0FFEE03}, "/any/file.elf", 0, 0xC0FFEE04, true, false},
        {{"case 11", "ALL.ELF", 0x3A2B3C, 0xC0FFEE05}, "/x/all.elf", 0x3A2B3C, 0xC0FFEE05, true, true},
        {{"case 12", "ALL2.ELF", 0x4A2B3C, 0xC0FFEE06}, "/x/all2.elf", 0x4A2B3D, 0xC0FFEE06, true, false},
        // A path ending in a separator has no file name: the whole path is compared.
        {{"case 13", "/disc/", 0, 0}, "/DISC/", 0, 0, false, true},
    };
    // Copied because the table is const and the callback is filled in here. The names are string
    // literals and so outlive the copy.
    for (auto c : cases) {
        c.descriptor.apply = countApplication;
        ASSERT_TRUE(game_overrides::registerOverride(c.descriptor));
        const int before = applications;
        const std::vector<std::string> lines = applyPass(c.path, c.entry, c.crc, c.crcValid);
        EXPECT_EQ(logged(lines, c.descriptor.name), c.applies) << c.descriptor.name;
        // Descriptors of earlier cases are still registered, so a count of exactly 1 also shows
        // that none of them fitted this pass.
        EXPECT_EQ(applications - before, c.applies ? 1 : 0) << c.descriptor.name;
    }
}

TEST_F(GameOverridesTest, DescriptorWithoutCallbackIsRefused) {
    testing::internal::CaptureStderr();
    // The callback is the last member. Without one there would be nothing to call in a matching
    // pass, so the descriptor is turned away at registration.
    EXPECT_FALSE(game_overrides::registerOverride({"no callback", nullptr, 0, 0, nullptr}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[game_overrides] ignoring descriptor with null apply callback.\n");
}

TEST_F(GameOverridesTest, AppliedDescriptorsAreLoggedByNameAndCounted) {
    // A null name and an empty one are both logged as 'unnamed'. The two have identical filters,
    // and both are applied, as one match does not end the pass.
    game_overrides::registerOverride({nullptr, "unnamed_case.elf", 0, 0, countApplication});
    game_overrides::registerOverride({"", "unnamed_case.elf", 0, 0, countApplication});
    EXPECT_EQ(applyPass("/x/unnamed_case.elf", 0, 0, false),
              (std::vector<std::string>{"[game_overrides] applying 'unnamed'\n", "[game_overrides] applying 'unnamed'\n",
                                        "[game_overrides] applied 2 matching override(s).\n"}));

    // Registered by static objects in the game's own changes; this one fits
    // every executable, so no pass after it logs nothing.
    static game_overrides::registerBuiltinOverride fitsEverything({"fits everything", nullptr, 0, 0,
                                                                   countApplication});
    // The path, entry point and checksum fit none of the filters registered earlier, hence a total
    // of 1.
    EXPECT_EQ(applyPass("/games/other.elf", 0x100008, 0xFFFF, true),
              (std::vector<std::string>{"[game_overrides] applying 'fits everything'\n",
                                        "[game_overrides] applied 1 matching override(s).\n"}));
}

TEST_F(GameOverridesTest, BindByNameInstallsTheResolvedHandler) {
    const uint32_t address = GuestFunctionTable::kFirstPc + 0x100;
    guest.registerFunction(address, nullptr);  // the harness puts the slot back afterwards
    // The name is given with a leading underscore and still resolves to the handler ret1.
    ASSERT_TRUE(game_overrides::bindHandlerByName(guest.runtime(), address, "_ret1"));
    EXPECT_EQ(guest.runtime().lookupGuestFunction(address), &ps2_stubs::ret1);

    testing::internal::CaptureStderr();
    // A name that cannot be resolved must leave the address without a function, which the lookup
    // below confirms. The neighbouring address is used because the first one is already bound.
    EXPECT_FALSE(game_overrides::bindHandlerByName(guest.runtime(), address + 4, "noSuchRoutine"));
    char expected[96];
    std::snprintf(expected, sizeof expected, "[game_overrides] unresolved handler 'noSuchRoutine' for address 0x%x\n",
                  address + 4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
    EXPECT_FALSE(guest.runtime().hasGuestFunction(address + 4));

    testing::internal::CaptureStderr();
    // Here the address is the variable: the routine is the one bound above, named without its
    // underscore, and binding it at 0x1000 is refused.
    EXPECT_FALSE(game_overrides::bindHandlerByName(guest.runtime(), 0x1000, "ret1"));
    testing::internal::GetCapturedStderr();
}

}  // namespace
