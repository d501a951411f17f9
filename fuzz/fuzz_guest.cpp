#include "fuzz/fuzz_guest.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace vekfuzz {

namespace {
constexpr uint32_t kRdramBytes = 0x2000000;

// The synchronous renderer for every target that reaches the GS: the banded
// one's workers slow the short CI runs far below their fuzzing speed. Set at
// start-up, before any runtime makes its GS front end.
[[maybe_unused]] const bool gSynchronousRenderer = setenv("VEK_GSSINCRONO", "1", 0) == 0;
}

FuzzGuest::FuzzGuest() {
    if (!runtime_.memory.initialize(kRdramBytes)) {
        std::fprintf(stderr, "fuzz: guest memory could not be set up\n");
        std::abort();
    }
}

void FuzzGuest::call(GuestFunction handler, std::initializer_list<uint32_t> args) {
    static constexpr int kArgRegs[] = {kRegA0, kRegA1, kRegA2, kRegA3, kRegT0, kRegT1};
    ctx_ = R5900Context{};
    ctx_.gpr[kRegSp].u64[0] = 0x1FFFF00;
    ctx_.gpr[kRegGp].u64[0] = gp;
    size_t i = 0;
    for (uint32_t value : args) {
        if (i == std::size(kArgRegs)) break;
        ctx_.gpr[kArgRegs[i++]].u64[0] = value;
    }
    handler(rdram(), &ctx_, &runtime_);
}

void FuzzGuest::put(uint32_t address, std::string_view bytes) {
    const uint32_t offset = address & (kRdramBytes - 1);
    const size_t room = kRdramBytes - offset;
    std::memcpy(rdram() + offset, bytes.data(), bytes.size() < room ? bytes.size() : room);
}

FuzzGuest& fuzzGuest() {
    static FuzzGuest* guest = new FuzzGuest();  // never destroyed: inputs run until the process ends
    return *guest;
}

namespace {
std::filesystem::path* gFolder = nullptr;
void removeFolder() {
    std::error_code ignored;
    if (gFolder) std::filesystem::remove_all(*gFolder, ignored);
}
}  // namespace

const std::filesystem::path& fuzzFolder() {
    if (!gFolder) {
        gFolder = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                            ("vek-fuzz-" + std::to_string(getpid())));
        std::filesystem::create_directories(*gFolder);
        std::atexit(removeFolder);
    }
    return *gFolder;
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vekfuzz
