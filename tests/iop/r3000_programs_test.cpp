// C programs compiled at test time by the MIPS cross compiler, run to
// completion on the interpreter and compared word for word with the same C
// code compiled into this test and run on the host; then run again through
// the emulator's run loop, as a thread in slices and as a nested call, which
// must give the same words in the same number of instructions.

#include <gtest/gtest.h>

#include <filesystem>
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

// The same sources, compiled for the host.
namespace host_sort {
#include "tests/iop/programs/sort.c"
}
namespace host_checksum {
#include "tests/iop/programs/checksum.c"
}
namespace host_divide {
#include "tests/iop/programs/divide.c"
}
namespace host_recursion {
#include "tests/iop/programs/recursion.c"
}
namespace host_unaligned {
#include "tests/iop/programs/unaligned.c"
}

namespace vektest {
namespace {

using kovu::iop::detail::IopCpuContext;
using kovu::iop::detail::IopMemory;
using kovu::iop::detail::kCallReturnSentinel;
using kovu::iop::detail::R3000Interpreter;
namespace reg = kovu::iop::detail::iop_reg;

constexpr uint32_t kProgramBase = 0x10000;
constexpr uint32_t kOutput = 0x180000;
constexpr uint32_t kStackTop = 0x1FFF00;
constexpr uint64_t kStepLimit = 50'000'000;
constexpr unsigned kOutputWords = 1024;

struct ProgramCase {
    const char* file;
    unsigned (*host)(unsigned*);
};

const ProgramCase kPrograms[] = {
    {"sort.c", host_sort::run},
    {"checksum.c", host_checksum::run},
    {"divide.c", host_divide::run},
    {"recursion.c", host_recursion::run},
    {"unaligned.c", host_unaligned::run},
};

void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.file; }

class CompiledProgram : public ::testing::TestWithParam<ProgramCase> {
protected:
    std::optional<MipsProgram> program;

    void SetUp() override {
        if (!hasMipsCrossCompiler()) {
            GTEST_SKIP() << kMipsCrossCompiler
                         << " is not installed (setup.sh installs gcc-mipsel-linux-gnu); the compiled R3000 "
                            "programs cannot be built";
        }
        TempDir dir;
        std::string error;
        program = buildMipsProgram({std::filesystem::path(VEK_SOURCE_DIR) / "tests/iop/programs" / GetParam().file},
                                   kProgramBase, "run", dir.path(), error);
        ASSERT_TRUE(program.has_value()) << error;
    }

    // The output words and the result equal the host's.
    void expectHostsResults(IopMemory& memory, uint32_t result) {
        std::vector<unsigned> expected(kOutputWords, 0);
        EXPECT_EQ(result, GetParam().host(expected.data()));
        for (unsigned i = 0; i < kOutputWords; ++i) {
            ASSERT_EQ(memory.read32(kOutput + 4 * i), expected[i]) << "output word " << i;
        }
    }

    // The program on the bare interpreter; its step count.
    uint64_t interpret(IopMemory& memory) {
        R3000Interpreter cpu(memory);
        EXPECT_TRUE(memory.writeBlock(kProgramBase, program->image.data(), uint32_t(program->image.size())));
        IopCpuContext ctx;
        ctx.pc = program->entry;
        ctx.gpr[reg::kRa] = kCallReturnSentinel;
        ctx.gpr[reg::kSp] = kStackTop;
        ctx.gpr[reg::kA0] = kOutput;
        uint64_t steps = 0;
        while (ctx.pc != kCallReturnSentinel && steps < kStepLimit) {
            cpu.interpretR3000(ctx);
            EXPECT_FALSE(ctx.exceptionRaised) << "exception, Cause 0x" << std::hex << ctx.cop0[13] << " EPC 0x"
                                              << ctx.cop0[14];
            if (ctx.exceptionRaised) return 0;
            ++steps;
        }
        EXPECT_EQ(ctx.pc, kCallReturnSentinel) << "did not return within " << kStepLimit << " steps";
        expectHostsResults(memory, ctx.gpr[reg::kV0]);
        return steps;
    }
};

TEST_P(CompiledProgram, GivesTheHostsResults) {
    auto memory = std::make_unique<IopMemory>();
    interpret(*memory);
}

TEST_P(CompiledProgram, GivesTheSameResultsInTheSameStepsThroughTheRunLoop) {
    const uint64_t steps = interpret(*std::make_unique<IopMemory>());
    ASSERT_GT(steps, 0u);

    // As a thread, in slices of 1,000 cycles: turns of at most 250 steps.
    FakeIopHost host;
    kovu::iop::detail::IopEmulator emulator(host);
    auto& impl = emulator.impl();
    ASSERT_TRUE(impl.memory.writeBlock(kProgramBase, program->image.data(), uint32_t(program->image.size())));
    const int32_t id = impl.threads.createThread(0, 0, program->entry, 0x4000, 10);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(impl.threads.startThread(id, kOutput, 0, 0));
    const uint64_t sliceLimit = 4 * kStepLimit / 1000;
    for (uint64_t slice = 0; slice < sliceLimit; ++slice) {
        if (impl.threads.findThread(id)->state == kovu::iop::detail::IopThreadState::Dormant) break;
        impl.runIopSlice(1000);
    }
    ASSERT_EQ(impl.threads.findThread(id)->state, kovu::iop::detail::IopThreadState::Dormant);
    EXPECT_EQ(impl.instructionsExecuted, steps);
    expectHostsResults(impl.memory, impl.threads.findThread(id)->context.gpr[reg::kV0]);

    // As a nested call from host code, on a memory written afresh.
    ASSERT_TRUE(impl.memory.zeroBlock(kOutput, 4 * kOutputWords));
    const uint64_t before = impl.instructionsExecuted, cyclesBefore = impl.now;
    const uint32_t result = impl.callFunctionBudget(program->entry, kOutput, 0, 0, 0, 0, kStepLimit);
    EXPECT_EQ(impl.instructionsExecuted - before, steps) << "the return to the sentinel counts no step";
    EXPECT_EQ(impl.now - cyclesBefore, 4 * steps);
    expectHostsResults(impl.memory, result);
}

std::string programName(const ::testing::TestParamInfo<ProgramCase>& info) {
    const std::string file = info.param.file;
    return file.substr(0, file.find('.'));
}

INSTANTIATE_TEST_SUITE_P(R3000, CompiledProgram, ::testing::ValuesIn(kPrograms), programName);

}  // namespace
}  // namespace vektest
