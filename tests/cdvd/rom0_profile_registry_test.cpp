/*
 * Checks how the registry picks the ROM profile that fits a loaded executable and which files it
 * then serves. Each configure call starts again from the built-in ROMVER, scores the candidates
 * against the executable's name, entry point and CRC, and adds the files of a single winner. A tie
 * is an error that leaves only the built-in file. Lookups ignore case, device prefix and separator
 * style.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdvd/rom0_profile_registry.h"

namespace {

const std::string kRomver = "0200AC20040614";

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Gives "<absent>" for a file that cannot be read, so a missing file is not mistaken for an empty
// one.
std::string readText(const Rom0ProfileRegistry& registry, const char* name) {
    std::vector<uint8_t> out;
    return registry.readFile(name, out) ? std::string(out.begin(), out.end()) : "<absent>";
}

// Builds a profile with a single file, FILE_<name>, whose content is the name itself, so reading
// it back shows whose files are in use. An empty elfName, a zero entry point or a zero CRC sets no
// condition.
RomProfile profile(const char* name, const char* elfName = "", uint32_t entry = 0, uint32_t crc = 0) {
    RomProfile p;
    p.name = name;
    p.label = std::string("L") + name;
    p.elfName = elfName;
    p.entryPoint = entry;
    p.crc = crc;
    p.files["FILE_" + std::string(name)] = bytesOf(name);
    return p;
}

const Rom0ElfInfo kElf{"SLES_584.16", 0x100008, 0xCAFEF00D};

}  // namespace

TEST(Rom0ProfileRegistry, HoldsRomverAloneWithoutProfiles) {
    Rom0ProfileRegistry registry;
    EXPECT_EQ(readText(registry, "rom0:ROMVER"), kRomver);

    // Success must leave the caller's error text alone; only a failure writes to it.
    std::string error = "untouched";
    ASSERT_TRUE(registry.configureFromProfiles({}, kElf, &error));
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(registry.files().size(), 1u);
    EXPECT_EQ(readText(registry, "rom0:ROMVER"), kRomver);
    EXPECT_TRUE(registry.hasFile("\\RomVer"));

    // The buffer starts with old bytes to show that a failed read empties it. The size query below
    // likewise resets its output to 0.
    std::vector<uint8_t> out{1, 2, 3};
    EXPECT_FALSE(registry.readFile("rom0:OTHER", out));
    EXPECT_TRUE(out.empty());

    size_t size = 99;
    EXPECT_TRUE(registry.fileSize("romver", size));
    EXPECT_EQ(size, 14u);
    EXPECT_FALSE(registry.fileSize("other", size));
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(registry.profileName().empty());
}

TEST(Rom0ProfileRegistry, ChoosesTheHighestScoreOrReportsTheTie) {
    // Each condition that matches adds one point, and one that does not match excludes the
    // profile. "both" matches name and entry point for 2 and beats "name" with 1. A profile
    // without conditions scores 0 but still fits. Name with entry point and name with CRC are both
    // worth 2, so that pair is a tie.
    const struct {
        const char* what;
        std::vector<RomProfile> profiles;
        const char* chosen;  // profile name, "" for none, nullptr for ambiguous
        const char* error;
    } cases[] = {
        {"criteria-free profile fits any executable", {profile("any")}, "any", ""},
        {"name and entry beat name alone", {profile("name", "SLES_584.16"), profile("both", "sles_584.16", 0x100008)},
         "both", ""},
        {"a later lower score keeps the best", {profile("both", "SLES_584.16", 0x100008), profile("name", "SLES_584.16")},
         "both", ""},
        {"a higher score clears an earlier tie", {profile("a"), profile("b"), profile("named", "SLES_584.16")},
         "named", ""},
        {"a name of another length is excluded", {profile("longer", "SLES_584.160")}, "", ""},
        {"a wrong entry point is excluded", {profile("entry", "", 0x200000)}, "", ""},
        {"crc must match", {profile("crc", "", 0, 0x12345678), profile("right", "", 0, 0xCAFEF00D)}, "right", ""},
        {"two criteria-free profiles: first and last named",
         {profile("a"), profile("b"), profile("c")}, nullptr, "ambiguous ROM profiles 'La:a' and 'Lc:c'"},
        {"two profiles scoring 2",
         {profile("x", "SLES_584.16", 0x100008), profile("y", "SLES_584.16", 0, 0xCAFEF00D)}, nullptr,
         "ambiguous ROM profiles 'Lx:x' and 'Ly:y'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rom0ProfileRegistry registry;
        std::string error;
        const bool ok = registry.configureFromProfiles(c.profiles, kElf, &error);
        EXPECT_EQ(ok, c.chosen != nullptr);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(registry.profileName(), c.chosen ? c.chosen : "");
        // A chosen profile adds its one file to ROMVER, which makes 2. With no match or a tie,
        // ROMVER stands alone.
        EXPECT_EQ(registry.files().size(), c.chosen && *c.chosen ? 2u : 1u);
        if (c.chosen && *c.chosen) {
            EXPECT_EQ(registry.profileLabel(), std::string("L") + c.chosen);
            EXPECT_EQ(readText(registry, ("rom0:file_" + std::string(c.chosen)).c_str()), c.chosen);
        }
        EXPECT_EQ(readText(registry, "ROMVER"), kRomver);
    }
}

TEST(Rom0ProfileRegistry, CrcProfileNeverFitsAnUncomputedCrc) {
    Rom0ProfileRegistry registry;
    Rom0ElfInfo noCrc = kElf;
    // A CRC of 0 means that it was not computed. A profile that asks for a CRC cannot be confirmed
    // then and must not be chosen.
    noCrc.crc = 0;
    ASSERT_TRUE(registry.configureFromProfiles({profile("crc", "", 0, 0xCAFEF00D)}, noCrc));
    EXPECT_TRUE(registry.profileName().empty());
}

TEST(Rom0ProfileRegistry, ProfileFilesReplaceRomverAndAreDroppedAtTheNextChoice) {
    RomProfile own = profile("own");
    // The spelling differs from the built-in name, but both reduce to the same key, so this entry
    // replaces ROMVER and does not stand beside it.
    own.files["rom0:\\RomVer"] = bytesOf("0170EC20030227");

    Rom0ProfileRegistry registry;
    ASSERT_TRUE(registry.configureFromProfiles({own}, kElf));
    EXPECT_EQ(readText(registry, "rom0:ROMVER"), "0170EC20030227");
    EXPECT_EQ(readText(registry, "FILE_own"), "own");

    std::string error;
    // The same profile given twice ties with itself. The failed call still drops the files, name
    // and label of the earlier choice.
    EXPECT_FALSE(registry.configureFromProfiles({own, own}, kElf, &error));
    EXPECT_EQ(error, "ambiguous ROM profiles 'Lown:own' and 'Lown:own'");
    EXPECT_EQ(registry.files().size(), 1u);
    EXPECT_EQ(readText(registry, "rom0:ROMVER"), kRomver);
    EXPECT_TRUE(registry.profileName().empty());
    EXPECT_TRUE(registry.profileLabel().empty());
}

TEST(Rom0ProfileRegistry, ConfigureForElfUsesTheRegisteredList) {
    // Tied to one executable name only, so other loads in this process are unaffected.
    Rom0ProfileRegistry::registerProfile(profile("registered", "ROM0_REGISTRY_TEST.ELF"));
    Rom0ProfileRegistry registry;

    // The name matches without regard to case. The entry point and CRC of 0 do no harm, since the
    // profile sets no condition on either.
    ASSERT_TRUE(registry.configureForElf({"rom0_registry_test.elf", 0, 0}));
    EXPECT_EQ(registry.profileName(), "registered");
    EXPECT_EQ(readText(registry, "file_registered"), "registered");

    // The same registry object is configured again, so the files of the first choice have to
    // disappear.
    ASSERT_TRUE(registry.configureForElf(kElf));
    EXPECT_TRUE(registry.profileName().empty());
    EXPECT_EQ(readText(registry, "file_registered"), "<absent>");
}
