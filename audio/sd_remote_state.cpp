#include "audio/sd_remote_state.h"

#include <cstring>
#include <mutex>

#include "audio/sound_handlers.h"
#include "runtime/guest_range.h"
#include "runtime/r5900_context.h"

// A small model of the sound library's voice and block transfers on both
// SPU2 cores: no data moves, but the game's polling sees voice transfers
// done and streamed buffers advance 1,024 bytes per status query.

namespace ps2_stubs {
namespace {

struct BlockTransfer {
    uint32_t address = 0;  // 24 bits
    uint32_t size = 0;
    uint32_t position = 0;
    uint8_t active = 0;
    uint8_t loop = 0;
};

struct SdRemoteState {
    uint8_t voiceTransferDone[2] = {1, 1};
    BlockTransfer block[2];
};

std::mutex& stateMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

SdRemoteState& state() {
    static auto* remote = new SdRemoteState();
    return *remote;
}

constexpr uint32_t kVoiceTransfer = 0x80D0;
constexpr uint32_t kBlockTransfer = 0x80E0;
constexpr uint32_t kVoiceTransferStatus = 0x80F0;
constexpr uint32_t kBlockTransferStatus = 0x8100;
constexpr uint32_t kBlockStep = 1024;

void resetLocked(SdRemoteState& remote) { remote = SdRemoteState{}; }

uint32_t statusWord(const BlockTransfer& block) {
    uint32_t word = (block.address + block.position) & 0xFFFFFF;
    if (block.loop && block.size >= 2 && block.position > block.size / 2 - 1) word |= 1u << 24;
    return word;
}

// Argument n (0 to 2) past the fourth: t0..t2 when not 0, else the stack
// word at sp + 16 + 4n (0 when the stack has no host memory there).
uint32_t extraArgument(uint8_t* rdram, R5900Context* ctx, int n) {
    const uint32_t reg = ctx->u32(kRegT0 + n);
    if (reg != 0) return reg;
    const uint32_t address = ctx->u32(kRegSp) + 16 + 4 * uint32_t(n);
    const uint8_t* host = guest_range::guestRangeToHost(rdram, address, 4);
    if (host == nullptr) return 0;
    uint32_t word;
    std::memcpy(&word, host, 4);
    return word;
}

int32_t blockTransfer(BlockTransfer& block, uint32_t mode, uint32_t a, uint32_t s, uint32_t d) {
    if ((mode & 3) == 2) {
        // The stop answers where the stream stood and clears the whole
        // record, so a later status query answers 0.
        const uint32_t status = statusWord(block);
        block = BlockTransfer{};
        return int32_t(status);
    }
    if (a == 0 || s == 0) return -1;
    block.address = a & 0xFFFFFF;
    block.size = s;
    block.loop = (mode >> 4) & 1;
    const uint32_t start = (d != 0 ? d : a);
    block.position = (start - a) & 0xFFFFFF;
    if (block.position >= s) block.position = 0;
    block.active = 1;
    return 0;
}

}  // namespace

void resetSdRemoteState() {
    std::lock_guard<std::mutex> lock(stateMutex());
    resetLocked(state());
}

void sceSdRemoteInit(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    resetSdRemoteState();
    ctx->setV0(0);
}

void sceSdRemote(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t raw = ctx->u32(kRegA1);
    const uint32_t command = (raw >> 4) | (raw << 28);
    const uint32_t core = ctx->u32(kRegA2) & 1;
    const uint32_t mode = ctx->u32(kRegA3);
    const uint32_t a = extraArgument(rdram, ctx, 0);
    const uint32_t s = extraArgument(rdram, ctx, 1);
    const uint32_t d = extraArgument(rdram, ctx, 2);

    std::lock_guard<std::mutex> lock(stateMutex());
    SdRemoteState& remote = state();
    int32_t result = 0;
    switch (command) {
    case kVoiceTransfer:
        remote.voiceTransferDone[core] = 1;
        result = (mode & 8) ? 0 : int32_t(d);
        break;
    case kBlockTransfer:
        result = blockTransfer(remote.block[core], mode, a, s, d);
        break;
    case kVoiceTransferStatus:
        result = remote.voiceTransferDone[core];
        break;
    case kBlockTransferStatus: {
        BlockTransfer& block = remote.block[core];
        if (block.active && block.size != 0) block.position = (block.position + kBlockStep) % block.size;
        result = int32_t(statusWord(block));
        break;
    }
    default:
        break;
    }
    ctx->setV0Signed(result);
}

}  // namespace ps2_stubs
