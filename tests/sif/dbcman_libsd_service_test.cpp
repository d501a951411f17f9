// dbcman's version query and the sound library's remote calls.

#include <gtest/gtest.h>

#include <memory>

#include "sif/iop_service.h"
#include "tests/iop/fake_iop_host.h"

namespace {

using namespace kovu::iop;

constexpr uint32_t kReceive = 0x2000;

// Builds a call with a fixed 16-byte send range at 0x1000 and a fixed receive address, so the
// tests vary just the service, the function and the room for the reply.
IopRpcCall rpcTo(uint32_t sid, uint32_t function, uint32_t receiveSize) {
    IopRpcCall call;
    call.serviceId = sid;
    call.functionNumber = function;
    call.sendAddress = 0x1000;
    call.sendSize = 16;
    call.receiveAddress = kReceive;
    call.receiveSize = receiveSize;
    return call;
}

// Looks a statistic up by name. An unknown name fails the test and returns 0, so a misspelt name
// cannot pass unnoticed even where 0 is expected.
uint64_t stat(detail::IopService& service, const std::string& name) {
    std::vector<IopServiceStat> stats;
    service.appendStats(stats);
    for (const IopServiceStat& s : stats) {
        if (s.name == name) return s.value;
    }
    ADD_FAILURE() << "no statistic " << name;
    return 0;
}

TEST(DbcmanService, VersionCheckWritesTheWholeWordsThatFit) {
    vektest::FakeIopHost host;
    std::unique_ptr<detail::IopService> dbcman = detail::makeDbcmanService(host);
    for (int i = 0; i < 4; ++i) host.put32(kReceive + 4 * i, 0xAAAAAAAA);

    // Eight bytes hold two words, so the version is written twice and the third word keeps its
    // pattern.
    const IopRpcResult eight = dbcman->handleRpc(rpcTo(0x80001300, 0x80001363, 8));
    EXPECT_TRUE(eight.handled);
    EXPECT_EQ(eight.replyAddress, kReceive);
    EXPECT_EQ(host.get32(kReceive), 0x310u);
    EXPECT_EQ(host.get32(kReceive + 4), 0x310u);
    EXPECT_EQ(host.get32(kReceive + 8), 0xAAAAAAAAu);

    // Two bytes hold no word: nothing is written and the reply counts as failed.
    host.put32(kReceive, 0xAAAAAAAA);
    EXPECT_TRUE(dbcman->handleRpc(rpcTo(0x80001300, 0x80001363, 2)).handled);
    EXPECT_EQ(host.get32(kReceive), 0xAAAAAAAAu);

    // Only the first query since a reset is logged.
    ASSERT_EQ(host.logs.size(), 1u);
    EXPECT_EQ(host.logs[0].text, "[DBCMAN:HLE] check-version reply=0x310");
    EXPECT_EQ(stat(*dbcman, "version_queries"), 2u);
    // Both queries count as queries; the one with two bytes of room is counted here as well.
    EXPECT_EQ(stat(*dbcman, "failed_version_replies"), 1u);
    std::vector<IopServiceStat> stats;
    dbcman->appendStats(stats);
    ASSERT_EQ(stats.size(), 4u);
    EXPECT_EQ(stats[0].name, "reported_version");
    EXPECT_EQ(stats[0].value, 0x310u);
    EXPECT_TRUE(stats[0].hexadecimal);

    // The reset clears the counters and also lets the next query be logged again, which gives the
    // second log line below.
    dbcman->reset();
    EXPECT_EQ(stat(*dbcman, "version_queries"), 0u);
    dbcman->handleRpc(rpcTo(0x80001300, 0x80001363, 16));
    EXPECT_EQ(host.logs.size(), 2u);
}

TEST(DbcmanService, OtherCallsAreLoggedWithoutAReplyAndOtherSidsAreNotHandled) {
    vektest::FakeIopHost host;
    std::unique_ptr<detail::IopService> dbcman = detail::makeDbcmanService(host);
    host.put32(kReceive, 0xAAAAAAAA);
    // Forty calls against 32 log lines: the later eight are still handled, but logging stops at
    // the limit.
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(dbcman->handleRpc(rpcTo(0x80001300, 0x80001301, 16)).handled);
    EXPECT_EQ(host.get32(kReceive), 0xAAAAAAAAu);
    ASSERT_EQ(host.logs.size(), 32u);
    EXPECT_EQ(host.logs[0].text,
              "[DBCMAN:stub] sid=0x80001300 rpc=0x80001301 send=0x1000 sendSize=0x10 recv=0x2000 recvSize=0x10");

    // The function number is the version query's, so the service id alone causes the refusal.
    const IopRpcResult other = dbcman->handleRpc(rpcTo(0x80000400, 0x80001363, 16));
    EXPECT_FALSE(other.handled);
    EXPECT_EQ(other.replyAddress, 0u);
    // Without a receive buffer the call is answered and nothing happens.
    EXPECT_TRUE(dbcman->handleRpc(rpcTo(0x80001300, 0x80001363, 0)).handled);
    // A query with no receive buffer is not counted at all, unlike one whose buffer is too small
    // for a word.
    EXPECT_EQ(stat(*dbcman, "version_queries"), 0u);
}

TEST(LibSdService, PassesBothRangesToTheSoundLibraryAndLeavesTheReplyAlone) {
    vektest::FakeIopHost host;
    std::unique_ptr<detail::IopService> libsd = detail::makeLibSdService(host);
    host.put32(kReceive, 0xAAAAAAAA);
    const IopRpcResult result = libsd->handleRpc(rpcTo(0x80000701, 0x8010, 8));
    EXPECT_TRUE(result.handled);
    EXPECT_EQ(result.replyAddress, kReceive);
    ASSERT_EQ(host.sdCalls.size(), 1u);
    EXPECT_EQ(host.sdCalls[0].serviceId, 0x80000701u);
    EXPECT_EQ(host.sdCalls[0].function, 0x8010u);
    // The send and receive ranges arrive with their own addresses and sizes, 16 bytes and 8 bytes,
    // not merged or swapped.
    EXPECT_EQ(host.sdCalls[0].send, guestRange(0x1000, 16));
    EXPECT_EQ(host.sdCalls[0].receive, guestRange(kReceive, 8));
    // The fake host just records the call, so a changed word here would have been written by the
    // service itself.
    EXPECT_EQ(host.get32(kReceive), 0xAAAAAAAAu);

    EXPECT_FALSE(libsd->handleRpc(rpcTo(0x80001300, 0x8010, 8)).handled);
    // A foreign service id must be turned away before the sound library is called, so the count
    // stays at one.
    EXPECT_EQ(host.sdCalls.size(), 1u);
}

}  // namespace
