// The VIF0 command processor: the VU0 subset of the VIF commands. Register
// commands act on the VIF0 record, MPG loads VU0 micro memory and UNPACK
// writes VU0 data memory by the same rule as VIF1's; any other command ends
// the stream.

#include <algorithm>
#include <cstring>
#include <vector>

#include "vif/path.h"
#include "vif/unpack_code.h"
#include "runtime/guest_memory.h"

namespace {

enum Vif0Command : uint32_t {
    kNop = 0x00, kStcycl = 0x01, kItop = 0x04, kStmod = 0x05, kMark = 0x07, kFlushe = 0x10, kFlush = 0x11,
    kFlusha = 0x13, kStmask = 0x20, kStrow = 0x30, kStcol = 0x31, kMpg = 0x4A,
};

constexpr uint32_t kStatMark = 1u << 6;
constexpr uint32_t kStatInterrupt = 1u << 11;

uint32_t wordAt(const uint8_t* data, size_t position) {
    uint32_t word;
    std::memcpy(&word, data + position, 4);
    return word;
}

// The UNPACK rule addresses 1,024 quadwords; VU0 data memory holds the
// first 256. The unpack runs on a copy, so targets past the first 4 KB are
// not written while their input is still consumed.
void unpackIntoVu0(const VifUnpack& unpack, const uint8_t* input, uint8_t* vu0Data, uint32_t* row) {
    thread_local std::vector<uint8_t> target(VifUnpack::kDataBytes);
    std::memcpy(target.data(), vu0Data, GuestMemory::kVu0MemorySize);
    unpack.run(input, target.data(), row);
    std::memcpy(vu0Data, target.data(), GuestMemory::kVu0MemorySize);
}

}  // namespace

void VifPath::processVif0(const uint8_t* data, size_t size) {
    if (data == nullptr) return;
    VifRegisters& v = memory.vif0Registers;
    size_t position = 0;
    while (position + 4 <= size) {
        const uint32_t code = wordAt(data, position);
        position += 4;
        const size_t left = size - position;
        v.code = code;
        v.num = (code >> 16) & 0xFF;
        if (code >> 31) v.stat |= kStatInterrupt;
        const uint32_t immediate = code & 0xFFFF;
        const uint32_t command = (code >> 24) & 0x7F;

        if (command >= 0x60) {
            const VifUnpackCommand unpack = decodeVifUnpack(code, v);
            if (unpack.dataBytes > left) return;
            if (memory.vu0DataMemory != nullptr) {
                unpackIntoVu0(unpack.unpack, data + position, memory.vu0DataMemory, v.row);
            }
            position += unpack.dataBytes;
            continue;
        }
        switch (command) {
            case kNop:
            case kFlushe:
            case kFlush:
            case kFlusha: break;
            case kStcycl: v.cycle = immediate; break;
            case kItop: v.itops = immediate & 0x3FF; break;
            case kStmod: v.mode = immediate & 3; break;
            case kMark:
                v.mark = immediate;
                v.stat |= kStatMark;
                break;
            case kStmask:
                if (left < 4) return;
                v.mask = wordAt(data, position);
                position += 4;
                break;
            case kStrow:
            case kStcol:
                if (left < 16) return;
                std::memcpy(command == kStrow ? v.row : v.col, data + position, 16);
                position += 16;
                break;
            case kMpg: {
                const uint32_t num = (code >> 16) & 0xFF;
                const uint32_t length = num == 0 ? 2048 : num * 8;
                const uint32_t address = (immediate * 8) & 0xFF8;
                const uint32_t loaded = std::min(length, GuestMemory::kVu0MemorySize - address);
                if (memory.vu0CodeMemory != nullptr && loaded <= left) {
                    std::memcpy(memory.vu0CodeMemory + address, data + position, loaded);
                    memory.vu0MicroGeneration.fetch_add(1);
                }
                if (length > left) return;
                position += length;
                break;
            }
            default: return;  // not a VIF0 command: the rest of the stream is not read
        }
    }
}
