/*
 * Hands each guest thread that asks one 256-byte block and takes it back. The thread record's
 * localBlock holds the address, and a table records which thread id owns each pool slot; a slot
 * counts as held only when both agree. A request returns the remembered block, else claims a slot,
 * else takes guest heap. Release tells a slot from a heap block by the address alone.
 */
#include "kernel/thread_local_blocks.h"

#include <array>
#include <cstring>
#include <mutex>

#include "kernel/rpc_pool_base.h"
#include "kernel/ee_scheduler.h"
#include "kernel/kernel_call_context.h"
#include "runtime/guest_range.h"
#include "runtime/ps2_runtime.h"

namespace ps2_syscalls {

namespace {

// The slots' owners by thread id (0 = free), under a mutex of their own.
struct SlotTable {
    std::mutex mutex;
    std::array<int32_t, kThreadLocalSlotCount> owners{};
};

SlotTable& slotTable() {
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static SlotTable* table = new SlotTable;
    return *table;
}

uint32_t slotAddress(uint32_t slot) {
    return rpcPoolBase() + kThreadLocalPoolOffset + slot * kThreadLocalBlockSize;
}

// The pool slot of a block address, or -1 for a block that is not a slot.
int slotOf(uint32_t address) {
    const uint32_t first = rpcPoolBase() + kThreadLocalPoolOffset;
    if (address < first) return -1;
    const uint32_t offset = address - first;
    // Offset 0x300 gives slot 3; 0x310 lies inside a slot and 0x4000 is past the last one (64 *
    // 256), so both give -1.
    if (offset % kThreadLocalBlockSize != 0 || offset / kThreadLocalBlockSize >= kThreadLocalSlotCount) return -1;
    return int(offset / kThreadLocalBlockSize);
}

// A slot whose recorded owner no longer holds it is free: thread records
// can vanish without a release when the scheduler starts over.
bool slotIsHeld(EeScheduler& scheduler, int32_t owner, uint32_t address) {
    if (owner == 0) return false;
    const EeThread* holder = scheduler.findThread(owner);
    // A live owner id is not enough: after a restart a new thread may have the same id without
    // holding this slot.
    return holder != nullptr && holder->localBlock == address;
}

uint32_t claimSlot(EeScheduler& scheduler, int32_t threadId) {
    SlotTable& table = slotTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    for (uint32_t slot = 0; slot < kThreadLocalSlotCount; ++slot) {
        const uint32_t address = slotAddress(slot);
        if (slotIsHeld(scheduler, table.owners[slot], address)) continue;
        table.owners[slot] = threadId;
        return address;
    }
    return 0;
}

}  // namespace

uint32_t threadLocalBlockFor(EeScheduler& scheduler, EeThread& thread, uint8_t* rdram, PS2Runtime* runtime) {
    if (thread.localBlock != 0) return thread.localBlock;
    if (rdram == nullptr) return 0;
    uint32_t address = claimSlot(scheduler, thread.id);
    if (address == 0 && runtime != nullptr) address = runtime->guestMalloc(kThreadLocalBlockSize, 16);
    uint8_t* host = address != 0 ? guest_range::guestRangeToHost(rdram, address, kThreadLocalBlockSize) : nullptr;
    if (host == nullptr) {
        if (address != 0) {
            // The release reads the address from the thread, so it is set there for the moment;
            // the call clears it again and nothing stays remembered.
            thread.localBlock = address;
            releaseThreadLocalBlock(runtime, thread);
        }
        return 0;
    }
    std::memset(host, 0, kThreadLocalBlockSize);
    thread.localBlock = address;
    return address;
}

void releaseThreadLocalBlock(PS2Runtime* runtime, EeThread& thread) {
    const uint32_t address = thread.localBlock;
    thread.localBlock = 0;
    if (address == 0) return;
    const int slot = slotOf(address);
    if (slot < 0) {
        if (runtime != nullptr) runtime->guestFree(address);
        return;
    }
    SlotTable& table = slotTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    // A slot since given to another thread keeps its new owner.
    if (table.owners[slot] == thread.id) table.owners[slot] = 0;
}

void GetThreadTLS(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    EeScheduler* scheduler = schedulerFor(rdram, ctx, runtime);
    EeThread* thread = scheduler != nullptr ? scheduler->currentThread() : nullptr;
    ctx->setV0(thread != nullptr ? threadLocalBlockFor(*scheduler, *thread, rdram, runtime) : 0);
}

}  // namespace ps2_syscalls
