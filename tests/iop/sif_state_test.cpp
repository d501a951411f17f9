// The IOP side of the SIF: IRX RPC servers answering EE calls, sifman DMA to
// the EE, command packets to the EE, and the sifcmd exports around them. The
// server functions run through a stand-in executor that plays the IRX code.

#include "iop/sif_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "iop/guest_executor.h"
#include "iop/memory.h"
#include "iop/thread_manager.h"
#include "tests/iop/fake_iop_host.h"

namespace {

using namespace kovu::iop;
using namespace kovu::iop::detail;

// Plays the IRX function that a nested call enters.
class ScriptedExecutor : public IopGuestExecutor {
public:
    struct Call {
        uint32_t entry, a0, a1, a2, a3, gp;
    };
    std::vector<Call> calls;
    // A return of 0 names no reply address, so sif answers from the buffer given at registration.
    std::function<uint32_t(const Call&)> body = [](const Call&) { return 0u; };

    // Both entry points end in callFunctionBudget, so a test finds its call in calls whichever one
    // is used.
    uint32_t callFunctionDefault(uint32_t entry, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                                 uint32_t gp) override {
        return callFunctionBudget(entry, a0, a1, a2, a3, gp, kDefaultBudget);
    }
    uint32_t callFunctionBudget(uint32_t entry, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t gp,
                                uint64_t) override {
        // The call is recorded before the body runs, and the body gets a reference into the
        // vector. A body that starts another nested call must not use that reference afterwards,
        // because push_back may move the elements.
        calls.push_back({entry, a0, a1, a2, a3, gp});
        return body(calls.back());
    }
};

class SendingHost : public vektest::FakeIopHost {
public:
    struct Command {
        uint32_t id;
        std::vector<uint8_t> bytes;
    };
    std::vector<Command> commands;
    // Copies the bytes, so a test can inspect the packet after the export has returned.
    bool sendSifCommand(uint32_t commandId, const void* source, size_t length) override {
        const auto* bytes = static_cast<const uint8_t*>(source);
        commands.push_back({commandId, std::vector<uint8_t>(bytes, bytes + length)});
        return true;
    }
};

// All four addresses lie in the block the fixture zeroes, 0x00100000 to 0x00103FFF.
constexpr uint32_t kRecord = 0x00100000;
constexpr uint32_t kBuffer = 0x00100100;
constexpr uint32_t kFunction = 0x00102000;
constexpr uint32_t kStack = 0x00101000;

class IopSifStateTest : public ::testing::Test {
protected:
    IopSifStateTest() {
        // The IRX's own memory: its records, buffers and stack.
        memory.zeroBlock(0x00100000, 0x4000);
        ctx.gpr[iop_reg::kSp] = kStack;
        // Registering a server has to keep this gp: callRpcServer gets no CPU context, yet the
        // function must be entered with the same value.
        ctx.gpr[iop_reg::kGp] = 0x00108000;
    }
    // The first four arguments go in a0 to a3 and the rest on the stack from sp+16. Registers not
    // named in args keep what the previous call left there. v0 is filled with a marker first, so
    // an export that never writes its result shows up.
    uint32_t sifcmd(uint32_t exportIndex, std::initializer_list<uint32_t> args, std::vector<uint32_t> stack = {}) {
        int reg = iop_reg::kA0;
        for (uint32_t value : args) ctx.gpr[reg++] = value;
        for (size_t i = 0; i < stack.size(); ++i) memory.write32(kStack + 16 + uint32_t(i) * 4, stack[i]);
        ctx.gpr[iop_reg::kV0] = 0xAAAAAAAA;
        served = sif.hleSifcmd(exportIndex, ctx);
        return ctx.gpr[iop_reg::kV0];
    }
    uint32_t sifman(uint32_t exportIndex, std::initializer_list<uint32_t> args) {
        int reg = iop_reg::kA0;
        for (uint32_t value : args) ctx.gpr[reg++] = value;
        served = sif.hleSifman(exportIndex, ctx);
        return ctx.gpr[iop_reg::kV0];
    }
    // The two addresses are on the EE side, in host.memory, while the server's buffer is in IOP
    // memory. They are 0x1000 apart, so sizes up to that keep send and receive data from
    // overlapping.
    IopRpcResult callFromEe(uint32_t sid, uint32_t function, uint32_t sendSize, uint32_t receiveSize) {
        IopRpcCall call;
        call.serviceId = sid;
        call.functionNumber = function;
        call.sendAddress = 0x1000;
        call.sendSize = sendSize;
        call.receiveAddress = 0x2000;
        call.receiveSize = receiveSize;
        return sif.callRpcServer(call);
    }

    // The declaration order matters: threads takes memory, and sif takes the four members above
    // it, so each must be constructed earlier and destroyed later.
    SendingHost host;
    IopMemory memory;
    ScriptedExecutor executor;
    IopThreadManager threads{memory};
    IopSifState sif{host, memory, threads, executor};
    IopCpuContext ctx;
    bool served = false;
};

TEST_F(IopSifStateTest, ARegisteredServerAnswersTheEeWithItsBuffer) {
    EXPECT_EQ(sifcmd(17, {kRecord, 0x80000001, kFunction, kBuffer}, {0, 0, 0}), kRecord);
    // Registration also fills the guest's record: the service id at +32, the function at +40 and
    // its buffer at +44.
    EXPECT_EQ(memory.read32(kRecord + 32), 0x80000001u);
    EXPECT_EQ(memory.read32(kRecord + 40), kFunction);
    EXPECT_EQ(memory.read32(kRecord + 44), kBuffer);
    EXPECT_TRUE(sif.hasRpcServer(0x80000001));

    for (uint32_t i = 0; i < 64; ++i) host.memory[0x1000 + i] = uint8_t(i);
    std::string seen;
    executor.body = [&](const ScriptedExecutor::Call& call) {
        // The reply goes over the first 18 bytes of this same buffer, so the send data has to be
        // saved before the write.
        seen.assign(reinterpret_cast<const char*>(memory.ram() + call.a1), 64);
        memory.writeBlock(call.a1, "reply from the IRX", 18);
        return 0u;  // the reply is the buffer
    };
    const IopRpcResult result = callFromEe(0x80000001, 5, 64, 18);
    ASSERT_EQ(executor.calls.size(), 1u);
    EXPECT_EQ(executor.calls[0].entry, kFunction);
    EXPECT_EQ(executor.calls[0].a0, 5u);
    EXPECT_EQ(executor.calls[0].a1, kBuffer);
    EXPECT_EQ(executor.calls[0].a2, 64u);
    EXPECT_EQ(executor.calls[0].gp, 0x00108000u);
    EXPECT_EQ(uint8_t(seen[63]), 63);  // the send data was there before the function ran
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&host.memory[0x2000]), 18), "reply from the IRX");

    EXPECT_TRUE(result.handled);
    EXPECT_EQ(result.replyAddress, 0x2000u);
    EXPECT_TRUE(result.signalOnNoWait);
    EXPECT_EQ(result.signalNow, 1);
    EXPECT_EQ(result.noEeServer, 1u);

    EXPECT_FALSE(callFromEe(0x80000002, 5, 0, 0).handled);
}

TEST_F(IopSifStateTest, AReplyRunningPastIopRamLeavesTheRestOfTheReceiveBufferZero) {
    sifcmd(17, {kRecord, 0x80000001, kFunction, kBuffer}, {0, 0, 0});
    // The reply starts 16 bytes before the end of the 2 MB of IOP RAM (0x200000 - 0x1FFFF0). Of
    // the 64 bytes asked for, 16 are copied and 48 become zero; the byte at offset 64 is outside
    // the request and keeps its 0xAA.
    memory.writeBlock(0x1FFFF0, "last sixteen....", 16);
    executor.body = [](const ScriptedExecutor::Call&) { return 0x801FFFF0u; };  // a KSEG0 address
    std::memset(&host.memory[0x2000], 0xAA, 80);
    callFromEe(0x80000001, 1, 0, 64);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&host.memory[0x2000]), 16), "last sixteen....");
    EXPECT_EQ(host.memory[0x2000 + 16], 0);
    EXPECT_EQ(host.memory[0x2000 + 63], 0);
    EXPECT_EQ(host.memory[0x2000 + 64], 0xAA);
}

TEST_F(IopSifStateTest, ServersAreReplacedRemovedAndDroppedWithTheirModule) {
    sifcmd(17, {kRecord, 0x80000001, kFunction, kBuffer}, {0, 0, 0});
    // The same service id from a second record replaces the first entry, so the count stays 1 and
    // the next call enters 0x102100.
    sifcmd(17, {kRecord + 0x40, 0x80000001, kFunction + 0x100, kBuffer}, {0, 0, 0});
    EXPECT_EQ(sif.serverCount(), 1u);
    EXPECT_EQ(sif.dumpRpcServers(), "rpc servers: 0x80000001(fn=0x102100)\n");
    callFromEe(0x80000001, 1, 0, 0);
    EXPECT_EQ(executor.calls.back().entry, kFunction + 0x100);

    EXPECT_EQ(sifcmd(17, {0, 0x80000003, kFunction, kBuffer}, {0, 0, 0}), 0u);  // no record: still stored
    EXPECT_TRUE(sif.hasRpcServer(0x80000003));
    // Removal goes by the record's address, here that of the registration that replaced the first.
    sifcmd(24, {kRecord + 0x40});
    EXPECT_FALSE(sif.hasRpcServer(0x80000001));
    // This server has a null record, so the range 0x00100000 to 0x00102FFF cannot match it by its
    // record; its function and buffer both lie inside.
    sif.dropServersInRange(0x00100000, 0x3000);
    EXPECT_FALSE(sif.hasRpcServer(0x80000003));
    EXPECT_EQ(sif.dumpRpcServers(), "rpc servers:\n");
}

TEST_F(IopSifStateTest, SifmanDmaCopiesValidRecordsToTheEeAndRefusesTheRest) {
    constexpr uint32_t kTable = 0x00100800, kData = 0x00100900;
    memory.writeBlock(kData, "dma payload!", 12);
    // Each record is four words: source, destination, size and a last word left 0 here. The second
    // has size 0, which does not make the transfer fail.
    const uint32_t records[8] = {kData, 0x3000, 12, 0, kData, 0x3100, 0, 0};
    memory.writeBlock(kTable, records, sizeof(records));
    // A count of 0 or 33 is refused with 0. Refusals use up no transfer id, so the first accepted
    // transfer still gets 1.
    EXPECT_EQ(sifman(7, {kTable, 0}), 0u);
    EXPECT_EQ(sifman(7, {kTable, 33}), 0u);
    const uint32_t first = sifman(7, {kTable, 2});
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&host.memory[0x3000]), 12), "dma payload!");

    // A source never written is refused before anything moves.
    const uint32_t unwritten[4] = {0x00150000, 0x3200, 8, 0};
    memory.writeBlock(kTable, unwritten, sizeof(unwritten));
    host.memory[0x3200] = 0xAA;
    EXPECT_EQ(sifman(7, {kTable, 1}), 0u);
    EXPECT_EQ(host.memory[0x3200], 0xAA);
    // So is a destination the EE side cannot reach.
    const uint32_t outside[4] = {kData, vektest::FakeIopHost::kMemorySize, 12, 0};
    memory.writeBlock(kTable, outside, sizeof(outside));
    EXPECT_EQ(sifman(7, {kTable, 1}), 0u);

    // No argument is passed, so a0 still holds kTable from the call before.
    EXPECT_EQ(sifman(8, {}), 0xFFFFFFFFu);
    // Export 29 answers 0 until export 5 has run, and 1 from then on.
    EXPECT_EQ(sifman(29, {}), 0u);
    sifman(5, {});
    EXPECT_EQ(sifman(29, {}), 1u);
    EXPECT_EQ(sifman(40, {}), 0u);
    EXPECT_TRUE(served);
}

TEST_F(IopSifStateTest, CommandPacketsGoToTheEeWithTheirHeaderAndExtraData) {
    constexpr uint32_t kPacket = 0x00100A00, kExtra = 0x00100B00;
    memory.zeroBlock(kPacket, 112);
    memory.writeBlock(kExtra, "extra", 5);
    // 15 is one byte less than the smallest packet sent below, and 113 one more than the 112 bytes
    // prepared. Both are refused with 0, reach no host and use up no id.
    EXPECT_EQ(sifcmd(12, {0x80000010, kPacket, 15, 0}, {0, 0}), 0u);
    EXPECT_EQ(sifcmd(12, {0x80000010, kPacket, 113, 0}, {0, 0}), 0u);
    EXPECT_TRUE(host.commands.empty());

    // The two stack arguments are the EE address of the extra data and its size. Exports 12 and 13
    // draw from one id sequence: this send gets 1, the one at the end 2.
    const uint32_t id = sifcmd(13, {0x80000010, kPacket, 32, kExtra}, {0x4000, 5});
    EXPECT_EQ(id, 1u);
    ASSERT_EQ(host.commands.size(), 1u);
    EXPECT_EQ(host.commands[0].id, 0x80000010u);
    ASSERT_EQ(host.commands[0].bytes.size(), 32u);
    uint32_t header[3];
    std::memcpy(header, host.commands[0].bytes.data(), 12);
    // The packet was all zeros in IOP memory, so sif filled in this header. The first word holds
    // the packet size in its low byte and the extra size above it: 32 | 5 << 8 is 0x520.
    EXPECT_EQ(header[0], 32u | (5u << 8));
    EXPECT_EQ(header[1], 0x4000u);
    EXPECT_EQ(header[2], 0x80000010u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&host.memory[0x4000]), 5), "extra");
    EXPECT_EQ(sifcmd(12, {0x80000010, kPacket, 16, 0}, {0, 0}), 2u);  // no extra data
}

TEST_F(IopSifStateTest, TheOtherSifcmdExports) {
    EXPECT_FALSE(sif.hleSifcmd(3, ctx));
    EXPECT_FALSE(sif.hleSifcmd(30, ctx));

    EXPECT_EQ(sifcmd(15, {kRecord, 0x12345678}), 0u);
    // The low 28 bits of the id are kept and the top four become 8; merely setting bit 31 would
    // give 0x92345678.
    EXPECT_EQ(memory.read32(kRecord + 36), 0x82345678u);
    EXPECT_EQ(host.logs.back().text, "[IOP] sceSifBindRpc to EE sid=0x12345678 (marked bound)");

    // Calls to the EE clear the receive buffer, and only the first 16 are logged.
    memory.writeBlock(kBuffer, "keep", 4);
    // Taken after the bind, so its log line is not counted among the 16.
    const size_t before = host.logs.size();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(sifcmd(16, {kRecord, 3, 0, 0}, {0, kBuffer, 4}), 0u);
    EXPECT_EQ(memory.read32(kBuffer), 0u);
    EXPECT_EQ(host.logs.size() - before, 16u);
    EXPECT_EQ(host.logs[before].text, "[IOP] sceSifCallRpc to EE fno=0x3 mode=0x0 (not executed)");

    EXPECT_EQ(sifcmd(19, {0x1234}), 0x1234u);
    EXPECT_EQ(sifcmd(22, {}), 0u);  // the serve loop ends the caller's turn
    EXPECT_TRUE(ctx.yieldRequested);
    EXPECT_EQ(sifcmd(9, {}), 0u);
    EXPECT_TRUE(served);
}

}  // namespace
