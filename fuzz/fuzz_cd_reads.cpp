// CD reads on any disc image and request: a run is read only where it lies
// in the image, loose files answer through their pseudo sectors, and nothing
// lands outside RDRAM.

#include <filesystem>

#include "cdvd/cd_read.h"
#include "cdvd/loose_file_index.h"
#include "fuzz/fuzz_guest.h"
#include "runtime/runtime_paths.h"

namespace {

namespace fs = std::filesystem;

// Turns each fuzzer input into one disc request: the leading bytes choose the handler and its
// arguments, and whatever is left becomes the disc image on the host. Guest and CD setup are made
// on the first input and kept for later ones, while the image file is rewritten every time.
// Results are not compared with anything here.
constexpr uint32_t kPath = 0x100000;
constexpr uint32_t kRecord = 0x100400;
constexpr uint32_t kChain = 0x100800;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vekfuzz::FuzzGuest& guest = vekfuzz::fuzzGuest();
    vekfuzz::FuzzInput in(data, size);
    static bool started = false;
    const fs::path image = vekfuzz::fuzzFolder() / "disc.iso";
    const fs::path loose = vekfuzz::fuzzFolder() / "loose";
    if (!started) {
        RuntimePaths paths = RuntimePaths::get();
        paths.discImagePath = image;
        paths.discFilesRoot = loose;
        RuntimePaths::set(paths);
        std::error_code ignored;
        fs::create_directories(loose / "DATA", ignored);
        vekfuzz::writeFile(loose / "DATA" / "FILE.BIN", std::string(5000, 'f'));
        guest.call(ps2_stubs::sceCdInit, {});
        started = true;
    }
    const uint8_t kind = in.u8() % 3;
    // Each value draws a selector byte first; below 0xC0 it stays in a small range (lbn up to 255,
    // sectors up to 7), otherwise it is a raw word. An exhausted input yields zeros and so takes
    // the small branch. The order of draws is the input format, so changing it alters what saved
    // inputs mean.
    const uint32_t lbn = in.u8() < 0xC0 ? in.u8() : in.u32();
    const uint32_t sectors = in.u8() < 0xC0 ? in.u8() % 8 : in.u32();
    const uint32_t buffer = in.u8() < 0xC0 ? 0x200000 + (in.u32() & 0xFFFF) : in.u32();
    const std::string path(in.bytes(in.u8()));
    // Must be the last draw, because rest() consumes all remaining bytes.
    vekfuzz::writeFile(image, in.rest());

    switch (kind) {
        case 0: guest.call(ps2_stubs::sceCdRead, {lbn, sectors, buffer, 0}); break;
        case 1: {
            // A chain of (lbn, sectors, buffer) records ending at 0xFFFFFFFF.
            const uint32_t chain[] = {lbn, sectors, buffer, lbn + 1, 1, 0x300000, 0xFFFFFFFF, 0, 0};
            guest.put(kChain, std::string_view(reinterpret_cast<const char*>(chain), sizeof(chain)));
            guest.call(ps2_stubs::sceCdReadChain, {kChain, 0});
            break;
        }
        default: {
            // The extra byte copies the terminator, so the guest string ends even when path is
            // empty.
            guest.put(kPath, std::string_view(path.c_str(), path.size() + 1));
            guest.call(ps2_stubs::sceCdSearchFile, {kRecord, kPath});
            // The record's first word, joined little-endian, is the sector to read, whatever the
            // search returned: bytes 10 27 00 00 give 0x2710.
            guest.call(ps2_stubs::sceCdRead, {guest.rdram()[kRecord] | (uint32_t{guest.rdram()[kRecord + 1]} << 8) |
                                                  (uint32_t{guest.rdram()[kRecord + 2]} << 16) |
                                                  (uint32_t{guest.rdram()[kRecord + 3]} << 24),
                                              sectors, buffer, 0});
            break;
        }
    }
    return 0;
}
