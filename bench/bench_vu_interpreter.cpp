// The VU1 engines on a transform loop (a 4x4 matrix times 64 vertices,
// stored back): the exact interpreter, the fast path, and the fast path's
// first translation, beside a plain scalar loop doing the same multiplies
// and adds. The fast path also runs the loop on values whose every product
// and sum leaves the float range, each operation settled lane by lane in the
// interpreter's environment, beside the same loop in range. vu_cycles is VU
// cycles run per second, programs programs per second.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "gs/front_end.h"
#include "runtime/guest_memory.h"
#include "tests/vu/vu_transform_program.h"
#include "vu/vu1_fast_handlers.h"
#include "vu/vu1_program_cache.h"
#include "vu/vu_core.h"

namespace {

using namespace vuasm;

constexpr uint32_t kVertices = 64;
constexpr uint32_t kSourceQuadword = 8;
constexpr uint32_t kResultQuadword = kSourceQuadword + kVertices;

struct TransformSetup {
    std::unique_ptr<GuestMemory> memory = std::make_unique<GuestMemory>();
    std::unique_ptr<VuCore> vu = std::make_unique<VuCore>();
    GSFrontEnd gs;
    float matrix[4][4];  // a copy, so that the scalar loop reads it from memory as the VU does
    float vertices[kVertices][4];
    std::vector<uint8_t> interpreterMicro = std::vector<uint8_t>(GuestMemory::kVu1MemorySize);

    // scale 0: the test matrix and vertices (a few zero products among them).
    // Otherwise every matrix entry and vertex lane is a small whole number
    // times the scale: 1 keeps every product and sum well inside the float
    // range, 10^25 puts every lane of every one beyond the largest float.
    explicit TransformSetup(float scale = 0) {
        memory->initialize(GuestMemory::kRdramSize);
        vu->init(1);
        uint8_t* data = memory->getVU1Data();
        std::memcpy(matrix, kTransformMatrix, sizeof(matrix));
        if (scale != 0) {
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 4; ++c) matrix[r][c] = float(1 + r + c) * scale;
            }
        }
        std::memcpy(data, matrix, sizeof(matrix));
        for (uint32_t k = 0; k < kVertices; ++k) {
            vertices[k][0] = float(k) * 0.5f;
            vertices[k][1] = 3.0f - float(k);
            vertices[k][2] = float(k % 7) * 1.25f;
            vertices[k][3] = 1.0f;
            if (scale != 0) {
                for (float& lane : vertices[k]) lane = (2.0f + float(k % 5)) * scale;
            }
        }
        std::memcpy(data + kSourceQuadword * 16, vertices, sizeof(vertices));
        writeProgram(memory->getVU1Code(), transformLoopProgram(kSourceQuadword, kResultQuadword, kVertices));
        memory->vu1MicroGeneration.fetch_add(1);
        // A copy of the program, which the fast path never takes: the interpreter runs it.
        std::memcpy(interpreterMicro.data(), memory->getVU1Code(), interpreterMicro.size());
    }
    void run(const uint8_t* micro) {
        vu->startProgram(const_cast<uint8_t*>(micro), GuestMemory::kVu1MemorySize, memory->getVU1Data(),
                         GuestMemory::kVu1MemorySize, gs, *memory, 0, 0, 0, 65536);
    }
};

void reportRates(benchmark::State& state, uint64_t cycles) {
    state.counters["vu_cycles"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
    state.counters["programs"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}

}  // namespace

static void BM_VuInterpreterTransformLoop(benchmark::State& state) {
    TransformSetup setup;
    uint64_t cycles = 0;
    for (auto _ : state) {
        const uint64_t before = setup.vu->cycle;
        setup.run(setup.interpreterMicro.data());
        cycles += setup.vu->cycle - before;
        benchmark::DoNotOptimize(setup.memory->getVU1Data()[kResultQuadword * 16]);
    }
    reportRates(state, cycles);
}
BENCHMARK(BM_VuInterpreterTransformLoop);

// Times runs of the setup's loop, which its first run has translated
// outside the timing.
void timeTranslatedLoop(benchmark::State& state, TransformSetup& setup) {
    uint64_t cycles = 0;
    for (auto _ : state) {
        const uint64_t before = setup.vu->cycle;
        setup.run(setup.memory->getVU1Code());
        cycles += setup.vu->cycle - before;
        benchmark::DoNotOptimize(setup.memory->getVU1Data()[kResultQuadword * 16]);
    }
    reportRates(state, cycles);
}

static void BM_Vu1FastPathTransformLoop(benchmark::State& state) {
    TransformSetup setup;
    setup.run(setup.memory->getVU1Code());  // translated once, outside the timing
    timeTranslatedLoop(state, setup);
}
BENCHMARK(BM_Vu1FastPathTransformLoop);

// The same loop on values in range, and on values whose every lane
// overflows: each of the latter's 256 multiply-adds is settled by the exact
// lane arithmetic.
void fastLoopOn(benchmark::State& state, float scale, uint32_t firstResult) {
    TransformSetup setup(scale);
    setup.run(setup.memory->getVU1Code());
    uint32_t first;
    std::memcpy(&first, setup.memory->getVU1Data() + kResultQuadword * 16, 4);
    if ((first == 0x7F7FFFFF) != (firstResult == 0x7F7FFFFF)) state.SkipWithError("not the values wanted");
    timeTranslatedLoop(state, setup);
}

static void BM_Vu1FastPathTransformLoopInRange(benchmark::State& state) { fastLoopOn(state, 1.0f, 0); }
BENCHMARK(BM_Vu1FastPathTransformLoopInRange);

static void BM_Vu1FastPathTransformLoopOverflowing(benchmark::State& state) {
    fastLoopOn(state, 1e25f, 0x7F7FFFFF);
}
BENCHMARK(BM_Vu1FastPathTransformLoopOverflowing);

// The translation of the program into blocks of records (its walk gives
// three blocks: the entry, the loop at pair 7 and the end at pair 15).
static void BM_Vu1FastPathFirstTranslation(benchmark::State& state) {
    TransformSetup setup;
    uint8_t reached[2048] = {};
    for (int pair = 0; pair <= 16; ++pair) reached[pair] = 1;
    const std::vector<uint32_t> blockStarts = {0, 7 * 8, 15 * 8};
    for (auto _ : state) {
        Vu1Program program;
        Vu1FastPath translator(*setup.vu, program, setup.memory->getVU1Code(), GuestMemory::kVu1MemorySize);
        benchmark::DoNotOptimize(translator.translate(0, blockStarts, reached));
        benchmark::DoNotOptimize(program.ops.data());
    }
}
BENCHMARK(BM_Vu1FastPathFirstTranslation);

// The same math as plain scalar C++: four products per lane, summed in order.
static void BM_ScalarTransformLoopReference(benchmark::State& state) {
    TransformSetup setup;
    float results[kVertices][4];
    for (auto _ : state) {
        for (uint32_t k = 0; k < kVertices; ++k) {
            for (int l = 0; l < 4; ++l) {
                float acc = setup.matrix[0][l] * setup.vertices[k][0];
                acc = acc + setup.matrix[1][l] * setup.vertices[k][1];
                acc = acc + setup.matrix[2][l] * setup.vertices[k][2];
                results[k][l] = acc + setup.matrix[3][l] * setup.vertices[k][3];
            }
        }
        benchmark::DoNotOptimize(results);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_ScalarTransformLoopReference);
