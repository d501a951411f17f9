/*
 * Checks how a guest name becomes the key of a ROM file: the device is stripped, leading
 * separators are dropped, runs of separators collapse to one slash, and letters become lower case.
 */
#include <gtest/gtest.h>

#include "cdvd/rom0_profile_registry.h"

TEST(Rom0FileKey, NormalisesDevicePrefixSeparatorsAndCase) {
    const struct {
        const char* name;
        const char* key;
    } cases[] = {
        {"rom0:ROMVER", "romver"},
        {"ROMVER", "romver"},
        {"/romver", "romver"},
        {"rom0:\\ROMVER", "romver"},
        {"ROM0:/\\/Dir\\Sub/File", "dir/sub/file"},
        {"rom0:", ""},
        {"rom0", "rom0"},      // too short to carry the device
        {"rom1:X", "rom1:x"},  // another device is not stripped
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(rom0FileKey(c.name), c.key) << c.name;
}
