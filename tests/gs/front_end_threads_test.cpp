// The GS front end entered from the threads that use it: packets and frame
// ends (the VIF1 worker), library-stub writes (the game thread) and the
// display capture (the main thread), on the synchronous renderer.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "renderer/cpu_backend.h"
#include "gs/front_end.h"
#include "runtime/guest_memory.h"
#include "tests/gs/front_end_test_support.h"

namespace {

// The three loops share one front end with no lock of their own, so the order of their calls
// differs between runs. The checks at the end therefore look only at state whose last value does
// not depend on that order.
TEST(GSFrontEndThreads, PacketsStubWritesAndCapturesRunSideBySide) {
    std::vector<uint8_t> vram(GSFrontEnd::kVramBytes);
    GsPrivilegedRegisters privileged;
    std::atomic<uint64_t> vsync{0};
    GSFrontEnd gs(std::make_unique<GSCpuBackend>());
    gs.attach(vram.data(), uint32_t(vram.size()), &privileged, &vsync);
    gs.setHistoryPaused(false);
    privileged.store(kGsPmode, 1);
    privileged.store(kGsDisplay1, (uint64_t(447) << 44) | (uint64_t(2559) << 32));

    GifPacket packet;
    // One PACKED tag with six A+D words: the two XYZ2 writes are the corners of a sprite (PRIM 6),
    // and the FINISH write is what later shows as CSR bit 1.
    packet.tag(6, 0, 1, 0xE)
        .ad(kGsRegFrame1, uint64_t(10) << 16)
        .ad(kGsRegPrim, 6)
        .ad(kGsRegRgbaq, 0xFF00FF00)
        .ad(kGsRegXyz2, xyz(10, 10))
        .ad(kGsRegXyz2, xyz(60, 40))
        .ad(kGsRegFinish, 0);

    constexpr int kRounds = 200;
    std::thread worker([&] {
        for (int i = 0; i < kRounds; ++i) {
            gs.parseGifPacket(packet.data(), packet.size());
            // Frames end at i = 0, 10, ..., 190, so 20 times in 200 rounds.
            if (i % 10 == 0) {
                vsync.fetch_add(1);
                gs.onFrameEnd();
            }
        }
    });
    std::thread game([&] {
        for (int i = 0; i < kRounds; ++i) {
            gs.writeRegisterLocked(kGsRegScissor2, uint64_t(i & 0x3FF));
            gs.fillRect(1, 0x80808080u);
        }
    });
    std::vector<uint8_t> picture;
    for (int i = 0; i < kRounds / 4; ++i) {
        gs.presentFrame();
        uint32_t width = 0;
        uint32_t height = 0;
        gs.fetchPresentedFrame(picture, &width, &height, nullptr, nullptr, nullptr);
        gs.snapshotDrawState();
        gs.copyHistory();
    }
    // Both threads hold references to locals of this test, so they must end before the checks and
    // before those locals go away.
    worker.join();
    game.join();

    EXPECT_EQ(privileged.load(kGsCsr) & 2, 2u);  // FINISH
    // Only the game loop writes SCISSOR_2; its last round leaves 199.
    EXPECT_EQ(gs.contextRegisters(1).scax0, uint16_t((kRounds - 1) & 0x3FF));
    EXPECT_EQ(gs.copyHistory().size(), size_t(GSFrontEnd::kHistorySlots));
}

}  // namespace
