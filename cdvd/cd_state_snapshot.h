#pragma once
// The engine panel's copy of the CD state: self-contained, owning its strings
// and its list, taken from any thread while the game thread goes on.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ps2_stubs {

struct CdState;

struct CdDebugFile {
    std::string key;
    std::string hostPath;
    uint32_t bytes = 0;
    uint32_t baseLbn = 0;
    uint32_t sectors = 0;
};

struct CdDebugSnapshot {
    uint8_t initialized = 0;
    int32_t lastError = 0;  // -1 when set
    uint32_t mode = 0;
    uint32_t streamingLbn = 0;
    uint32_t endLbn = 0;
    uint32_t nextPseudoLbn = 0;
    uint64_t imageSize = 0;
    uint8_t imageValid = 0;
    std::string resolvedRoot;   // cdLooseFileRoot()
    std::string imagePath;      // RuntimePaths' disc image path
    std::string imageSizePath;
    std::string leafIndexRoot;
    uint8_t leafIndexBuilt = 0;
    size_t leafIndexEntries = 0;
    size_t looseIndexEntries = 0;
    std::vector<CdDebugFile> files;  // sorted by base LBN
};

CdDebugSnapshot cdDebugSnapshot(const CdState& state);
// The copy of the process-wide state.
CdDebugSnapshot cdDebugSnapshot();

}  // namespace ps2_stubs
