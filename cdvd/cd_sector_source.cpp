/*
 * Turns a run of disc sectors into bytes from the host. readCdSectors looks for a registered loose
 * file first and reads it through readHostFileRange; without one it checks the run against the
 * image's sector count and reads from the image held in CdState. Both ways end in timedRead, which
 * settles lastError, while a run refused before that point sets the flag itself. The image size is
 * cached in CdState beside the path it belongs to.
 */
#include "cdvd/cd_sector_source.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cdvd/cd_state.h"
#include "platform/host_clock.h"
#include "platform/watched_memory_read.h"
#include "runtime/runtime_paths.h"

namespace ps2_stubs {

namespace {

// Zero-fills the destination, runs the read, records its outcome in
// lastError and reports it when it was slow.
template <typename Read>
bool timedRead(CdState& state, uint64_t offset, uint8_t* destination, uint64_t length, Read read) {
    const bool timing = CdReadTiming::enabled();
    const int64_t started = timing ? platform::monotonicNanoseconds() : 0;
    // Filling first means that a short or failed read leaves zeros and not stale guest memory.
    // With length 0 the destination is not touched here.
    if (length != 0) std::memset(destination, 0, static_cast<size_t>(length));
    const bool ok = read();
    state.lastError = !ok;
    if (timing) {
        const double milliseconds = static_cast<double>(platform::monotonicNanoseconds() - started) / 1e6;
        if (milliseconds > CdReadTiming::kSlowReadMilliseconds) CdReadTiming::report(length, offset, milliseconds);
    }
    return ok;
}

bool imageSectorCount(CdState& state, const std::string& path, uint64_t& sectors) {
    if (path.empty()) return false;
    if (state.imageValid && state.imageSizePath == path) {
        sectors = state.imageSize / kCdSectorSize;
        return true;
    }
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    {
        // The lock covers just the string, which the panel copies from another thread; the size
        // and its valid flag are atomics.
        std::lock_guard<std::mutex> lock(state.panelMutex);
        state.imageSizePath = path;
    }
    state.imageSize = ec ? 0 : static_cast<uint64_t>(size);
    state.imageValid = !ec;
    if (ec) return false;
    // A partial last sector is dropped: 5,000 bytes give 2 sectors.
    sectors = state.imageSize / kCdSectorSize;
    return true;
}

}  // namespace

bool readHostFileRange(CdState& state, const std::string& path, uint64_t offset, uint8_t* destination,
                       uint64_t length) {
    return timedRead(state, offset, destination, length, [&] {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) return false;
        const bool sought = fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
        // The byte count is ignored on purpose of the rounding in CdRegisteredFile::sectors: a
        // 3,000-byte file covers 2 sectors, and reading both gives 3,000 bytes followed by the
        // 1,096 zeros that timedRead put there.
        if (sought && length != 0) platform::readStream(file, destination, static_cast<size_t>(length));
        std::fclose(file);
        return sought;
    });
}

bool cdImageSectorCount(CdState& state, uint64_t& sectors) {
    return imageSectorCount(state, RuntimePaths::get().discImagePath.string(), sectors);
}

bool readCdSectors(CdState& state, uint32_t lbn, uint32_t count, uint8_t* destination, uint64_t length) {
    if (const CdRegisteredFile* file = state.fileCovering(lbn)) {
        // The first sector alone picks the file. With baseLbn 0x100000, sector 0x100003 starts at
        // byte 3 * 2048 = 6,144.
        const uint64_t offset = static_cast<uint64_t>(lbn - file->baseLbn) * kCdSectorSize;
        return readHostFileRange(state, file->hostPath, offset, destination, length);
    }
    const std::string image = RuntimePaths::get().discImagePath.string();
    if (image.empty()) {
        std::fprintf(stderr, "sceCdRead unresolved LBN 0x%x sectors=%u (no mapped file and no configured CD image)\n",
                     lbn, count);
        std::fflush(stderr);
        state.lastError = true;
        return false;
    }
    uint64_t sectors = 0;
    // With 1,000 sectors, a run of 2 from 998 passes and a run of 3 is refused, as 1,001 > 1,000.
    // The sum is taken in 64 bits so that it cannot wrap. When the size is unknown the check is
    // skipped and the image read decides.
    if (imageSectorCount(state, image, sectors) &&
        (lbn >= sectors || static_cast<uint64_t>(lbn) + count > sectors)) {
        state.lastError = true;
        return false;
    }
    // Widened before the multiplication: in 32 bits the byte offset would wrap to 0 at sector
    // 0x200000.
    const uint64_t offset = static_cast<uint64_t>(lbn) * kCdSectorSize;
    return timedRead(state, offset, destination, length,
                     [&] { return state.image.read(image, offset, destination, length); });
}

bool readCdSectors(uint32_t lbn, uint32_t count, uint8_t* destination, uint64_t length) {
    return readCdSectors(cdState(), lbn, count, destination, length);
}

}  // namespace ps2_stubs
