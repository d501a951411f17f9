// The executable loader on any file: it refuses what it cannot place and
// never writes outside guest memory.

#include <memory>

#include "fuzz/fuzz_guest.h"
#include "runtime/ps2_runtime.h"

namespace {
constexpr int kInputsPerRuntime = 256;  // code regions build up across loads
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::unique_ptr<PS2Runtime> runtime;
    static int inputs = 0;
    if (!runtime || ++inputs % kInputsPerRuntime == 0) {
        runtime = std::make_unique<PS2Runtime>();
        runtime->memory.initialize(0x2000000);
    }
    const std::filesystem::path path = vekfuzz::fuzzFolder() / "game.elf";
    vekfuzz::writeFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
    runtime->loadELF(path.string());
    return 0;
}
