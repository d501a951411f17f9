/*
 * Keeps SIF registers as a map from register number to 32-bit value, which the setter and the
 * getter share under the SIF tables' mutex.
 */
#include <mutex>

#include "sif/calls.h"
#include "sif/tables.h"
#include "runtime/r5900_context.h"

namespace ps2_stubs {

void sceSifSetReg(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    const uint32_t reg = ctx->u32(kRegA0);
    const uint32_t value = ctx->u32(kRegA1);
    SifTables& tables = sifTables();
    uint32_t previous = 0;
    {
        std::lock_guard<std::mutex> lock(tables.mutex);
        // try_emplace leaves an existing entry untouched, so the old value can still be read
        // before it is overwritten; the first write to a register answers 0.
        auto [it, inserted] = tables.registers.try_emplace(reg, value);
        if (!inserted) {
            previous = it->second;
            it->second = value;
        }
    }
    ctx->setV0Signed(static_cast<int32_t>(previous));
}

void sceSifGetReg(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    const uint32_t reg = ctx->u32(kRegA0);
    SifTables& tables = sifTables();
    uint32_t value = 0;
    {
        std::lock_guard<std::mutex> lock(tables.mutex);
        auto it = tables.registers.find(reg);
        if (it != tables.registers.end()) value = it->second;
    }
    ctx->setV0Signed(static_cast<int32_t>(value));
}

}  // namespace ps2_stubs
