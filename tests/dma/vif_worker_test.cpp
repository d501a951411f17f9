// The VIF1 worker, driven from a thread marked as the game thread (the test
// program's own thread stays unmarked, so every other test runs inline).

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "vif/gif_packet_queue.h"
#include "runtime/guest_memory.h"
#include "tests/runtime/game_thread.h"
#include "dma/path.h"
#include "vif/path.h"

namespace {

constexpr uint32_t kStr = 1u << 8;

using vektest::onGameThread;

// A gate the worker can be held at.
class Gate {
public:
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Blocks until n callers have reached the gate.
    void awaitWaiting(int n) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

class VifWorker : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(memory.initialize(GuestMemory::kRdramSize));
        installGraphicsPath(memory);
        queue.sink = [this](const uint8_t* bytes, uint32_t size) {
            if (gate) gate->wait();
            std::lock_guard<std::mutex> lock(packetsMutex);
            packets.emplace_back(bytes, bytes + size);
            sinkThreads.push_back(std::this_thread::get_id());
        };
        memory.gifPacketQueue = &queue;
    }
    void TearDown() override { memory.stopVifWorker(); }

    // A GIF normal transfer of one quadword whose bytes all hold fill.
    void startGif(uint32_t address, uint8_t fill) {
        std::memset(memory.rdram + address, fill, 16);
        memory.writeIORegister(io_reg::kDmaGif + io_reg::kDmaMadr, address);
        memory.writeIORegister(io_reg::kDmaGif + io_reg::kDmaQwc, 1);
        memory.writeIORegister(io_reg::kDmaGif, kStr);
    }
    // A VIF1 normal transfer of the given words (padded to whole quadwords).
    void startVif1(uint32_t address, std::vector<uint32_t> words) {
        while (words.size() % 4 != 0) words.insert(words.begin(), 0);  // leading NOPs
        std::memcpy(memory.rdram + address, words.data(), words.size() * 4);
        memory.writeIORegister(io_reg::kDmaVif1 + io_reg::kDmaMadr, address);
        memory.writeIORegister(io_reg::kDmaVif1 + io_reg::kDmaQwc, static_cast<uint32_t>(words.size() / 4));
        memory.writeIORegister(io_reg::kDmaVif1, kStr);
    }

    GuestMemory memory;
    GifPacketQueue queue;
    std::unique_ptr<Gate> gate;
    std::mutex packetsMutex;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<std::thread::id> sinkThreads;
};

TEST_F(VifWorker, TransfersRunOnTheWorkerInQueueOrderFromBytesCopiedAtHandOff) {
    gate = std::make_unique<Gate>();
    std::thread::id gameThread;
    onGameThread([&] {
        gameThread = std::this_thread::get_id();
        startGif(0x1000, 'a');
        EXPECT_TRUE(memory.vifWorkerStarted());
        EXPECT_EQ(memory.ioRegisters[io_reg::kDmaGif] & kStr, 0u);  // ended inside the write
        gate->awaitWaiting(1);  // the worker is delivering 'a'
        startGif(0x2000, 'b');
        std::memset(memory.rdram + 0x2000, 'z', 16);  // too late: the bytes were copied at hand-off
        startVif1(0x3000, {0, 0, 0, 0x50000001u, 0x63636363u, 0x63636363u, 0x63636363u, 0x63636363u});
        EXPECT_NE(memory.vu1Busy.load(), 0u);
        gate->open();
        memory.waitVu1Idle();
        EXPECT_EQ(memory.vu1Busy.load(), 0u);
    });
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0][0], 'a');
    EXPECT_EQ(packets[1][0], 'b');
    EXPECT_EQ(packets[2][0], 'c');  // the DIRECT's quadword
    for (const auto& id : sinkThreads) EXPECT_NE(id, gameThread);
    EXPECT_EQ(memory.gifCopyCount, 2u);
    EXPECT_EQ(memory.takePendingInterrupts(), (std::vector<uint32_t>{2, 2, 1}));
}

TEST_F(VifWorker, Vif1TransferAcrossTheEndOfRdramRunsAsOnePieceOnlyOnTheWorker) {
    // The last quadword of RDRAM ends with a DIRECT of two quadwords; its data
    // (zero words, NOPs to a VIF) continues at offset 0.
    const uint32_t tail = GuestMemory::kRdramSize - 16;
    const uint32_t words[4] = {0, 0, 0, 0x50000002u};
    std::memcpy(memory.rdram + tail, words, 16);
    std::memset(memory.rdram, 0, 32);
    const auto start = [&] {
        memory.writeIORegister(io_reg::kDmaVif1 + io_reg::kDmaMadr, tail);
        memory.writeIORegister(io_reg::kDmaVif1 + io_reg::kDmaQwc, 3);
        memory.writeIORegister(io_reg::kDmaVif1, kStr);
    };
    start();  // inline: two runs, the DIRECT finds no data in the first
    EXPECT_TRUE(packets.empty());
    onGameThread([&] {
        start();
        memory.waitVu1Idle();
    });
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].size(), 32u);
}

TEST_F(VifWorker, AnUnmarkedThreadRunsTheWorkInline) {
    startGif(0x1000, 'i');
    EXPECT_FALSE(memory.vifWorkerStarted());
    ASSERT_EQ(packets.size(), 1u);
}

TEST_F(VifWorker, MaskedPath3WaitsOnTheWorkerUntilVif1UnmasksIt) {
    onGameThread([&] {
        startVif1(0x3000, {0x06008000u});  // MSKPATH3 on
        startGif(0x1000, 'g');
        memory.waitVu1Idle();
        EXPECT_TRUE(packets.empty());
        EXPECT_EQ(memory.heldPath3Packets.size(), 1u);
        startVif1(0x3000, {0x06000000u});  // MSKPATH3 off: released and flushed
        memory.waitVu1Idle();
    });
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0][0], 'g');
}

TEST_F(VifWorker, AThirdFrameEndWaitsUntilTheWorkerFinishesOne) {
    Gate hookGate;
    std::atomic<int> hooksDone{0};
    memory.frameEndCallback = [&] {
        hookGate.wait();
        hooksDone.fetch_add(1);
    };
    std::atomic<bool> callingThird{false};
    std::atomic<bool> thirdReturned{false};
    int hooksWhenThirdReturned = -1;
    std::thread game([&] {
        GuestMemory::markEeThread();
        startGif(0x1000, 'w');  // starts the worker
        memory.waitVu1Idle();
        VifPath(memory).signalFrameEnd();
        VifPath(memory).signalFrameEnd();
        callingThird = true;
        VifPath(memory).signalFrameEnd();
        hooksWhenThirdReturned = hooksDone.load();
        thirdReturned = true;
    });
    hookGate.awaitWaiting(1);
    while (!callingThird.load()) std::this_thread::yield();
    for (int i = 0; i < 1000 && !thirdReturned.load(); ++i) std::this_thread::yield();
    EXPECT_FALSE(thirdReturned.load());
    EXPECT_EQ(memory.framesInFlight.load(), 2u);
    hookGate.open();
    game.join();
    EXPECT_GE(hooksWhenThirdReturned, 1);
    memory.stopVifWorker();
    memory.frameEndCallback = nullptr;
}

TEST_F(VifWorker, FrameEndsWithoutTheWorkerRunAtOnce) {
    int hooks = 0;
    memory.frameEndCallback = [&] { ++hooks; };
    onGameThread([&] { VifPath(memory).signalFrameEnd(); });  // worker never started
    VifPath(memory).signalFrameEnd();                         // not the game thread
    EXPECT_EQ(hooks, 2);
    EXPECT_FALSE(memory.vifWorkerStarted());
}

}  // namespace
