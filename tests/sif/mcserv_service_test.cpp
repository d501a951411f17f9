// The memory-card server's RPC protocol: which card operation each function
// becomes (with the parameter block it needs), the inline write, the Init
// replies and the unknown-call log, on a fake host; then an open, write,
// close and read round trip through the real adapter into a temporary card
// folder.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "iop/host.h"
#include "sif/iop_service.h"
#include "sif/ps2_iop_host_adapter.h"
#include "runtime/runtime_paths.h"
#include "tests/iop/fake_iop_host.h"
#include "tests/support/runtime/guest_harness.h"
#include "tests/support/temp_dir.h"

namespace {

using kovu::iop::IopRpcCall;
using kovu::iop::IopRpcResult;
using namespace kovu::iop;

constexpr uint32_t kSend = 0x1000;
constexpr uint32_t kReceive = 0x3000;
constexpr uint32_t kNoOp = 0xFFFF;  // the function does no card operation

class McservTest : public ::testing::Test {
protected:
    vektest::FakeIopHost host;
    std::unique_ptr<detail::IopService> service = detail::makeMcservService(host);

    IopRpcResult call(uint32_t function, uint32_t sendSize, uint32_t receiveSize = 4, uint32_t sid = 0x80000400) {
        IopRpcCall rpc;
        rpc.serviceId = sid;
        rpc.functionNumber = function;
        rpc.sendAddress = kSend;
        rpc.sendSize = sendSize;
        rpc.receiveAddress = kReceive;
        rpc.receiveSize = receiveSize;
        host.put32(kReceive, 0xAAAAAAAA);
        return service->handleRpc(rpc);
    }
    int32_t reply(uint32_t word = 0) const { return int32_t(host.get32(kReceive + 4 * word)); }
};

struct FunctionCase {
    uint32_t function;
    uint32_t blockSize;  // 0: no block is read
    uint32_t operation;  // kNoOp: none
    int32_t fixedReply;  // the reply of a function that does no card operation
};

// clang-format off
const FunctionCase kFunctionCases[] = {
    {1, 48, kMcOpGetInfo, 0},     {120, 48, kMcOpGetInfo, 0},
    {2, 1044, kMcOpOpen, 0},      {113, 1044, kMcOpOpen, 0},
    {3, 48, kMcOpClose, 0},       {114, 48, kMcOpClose, 0},
    {4, 48, kMcOpSeek, 0},        {117, 48, kMcOpSeek, 0},
    {5, 48, kMcOpRead, 0},        {115, 48, kMcOpRead, 0},
    {6, 48, kMcOpWrite, 0},       {116, 48, kMcOpWrite, 0},
    {10, 48, kMcOpFlush, 0},      {122, 48, kMcOpFlush, 0},
    {12, 1044, kMcOpChdir, 0},    {123, 1044, kMcOpChdir, 0},
    {13, 1044, kNoOp, 0},         {118, 1044, kNoOp, 0},
    {14, 1044, kMcOpSetFileInfo, 0}, {124, 1044, kMcOpSetFileInfo, 0},
    {15, 1044, kMcOpDelete, 0},   {121, 1044, kMcOpDelete, 0},
    {16, 48, kMcOpFormat, 0},     {119, 48, kMcOpFormat, 0},
    {17, 48, kMcOpUnformat, 0},   {128, 48, kMcOpUnformat, 0},
    {18, 1044, kNoOp, 1024},
    {20, 48, kNoOp, 0},
};
// clang-format on

TEST_F(McservTest, EachFunctionNeedsItsWholeBlockAndBecomesItsCardOperation) {
    for (const FunctionCase& c : kFunctionCases) {
        SCOPED_TRACE("function " + std::to_string(c.function));
        host.cardRequests.clear();
        host.cardAnswers = {7};

        // One byte short of the block: refused without touching the card.
        const IopRpcResult refused = call(c.function, c.blockSize - 1);
        EXPECT_TRUE(refused.handled);
        EXPECT_EQ(refused.replyAddress, kReceive);
        EXPECT_EQ(reply(), -5);
        EXPECT_TRUE(host.cardRequests.empty());

        const IopRpcResult served = call(c.function, c.blockSize);
        EXPECT_TRUE(served.handled);
        EXPECT_EQ(served.signalNow, 0);
        EXPECT_EQ(served.noEeServer, 0u);
        if (c.operation == kNoOp) {
            EXPECT_TRUE(host.cardRequests.empty());
            EXPECT_EQ(reply(), c.fixedReply);
        } else {
            ASSERT_EQ(host.cardRequests.size(), 1u);
            EXPECT_EQ(host.cardRequests[0].operation, c.operation);
            EXPECT_EQ(reply(), 7);  // the card's recorded result
        }
    }
}

TEST_F(McservTest, BlockFieldsBecomeTheCardArguments) {
    // Name block: port 1, slot 0, mode, current-directory buffer, name at +20.
    host.put32(kSend + 0, 1);
    host.put32(kSend + 4, 0);
    host.put32(kSend + 8, 0x0202);
    host.put32(kSend + 16, 0x5000);
    call(2, 1044);
    ASSERT_EQ(host.cardRequests.size(), 1u);
    const int32_t expectOpen[5] = {1, 0, int32_t(kSend + 20), 0x0202, 0};
    EXPECT_EQ(std::memcmp(host.cardRequests[0].arguments, expectOpen, sizeof(expectOpen)), 0);

    // Mode bit 0x40 makes a folder and opens nothing.
    host.put32(kSend + 8, 0x40);
    call(113, 1044);
    ASSERT_EQ(host.cardRequests.size(), 2u);
    EXPECT_EQ(host.cardRequests[1].operation, uint32_t(kMcOpMkdir));

    call(12, 1044);
    EXPECT_EQ(host.cardRequests[2].arguments[3], 0x5000);

    // Request block: GetInfo with a result area clears 192 bytes (first
    // set) and passes type, free and format pointers.
    host.put32(kSend + 4, 1);
    host.put32(kSend + 8, 0);
    host.put32(kSend + 28, 0x6000);
    std::memset(&host.memory[0x6000], 0xEE, 256);
    call(1, 48);
    const int32_t expectInfo[5] = {1, 0, 0x6000, 0x6004, 0x6090};
    EXPECT_EQ(std::memcmp(host.cardRequests[3].arguments, expectInfo, sizeof(expectInfo)), 0);
    EXPECT_EQ(host.memory[0x6000 + 191], 0);
    EXPECT_EQ(host.memory[0x6000 + 192], 0xEE);
    // The second set clears 64 bytes and passes no format pointer.
    std::memset(&host.memory[0x6000], 0xEE, 256);
    call(120, 48);
    EXPECT_EQ(host.cardRequests[4].arguments[4], 0);
    EXPECT_EQ(host.memory[0x6000 + 63], 0);
    EXPECT_EQ(host.memory[0x6000 + 64], 0xEE);

    // A negative byte count reads nothing.
    host.put32(kSend + 0, 3);
    host.put32(kSend + 12, 0xFFFFFFF0);
    host.put32(kSend + 24, 0x7000);
    host.put32(kSend + 28, 0);
    call(5, 48);
    const int32_t expectRead[5] = {3, 0x7000, 0, 0, 0};
    EXPECT_EQ(std::memcmp(host.cardRequests[5].arguments, expectRead, sizeof(expectRead)), 0);
}

TEST_F(McservTest, InlineWriteIsTwoCardWritesAndRepliesTheirSum) {
    host.put32(kSend + 0, 2);        // descriptor
    host.put32(kSend + 12, 100);     // count
    host.put32(kSend + 20, 4);       // inline bytes
    host.put32(kSend + 24, 0x8000);  // buffer
    host.cardAnswers = {4, 100};
    call(6, 48);
    ASSERT_EQ(host.cardRequests.size(), 2u);
    const int32_t first[5] = {2, int32_t(kSend + 32), 4, 0, 0};
    const int32_t second[5] = {2, 0x8000, 100, 0, 0};
    EXPECT_EQ(std::memcmp(host.cardRequests[0].arguments, first, sizeof(first)), 0);
    EXPECT_EQ(std::memcmp(host.cardRequests[1].arguments, second, sizeof(second)), 0);
    EXPECT_EQ(reply(), 104);

    // A failing inline write is the reply, and the rest is not written.
    host.cardRequests.clear();
    host.cardAnswers = {uint32_t(-4)};
    call(6, 48);
    EXPECT_EQ(host.cardRequests.size(), 1u);
    EXPECT_EQ(reply(), -4);

    // An inline count outside 1-16 is one plain write.
    host.cardRequests.clear();
    host.put32(kSend + 20, 17);
    host.cardAnswers = {100};
    call(116, 48);
    EXPECT_EQ(host.cardRequests.size(), 1u);
    EXPECT_EQ(reply(), 100);
}

TEST_F(McservTest, InitRepliesAsManyWholeWordsAsTheReceiveBufferHolds) {
    host.cardAnswers = {0, 0, 0};
    host.put32(kReceive + 4, 0xAAAAAAAA);
    host.put32(kReceive + 8, 0xAAAAAAAA);
    call(254, 0, 8);
    EXPECT_EQ(reply(0), 0);
    EXPECT_EQ(uint32_t(reply(1)), 0x205u);
    EXPECT_EQ(uint32_t(reply(2)), 0xAAAAAAAAu);

    call(254, 0, 3);
    EXPECT_EQ(uint32_t(reply(0)), 0xAAAAAAAAu);

    host.put32(kReceive + 4, 0xAAAAAAAA);
    call(112, 0, 12);
    EXPECT_EQ(reply(0), 0);
    EXPECT_EQ(uint32_t(reply(1)), 0xAAAAAAAAu);
    for (const MemoryCardRequest& request : host.cardRequests) EXPECT_EQ(request.operation, uint32_t(kMcOpInit));
}

TEST_F(McservTest, UnknownFunctionsAnswerMinusFiveAndTheFirst32AreLogged) {
    for (int i = 0; i < 40; ++i) {
        call(7, 48);
        EXPECT_EQ(reply(), -5);
    }
    ASSERT_EQ(host.logs.size(), 32u);
    EXPECT_EQ(host.logs[0].level, uint32_t(kIopLogWarning));
    EXPECT_EQ(host.logs[0].text, "MCSERV unknown RPC sid=0x80000400 function=0x7 send=0x1000 size=0x30");
    std::vector<IopServiceStat> stats;
    service->appendStats(stats);
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].name, "unknown_rpc_logs");
    EXPECT_EQ(stats[0].value, 32u);

    // A reset starts the count again and sends a card Init.
    host.cardRequests.clear();
    service->reset();
    ASSERT_EQ(host.cardRequests.size(), 1u);
    EXPECT_EQ(host.cardRequests[0].operation, uint32_t(kMcOpInit));
    call(7, 48, 4, 0x80000480);
    EXPECT_EQ(host.logs.size(), 33u);
}

// The real adapter and card handlers, in a temporary card folder.
class McservCardFolderTest : public ::testing::Test {
protected:
    McservCardFolderTest() {
        RuntimePaths paths = saved_;
        paths.memoryCardRoot = temp.path() / "mc0";
        RuntimePaths::set(paths);
        service->reset();
    }
    ~McservCardFolderTest() override { RuntimePaths::set(saved_); }

    // One call with a parameter block written at kSend; the reply word.
    int32_t call(uint32_t function, const std::vector<uint32_t>& words, uint32_t sendSize,
                 const std::string& name = {}) {
        std::vector<uint8_t> block(sendSize, 0);
        std::memcpy(block.data(), words.data(), words.size() * 4);
        if (!name.empty()) std::memcpy(block.data() + 20, name.c_str(), name.size() + 1);
        guest.writeBytes(kSend, block.data(), block.size());
        IopRpcCall rpc;
        rpc.serviceId = 0x80000400;
        rpc.functionNumber = function;
        rpc.sendAddress = kSend;
        rpc.sendSize = sendSize;
        rpc.receiveAddress = kReceive;
        rpc.receiveSize = 4;
        EXPECT_TRUE(service->handleRpc(rpc).handled);
        return int32_t(guest.read32(kReceive));
    }

    RuntimePaths saved_ = RuntimePaths::get();
    vektest::TempDir temp;
    vektest::GuestHarness guest;
    PS2IopHostAdapter& adapter = *guest.runtime().iopHost;
    std::unique_ptr<detail::IopService> service = detail::makeMcservService(adapter);
};

TEST_F(McservCardFolderTest, OpenWriteCloseReadRoundTrip) {
    constexpr uint32_t kCreateWrite = 0x0202, kRead = 0x0001;
    constexpr uint32_t kData = 0x20000;
    ASSERT_EQ(call(2, {0, 0, 0x40}, 1044, "/BESAVE00"), 0);  // mkdir through the open function
    const int32_t fd = call(2, {0, 0, kCreateWrite}, 1044, "/BESAVE00/save.dat");
    ASSERT_GT(fd, 0);

    const std::string payload = "hello card, from the IOP side";
    guest.writeBytes(kData, payload.data(), payload.size());
    // The first 4 bytes inline, the rest from the buffer after them.
    std::vector<uint32_t> request = {uint32_t(fd), 0, 0, uint32_t(payload.size() - 4), 0, 4, kData + 4, 0};
    std::vector<uint8_t> block(48, 0);
    std::memcpy(block.data(), request.data(), request.size() * 4);
    std::memcpy(block.data() + 32, payload.data(), 4);
    guest.writeBytes(kSend, block.data(), block.size());
    IopRpcCall write;
    write.serviceId = 0x80000400;
    write.functionNumber = 6;
    write.sendAddress = kSend;
    write.sendSize = 48;
    write.receiveAddress = kReceive;
    write.receiveSize = 4;
    service->handleRpc(write);
    EXPECT_EQ(int32_t(guest.read32(kReceive)), int32_t(payload.size()));
    EXPECT_EQ(call(3, {uint32_t(fd)}, 48), 0);

    std::ifstream file(temp.path() / "mc0" / "BESAVE00" / "save.dat", std::ios::binary);
    const std::string onDisk((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(onDisk, payload);

    const int32_t readFd = call(2, {0, 0, kRead}, 1044, "/BESAVE00/save.dat");
    ASSERT_GT(readFd, 0);
    constexpr uint32_t kReadBuffer = 0x30000;
    EXPECT_EQ(call(5, {uint32_t(readFd), 0, 0, 64, 0, 0, kReadBuffer, 0}, 48), int32_t(payload.size()));
    EXPECT_EQ(std::memcmp(guest.rdram() + kReadBuffer, payload.data(), payload.size()), 0);
    EXPECT_EQ(call(3, {uint32_t(readFd)}, 48), 0);
}

}  // namespace
