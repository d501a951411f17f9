/*
 * Keeps the one process-wide set of SIF RPC tables and its history ring, and gives out sorted
 * copies of both. A history record starts in sifHistoryEntry, which needs no table lock, and gets
 * its number and slot when recordSifRpcHistory stores it. Functions with Locked in their names
 * expect the caller to hold the table mutex; the mutex is not recursive, so they must not take it
 * again. The copying functions gather under the lock and return values that stay valid after later
 * changes.
 */
#include "sif/rpc_tables.h"

#include <algorithm>
#include <cstring>

#include "sif/rpc_pool.h"
#include "kernel/ee_scheduler.h"
#include "runtime/guest_range.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"

// The static's initialisation is thread-safe, and since the object is never deleted it stays
// usable while other statics are destroyed at exit. The reference comes back unlocked.
SifRpcTables& sifRpcTables() {
    static SifRpcTables* tables = new SifRpcTables;
    return *tables;
}

// The count is raised before use, so numbering starts at 1 and 0 can mark an empty slot. Masking
// works as a modulo only while kHistorySize is a power of two: record 256 goes to slot 0, and
// record 257 to slot 1, over record 1.
void SifRpcTables::recordLocked(SifRpcHistoryEntry entry) {
    entry.sequence = ++lastSequence;
    history[entry.sequence & (kHistorySize - 1)] = entry;
}

void SifRpcTables::clearLocked() {
    servers.clear();
    clients.clear();
    nextId = 1;
    activeQueue = 0;
    lastSequence = 0;
    SifRpcHistoryEntry empty;
    empty.kind = "";
    history.fill(empty);
    // The server map is already empty here, so serverHeldLocked reports no block as held when the
    // pool counts from its start again.
    RpcServerPool::instance().resetCounters();
}

// The map is keyed by sid, so finding an address means scanning its values.
bool SifRpcTables::serverHeldLocked(uint32_t address) const {
    return std::any_of(servers.begin(), servers.end(),
                       [address](const auto& binding) { return binding.second == address; });
}

void recordSifRpcHistory(const SifRpcHistoryEntry& entry) {
    SifRpcTables& tables = sifRpcTables();
    std::lock_guard<std::mutex> lock(tables.mutex);
    tables.recordLocked(entry);
}

// Only the kind pointer is stored, so the string must outlive the ring and every copy taken from
// it; a literal does. The sequence stays 0 until the entry is recorded.
SifRpcHistoryEntry sifHistoryEntry(const char* kind, const R5900Context* ctx, PS2Runtime* runtime) {
    SifRpcHistoryEntry entry;
    entry.kind = kind;
    if (ctx != nullptr) {
        entry.pc = ctx->pc;
        entry.ra = ctx->u32(kRegRa);
    }
    if (runtime != nullptr && runtime->hasScheduler()) entry.threadId = runtime->scheduler().currentThreadId();
    return entry;
}

std::vector<SifRpcHistoryEntry> copySifRpcHistory() {
    SifRpcTables& tables = sifRpcTables();
    std::vector<SifRpcHistoryEntry> entries;
    std::lock_guard<std::mutex> lock(tables.mutex);
    for (const SifRpcHistoryEntry& entry : tables.history) {
        if (entry.sequence != 0) entries.push_back(entry);
    }
    // Slot order stops being age order once the ring wraps: after 300 records slot 44 holds number
    // 300 and slot 45 still holds number 45.
    std::sort(entries.begin(), entries.end(),
              [](const SifRpcHistoryEntry& a, const SifRpcHistoryEntry& b) { return a.sequence < b.sequence; });
    return entries;
}

SifRpcTablesSnapshot snapshotSifRpcTables(uint8_t* rdram) {
    SifRpcTablesSnapshot snapshot;
    const RpcServerPool& pool = RpcServerPool::instance();
    snapshot.packetIndex = pool.clientBlocksTaken();
    snapshot.serverIndex = pool.serverBlocksTaken();
    SifRpcTables& tables = sifRpcTables();
    {
        std::lock_guard<std::mutex> lock(tables.mutex);
        snapshot.initialized = tables.initialized;
        snapshot.nextId = tables.nextId;
        snapshot.activeQueue = tables.activeQueue;
        for (const auto& [sid, address] : tables.servers) {
            SifRpcTablesSnapshot::Server server;
            server.sid = sid;
            server.address = address;
            const uint8_t* host = guest_range::guestRangeToHost(rdram, address, sizeof(server.record));
            if (rdram != nullptr && host != nullptr) {
                server.backed = true;
                std::memcpy(server.record, host, sizeof(server.record));
            }
            snapshot.servers.push_back(server);
        }
        for (const auto& [address, entry] : tables.clients) {
            SifRpcTablesSnapshot::Client client;
            client.address = address;
            client.entry = entry;
            const uint8_t* host = guest_range::guestRangeToHost(rdram, address, sizeof(client.record));
            if (rdram != nullptr && host != nullptr) {
                client.backed = true;
                std::memcpy(client.record, host, sizeof(client.record));
            }
            snapshot.clients.push_back(client);
        }
        for (const SifRpcHistoryEntry& entry : tables.history) {
            if (entry.sequence != 0) snapshot.history.push_back(entry);
        }
    }
    // The lock ended with the block above, since the sorts touch only local copies. The hash maps
    // have no useful order of their own.
    std::sort(snapshot.servers.begin(), snapshot.servers.end(),
              [](const auto& a, const auto& b) { return a.sid < b.sid; });
    std::sort(snapshot.clients.begin(), snapshot.clients.end(),
              [](const auto& a, const auto& b) { return a.address < b.address; });
    std::sort(snapshot.history.begin(), snapshot.history.end(),
              [](const auto& a, const auto& b) { return a.sequence < b.sequence; });
    return snapshot;
}

void resetSifRpcTables() {
    SifRpcTables& tables = sifRpcTables();
    std::lock_guard<std::mutex> lock(tables.mutex);
    tables.clearLocked();
    // Must follow clearLocked, which leaves a non-null kind in each slot; this puts back the null
    // kind of newly built tables.
    tables.history.fill(SifRpcHistoryEntry{});
    tables.initialized = false;
}

uint32_t takeProxyServerBlockLocked(SifRpcTables& tables, uint8_t* rdram) {
    // The pool calls the lambda while the table mutex is held, so it uses the Locked check and
    // takes no lock itself.
    return RpcServerPool::instance().takeServerBlock(
        rdram, [&tables](uint32_t address) { return tables.serverHeldLocked(address); });
}
