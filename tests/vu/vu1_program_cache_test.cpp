// The translated-program cache: entries are forgotten when the micro-memory
// change count moves, programs stay under their keys for good.

#include <gtest/gtest.h>

#include "vu/vu1_program_cache.h"

namespace vektest {
namespace {

TEST(Vu1ProgramCache, EntriesFollowTheChangeCountAndProgramsStayUnderTheirKeys) {
    Vu1ProgramCache cache;
    cache.init();
    EXPECT_EQ(cache.generation, Vu1ProgramCache::kNoGeneration);
    cache.validate(3);  // the first use: any count differs from all ones
    EXPECT_EQ(cache.generation, 3u);
    EXPECT_EQ(cache.lookupByEntry(0), nullptr);

    bool created = false;
    Vu1Program* a = cache.findOrCreate(0, 0xAAAA, created);
    EXPECT_TRUE(created);
    a->translated = true;
    EXPECT_EQ(cache.lookupByEntry(0), a);

    // Another program uploaded elsewhere: the count moves, A is found again by its key.
    cache.validate(4);
    EXPECT_EQ(cache.lookupByEntry(0), nullptr);
    EXPECT_EQ(cache.findOrCreate(0, 0xAAAA, created), a);
    EXPECT_FALSE(created);
    EXPECT_EQ(cache.lookupByEntry(0), a);

    // Different code at the same entry: a new program; the old one stays.
    cache.validate(5);
    Vu1Program* replaced = cache.findOrCreate(0, 0xBBBB, created);
    EXPECT_TRUE(created);
    EXPECT_NE(replaced, a);
    EXPECT_EQ(cache.programs.size(), 2u);

    // The same code entered elsewhere has a key of its own; an unchanged count keeps every entry.
    Vu1Program* at40 = cache.findOrCreate(0x40, 0xCCCC, created);
    cache.validate(5);
    EXPECT_EQ(cache.lookupByEntry(0x40), at40);
    EXPECT_EQ(cache.lookupByEntry(0), replaced);

    // An untranslatable program is stored too, and found without being created again.
    EXPECT_FALSE(at40->translated);
    cache.validate(6);
    EXPECT_EQ(cache.findOrCreate(0x40, 0xCCCC, created), at40);
    EXPECT_FALSE(created);

    // The records point into one core's registers: another core gets an empty cache.
    int first = 0, second = 0;
    cache.bindCore(reinterpret_cast<const VuCore*>(&first));
    EXPECT_TRUE(cache.programs.empty());
    cache.findOrCreate(0, 0xAAAA, created);
    cache.bindCore(reinterpret_cast<const VuCore*>(&first));
    EXPECT_EQ(cache.programs.size(), 1u);
    cache.bindCore(reinterpret_cast<const VuCore*>(&second));
    EXPECT_TRUE(cache.programs.empty());
    EXPECT_EQ(cache.lookupByEntry(0), nullptr);
}

TEST(Vu1ProgramCache, TheProcessCacheIsBuiltOnFirstUseAndBuiltAgainAfterDestroy) {
    Vu1ProgramCache& first = Vu1ProgramCache::instance();
    EXPECT_EQ(&Vu1ProgramCache::instance(), &first);
    bool created = false;
    first.findOrCreate(8, 1, created);
    Vu1ProgramCache::destroy();
    Vu1ProgramCache& again = Vu1ProgramCache::instance();
    EXPECT_TRUE(again.programs.empty());
    EXPECT_EQ(again.generation, Vu1ProgramCache::kNoGeneration);
    Vu1ProgramCache::destroy();
}

}  // namespace
}  // namespace vektest
