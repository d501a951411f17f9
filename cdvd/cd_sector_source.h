#pragma once
// The sector source of the CD handlers: a run of 2,048-byte logical blocks
// comes from a loose host file registered under pseudo sector numbers when
// one covers the first block, else from the disc image (block n at byte
// n * 2048). Every read sets or clears CdState::lastError.

#include <cstdint>
#include <string>

namespace ps2_stubs {

struct CdState;

// Reads the run lbn, lbn + 1, ... (count blocks) into length bytes at
// destination; true when it was read. A loose file's blocks past its end read
// as zeros. The image refuses a run that passes its sector count (nothing
// written) and a run it cannot deliver whole (zero-filled).
bool readCdSectors(CdState& state, uint32_t lbn, uint32_t count, uint8_t* destination, uint64_t length);
// The same on the process-wide state.
bool readCdSectors(uint32_t lbn, uint32_t count, uint8_t* destination, uint64_t length);

// The disc image's sector count (its size / 2048, rounded down); false when
// no image path is set or its size cannot be read. The size is asked once
// per image path; a failed query is asked again at the next call.
bool cdImageSectorCount(CdState& state, uint64_t& sectors);

// One read of a host file: zero-fills length bytes at destination, then reads
// up to length bytes from offset. True when the file opened and the seek
// worked, also when it ends first. Opens and closes the file at each call.
bool readHostFileRange(CdState& state, const std::string& path, uint64_t offset, uint8_t* destination,
                       uint64_t length);

// The timing of reads with VEK_CDTEMPI or VEK_TEMPI set (decided at the first read).
struct CdReadTiming {
    static constexpr double kSlowReadMilliseconds = 2.0;
    static bool enabled();
    // "[cd] read <KB> KB at <MB> MB: <ms> ms" on standard error.
    static void report(uint64_t length, uint64_t offset, double milliseconds);
};

}  // namespace ps2_stubs
