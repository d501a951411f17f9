#pragma once
// The UNPACK parameters a VIF command word and the VIF's registers give.

#include <cstdint>

#include "vif/unpack.h"
#include "runtime/io_registers.h"

struct VifUnpackCommand {
    VifUnpack unpack;        // ready to run, col pointing at the registers' COL
    uint32_t dataBytes = 0;  // stream bytes the packed data occupies, whole words
};

VifUnpackCommand decodeVifUnpack(uint32_t code, const VifRegisters& registers);
