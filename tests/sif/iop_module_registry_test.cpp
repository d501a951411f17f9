// The IOP module registry: known names, high-level ids and references, and
// the loaded-name counts behind the services' activity.

#include "sif/iop_module_registry.h"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

namespace {

using kovu::iop::detail::IopModuleRegistry;

// SIO2MAN is absent on purpose: the tests load it as a core name. mcserv is both provided here and
// core.
constexpr std::array<std::string_view, 4> kProvided = {"mcserv", "xmcserv", "dbcmserv", "libsd"};

class RegistryTest : public ::testing::Test {
protected:
    RegistryTest() { registry.setProvidedModules(kProvided); }
    // An array of one name, because anyLoaded asks about a whole list.
    bool loaded(std::string_view name) const {
        const std::array<std::string_view, 1> names = {name};
        return registry.anyLoaded(names);
    }
    IopModuleRegistry registry;
};

TEST_F(RegistryTest, OneNameUnderEveryDeviceAndSuffixSharesOneIdAndCountsReferences) {
    const auto first = registry.loadHle("rom0:MCSERV");
    EXPECT_TRUE(first.answered);
    EXPECT_EQ(first.moduleId, 0x40000000);
    EXPECT_EQ(first.startResult, 0);
    // Device, directory, letter case, extension and the ;1 suffix all drop out, so both paths come
    // down to mcserv and share an entry.
    const auto second = registry.loadHle("cdrom0:\\MODULES\\MCSERV.IRX;1");
    EXPECT_EQ(second.moduleId, first.moduleId);

    int32_t out = -1;
    // Two loads gave two references. The first unload leaves one and the second removes the entry,
    // after which the id is refused.
    EXPECT_TRUE(registry.unload(first.moduleId, out));
    EXPECT_EQ(out, 0);
    EXPECT_TRUE(loaded("mcserv"));  // one reference left
    EXPECT_TRUE(registry.unload(first.moduleId, out));
    EXPECT_FALSE(loaded("mcserv"));
    // The 5 shows that a refused unload leaves the output as it was; a success would have written
    // 0.
    out = 5;
    EXPECT_FALSE(registry.unload(first.moduleId, out));
    EXPECT_EQ(out, 5);

    // A new load of the name takes a fresh id.
    EXPECT_EQ(registry.loadHle("rom0:MCSERV").moduleId, 0x40000001);
    // Reset drops the live load and also restarts the numbering, so the next id is the first one
    // again.
    registry.reset();
    EXPECT_FALSE(loaded("mcserv"));
    EXPECT_EQ(registry.loadHle("rom0:SIO2MAN").moduleId, 0x40000000);
}

TEST_F(RegistryTest, KnownNamesAreTheCoreNamesAndTheProvidedOnes) {
    struct Case {
        const char* path;
        bool accepted;
    };
    const Case cases[] = {
        {"rom0:SIO2MAN", true},        {"rom0:PADMAN", true},           {"host0:dbcm.irx", true},
        {"rom0:XMCSERV", true},        {"cdrom0:\\DBCMSERV.IRX;1", true}, {"rom0:UNKNOWN", false},
        {"cdrom0:\\GAME.IRX;1", false}, {"nodev:sio2man", false},        {"", false},
    };
    for (const Case& c : cases) {
        const auto result = registry.loadHle(c.path);
        // A refused name still counts as answered; refusal shows in the id and the start result of
        // -1.
        EXPECT_TRUE(result.answered) << c.path;
        EXPECT_EQ(result.moduleId > 0, c.accepted) << c.path;
        if (!c.accepted) {
            EXPECT_EQ(result.startResult, -1) << c.path;
        }
    }
    // Provided names come and go with setProvidedModules; core names stay.
    registry.setProvidedModules({});
    EXPECT_EQ(registry.loadHle("rom0:XMCSERV").moduleId, -1);
    EXPECT_GT(registry.loadHle("rom0:MCSERV").moduleId, 0);
}

TEST_F(RegistryTest, EmulatedAndHighLevelLoadsOfOneNameBothKeepItLoaded) {
    // An empty list counts as satisfied, even with nothing loaded.
    EXPECT_TRUE(registry.anyLoaded({}));
    EXPECT_FALSE(loaded("libsd"));
    registry.registerEmulated(7, "cdrom0:\\MODULES\\LIBSD.IRX;1");
    EXPECT_TRUE(loaded("libsd"));
    // libsd is now held twice, by emulated id 7 and by a high-level id. Each has to go by its own
    // call, and the name stays loaded until both are gone.
    const int32_t hle = registry.loadHle("rom0:LIBSD").moduleId;

    int32_t out = -1;
    EXPECT_FALSE(registry.unload(7, out));  // emulated ids are the emulator's to stop
    EXPECT_EQ(out, -1);
    registry.forgetEmulated(hle);  // ignored: not emulated
    EXPECT_TRUE(registry.unload(hle, out));
    EXPECT_TRUE(loaded("libsd"));
    registry.forgetEmulated(7);
    EXPECT_FALSE(loaded("libsd"));

    // Ids of 0 or less and unknown devices are not recorded.
    registry.registerEmulated(0, "libsd");
    registry.registerEmulated(9, "nodev:libsd");
    EXPECT_FALSE(loaded("libsd"));
}

TEST_F(RegistryTest, AnEmulatedEntryReplacedUnderItsIdNoLongerCounts) {
    registry.registerEmulated(7, "host0:libsd.irx");
    // Reusing id 7 moves it from libsd to mcserv, so the old name must lose its count without a
    // forgetEmulated call.
    registry.registerEmulated(7, "host0:mcserv.irx");
    EXPECT_FALSE(loaded("libsd"));
    EXPECT_TRUE(loaded("mcserv"));
}

}  // namespace
