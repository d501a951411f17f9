/*
 * Builds the shared CD state, finds the loose file behind a sector and picks the folder for loose
 * files.
 */
#include "cdvd/cd_state.h"

#include <filesystem>
#include <system_error>

#include "cdvd/cd_stream_clock.h"
#include "runtime/runtime_paths.h"

namespace ps2_stubs {

CdState::CdState() : streamClock(&schedulerStreamClock()) {}

const CdRegisteredFile* CdState::fileCovering(uint32_t lbn) const {
    // The map is keyed by path, so a lookup by sector walks the entries. The returned pointer is
    // good only until its entry is erased.
    for (const auto& [key, file] : registeredFiles) {
        if (file.covers(lbn)) return &file;
    }
    return nullptr;
}

CdState& cdState() {
    // Never destroyed: handlers may still run while static objects are torn down.
    static CdState* const instance = new CdState();
    return *instance;
}

std::string cdLooseFileRoot() {
    const RuntimePaths paths = RuntimePaths::get();
    if (!paths.discFilesRoot.empty()) return paths.discFilesRoot.string();
    if (!paths.baseFolder.empty()) return paths.baseFolder.string();
    // The error_code form reports a failure without throwing, which leads to ".".
    std::error_code ec;
    const std::filesystem::path current = std::filesystem::current_path(ec);
    return ec ? std::string(".") : current.string();
}

}  // namespace ps2_stubs
