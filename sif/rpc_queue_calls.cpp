// SifSetRpcQueue, SifRemoveRpcQueue and SifRemoveRpc: the game's RPC data
// queues, chained from the active queue through their next fields, and the
// chain of server records on each queue. Every walk stops at a record that
// is not backed, and after 1,024 records.

#include <mutex>

#include "sif/guest_records.h"
#include "sif/handlers.h"
#include "sif/rpc_tables.h"
#include "runtime/r5900_context.h"

namespace ps2_syscalls {

using namespace sif_record;

// Fills the queue's record, then hangs it at the tail of the chain that starts at activeQueue. A
// record that is not backed answers -1 before the tables are touched.
void SifSetRpcQueue(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t queueAddress = ctx->u32(kRegA0);
    View record = queue(rdram, queueAddress);
    if (!record) {
        ctx->setV0Signed(-1);
        return;
    }
    record.set(kQueueThread, ctx->u32(kRegA1));
    record.zero(kQueueActive, kQueueSize);

    SifRpcTables& tables = sifRpcTables();
    std::lock_guard<std::mutex> lock(tables.mutex);
    if (tables.activeQueue == 0) {
        tables.activeQueue = queueAddress;
    } else {
        uint32_t current = tables.activeQueue;
        // The links lie in guest memory, which the game can overwrite, so the limit ends a chain
        // that loops. Meeting queueAddress means the queue is already chained; linking it to the
        // tail again would close such a loop.
        for (int visited = 0; visited < kChainWalkLimit && current != queueAddress; ++visited) {
            View link = queue(rdram, current);
            if (!link) break;
            const uint32_t next = link.get(kQueueNext);
            if (next == 0) {
                // With A active and A linked to B, adding C passes A, finds B's next field 0 and
                // writes C there.
                link.set(kQueueNext, queueAddress);
                break;
            }
            current = next;
        }
    }
    ctx->setV0(0);
}

// Answers the removed queue's address, or 0 when the walk does not find it.
void SifRemoveRpcQueue(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t queueAddress = ctx->u32(kRegA0);
    // Address 0 must stay out of the walk: the last queue's next field is also 0 and would match
    // as the link to remove.
    if (queueAddress == 0) {
        ctx->setV0(0);
        return;
    }
    const View removed = queue(rdram, queueAddress);
    const uint32_t after = removed ? removed.get(kQueueNext) : 0;
    uint32_t result = 0;
    {
        SifRpcTables& tables = sifRpcTables();
        std::lock_guard<std::mutex> lock(tables.mutex);
        // The active queue has no predecessor, so the head itself moves on. Removing the only
        // queue leaves 0, and the next SifSetRpcQueue then starts a new chain.
        if (tables.activeQueue == queueAddress) {
            tables.activeQueue = after;
            result = queueAddress;
        } else {
            uint32_t previous = tables.activeQueue;
            for (int visited = 0; visited < kChainWalkLimit && previous != 0; ++visited) {
                View link = queue(rdram, previous);
                if (!link) break;
                const uint32_t next = link.get(kQueueNext);
                // In a chain A, B, C, removing B is done at A, whose next field becomes C.
                if (next == queueAddress) {
                    link.set(kQueueNext, after);
                    result = queueAddress;
                    break;
                }
                previous = next;
            }
        }
    }
    ctx->setV0Signed(int32_t(result));
}

void SifRemoveRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t serverAddress = ctx->u32(kRegA0);
    View queueRecord = queue(rdram, ctx->u32(kRegA1));
    // An empty queue's link field is 0, so a server address of 0 would match it as the head.
    if (serverAddress == 0 || !queueRecord) {
        ctx->setV0(0);
        return;
    }
    View removed = server(rdram, serverAddress);
    const uint32_t after = removed ? removed.get(kServerLink) : 0;
    bool unlinked = false;
    {
        SifRpcTables& tables = sifRpcTables();
        // SifRegisterRpc appends to these server chains under the same mutex.
        std::lock_guard<std::mutex> lock(tables.mutex);
        if (queueRecord.get(kQueueLink) == serverAddress) {
            queueRecord.set(kQueueLink, after);
            unlinked = true;
        } else {
            uint32_t previous = queueRecord.get(kQueueLink);
            for (int visited = 0; visited < kChainWalkLimit && previous != 0; ++visited) {
                View link = server(rdram, previous);
                if (!link) break;
                const uint32_t next = link.get(kServerLink);
                if (next == serverAddress) {
                    link.set(kServerLink, after);
                    unlinked = true;
                    break;
                }
                previous = next;
            }
        }
        // The server table keeps the sid bound to the record.
        if (unlinked && removed) removed.set(kServerLink, 0);
    }
    ctx->setV0Signed(unlinked ? int32_t(serverAddress) : 0);
}

}  // namespace ps2_syscalls
