// The R3000 interpreter on compiled C (a checksum and a sort, built by the
// MIPS cross compiler at start-up), beside the same C run natively. The
// interpreted cases report instructions per second; the ratio of the
// iteration times of a pair is the interpreter's cost over the host. The
// run-loop cases run the same code as an IOP thread through the emulator's
// slices and turns (the import-stub check, interrupt polling and thread
// turns included), so their ratio to the bare case is the run loop's cost.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "iop/cpu_context.h"
#include "iop/emulator.h"
#include "iop/emulator_impl.h"
#include "iop/memory.h"
#include "iop/r3000_interpreter.h"
#include "tests/iop/fake_iop_host.h"
#include "tests/support/mips_cross.h"
#include "tests/support/temp_dir.h"

namespace host_sort {
#include "tests/iop/programs/sort.c"
}
namespace host_checksum {
#include "tests/iop/programs/checksum.c"
}

namespace {

using kovu::iop::detail::IopCpuContext;
using kovu::iop::detail::IopMemory;
using kovu::iop::detail::R3000Interpreter;
namespace reg = kovu::iop::detail::iop_reg;

constexpr uint32_t kBase = 0x10000;
constexpr uint32_t kOutput = 0x180000;

const vektest::MipsProgram* program(const std::string& file, std::string& error) {
    static std::map<std::string, std::optional<vektest::MipsProgram>> built;
    static std::map<std::string, std::string> errors;
    if (!built.count(file)) {
        if (!vektest::hasMipsCrossCompiler()) {
            errors[file] = "mipsel-linux-gnu-gcc is not installed (setup.sh installs gcc-mipsel-linux-gnu)";
            built[file] = std::nullopt;
        } else {
            vektest::TempDir dir;
            built[file] = vektest::buildMipsProgram(
                {std::filesystem::path(VEK_SOURCE_DIR) / "tests/iop/programs" / file}, kBase, "run", dir.path(),
                errors[file]);
        }
    }
    error = errors[file];
    return built[file] ? &*built[file] : nullptr;
}

void interpretProgram(benchmark::State& state, const char* file) {
    std::string error;
    const vektest::MipsProgram* compiled = program(file, error);
    if (compiled == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto memory = std::make_unique<IopMemory>();
    R3000Interpreter cpu(*memory);
    memory->writeBlock(kBase, compiled->image.data(), uint32_t(compiled->image.size()));
    uint64_t instructions = 0;
    for (auto _ : state) {
        IopCpuContext ctx;
        ctx.pc = compiled->entry;
        ctx.gpr[reg::kRa] = kovu::iop::detail::kCallReturnSentinel;
        ctx.gpr[reg::kSp] = 0x1FFF00;
        ctx.gpr[reg::kA0] = kOutput;
        while (ctx.pc != kovu::iop::detail::kCallReturnSentinel) {
            cpu.interpretR3000(ctx);
            ++instructions;
        }
        benchmark::DoNotOptimize(ctx.gpr[reg::kV0]);
    }
    state.counters["instructions"] =
        benchmark::Counter(double(instructions), benchmark::Counter::kIsRate, benchmark::Counter::kIs1000);
}

// The program as the entry of an IOP thread, run slice after slice until the
// thread returns; its instructions are the run loop's count.
void runLoopProgram(benchmark::State& state, const char* file) {
    std::string error;
    const vektest::MipsProgram* compiled = program(file, error);
    if (compiled == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    vektest::FakeIopHost host;
    kovu::iop::detail::IopEmulator emulator(host);
    kovu::iop::detail::IopEmulator::Impl& impl = emulator.impl();
    impl.memory.writeBlock(kBase, compiled->image.data(), uint32_t(compiled->image.size()));
    const int32_t id = impl.threads.createThread(0, 0, compiled->entry, 0x4000, 10);
    if (id <= 0) {
        state.SkipWithError("no IOP thread");
        return;
    }
    const uint64_t first = impl.instructionsExecuted;
    for (auto _ : state) {
        if (!impl.threads.startThread(id, kOutput, 0, 0)) {
            state.SkipWithError("the IOP thread did not start");
            return;
        }
        while (impl.threads.findThread(id)->state != kovu::iop::detail::IopThreadState::Dormant)
            impl.runIopSlice(1 << 20);
        benchmark::DoNotOptimize(impl.threads.findThread(id)->context.gpr[reg::kV0]);
    }
    state.counters["instructions"] = benchmark::Counter(double(impl.instructionsExecuted - first),
                                                        benchmark::Counter::kIsRate, benchmark::Counter::kIs1000);
}

void hostProgram(benchmark::State& state, unsigned (*run)(unsigned*)) {
    std::vector<unsigned> out(1024);
    for (auto _ : state) {
        benchmark::DoNotOptimize(run(out.data()));
        benchmark::ClobberMemory();
    }
}

}  // namespace

static void BM_R3000InterpretChecksum(benchmark::State& state) { interpretProgram(state, "checksum.c"); }
BENCHMARK(BM_R3000InterpretChecksum)->Unit(benchmark::kMicrosecond);

static void BM_R3000RunLoopChecksum(benchmark::State& state) { runLoopProgram(state, "checksum.c"); }
BENCHMARK(BM_R3000RunLoopChecksum)->Unit(benchmark::kMicrosecond);

static void BM_R3000HostChecksum(benchmark::State& state) { hostProgram(state, host_checksum::run); }
BENCHMARK(BM_R3000HostChecksum)->Unit(benchmark::kMicrosecond);

static void BM_R3000InterpretSort(benchmark::State& state) { interpretProgram(state, "sort.c"); }
BENCHMARK(BM_R3000InterpretSort)->Unit(benchmark::kMicrosecond);

static void BM_R3000RunLoopSort(benchmark::State& state) { runLoopProgram(state, "sort.c"); }
BENCHMARK(BM_R3000RunLoopSort)->Unit(benchmark::kMicrosecond);

static void BM_R3000HostSort(benchmark::State& state) { hostProgram(state, host_sort::run); }
BENCHMARK(BM_R3000HostSort)->Unit(benchmark::kMicrosecond);
