// QueryBootMode and the boot-mode records it hands out.

#include <array>
#include <cstring>

#include "kernel/rpc_pool_base.h"
#include "kernel/memory_boot_calls.h"
#include "runtime/guest_range.h"
#include "runtime/r5900_context.h"

namespace {

struct BootModeRecord {
    uint8_t mode;
    uint32_t firstWord;
};

// In the order the records are laid out, 16 bytes apart.
constexpr std::array<BootModeRecord, 6> kBootModes{{
    {1, 0x00010000},
    {3, 0x01030000},
    {4, 0x00040000},
    {5, 0x01050000},
    {6, 0x00060000},
    {7, 0x00070000},
}};

}  // namespace

// Runs with mutex_ held by query(). Record i goes to area + i * kRecordSize, so at 16 bytes each
// mode 4, third in the list, starts 32 bytes in. The pool base is read here, not on later lookups,
// so it must be set before the first query.
void BootModeRecords::buildLocked(uint8_t* rdram) {
    addresses_.clear();
    const uint32_t area = ps2_syscalls::rpcPoolBase() + kAreaOffset;
    for (size_t i = 0; i < kBootModes.size(); ++i) {
        const uint32_t address = area + uint32_t(i) * kRecordSize;
        uint8_t* host = rdram != nullptr ? guest_range::guestRangeToHost(rdram, address, kRecordSize) : nullptr;
        if (host == nullptr) {
            // A record without host memory answers 0, the same as a mode that is not in the list.
            addresses_[kBootModes[i].mode] = 0;
            continue;
        }
        std::memset(host, 0, kRecordSize);
        std::memcpy(host, &kBootModes[i].firstWord, sizeof(uint32_t));
        addresses_[kBootModes[i].mode] = address;
    }
    built_ = true;
}

uint32_t BootModeRecords::query(uint8_t* rdram, uint32_t mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!built_) buildLocked(rdram);
    // The low byte alone selects the record: 0x104 finds mode 4.
    const auto it = addresses_.find(uint8_t(mode & 0xFF));
    return it != addresses_.end() ? it->second : 0;
}

BootModeRecords& bootModeRecords() {
    // Not freed, so it stays usable while other statics are destroyed at exit.
    static BootModeRecords* records = new BootModeRecords;
    return *records;
}

namespace ps2_syscalls {

void QueryBootMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    ctx->setV0Signed(int32_t(bootModeRecords().query(rdram, ctx->u32(kRegA0))));
}

}  // namespace ps2_syscalls
