// C programs compiled at test time by the MIPS cross compiler, run to
// completion on the interpreter and compared word for word with the same C
// code compiled into this test and run on the host.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "iop/cpu_context.h"
#include "iop/memory.h"
#include "iop/r3000_interpreter.h"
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

class CompiledProgram : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(CompiledProgram, GivesTheHostsResults) {
    if (!hasMipsCrossCompiler()) {
        GTEST_SKIP() << kMipsCrossCompiler
                     << " is not installed (setup.sh installs gcc-mipsel-linux-gnu); the compiled R3000 programs "
                        "cannot be built";
    }
    const ProgramCase& c = GetParam();
    TempDir dir;
    std::string error;
    const auto program = buildMipsProgram({std::filesystem::path(VEK_SOURCE_DIR) / "tests/iop/programs" / c.file},
                                          kProgramBase, "run", dir.path(), error);
    ASSERT_TRUE(program.has_value()) << error;

    auto memory = std::make_unique<IopMemory>();
    R3000Interpreter cpu(*memory);
    ASSERT_TRUE(memory->writeBlock(kProgramBase, program->image.data(), uint32_t(program->image.size())));
    IopCpuContext ctx;
    ctx.pc = program->entry;
    ctx.gpr[reg::kRa] = kCallReturnSentinel;
    ctx.gpr[reg::kSp] = kStackTop;
    ctx.gpr[reg::kA0] = kOutput;
    uint64_t steps = 0;
    while (ctx.pc != kCallReturnSentinel && steps < kStepLimit) {
        cpu.interpretR3000(ctx);
        ASSERT_FALSE(ctx.exceptionRaised) << "exception, Cause 0x" << std::hex << ctx.cop0[13] << " EPC 0x"
                                          << ctx.cop0[14];
        ++steps;
    }
    ASSERT_EQ(ctx.pc, kCallReturnSentinel) << "did not return within " << kStepLimit << " steps";

    std::vector<unsigned> expected(kOutputWords, 0);
    const unsigned expectedResult = c.host(expected.data());
    EXPECT_EQ(ctx.gpr[reg::kV0], expectedResult);
    for (unsigned i = 0; i < kOutputWords; ++i) {
        ASSERT_EQ(memory->read32(kOutput + 4 * i), expected[i]) << "output word " << i;
    }
}

std::string programName(const ::testing::TestParamInfo<ProgramCase>& info) {
    const std::string file = info.param.file;
    return file.substr(0, file.find('.'));
}

INSTANTIATE_TEST_SUITE_P(R3000, CompiledProgram, ::testing::ValuesIn(kPrograms), programName);

}  // namespace
}  // namespace vektest
