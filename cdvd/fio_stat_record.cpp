/*
 * Lays out a path's status at fixed byte offsets, starting from a zeroed record.
 */
#include "cdvd/fio_stat_record.h"

#include <cstring>

#include "cdvd/fio_date_time.h"

namespace {

// Shifts instead of copying, so the result does not depend on the host's byte order: 0x12345678
// becomes 78 56 34 12.
void putWord(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

void putDateTime(uint8_t* at, int64_t seconds) {
    const std::array<uint8_t, 8> dateTime = encodePs2DateTime(seconds);
    std::memcpy(at, dateTime.data(), dateTime.size());
}

}  // namespace

std::array<uint8_t, kFioStatRecordSize> encodeFioStatRecord(const GuestPathStatus& status) {
    constexpr uint32_t kModeFile = 0x10;
    constexpr uint32_t kModeFolder = 0x20;
    constexpr uint32_t kModeRead = 0x01;
    constexpr uint32_t kModeWrite = 0x02;
    constexpr uint32_t kModeExecute = 0x04;

    // A writable file ends up as 0x17, a read-only folder as 0x25.
    uint32_t mode = (status.isDirectory ? kModeFolder : kModeFile) | kModeRead | kModeExecute;
    if (!status.readOnly) mode |= kModeWrite;

    std::array<uint8_t, kFioStatRecordSize> record{};
    putWord(&record[0], mode);
    putWord(&record[4], 0);
    putWord(&record[8], static_cast<uint32_t>(status.size));
    putDateTime(&record[12], status.createTime);
    putDateTime(&record[20], status.accessTime);
    putDateTime(&record[28], status.modifyTime);
    // The three 8-byte times end at offset 36, and this word fills the record to 40. A size of
    // 0x100000005 is split into 5 at offset 8 and 1 here.
    putWord(&record[36], static_cast<uint32_t>(status.size >> 32));
    return record;
}
