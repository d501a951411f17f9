// UNPACK throughput per format: the fast kind and the generic way side by
// side, and a plain memcpy of the same 4 KB of quadwords as the reference.
// Bytes processed are the quadwords written to VU1 data memory.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "vif/unpack.h"

namespace {

constexpr uint32_t kNum = 256;

struct UnpackBench {
    std::vector<uint8_t> vu1 = std::vector<uint8_t>(VifUnpack::kDataBytes);
    std::vector<uint8_t> input = std::vector<uint8_t>(kNum * 16);
    uint32_t row[4] = {1, 2, 3, 4};
    uint32_t col[4] = {5, 6, 7, 8};
    UnpackBench() {
        for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 7);
    }
};

VifUnpack benchUnpack(uint32_t index, uint32_t mode, const uint32_t* col) {
    VifUnpack u;
    u.vn = index & 3;
    u.vl = index >> 2;
    u.num = kNum;
    u.inputCount = kNum;
    u.vectorBytes = VifUnpack::formatBytes(index);
    u.cl = 1;
    u.wl = 1;
    u.mode = mode;
    u.col = col;
    return u;
}

void runUnpack(benchmark::State& state, uint32_t index, uint32_t mode, bool fast) {
    UnpackBench b;
    const VifUnpack u = benchUnpack(index, mode, b.col);
    for (auto _ : state) {
        if (fast) {
            u.runFast(b.input.data(), b.vu1.data(), b.row);
        } else {
            u.runGeneric(b.input.data(), b.vu1.data(), b.row);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kNum * 16);
}

void BM_UnpackMemcpyReference(benchmark::State& state) {
    UnpackBench b;
    for (auto _ : state) {
        std::memcpy(b.vu1.data(), b.input.data(), kNum * 16);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kNum * 16);
}
BENCHMARK(BM_UnpackMemcpyReference);

// Registers, for each of the thirteen formats, fast and generic without a
// mode and with the difference mode (which takes the per-component rule).
const bool registered = [] {
    for (uint32_t index = 0; index < 16; ++index) {
        if (!VifUnpack::hasFastKind(index)) continue;
        char name[16];
        const std::string format = vifUnpackFormatName(index & 3, index >> 2, name);
        for (uint32_t mode : {0u, 2u}) {
            for (bool fast : {true, false}) {
                const std::string label = "BM_Unpack/" + format + (mode ? "/mode2" : "/plain") +
                                          (fast ? "/fast" : "/generic");
                benchmark::RegisterBenchmark(label.c_str(), [index, mode, fast](benchmark::State& state) {
                    runUnpack(state, index, mode, fast);
                });
            }
        }
    }
    return true;
}();

}  // namespace
