// The endless image's sound routine, as generated from:
//
//   100b00  la   t0, driverPath; (the path's words, stored with sw)            # "host:vek_sound_driver.irx"
//   100b40  move a0, t0; li a1, 0; li a2, 0; jal sceSifLoadModule              # no arguments: the melody
//   100b50  jr   ra
#include "demo/guest/demo_sound.h"

#include <cstring>

#include "demo/guest/demo_guest.h"
#include "sif/module_calls.h"
#include "runtime/guest_function_table.h"

namespace demo {

void boundSifLoadModule(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ctx->pc = reg(ctx, kRegRa);
    ps2_syscalls::SifLoadModule(rdram, ctx, runtime);
}

void startSound(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    switch (ctx->pc) {
        default: {
            const size_t length = std::strlen(kSoundDriverPath) + 1;
            for (size_t at = 0; at < length; at += 4) {
                uint32_t word = 0;
                std::memcpy(&word, kSoundDriverPath + at, std::min<size_t>(4, length - at));
                storeWord(rdram, kSoundDriverPathAddress + uint32_t(at), word);
            }
            setReg(ctx, kRegA0, kSoundDriverPathAddress);
            setReg(ctx, kRegA1, 0);
            setReg(ctx, kRegA2, 0);
            setReg(ctx, kRegT0, reg(ctx, kRegRa));  // the caller's return, kept across the call
            if (!jal(rdram, ctx, runtime, 0x100B48, kSifLoadModuleEntry)) return;
            [[fallthrough]];
        }
        case 0x100B50:
            ctx->pc = reg(ctx, kRegT0);
            return;
    }
}

void registerSoundCode() {
    GuestFunctionTable& table = guestFunctionTable();
    table.set(kStartSoundEntry, &startSound);
    table.set(0x100B50, &startSound);
    table.set(kSifLoadModuleEntry, &boundSifLoadModule);
}

}  // namespace demo
