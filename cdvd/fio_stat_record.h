#pragma once
// The 40-byte PS2 file-status record that fioGetstat writes (little-endian).

#include <array>
#include <cstdint>

#include "cdvd/guest_open_file_table.h"

inline constexpr uint32_t kFioStatRecordSize = 40;

// mode (0x10 file / 0x20 folder, with 0x01 and 0x04, and 0x02 unless read-only),
// attr 0, size low word, ctime, atime, mtime (PS2 date-times), size high word.
std::array<uint8_t, kFioStatRecordSize> encodeFioStatRecord(const GuestPathStatus& status);
