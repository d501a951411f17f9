#pragma once
// The start-up calls of the game's run-time start code (main thread, heap,
// TLB), guest memory copy and search, the boot-mode records and the
// registration of thread exit handlers. Guest pointers follow the handlers'
// guest address rule; a range is used only when it lies whole in guest memory.

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "runtime/guest_function.h"

// The boot-mode records: six 16-byte records at base + 0x7000 (base = the
// runtime pool), built in guest memory on the first query and looked up by
// mode afterwards, under a mutex of their own.
class BootModeRecords {
public:
    static constexpr uint32_t kAreaOffset = 0x7000;
    static constexpr uint32_t kRecordSize = 16;

    // The guest address of the record of mode & 0xFF, or 0 when there is none.
    uint32_t query(uint8_t* rdram, uint32_t mode);

private:
    void buildLocked(uint8_t* rdram);

    std::mutex mutex_;
    bool built_ = false;
    std::unordered_map<uint8_t, uint32_t> addresses_;
};

BootModeRecords& bootModeRecords();

namespace ps2_syscalls {

// a0 gp, a1 stack (0xFFFFFFFF: the top of RDRAM), a2 stack size; v0 = the main thread's sp.
void SetupThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 heap start, a1 size; v0 = the heap's start.
void SetupHeap(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// v0 = the guest heap's end.
void EndOfHeap(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Clears every TLB entry and the TLB's COP0 registers; v0 = 0.
void InitTLB(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 destination, a1 source, a2 size: copies when both ranges lie whole in guest memory; v0 = 0.
void Copy(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 index: v0 = the word at 0x80012000 + 4 * index, sign-extended; 0 without host memory.
void GetEntryAddress(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 start, a1 end, a2 value: v0 = the first word address in [start, end) holding the value, or 0.
void findAddressInRange(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 mode: v0 = the guest address of its boot-mode record, or 0.
void QueryBootMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 handler, a1 argument: appended to the current thread's exit handlers; v0 = 0, -1 for handler 0.
void RegisterExitHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_syscalls
