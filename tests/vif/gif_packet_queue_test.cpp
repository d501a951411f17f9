/*
 * Checks which packets the queue accepts, which flags it keeps for each path, and the order in
 * which flush delivers them. Every packet carries a one-letter name in its last byte and the
 * fixture's sink appends that letter to a string, so a delivery order is compared as plain text.
 */
#include "vif/gif_packet_queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

// A 16-byte packet whose byte 15 names it, and whose first GIF tag word has
// bit 59 (FLG IMAGE) set when image is true.
std::vector<uint8_t> packet(char name, bool image = false) {
    std::vector<uint8_t> bytes(16, 0);
    if (image) {
        // On a little-endian host bit 59 lands in byte 7 as 0x08, clear of the name in byte 15.
        const uint64_t tag = uint64_t(1) << 59;
        std::memcpy(bytes.data(), &tag, sizeof(tag));
    }
    bytes[15] = static_cast<uint8_t>(name);
    return bytes;
}

class GifPacketQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        queue.sink = [this](const uint8_t* bytes, uint32_t size) {
            delivered.push_back(static_cast<char>(bytes[size - 1]));
            sizes.push_back(size);
        };
    }
    void push(uint8_t path, char name, bool directHl = false, bool image = false) {
        std::vector<uint8_t> bytes = packet(name, image);
        queue.push(path, bytes.data(), static_cast<uint32_t>(bytes.size()), directHl);
    }

    GifPacketQueue queue;
    std::string delivered;
    std::vector<uint32_t> sizes;
};

TEST_F(GifPacketQueueTest, PushCopiesOnlyWholePacketsWhileASinkIsSet) {
    // One byte short of a 16-byte quadword, so nothing is queued; the null pointer below is
    // refused as well, even with a valid size.
    std::vector<uint8_t> shortPacket(15, 0);
    queue.push(1, shortPacket.data(), 15, false);
    queue.push(1, nullptr, 16, false);
    EXPECT_TRUE(queue.packets.empty());

    std::vector<uint8_t> bytes = packet('a');
    queue.push(2, bytes.data(), 16, false);
    bytes[15] = 'z';  // the queue holds its own copy
    queue.flush();
    EXPECT_EQ(delivered, "a");
    EXPECT_TRUE(queue.packets.empty());

    // With no sink set, push drops even a whole packet.
    GifPacketQueue unbound;
    unbound.push(1, bytes.data(), 16, false);
    EXPECT_TRUE(unbound.packets.empty());
}

TEST_F(GifPacketQueueTest, FlagsBelongToTheirPaths) {
    // Both pushes ask for both flags: directHl is kept only on path 2, and image only on path 3.
    push(3, 'a', /*directHl=*/true, /*image=*/true);
    push(2, 'b', /*directHl=*/true, /*image=*/true);
    ASSERT_EQ(queue.packets.size(), 2u);
    EXPECT_EQ(queue.packets[0].directHl, 0);
    EXPECT_EQ(queue.packets[0].image, 1);
    EXPECT_EQ(queue.packets[1].directHl, 1);
    EXPECT_EQ(queue.packets[1].image, 0);
}

TEST_F(GifPacketQueueTest, FlushPutsThePathsInSequence) {
    struct Case {
        const char* name;
        std::vector<std::tuple<uint8_t, char, bool, bool>> pushes;  // path, name, directHl, image
        const char* expected;
    };
    // In the last case x is DIRECTHL and must wait for image packet i, while i may not pass p,
    // which came earlier on the same path. That gives p, i, x, and then q, hence "pixq".
    const std::vector<Case> cases = {
        {"paths sorted, each keeps its order",
         {{3, 'g', false, false}, {1, 'a', false, false}, {2, 'c', false, false}, {1, 'b', false, false},
          {3, 'h', false, false}, {2, 'd', false, false}},
         "abcdgh"},
        {"DIRECTHL waits behind image data, ahead of other PATH3",
         {{2, 'x', true, false}, {3, 'i', false, true}, {3, 'p', false, false}, {1, 'a', false, false}},
         "aixp"},
        {"DIRECTHL without image data goes before PATH3",
         {{3, 'p', false, false}, {2, 'x', true, false}, {2, 'c', false, false}},
         "cxp"},
        {"PATH1 overtakes waiting PATH3 data, image or not",
         {{3, 'p', false, false}, {3, 'q', false, true}, {1, 'k', false, false}},
         "kpq"},
        {"DIRECTHL stays behind image data", {{3, 'p', false, true}, {2, 'd', true, false}}, "pd"},
        {"plain PATH2 overtakes image data", {{3, 'p', false, true}, {2, 'q', false, false}}, "qp"},
        {"PATH3 keeps its order around a late image packet",
         {{3, 'p', false, false}, {3, 'i', false, true}, {2, 'x', true, false}, {3, 'q', false, false}},
         "pixq"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one queue and one string. The string is cleared here, while the queue
        // must have been emptied by the previous flush.
        delivered.clear();
        for (const auto& [path, name, directHl, image] : c.pushes) push(path, name, directHl, image);
        queue.flush();
        EXPECT_EQ(delivered, c.expected);
        EXPECT_TRUE(queue.packets.empty());
    }
}

TEST_F(GifPacketQueueTest, FlushWithoutASinkKeepsThePackets) {
    push(1, 'a');
    // The sink goes away only after the push, because a push without one would queue nothing.
    queue.sink = nullptr;
    queue.flush();
    EXPECT_EQ(queue.packets.size(), 1u);
}

}  // namespace
