/*
 * Breaks a moment down into the host's local calendar fields and packs them into bytes.
 */
#include "cdvd/fio_date_time.h"

#include <ctime>
#include <limits>

std::array<uint8_t, 8> encodePs2DateTime(int64_t secondsSinceEpoch) {
    std::array<uint8_t, 8> out{};
    // Keeps the cast below from changing the value where time_t is narrower than 64 bits.
    if (secondsSinceEpoch < std::numeric_limits<std::time_t>::min() ||
        secondsSinceEpoch > std::numeric_limits<std::time_t>::max()) {
        return out;
    }
    const std::time_t time = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    if (!localtime_r(&time, &local)) return out;
    const int year = local.tm_year + 1900;
    if (year < 0 || year > 0xFFFF) return out;
    out[1] = static_cast<uint8_t>(local.tm_sec);
    out[2] = static_cast<uint8_t>(local.tm_min);
    out[3] = static_cast<uint8_t>(local.tm_hour);
    out[4] = static_cast<uint8_t>(local.tm_mday);
    // tm_mon counts from 0, so January is stored as 1.
    out[5] = static_cast<uint8_t>(local.tm_mon + 1);
    // 2024 is 0x07E8 and is stored as 0xE8, 0x07.
    out[6] = static_cast<uint8_t>(year & 0xFF);
    out[7] = static_cast<uint8_t>(year >> 8);
    return out;
}
