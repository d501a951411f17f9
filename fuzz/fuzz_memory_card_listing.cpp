// Memory-card directory listings: any card contents, pattern and table size
// give entries that fit the guest's table and names that fit their field.

#include <cstdlib>
#include <filesystem>

#include "cdvd/memory_card.h"
#include "cdvd/memory_card_directory.h"
#include "fuzz/fuzz_guest.h"
#include "runtime/runtime_paths.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kPattern = 0x100000;
constexpr uint32_t kTable = 0x200000;
constexpr uint32_t kSync = 0x300000;

// A file or folder name from the input, with the bytes a host name cannot hold replaced.
std::string hostName(std::string_view raw) {
    // Works on a copy of any length, empty included, and returns a name that stays a single path
    // component: "a/b" becomes "a_b".
    std::string name(raw);
    for (char& c : name) {
        if (c == '/' || c == '\0') c = '_';
    }
    // An empty name or "." would mean the folder itself and ".." its parent, which for the card
    // root lies outside the card.
    if (name.empty() || name == "." || name == "..") name = "x";
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vekfuzz::FuzzGuest& guest = vekfuzz::fuzzGuest();
    vekfuzz::FuzzInput in(data, size);
    static bool started = false;
    const fs::path card = vekfuzz::fuzzFolder() / "mc0";
    // Runs once per process, and the card root must be set before sceMcInit is called.
    if (!started) {
        RuntimePaths paths = RuntimePaths::get();
        paths.memoryCardRoot = card;
        RuntimePaths::set(paths);
        guest.call(ps2_stubs::sceMcInit, {});
        started = true;
    }
    // Empties the card so a listing depends on this input alone, not on files left by earlier
    // ones.
    std::error_code ignored;
    fs::remove_all(card, ignored);
    fs::create_directories(card / "SAVE", ignored);
    const uint8_t files = in.u8() % 8;
    for (uint8_t i = 0; i < files; ++i) {
        const std::string name = hostName(in.bytes(in.u8() % 48));
        const fs::path at = (in.u8() & 1 ? card / "SAVE" : card) / name;
        if (in.u8() & 1) {
            fs::create_directory(at, ignored);
        } else {
            vekfuzz::writeFile(at, in.bytes(in.u8()));
        }
    }
    const uint32_t flags = in.u8() & 1;
    // A first byte below 0xF0 (240 of 256 values) keeps the count to 0-23; the rest take any
    // 32-bit count.
    const uint32_t maxEntries = in.u8() < 0xF0 ? in.u8() % 24 : in.u32();
    const uint32_t table = in.u8() < 0xF0 ? kTable : in.u32();
    const std::string pattern(in.bytes(0x400));
    // The extra byte copies the string's terminator, so no older pattern's tail follows it.
    guest.put(kPattern, std::string_view(pattern.c_str(), pattern.size() + 1));
    guest.call(ps2_stubs::sceMcGetDir, {0, 0, kPattern, flags, maxEntries, table});
    guest.call(ps2_stubs::sceMcSync, {0, kSync, kSync + 4});

    // Slots the call left unwritten are still zero from the previous input's clearing and pass.
    for (size_t i = 0; i < 24 && i * ps2_stubs::kMcDirEntrySize < 0x10000; ++i) {
        const uint8_t* entry = guest.rdram() + kTable + i * ps2_stubs::kMcDirEntrySize;
        if (entry[ps2_stubs::kMcDirEntrySize - 1] != 0) std::abort();  // the name field is terminated
    }
    std::memset(guest.rdram() + kTable, 0, 24 * ps2_stubs::kMcDirEntrySize);
    return 0;
}
