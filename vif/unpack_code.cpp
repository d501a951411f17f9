/*
 * Turns an UNPACK command word and the current VIF registers into a filled VifUnpack, plus the
 * number of stream bytes its packed data takes.
 */
#include "vif/unpack_code.h"

#include <algorithm>

VifUnpackCommand decodeVifUnpack(uint32_t code, const VifRegisters& registers) {
    VifUnpackCommand command;
    VifUnpack& u = command.unpack;
    const uint32_t immediate = code & 0xFFFF;
    u.vn = (code >> 26) & 3;
    u.vl = (code >> 24) & 3;
    u.mask = static_cast<uint8_t>((code >> 28) & 1);
    u.usn = static_cast<uint8_t>((immediate >> 14) & 1);
    const bool addTops = ((immediate >> 15) & 1) != 0;

    const bool v45 = u.vl == 3 && u.vn == 3;
    const uint32_t bits = u.vl == 0 ? 32 : u.vl == 1 ? 16 : u.vl == 2 ? 8 : (u.vn == 3 ? 4 : 16);
    u.vectorBytes = v45 ? 2 : (bits * (u.vn + 1) + 4) / 8;

    const uint32_t numField = (code >> 16) & 0xFF;
    u.num = numField == 0 ? 256 : numField;
    const uint32_t cl = std::max(registers.cycle & 0xFFu, 1u);
    const uint32_t wl = (registers.cycle >> 8) & 0xFF;
    // A filling cycle reads input only in the first cl of its wl rows: num 10, cl 1, wl 4 gives 1
    // * 2 + min(1, 2) = 3 vectors. cl is at least 1, so wl is not zero when it divides.
    u.inputCount = cl < wl ? cl * (u.num / wl) + std::min(cl, u.num % wl) : u.num;
    u.cl = cl;
    u.wl = std::max(wl, 1u);
    command.dataBytes = (u.vectorBytes * u.inputCount + 3) & ~3u;

    u.address = ((immediate & 0x3FF) + (addTops ? registers.tops : 0)) & 0x3FF;
    u.maskBits = registers.mask;
    u.mode = registers.mode & 3;
    u.col = registers.col;
    return command;
}
