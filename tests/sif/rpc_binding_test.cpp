// SIF RPC bindings on guest RAM: client and server record fields, the queue
// chains, records that are not wholly in guest memory, and the history ring.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "iop/types.h"
#include "sif/ps2_iop_host_adapter.h"
#include "sif/rpc_pool.h"
#include "sif/guest_records.h"
#include "sif/handlers.h"
#include "sif/rpc_tables.h"
#include "tests/runtime/handler_call.h"
#include "tests/support/runtime/guest_harness.h"

namespace {

using namespace sif_record;

// The guest addresses lie inside RDRAM. Records of one kind are 0x100 apart, so a test can fill
// one record without touching its neighbour, and a chain link can be compared with a known
// address.
constexpr uint32_t kStack = 0x00080000;
constexpr uint32_t kClient = 0x00100000;
constexpr uint32_t kClient2 = 0x00100100;
constexpr uint32_t kServer = 0x00110000;
constexpr uint32_t kServer2 = 0x00110100;
constexpr uint32_t kServer3 = 0x00110200;
constexpr uint32_t kQueue = 0x00120000;
constexpr uint32_t kQueue2 = 0x00120100;
constexpr uint32_t kQueue3 = 0x00120200;
constexpr uint32_t kSid = 0x12340000;

// The RPC tables outlive a single test, so they are reset before and after each one. The tests
// count on that: they expect the first client id and the first history sequence to be 1, and the
// first proxy record to take block 0 of the pool.
class SifRpcTest : public vektest::GuestTest {
protected:
    SifRpcTest() {
        resetSifRpcTables();
        guest.ctx().gpr[kRegSp].u64[0] = kStack;
    }
    ~SifRpcTest() override { resetSifRpcTables(); }

    int64_t call(GuestFunction fn, std::initializer_list<uint32_t> args) { return vektest::callHandler(guest, fn, args); }
    int64_t bind(uint32_t client, uint32_t sid, uint32_t mode = 0) {
        return call(ps2_syscalls::SifBindRpc, {client, sid, mode});
    }
    // The first four arguments go in registers, the other three on the guest stack at sp+16, sp+20
    // and sp+24, where the handler picks them up. They must be written before the call, with sp
    // still at the kStack the constructor set.
    int64_t registerServer(uint32_t server, uint32_t sid, uint32_t function, uint32_t buffer, uint32_t callback,
                           uint32_t callbackBuffer, uint32_t queue) {
        guest.write32(kStack + 16, callback);
        guest.write32(kStack + 20, callbackBuffer);
        guest.write32(kStack + 24, queue);
        return call(ps2_syscalls::SifRegisterRpc, {server, sid, function, buffer});
    }
    uint32_t word(uint32_t address, size_t offset) { return guest.read32(address + uint32_t(offset)); }
    // The history copy runs from oldest to newest, so the last element is the latest call. An
    // empty history gives a value-initialized entry, because back() on an empty vector is
    // undefined.
    SifRpcHistoryEntry lastHistory() {
        const std::vector<SifRpcHistoryEntry> all = copySifRpcHistory();
        return all.empty() ? SifRpcHistoryEntry{} : all.back();
    }
};

TEST_F(SifRpcTest, TheFirstInitClearsOnceAndLaterInitsOnlyAddARecord) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(call(ps2_syscalls::SifInitRpc, {0}), 0);
    // The message doubles as the sign of a first init: the second call below must print nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[SifInitRpc] Initialized");
    EXPECT_EQ(bind(kClient, kSid), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(call(ps2_syscalls::SifInitRpc, {0}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    const std::vector<SifRpcHistoryEntry> history = copySifRpcHistory();
    ASSERT_EQ(history.size(), 3u);
    EXPECT_STREQ(history[0].kind, "InitRpc");
    EXPECT_STREQ(history[1].kind, "BindRpc");
    EXPECT_STREQ(history[2].kind, "InitRpc");
    // Sequences count from 1 over all kinds of call, so init, bind, init ends at 3. Had the second
    // init cleared the tables, the numbering would have started again.
    EXPECT_EQ(history[2].sequence, 3u);
    // The client is still known, and the next bind takes the next id.
    EXPECT_EQ(bind(kClient2, kSid), 0);
    EXPECT_EQ(word(kClient2, kClientId), 2u);
}

TEST_F(SifRpcTest, BindingASidNobodyServesLeavesTheClientUnbound) {
    // Filling the record with a pattern first shows that the bind writes these words itself, zeros
    // included, and does not rely on clean guest memory.
    for (uint32_t offset = 0; offset < kClientSize; offset += 4) guest.write32(kClient + offset, 0xAAAAAAAA);
    // A bind without a server still answers 0. The game can tell only from the server word in its
    // client record, which stays 0 until somebody serves the sid.
    EXPECT_EQ(bind(kClient, kSid, 1), 0);
    EXPECT_EQ(word(kClient, kClientPacket), 0u);
    EXPECT_EQ(word(kClient, kClientId), 1u);
    EXPECT_EQ(word(kClient, kClientSemaphore), 0xFFFFFFFFu);
    EXPECT_EQ(word(kClient, kClientMode), 1u);
    for (size_t offset = kClientCommand; offset < kClientSize; offset += 4) EXPECT_EQ(word(kClient, offset), 0u);

    const SifRpcHistoryEntry entry = lastHistory();
    EXPECT_STREQ(entry.kind, "BindRpc");
    EXPECT_EQ(entry.sid, kSid);
    EXPECT_EQ(entry.client, kClient);
    EXPECT_EQ(entry.server, 0u);
    EXPECT_EQ(entry.mode, 1u);
    EXPECT_EQ(entry.flags, 0u);
    EXPECT_EQ(entry.result, 0);
}

TEST_F(SifRpcTest, RegisterFillsTheServerAndMovesEveryClientOfTheSidToIt) {
    // Bound before the server exists: unbound, but remembered under the sid.
    bind(kClient, kSid);
    bind(kClient2, kSid + 1);
    // A marker in a word that registration must leave alone; it is checked again below.
    guest.write32(kServer + kServerNext, 0x5555);
    ASSERT_EQ(registerServer(kServer, kSid, 0x00200000, 0x00300000, 0x00200100, 0x00300100, 0), 0);

    EXPECT_EQ(word(kServer, kServerSid), kSid);
    EXPECT_EQ(word(kServer, kServerFunction), 0x00200000u);
    EXPECT_EQ(word(kServer, kServerBuffer), 0x00300000u);
    EXPECT_EQ(word(kServer, kServerCallback), 0x00200100u);
    EXPECT_EQ(word(kServer, kServerCallbackBuffer), 0x00300100u);
    EXPECT_EQ(word(kServer, kServerNext), 0x5555u);  // offset 60 is not written
    EXPECT_EQ(word(kServer, kServerQueue), 0u);

    // Registration copies the server address and both buffer addresses into clients already bound
    // to the sid. kClient2 was bound to kSid + 1, so its server word must stay 0.
    EXPECT_EQ(word(kClient, kClientServer), kServer);
    EXPECT_EQ(word(kClient, kClientServerBuffer), 0x00300000u);
    EXPECT_EQ(word(kClient, kClientCallbackBuffer), 0x00300100u);
    EXPECT_EQ(word(kClient2, kClientServer), 0u);

    const SifRpcHistoryEntry entry = lastHistory();
    EXPECT_STREQ(entry.kind, "RegisterRpc");
    EXPECT_EQ(entry.server, kServer);
    // A RegisterRpc entry has no fields of its own for these values: the server's buffer is kept
    // as the send address, the callback buffer as the receive address and the callback as the end
    // function.
    EXPECT_EQ(entry.sendAddress, 0x00300000u);
    EXPECT_EQ(entry.receiveAddress, 0x00300100u);
    EXPECT_EQ(entry.endFunction, 0x00200100u);

    // A later bind finds the game's own server.
    const uint32_t kClient3 = 0x00100200;
    bind(kClient3, kSid);
    EXPECT_EQ(word(kClient3, kClientServer), kServer);
    EXPECT_EQ(lastHistory().server, kServer);
}

TEST_F(SifRpcTest, RecordsNotWhollyInGuestMemoryAreRefusedAndNotWritten) {
    // Both records start inside RDRAM and run past its end.
    const uint32_t client = 0x01FFFFF0;
    // RDRAM ends at 0x02000000, which leaves 16 bytes for the client and 48 for the server, too
    // few for either record. The server range also covers the client's first word, at offset 32,
    // so that marker guards against both writes.
    const uint32_t server = 0x01FFFFD0;
    guest.write32(client, 0x11111111);
    guest.write32(server, 0x22222222);
    EXPECT_EQ(bind(client, kSid), -1);
    EXPECT_EQ(guest.read32(client), 0x11111111u);
    // A refused call is still recorded, with the failed flag and its result, so the history shows
    // attempts as well as successes.
    SifRpcHistoryEntry entry = lastHistory();
    EXPECT_STREQ(entry.kind, "BindRpc");
    EXPECT_EQ(entry.flags, kSifHistoryFailed);
    EXPECT_EQ(entry.result, -1);

    EXPECT_EQ(registerServer(server, kSid, 1, 2, 3, 4, 0), -1);
    EXPECT_EQ(guest.read32(server), 0x22222222u);
    entry = lastHistory();
    EXPECT_STREQ(entry.kind, "RegisterRpc");
    EXPECT_EQ(entry.flags, kSifHistoryFailed);

    // The same address now serves as a queue record. The marker from the client check must survive
    // this refusal too.
    EXPECT_EQ(call(ps2_syscalls::SifSetRpcQueue, {0x01FFFFF0, 1}), -1);
    EXPECT_EQ(guest.read32(0x01FFFFF0), 0x11111111u);
    EXPECT_EQ(call(ps2_syscalls::SifCheckStatRpc, {client}), 0);
}

// The queue's link word names the first server and each server's link word names the next, with 0
// at the end. New servers join at the tail, giving kQueue, kServer, kServer2, kServer3.
TEST_F(SifRpcTest, ServersChainOnTheirQueueAndRemoveUnlinksThem) {
    call(ps2_syscalls::SifSetRpcQueue, {kQueue, 7});
    EXPECT_EQ(word(kQueue, kQueueThread), 7u);
    registerServer(kServer, kSid, 0, 0, 0, 0, kQueue);
    registerServer(kServer2, kSid + 1, 0, 0, 0, 0, kQueue);
    registerServer(kServer3, kSid + 2, 0, 0, 0, 0, kQueue);
    EXPECT_EQ(word(kQueue, kQueueLink), kServer);
    EXPECT_EQ(word(kServer, kServerLink), kServer2);
    EXPECT_EQ(word(kServer2, kServerLink), kServer3);
    EXPECT_EQ(word(kServer3, kServerQueue), kQueue);

    // A server met again on the walk is not linked twice (no loop).
    registerServer(kServer3, kSid + 2, 0, 0, 0, 0, kQueue);
    EXPECT_EQ(word(kServer2, kServerLink), kServer3);
    // Linking the tail again would make kServer3 point to itself, and a walk along the chain would
    // never reach the 0 that ends it.
    EXPECT_EQ(word(kServer3, kServerLink), 0u);

    // Not in the chain: nothing changes.
    const uint32_t stranger = 0x00110300;
    EXPECT_EQ(call(ps2_syscalls::SifRemoveRpc, {stranger, kQueue}), 0);
    EXPECT_EQ(word(kServer, kServerLink), kServer2);
    EXPECT_EQ(call(ps2_syscalls::SifRemoveRpc, {0, kQueue}), 0);

    // A successful removal answers the address of the removed server. The predecessor takes over
    // its link, so kServer now points to kServer3, and the removed record's own link is zeroed.
    EXPECT_EQ(call(ps2_syscalls::SifRemoveRpc, {kServer2, kQueue}), int64_t(kServer2));
    EXPECT_EQ(word(kServer, kServerLink), kServer3);
    EXPECT_EQ(word(kServer2, kServerLink), 0u);
    // The head has no server before it, so here the queue's link word is rewritten instead.
    EXPECT_EQ(call(ps2_syscalls::SifRemoveRpc, {kServer, kQueue}), int64_t(kServer));
    EXPECT_EQ(word(kQueue, kQueueLink), kServer3);

    // The sid stays bound to a removed server.
    bind(kClient, kSid + 1);
    EXPECT_EQ(word(kClient, kClientServer), kServer2);
}

// The first queue set becomes the active one and heads the chain; later queues are appended
// through the next word. An unknown or zero address answers 0 on removal, and removing the head
// passes the active role to its successor.
TEST_F(SifRpcTest, QueuesChainFromTheActiveQueue) {
    call(ps2_syscalls::SifSetRpcQueue, {kQueue, 1});
    call(ps2_syscalls::SifSetRpcQueue, {kQueue2, 2});
    call(ps2_syscalls::SifSetRpcQueue, {kQueue3, 3});
    EXPECT_EQ(word(kQueue, kQueueNext), kQueue2);
    EXPECT_EQ(word(kQueue2, kQueueNext), kQueue3);

    EXPECT_EQ(call(ps2_syscalls::SifRemoveRpcQueue, {0x00120300}), 0);
    EXPECT_EQ(call(ps2_syscalls::SifRemoveRpcQueue, {0}), 0);
    EXPECT_EQ(call(ps2_syscalls::SifRemoveRpcQueue, {kQueue2}), int64_t(kQueue2));
    EXPECT_EQ(word(kQueue, kQueueNext), kQueue3);
    // kQueue2 is already gone, so the successor of kQueue is kQueue3, and that is what the tables
    // must name as active.
    EXPECT_EQ(call(ps2_syscalls::SifRemoveRpcQueue, {kQueue}), int64_t(kQueue));
    {
        SifRpcTables& tables = sifRpcTables();
        std::lock_guard<std::mutex> lock(tables.mutex);
        EXPECT_EQ(tables.activeQueue, kQueue3);
    }
}

TEST_F(SifRpcTest, CheckStatAnswersTheBusyFlag) {
    EXPECT_EQ(call(ps2_syscalls::SifCheckStatRpc, {kClient}), 0);  // unknown client
    bind(kClient, kSid);
    EXPECT_EQ(call(ps2_syscalls::SifCheckStatRpc, {kClient}), 0);
    {
        SifRpcTables& tables = sifRpcTables();
        std::lock_guard<std::mutex> lock(tables.mutex);
        // No call is in flight, so the flag is set by hand under the table's mutex. The braces
        // release the lock before the next handler call, because a std::mutex must not be locked
        // twice by the same thread.
        tables.clients[kClient].busy = true;
    }
    EXPECT_EQ(call(ps2_syscalls::SifCheckStatRpc, {kClient}), 1);
    bind(kClient, kSid);  // a bind clears it
    EXPECT_EQ(call(ps2_syscalls::SifCheckStatRpc, {kClient}), 0);
}

// Loading the module is what makes the sid served, so the first bind finds nobody and the same
// client has to bind again to get the proxy.
TEST_F(SifRpcTest, ASidServedOnTheIopSideGetsOneProxyRecordUntilTheGameRegistersItsOwn) {
    constexpr uint32_t kLibSd = 0x80000701;
    EXPECT_EQ(bind(kClient, kLibSd), 0);
    EXPECT_EQ(word(kClient, kClientServer), 0u);  // nobody serves it yet

    guest.runtime().iopLoadModule("rom0:LIBSD", nullptr, 0);
    const uint32_t proxy = RpcServerPool::serverBlockAddress(0);
    // The block is dirtied before anyone takes it, so the proxy record must come out right
    // whatever the slot held before.
    guest.write32(proxy + 4, 0xAAAAAAAA);
    EXPECT_EQ(bind(kClient, kLibSd), 0);
    EXPECT_EQ(bind(kClient2, kLibSd), 0);
    EXPECT_EQ(word(kClient, kClientServer), proxy);
    EXPECT_EQ(word(kClient2, kClientServer), proxy);
    EXPECT_EQ(word(proxy, kServerSid), kLibSd);
    EXPECT_EQ(word(proxy, kServerFunction), 0u);
    // Two clients were bound but only one block was taken: the second bind finds the proxy already
    // made for the sid.
    EXPECT_EQ(RpcServerPool::instance().serverBlocksTaken(), 1u);
    EXPECT_EQ(lastHistory().server, proxy);

    // The game's own server takes the sid over, and every client moves to it.
    registerServer(kServer, kLibSd, 0x00200000, 0x00300000, 0, 0, 0);
    EXPECT_EQ(word(kClient, kClientServer), kServer);
    EXPECT_EQ(word(kClient2, kClientServer), kServer);
    EXPECT_EQ(word(kClient2, kClientServerBuffer), 0x00300000u);
}

TEST_F(SifRpcTest, AProxyRecordStillBoundIsNeverHandedOutAgain) {
    PS2IopHostAdapter& adapter = *guest.runtime().iopHost;
    guest.runtime().iopLoadModule("rom0:LIBSD", nullptr, 0);
    guest.runtime().iopLoadModule("rom0:MCSERV", nullptr, 0);
    bind(kClient, 0x80000701);
    const uint32_t slot0 = RpcServerPool::serverBlockAddress(0);
    ASSERT_EQ(word(kClient, kClientServer), slot0);
    // The proxy took slot 0, so these 63 calls take slots 1 to 63 and use up the pool. No sid is
    // bound to them, which is why they may be handed out again while slot 0 may not.
    for (int n = 1; n < 64; ++n) EXPECT_EQ(adapter.allocRpcBuffer(0), RpcServerPool::serverBlockAddress(n));

    // The 65th block would be slot 0, which the libsd proxy still holds.
    testing::internal::CaptureStderr();
    bind(kClient2, 0x80000400);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[vek] RPC server pool full (64 slots): reusing slot 1\n");
    EXPECT_EQ(word(kClient2, kClientServer), RpcServerPool::serverBlockAddress(1));
    EXPECT_EQ(word(slot0, kServerSid), 0x80000701u);

    // Later wraps are silent and still skip the held slots.
    testing::internal::CaptureStderr();
    // Slot 1 went to the second proxy, so these 62 calls take slots 2 to 63. The next one wraps,
    // skips 0 and 1, which are both bound, and lands on slot 2.
    for (int n = 0; n < 62; ++n) adapter.allocRpcBuffer(0);
    EXPECT_EQ(adapter.allocRpcBuffer(0), RpcServerPool::serverBlockAddress(2));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(SifRpcTest, TheEnginePanelsCopyHoldsTheTablesWithTheirRecords) {
    call(ps2_syscalls::SifInitRpc, {0});
    registerServer(kServer, kSid, 0x00200000, 0x00300000, 0, 0, 0);
    bind(kClient, kSid);
    bind(0x01FFFFF0, kSid);  // refused: not in the tables
    const SifRpcTablesSnapshot snapshot = snapshotSifRpcTables(guest.rdram());
    EXPECT_TRUE(snapshot.initialized);
    // The successful bind used id 1. The refused bind must not use up an id, or this would be 3.
    EXPECT_EQ(snapshot.nextId, 2u);
    ASSERT_EQ(snapshot.servers.size(), 1u);
    EXPECT_EQ(snapshot.servers[0].sid, kSid);
    EXPECT_TRUE(snapshot.servers[0].backed);
    // The snapshot holds the record as raw bytes, so the field is copied out rather than read
    // through a cast pointer.
    uint32_t function;
    std::memcpy(&function, snapshot.servers[0].record + kServerFunction, 4);
    EXPECT_EQ(function, 0x00200000u);
    ASSERT_EQ(snapshot.clients.size(), 1u);
    EXPECT_EQ(snapshot.clients[0].address, kClient);
    EXPECT_EQ(snapshot.clients[0].entry.sid, kSid);
    // Init, register, bind and the refused bind: the last appears in the history although it never
    // reached the client table.
    ASSERT_EQ(snapshot.history.size(), 4u);
    EXPECT_STREQ(snapshot.history[3].kind, "BindRpc");
    EXPECT_EQ(snapshot.history[3].flags, kSifHistoryFailed);
}

TEST_F(SifRpcTest, TheHistoryRingKeepsTheLast256RecordsBySequence) {
    for (int i = 0; i < 257; ++i) call(ps2_syscalls::SifInitRpc, {0});
    SifRpcTables& tables = sifRpcTables();
    std::lock_guard<std::mutex> lock(tables.mutex);
    // An entry sits at its sequence modulo 256. Sequence 257 lands at index 1 and replaces
    // sequence 1, 256 lands at index 0, and 2 is the oldest one left. The mutex is taken only
    // after the last handler call.
    EXPECT_EQ(tables.history[1].sequence, 257u);
    EXPECT_EQ(tables.history[0].sequence, 256u);
    EXPECT_EQ(tables.history[2].sequence, 2u);
    EXPECT_EQ(tables.history[1].pc, guest.ctx().pc);
    EXPECT_STREQ(tables.history[1].kind, "InitRpc");
}

}  // namespace
