// The sceDma handlers: channel arguments, the send's register values and
// interrupts, the sync's marks, the environment record and the send log.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/dma_library.h"
#include "graphics/handlers.h"
#include "kernel/ee_scheduler.h"
#include "tests/runtime/handler_call.h"
#include "tests/support/runtime/guest_harness.h"

namespace {

using Handler = void (*)(uint8_t*, R5900Context*, PS2Runtime*);

constexpr uint32_t kVif1 = 0x10009000;
constexpr uint32_t kDCtrl = 0x1000E000;
constexpr uint32_t kDStadr = 0x1000E060;
constexpr uint32_t kRecord = 0x00130000;
constexpr uint32_t kChain = 0x00140000;

constexpr uint32_t kHandlerPc = 0x00150000;  // a DMAC handler that is never run here

void unusedHandler(uint8_t*, R5900Context*, PS2Runtime*) {}

class DmaLibraryTest : public vektest::GuestTest {
protected:
    DmaLibraryTest() {
        ps2_stubs::resetDmaLibraryState();
        guest.runtime().syncCoreSubsystems();
        guest.registerFunction(kHandlerPc, unusedHandler);
    }
    ~DmaLibraryTest() override { ps2_stubs::resetDmaLibraryState(); }

    int64_t call(Handler handler, std::initializer_list<uint32_t> arguments) {
        return vektest::callWithWords(guest, handler, arguments);
    }
    GuestMemory& memory() { return guest.runtime().memory; }
    EeScheduler& scheduler() { return guest.runtime().scheduler(); }
    // A DMAC handler for each cause in causes: each raise of one queues one invocation.
    void handleDmacCauses(std::initializer_list<uint32_t> causes) {
        for (uint32_t cause : causes)
            ASSERT_GT(scheduler().addInterruptHandler(EeInterruptController::Dmac, cause, kHandlerPc, false, 0, 0, 0), 0);
    }
};

TEST_F(DmaLibraryTest, ChannelArgumentsNameTheirBase) {
    guest.write32(kRecord, 0x1000A000);       // a pointer to a base
    guest.write32(kRecord + 0x14, 0x1000D400);  // a base 4 bytes on
    const std::vector<std::pair<uint32_t, int64_t>> cases = {
        {1, kVif1}, {0x10009000, kVif1}, {0x10009010, kVif1}, {9, 0x1000D400}, {kRecord, 0x1000A000},
        {kRecord + 0x10, 0x1000D400}, {kRecord + 0x40, 0},
    };
    for (const auto& [argument, base] : cases) EXPECT_EQ(call(ps2_stubs::sceDmaGetChan, {argument}), base) << argument;
}

TEST_F(DmaLibraryTest, SendsWriteTheirRegistersAndRaiseTheChannelInterrupt) {
    // An end tag with no data: the chain gathers no bytes, and VIF1's interrupt is still raised.
    const uint32_t endTag[4] = {0x70000000, 0, 0, 0};
    std::memcpy(guest.rdram() + kChain, endTag, sizeof endTag);
    handleDmacCauses({1});
    EXPECT_EQ(call(ps2_stubs::sceDmaSend, {1, kChain}), 0);
    EXPECT_EQ(memory().readIORegister(kVif1 + 0x30), kChain);
    EXPECT_EQ(memory().readIORegister(kVif1) & 0x1FFu, 0x085u);  // DIR, MOD 1, TIE; STR read as clear
    EXPECT_EQ(scheduler().queuedInvocationCount(), 1u);  // VIF1's cause, once

    // The sync: the first poll after a send reports busy once, then idle; wait answers 0.
    EXPECT_EQ(call(ps2_stubs::sceDmaSync, {kVif1, 1}), 1);
    EXPECT_EQ(call(ps2_stubs::sceDmaSync, {kVif1, 1}), 0);
    // With a handler on every other DMAC cause too, the send still raises VIF1's alone.
    handleDmacCauses({0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    call(ps2_stubs::sceDmaSend, {1, kChain});
    EXPECT_EQ(scheduler().queuedInvocationCount(), 2u);
    EXPECT_EQ(call(ps2_stubs::sceDmaSyncN, {kVif1, 0}), 0);
    EXPECT_EQ(call(ps2_stubs::sceDmaSync, {kVif1, 1}), 0);

    // A normal send on SIF2 with a large count takes it as bytes.
    EXPECT_EQ(call(ps2_stubs::sceDmaSendN, {0x1000C800, kChain, 0x20000}), 0);
    EXPECT_EQ(memory().readIORegister(0x1000C800 + 0x20), 0x2000u);
    EXPECT_EQ(memory().readIORegister(0x1000C800 + 0x10), kChain);
    EXPECT_EQ(call(ps2_stubs::sceDmaSendN, {0x12345678, kChain, 1}), -1);
}

TEST_F(DmaLibraryTest, PutEnvChecksItsRecordAndSetsTheControlRegister) {
    memory().writeIORegister(kDCtrl, 1);
    uint8_t record[20] = {3, 1, 2, 7};  // release cycle 7: refused
    std::memcpy(guest.rdram() + kRecord, record, sizeof record);
    EXPECT_EQ(call(ps2_stubs::sceDmaPutEnv, {kRecord}), -4);
    EXPECT_EQ(memory().readIORegister(kDCtrl), 1u);
    for (const auto& [index, answer] : std::vector<std::pair<int, int64_t>>{{0, -1}, {1, -2}, {2, -3}}) {
        uint8_t bad[20] = {};
        bad[index] = 10;
        std::memcpy(guest.rdram() + kRecord, bad, sizeof bad);
        EXPECT_EQ(call(ps2_stubs::sceDmaPutEnv, {kRecord}), answer);
    }

    record[3] = 5;
    const uint32_t words[4] = {0x11, 0x22, 0x33, 0x44};
    std::memcpy(record + 4, words, sizeof words);
    std::memcpy(guest.rdram() + kRecord, record, sizeof record);
    EXPECT_EQ(call(ps2_stubs::sceDmaPutEnv, {kRecord}), 0);
    EXPECT_EQ(memory().readIORegister(kDCtrl), 1u | 0x2u | 4u << 8 | 3u << 4 | 1u << 6 | 3u << 2);
    record[3] = 1;
    std::memcpy(guest.rdram() + kRecord, record, sizeof record);
    EXPECT_EQ(call(ps2_stubs::sceDmaPutEnv, {kRecord}), 0);
    EXPECT_EQ((memory().readIORegister(kDCtrl) >> 8) & 7u, 0u);  // RCYC cleared before each write
    EXPECT_EQ(memory().readIORegister(0x1000E020), 0x11u);     // D_PCR

    uint8_t saved[20] = {};
    EXPECT_EQ(call(ps2_stubs::sceDmaGetEnv, {kRecord + 0x100}), kRecord + 0x100);
    std::memcpy(saved, guest.rdram() + kRecord + 0x100, sizeof saved);
    EXPECT_EQ(std::memcmp(saved, record, sizeof record), 0);
    EXPECT_EQ(call(ps2_stubs::sceDmaPutEnv, {0x01FFFFF0}), -1);  // runs past guest memory

    memory().writeIORegister(kDStadr, 0x5000);
    EXPECT_EQ(call(ps2_stubs::sceDmaPutStallAddr, {0xFFFFFFFF}), 0x5000);
    EXPECT_EQ(memory().readIORegister(kDStadr), 0x5000u);
    EXPECT_EQ(call(ps2_stubs::sceDmaPutStallAddr, {0x6000}), 0x5000);
    EXPECT_EQ(call(ps2_stubs::sceDmaReset, {}), 0);
    EXPECT_EQ(memory().readIORegister(kDStadr), 0u);
    EXPECT_EQ(memory().readIORegister(kDCtrl), 1u);
}

TEST_F(DmaLibraryTest, OnlyTheFirst64SendsAreLogged) {
    testing::internal::CaptureStdout();
    for (int i = 0; i < 65; ++i) call(ps2_stubs::sceDmaSendN, {0x1000C800, kChain, 1});
    const std::string out = testing::internal::GetCapturedStdout();
    size_t lines = 0;
    for (size_t at = out.find("[sceDmaSend] ch=0x1000c800"); at != std::string::npos;
         at = out.find("[sceDmaSend] ch=0x1000c800", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 64u);
    EXPECT_NE(out.find("[sceDmaSend] ch=0x1000c800 madr=0x140000 qwc=0x1 tadr=0x140000 chcr=0x181\n"),
              std::string::npos);
}

}  // namespace
