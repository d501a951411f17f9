// The shared accessors of guest strings, argument words and guest writes:
// host memory where the guest address rule finds it, else the runtime's
// slow path through GuestMemory.

#include <cstring>
#include <exception>

#include "runtime/guest_range.h"
#include "runtime/ps2_runtime.h"
#include "runtime/guest_address.h"

namespace ps2_stubs {

namespace {

// One byte through the slow path; false on a fault or without a runtime.
bool slowRead8(PS2Runtime* runtime, uint32_t address, uint8_t& value) {
    if (!runtime) return false;
    try {
        value = runtime->memory.read8(address);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A missing runtime or a std::exception both become false, so a caller has one failure result to
// test.
bool slowWrite8(PS2Runtime* runtime, uint32_t address, uint8_t value) {
    if (!runtime) return false;
    try {
        runtime->memory.write8(address, value);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::string readGuestString(uint8_t* rdram, PS2Runtime* runtime, uint32_t address, size_t maxBytes) {
    std::string text;
    readGuestStringInto(rdram, runtime, address, maxBytes, text);
    return text;
}

void readGuestStringInto(uint8_t* rdram, PS2Runtime* runtime, uint32_t address, size_t maxBytes, std::string& text) {
    text.clear();
    if (address == 0) return;
    // 64 bits wide so the walk can step past the last guest address: two bytes taken at 0xFFFFFFFE
    // make this 0x100000000 and the loop ends, where a 32-bit counter would wrap to 0 and read on.
    uint64_t next = address;
    while (text.size() < maxBytes && next <= 0xFFFFFFFFull) {
        const uint32_t at = static_cast<uint32_t>(next);
        if (const uint8_t* host = guestAddressToHost(rdram, at)) {
            // Capping the run by the room left keeps text within maxBytes, and memchr stays inside
            // the run. With 10 bytes left and a zero at offset 3, three bytes are appended and the
            // terminator is dropped.
            const size_t run = guestByteRun(at, maxBytes - text.size());
            const void* zero = std::memchr(host, 0, run);
            const size_t taken = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - host) : run;
            text.append(reinterpret_cast<const char*>(host), taken);
            if (zero) break;
            next += taken;
            continue;
        }
        uint8_t byte;
        if (!slowRead8(runtime, at, byte) || byte == 0) break;
        text.push_back(static_cast<char>(byte));
        ++next;
    }
}

uint32_t readFormatArgWord(uint8_t* rdram, PS2Runtime* runtime, uint32_t address) {
    if (const uint8_t* host = guest_range::guestRangeToHost(rdram, address, 4)) {
        uint32_t word;
        std::memcpy(&word, host, sizeof(word));
        return word;
    }
    // A word that straddles a region end or lacks host memory: byte by byte.
    uint32_t word = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t at = address + i;
        uint8_t byte;
        if (const uint8_t* host = guestAddressToHost(rdram, at)) {
            byte = *host;
        } else if (!slowRead8(runtime, at, byte)) {
            return 0;
        }
        // Byte i fills the bits from 8 * i up, so 78 56 34 12 gives 0x12345678. One unreadable
        // byte discards those before it.
        word |= static_cast<uint32_t>(byte) << (8 * i);
    }
    return word;
}

bool writeGuestBytesChecked(uint8_t* rdram, PS2Runtime* runtime, uint32_t address,
                            const uint8_t* bytes, size_t count) {
    if (!bytes || count == 0) return true;
    // The last byte has to lie at or below 0xFFFFFFFF: from 0xFFFFFFF0 a count of 16 passes (15
    // against 15) and 17 fails before anything is written. A zero count has already returned, so
    // count - 1 cannot wrap.
    if (count - 1 > 0xFFFFFFFFull - address) return false;
    if (rdram) {
        size_t done = 0;
        while (done < count) {
            const uint32_t at = address + static_cast<uint32_t>(done);
            uint8_t* host = guestAddressToHost(rdram, at);
            if (!host) break;
            const size_t run = guestByteRun(at, count - done);
            std::memcpy(host, bytes + done, run);
            done += run;
        }
        if (done == count) return true;
    }
    // Starts again from byte 0, so bytes the host loop already copied are written once more. On
    // false, the bytes before the failing one stay written.
    for (size_t i = 0; i < count; ++i) {
        if (!slowWrite8(runtime, address + static_cast<uint32_t>(i), bytes[i])) return false;
    }
    return true;
}

}  // namespace ps2_stubs
