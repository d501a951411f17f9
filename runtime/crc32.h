#pragma once
// CRC-32 (IEEE 802.3) of a whole host file, as used to identify the executable.

#include <cstdint>
#include <string>

// True with `crc` set when the file was read to its end; false, `crc`
// unchanged, when it cannot be opened or a read fails. An empty file gives 0.
bool computeFileCrc32(const std::string& path, uint32_t& crc);
