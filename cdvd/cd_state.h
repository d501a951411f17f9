#pragma once
// The process-wide state of the CD/DVD handlers: the drive position, the
// last error, the disc image's cached size, the loose files registered under
// pseudo sector numbers with their indexes, and the stream record.
//
// Threading: every handler runs on the game thread, which is the only writer.
// The engine panel copies the state from the main thread (cdDebugSnapshot),
// so the scalars it shows are atomics and the strings and maps it shows are
// changed only under panelMutex. The game thread reads those without the
// lock, since no one else writes them.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "cdvd/cd_sector_source_image.h"
#include "cdvd/cd_stream_state.h"

namespace ps2_stubs {

inline constexpr uint32_t kCdSectorSize = 2048;
inline constexpr uint32_t kCdNoEndLbn = 0xFFFFFFFFu;
inline constexpr uint32_t kCdFirstPseudoLbn = 0x100000;

// One loose host file served under pseudo sector numbers: it covers
// baseLbn <= n < baseLbn + sectors, block n being the file's bytes from
// (n - baseLbn) * 2048 on.
struct CdRegisteredFile {
    std::string key;       // lower-case normalised guest path
    std::string hostPath;
    uint32_t bytes = 0;    // the file's size, at most 0xFFFFFFFF
    uint32_t baseLbn = 0;
    uint32_t sectors = 0;  // size / 2048 rounded up, at least 1

    bool covers(uint32_t lbn) const { return lbn >= baseLbn && lbn - baseLbn < sectors; }
};

class CdStreamClock;

struct CdState {
    CdState();
    CdState(const CdState&) = delete;
    CdState& operator=(const CdState&) = delete;

    // --- shown by the panel: atomics -----------------------------------------
    std::atomic<bool> initialized{false};
    std::atomic<bool> lastError{false};        // sceCdGetError answers -1 while set
    std::atomic<uint32_t> mode{0};             // last sceCdMmode value, never interpreted
    std::atomic<uint32_t> streamingLbn{0};     // the drive position
    std::atomic<uint32_t> endLbn{kCdNoEndLbn}; // end of the stream or looked-up file
    std::atomic<uint32_t> nextPseudoLbn{kCdFirstPseudoLbn};
    std::atomic<uint64_t> imageSize{0};
    std::atomic<bool> imageValid{false};       // imageSize is that of imageSizePath
    std::atomic<bool> leafIndexBuilt{false};

    // --- shown by the panel: written under panelMutex ------------------------
    mutable std::mutex panelMutex;
    std::string imageSizePath;
    std::unordered_map<std::string, CdRegisteredFile> registeredFiles;
    std::unordered_map<std::string, std::string> leafIndex;   // lower-case file name -> host path
    std::unordered_map<std::string, std::string> looseIndex;  // loose key -> host path
    std::string leafIndexRoot;

    // --- game thread only ------------------------------------------------------
    uint32_t alternateArgsLogCount = 0;
    uint32_t unresolvedLogCount = 0;
    uint32_t searchLogCount = 0;
    uint32_t emptyPathLogCount = 0;
    uint32_t emptyKeyLogCount = 0;
    std::string lastFailedPath;
    uint32_t failureRepeat = 0;
    CdStreamState stream;
    CdDiscImage image;              // the disc image, kept open between reads
    CdStreamClock* streamClock;     // vsync count and waits of the stream; the scheduler's

    // The registered file that covers lbn, or null.
    const CdRegisteredFile* fileCovering(uint32_t lbn) const;
};

// The one instance, built on first use and never destroyed.
CdState& cdState();

// The folder of the loose disc files: RuntimePaths' loose disc-file root,
// else its base folder, else the current directory, else ".".
std::string cdLooseFileRoot();

}  // namespace ps2_stubs
