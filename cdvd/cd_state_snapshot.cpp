/*
 * Copies the CD state into a plain structure that the panel can keep and read without a lock. The
 * atomics are read one by one, then the strings, index sizes and file list are copied under
 * panelMutex, and the list is sorted at the end.
 */
#include "cdvd/cd_state_snapshot.h"

#include <algorithm>
#include <mutex>

#include "cdvd/cd_state.h"
#include "runtime/runtime_paths.h"

namespace ps2_stubs {

CdDebugSnapshot cdDebugSnapshot(const CdState& state) {
    CdDebugSnapshot copy;
    // Each atomic is loaded by itself, so the fields can come from slightly different moments
    // while the game thread runs.
    copy.initialized = state.initialized ? 1 : 0;
    copy.lastError = state.lastError ? -1 : 0;
    copy.mode = state.mode;
    copy.streamingLbn = state.streamingLbn;
    copy.endLbn = state.endLbn;
    copy.nextPseudoLbn = state.nextPseudoLbn;
    copy.imageSize = state.imageSize;
    copy.imageValid = state.imageValid ? 1 : 0;
    copy.resolvedRoot = cdLooseFileRoot();
    copy.imagePath = RuntimePaths::get().discImagePath.string();
    copy.leafIndexBuilt = state.leafIndexBuilt ? 1 : 0;
    {
        // The game thread changes the strings and maps only under this lock.
        std::lock_guard<std::mutex> lock(state.panelMutex);
        copy.imageSizePath = state.imageSizePath;
        copy.leafIndexRoot = state.leafIndexRoot;
        copy.leafIndexEntries = state.leafIndex.size();
        copy.looseIndexEntries = state.looseIndex.size();
        copy.files.reserve(state.registeredFiles.size());
        for (const auto& [key, file] : state.registeredFiles) {
            copy.files.push_back(CdDebugFile{file.key, file.hostPath, file.bytes, file.baseLbn, file.sectors});
        }
    }
    // The map has no useful order. Sorting after the lock is released keeps the game thread from
    // waiting on it.
    std::sort(copy.files.begin(), copy.files.end(),
              [](const CdDebugFile& a, const CdDebugFile& b) { return a.baseLbn < b.baseLbn; });
    return copy;
}

CdDebugSnapshot cdDebugSnapshot() { return cdDebugSnapshot(cdState()); }

}  // namespace ps2_stubs
