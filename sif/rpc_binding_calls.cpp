// SifInitRpc, SifBindRpc, SifRegisterRpc and SifCheckStatRpc: the game's RPC
// clients are tied to its own EE-side servers, or to proxy server records of
// the RPC buffer pool when the IOP side serves the sid, and every step enters
// the RPC history ring.

#include <mutex>

#include "sif/guest_records.h"
#include "sif/handlers.h"
#include "sif/rpc_tables.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"
#include "runtime/runtime_log.h"

namespace ps2_syscalls {

using namespace sif_record;

void SifInitRpc(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    SifRpcTables& tables = sifRpcTables();
    std::lock_guard<std::mutex> lock(tables.mutex);
    if (!tables.initialized) {
        tables.clearLocked();
        tables.initialized = true;
        RUNTIME_LOG("[SifInitRpc] Initialized");
    }
    tables.recordLocked(sifHistoryEntry("InitRpc", ctx, runtime));
    ctx->setV0(0);
}

namespace {

// The server record a bind or a register points a client at: its address,
// buffer and callback buffer (both 0 when the server record is not backed).
void pointClientAt(View& clientRecord, uint8_t* rdram, uint32_t serverAddress) {
    const View serverRecord = server(rdram, serverAddress);
    clientRecord.set(kClientServer, serverAddress);
    clientRecord.set(kClientServerBuffer, serverRecord ? serverRecord.get(kServerBuffer) : 0);
    clientRecord.set(kClientCallbackBuffer, serverRecord ? serverRecord.get(kServerCallbackBuffer) : 0);
}

// A proxy server record for sid from the pool, entered in the server table;
// 0 when the pool has no free block.
uint32_t bindProxyServer(SifRpcTables& tables, uint8_t* rdram, uint32_t sid) {
    std::lock_guard<std::mutex> lock(tables.mutex);
    if (const auto found = tables.servers.find(sid); found != tables.servers.end() && found->second != 0) {
        return found->second;
    }
    const uint32_t block = takeProxyServerBlockLocked(tables, rdram);
    if (block == 0) return 0;
    if (View proxy = server(rdram, block)) {
        proxy.zero(0, kServerSize);
        proxy.set(kServerSid, sid);
    }
    tables.servers[sid] = block;
    return block;
}

// The answer to a client or server record that guest memory does not back:
// -1, entered in the history as failed.
void refuseUnbackedRecord(SifRpcHistoryEntry& entry, R5900Context* ctx) {
    entry.flags = kSifHistoryFailed;
    entry.result = -1;
    recordSifRpcHistory(entry);
    ctx->setV0Signed(-1);
}

}  // namespace

void SifBindRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t clientAddress = ctx->u32(kRegA0);
    const uint32_t sid = ctx->u32(kRegA1);
    const uint32_t mode = ctx->u32(kRegA2);
    SifRpcHistoryEntry entry = sifHistoryEntry("BindRpc", ctx, runtime);
    entry.sid = sid;
    entry.client = clientAddress;
    entry.mode = mode;

    View clientRecord = client(rdram, clientAddress);
    if (!clientRecord) {
        refuseUnbackedRecord(entry, ctx);
        return;
    }
    clientRecord.set(kClientPacket, 0);
    clientRecord.set(kClientSemaphore, 0xFFFFFFFFu);
    clientRecord.set(kClientMode, mode);
    clientRecord.zero(kClientCommand, kClientSize);

    SifRpcTables& tables = sifRpcTables();
    uint32_t serverAddress = 0;
    {
        std::lock_guard<std::mutex> lock(tables.mutex);
        clientRecord.set(kClientId, tables.nextId++);
        if (const auto found = tables.servers.find(sid); found != tables.servers.end()) serverAddress = found->second;
        tables.clients[clientAddress] = SifRpcClientEntry{false, 0, sid};
    }
    // The IOP side is asked without the table lock held.
    if (serverAddress == 0 && runtime != nullptr && runtime->iopHasRpcServer(sid)) {
        serverAddress = bindProxyServer(tables, rdram, sid);
    }
    if (serverAddress != 0) pointClientAt(clientRecord, rdram, serverAddress);

    entry.server = serverAddress;
    recordSifRpcHistory(entry);
    ctx->setV0(0);
}

namespace {

// Appends the server to the queue's chain of server links, unless the walk
// meets the server itself, a record that is not backed, or the walk limit.
void appendToQueue(uint8_t* rdram, View& queueRecord, uint32_t serverAddress) {
    uint32_t current = queueRecord.get(kQueueLink);
    if (current == 0) {
        queueRecord.set(kQueueLink, serverAddress);
        return;
    }
    for (int visited = 0; visited < kChainWalkLimit; ++visited) {
        if (current == serverAddress) return;
        View record = server(rdram, current);
        if (!record) return;
        const uint32_t next = record.get(kServerLink);
        if (next == 0) {
            record.set(kServerLink, serverAddress);
            return;
        }
        current = next;
    }
}

}  // namespace

void SifRegisterRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t serverAddress = ctx->u32(kRegA0);
    const uint32_t sid = ctx->u32(kRegA1);
    const uint32_t function = ctx->u32(kRegA2);
    const uint32_t buffer = ctx->u32(kRegA3);
    const uint32_t sp = ctx->u32(kRegSp);
    const uint32_t callback = rdram ? readWord(rdram, sp + 16) : 0;
    const uint32_t callbackBuffer = rdram ? readWord(rdram, sp + 20) : 0;
    const uint32_t queueAddress = rdram ? readWord(rdram, sp + 24) : 0;

    SifRpcHistoryEntry entry = sifHistoryEntry("RegisterRpc", ctx, runtime);
    entry.sid = sid;
    entry.server = serverAddress;
    entry.sendAddress = buffer;
    entry.receiveAddress = callbackBuffer;
    entry.replyAddress = queueAddress;
    entry.endFunction = callback;

    View serverRecord = server(rdram, serverAddress);
    if (!serverRecord) {
        refuseUnbackedRecord(entry, ctx);
        return;
    }
    serverRecord.set(kServerSid, sid);
    serverRecord.set(kServerFunction, function);
    serverRecord.set(kServerBuffer, buffer);
    serverRecord.set(kServerSendSize, 0);
    serverRecord.set(kServerCallback, callback);
    serverRecord.set(kServerCallbackBuffer, callbackBuffer);
    serverRecord.zero(kServerSecondSize, kServerLink);
    serverRecord.set(kServerLink, 0);
    serverRecord.set(kServerQueue, queueAddress);

    SifRpcTables& tables = sifRpcTables();
    {
        std::lock_guard<std::mutex> lock(tables.mutex);
        if (queueAddress != 0) {
            if (View queueRecord = queue(rdram, queueAddress)) appendToQueue(rdram, queueRecord, serverAddress);
        }
        tables.servers[sid] = serverAddress;
        // Clients bound to the sid before (to a proxy record, say) move to this server.
        for (const auto& [clientAddress, client] : tables.clients) {
            if (client.sid != sid) continue;
            View clientRecord = sif_record::client(rdram, clientAddress);
            if (clientRecord) pointClientAt(clientRecord, rdram, serverAddress);
        }
    }
    RUNTIME_LOG("[SifRegisterRpc] sid=0x%x sd=0x%x", sid, serverAddress);
    recordSifRpcHistory(entry);
    ctx->setV0(0);
}

void SifCheckStatRpc(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    SifRpcTables& tables = sifRpcTables();
    bool busy = false;
    {
        std::lock_guard<std::mutex> lock(tables.mutex);
        const auto found = tables.clients.find(ctx->u32(kRegA0));
        busy = found != tables.clients.end() && found->second.busy;
    }
    ctx->setV0(busy ? 1 : 0);
}

}  // namespace ps2_syscalls
