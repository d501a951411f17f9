#pragma once
// A fixture with a bare GuestMemory (32 MB of RDRAM) whose graphics data path
// is installed and whose GIF packets, as the GIF packet queue hands them on,
// are collected in `packets`.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vif/gif_packet_queue.h"
#include "runtime/guest_memory.h"
#include "dma/path.h"

namespace vektest {

class GraphicsPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(memory.initialize(GuestMemory::kRdramSize));
        installGraphicsPath(memory);
        queue.sink = [this](const uint8_t* bytes, uint32_t size) { packets.emplace_back(bytes, bytes + size); };
        memory.gifPacketQueue = &queue;
    }

    GuestMemory memory;
    GifPacketQueue queue;
    std::vector<std::vector<uint8_t>> packets;
};

}  // namespace vektest
