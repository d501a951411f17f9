#pragma once
// The PS2 date-time of the file-status records: 8 bytes of host local time.

#include <array>
#include <cstdint>

// Byte 0 = 0, then second, minute, hour, day of month, month (1-12), then the
// year as a 16-bit little-endian value; all zero when the local time of the
// given seconds since 1970-01-01 UTC cannot be computed.
std::array<uint8_t, 8> encodePs2DateTime(int64_t secondsSinceEpoch);
