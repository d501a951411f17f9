#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "input/pad_handlers.h"
#include "platform/media_input_codes.h"
#include "platform/media_published_input.h"
#include "runtime/r5900_context.h"

namespace {

constexpr uint32_t kRdramSize = 0x2000000;
constexpr uint32_t kBuffer = 0x200000;

// scePadRead of port 0 in analog pressure mode: the published snapshot (a
// few keys and a gamepad held), the action map, the mouse's stick share and
// the frame written to the guest.
void BM_PadReadFromPublishedSnapshot(benchmark::State& state) {
    std::vector<uint8_t> rdram(kRdramSize);
    R5900Context ctx = R5900Context::fresh();
    auto call = [&](GuestFunction handler, uint32_t a0, uint32_t a1, uint32_t a2) {
        ctx.gpr[kRegA0].u64[0] = a0;
        ctx.gpr[kRegA1].u64[0] = a1;
        ctx.gpr[kRegA2].u64[0] = a2;
        handler(rdram.data(), &ctx, nullptr);
    };
    call(&ps2_stubs::scePadInit, 0, 0, 0);
    call(&ps2_stubs::scePadPortOpen, 0, 0, kBuffer);
    call(&ps2_stubs::scePadSetMainMode, 0, 0, 1);
    call(&ps2_stubs::scePadEnterPressMode, 0, 0, 0);
    media::InputSnapshot host;
    host.keysDown.set(media::key::W);
    host.keysDown.set(media::key::E);
    host.gamepad.available = true;
    host.gamepad.down.set(media::pad::RightFaceDown);
    host.gamepad.axes = {0.3f, -0.7f, 0.1f, 0.0f, 0.0f, 0.0f};
    media::publishedInput().publish(host);
    for (auto _ : state) {
        call(&ps2_stubs::scePadRead, 0, 0, kBuffer);
        benchmark::ClobberMemory();
    }
    media::publishedInput().publish(media::InputSnapshot{});
}
BENCHMARK(BM_PadReadFromPublishedSnapshot);

// Reference: a plain copy of the 32 bytes of a frame into guest memory.
void BM_ReferencePadFrameCopy(benchmark::State& state) {
    std::vector<uint8_t> rdram(kRdramSize);
    uint8_t frame[32] = {0x00, 0x73, 0xFF, 0xBF, 0x80, 0x80, 0x80, 0x00};
    for (auto _ : state) {
        benchmark::DoNotOptimize(frame);
        std::memcpy(rdram.data() + kBuffer, frame, sizeof(frame));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReferencePadFrameCopy);

}  // namespace
