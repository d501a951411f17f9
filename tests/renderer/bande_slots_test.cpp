#include "renderer/bande_slots.h"

#include <gtest/gtest.h>

namespace {

struct Counted {
    static inline int made = 0;
    static inline int destroyed = 0;
    Counted() { ++made; }
    ~Counted() { ++destroyed; }
    int value = 7;
};

// Slots are made a whole chunk at a time when first prepared (chunk 0 at
// once), keep what was written, and exactly the made ones are destroyed.
TEST(GSBandeSlots, MakesChunksWhenFirstPreparedAndDestroysOnlyThose) {
    Counted::made = Counted::destroyed = 0;
    {
        GSBandeSlots<Counted, 64, 8> slots;
        EXPECT_EQ(Counted::made, 8);
        EXPECT_EQ(slots[3].value, 7);
        slots.prepare(5).value = 11;
        EXPECT_EQ(Counted::made, 8);
        slots.prepare(63).value = 12;
        EXPECT_EQ(Counted::made, 16);
        slots.prepare(56);
        EXPECT_EQ(Counted::made, 16);
        EXPECT_EQ(slots[5].value, 11);
        EXPECT_EQ(slots[63].value, 12);
        EXPECT_EQ(slots[57].value, 7);
    }
    EXPECT_EQ(Counted::destroyed, 16);
}

}  // namespace
