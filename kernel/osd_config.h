#pragma once
// The console's OSD configuration as the game reads and sets it: the
// configuration word (screen type, version, language, time-zone offset) and
// the second configuration block of four bytes.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "runtime/guest_function.h"

// The host's offset from UTC in minutes east, clamped to -1024..1023;
// nothing when the host cannot tell.
std::optional<int32_t> hostUtcOffsetMinutes();

// The first-use configuration word: (minutes << 21) | 0x12011, or 0x12011
// without an offset (bits 0 and 4, version 1, language 1).
uint32_t defaultOsdConfigWord(std::optional<int32_t> utcOffsetMinutes);

// Process-wide OSD state under one mutex. The first read or second-block
// change builds the default word from the UTC offset source; a stored word
// or block replaces it for good.
class OsdConfig {
public:
    using UtcOffsetSource = std::function<std::optional<int32_t>()>;

    explicit OsdConfig(UtcOffsetSource utcOffset = hostUtcOffsetMinutes);

    uint32_t configWord();
    // Stores the word with screen type 3 as 0 and a version of 3 or more as 1.
    void setConfigWord(uint32_t word);
    // Bytes 0-3: B0, B1, the word's version, the word's language.
    std::array<uint8_t, 4> secondBlock();
    // Stores the first count (1-4) bytes of a second block; the others keep their values.
    void setSecondBlock(const std::array<uint8_t, 4>& bytes, size_t count);

private:
    void initializeLocked();

    std::mutex mutex_;
    UtcOffsetSource utcOffset_;
    bool initialized_ = false;
    uint32_t word_ = 0;
    uint8_t block0_ = 0;
    uint8_t block1_ = 0;  // bits 4-7 only
};

OsdConfig& osdConfig();

namespace ps2_syscalls {

// a0 address: writes the configuration word; v0 = 0, or -1 without host memory there.
void GetOsdConfigParam(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 address: stores the word read there; v0 = 0, or -1 without host memory there.
void SetOsdConfigParam(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 address, a1 size: writes min(size, 4) bytes of the second block; v0 = 0 or -1.
void GetOsdConfigParam2(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 address, a1 size: stores min(size, 4) bytes of a second block; v0 = 0 or -1.
void SetOsdConfigParam2(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_syscalls
