// PS2IopHostAdapter's host paths and read-only host files. Every host path
// the IOP side reaches goes through the guest paths' root rules: a guest path
// resolves only below its device's root, and a host file opens only when it
// lies (symbolic links followed) inside one of the run's folders or is the
// disc image.

#include <filesystem>
#include <system_error>

#include "runtime/guest_path.h"
#include "runtime/host_root.h"
#include "sif/ps2_iop_host_adapter.h"
#include "runtime/runtime_paths.h"

namespace fs = std::filesystem;

std::string PS2IopHostAdapter::hostPath(uint32_t kind) {
    const RuntimePaths paths = RuntimePaths::get();
    switch (kind) {
        case kovu::iop::kHostPathDiscFiles: return paths.discFilesRoot.string();
        case kovu::iop::kHostPathDiscImage: return paths.discImagePath.string();
        case kovu::iop::kHostPathHostRoot: return paths.hostRoot.string();
        case kovu::iop::kHostPathMemoryCard: return paths.memoryCardRoot.string();
        default: return paths.baseFolder.string();
    }
}

std::string PS2IopHostAdapter::resolveHostPath(std::string_view guestPath) {
    const RuntimePaths paths = RuntimePaths::get();
    const HostPathRoots roots{paths.hostRoot, paths.discFilesRoot, paths.memoryCardRoot};
    fs::path host;
    if (!resolveGuestHostPath(guestPath, roots, host)) return {};
    return host.string();
}

namespace {

// The path with symbolic links followed as far as it exists; empty on error.
fs::path realPath(const fs::path& path) {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(RuntimePaths::makeAbsolute(path), ec);
    return ec ? fs::path() : real;
}

// Whether a host file may be opened for the IOP side: inside the base
// folder, the host: root, the loose disc-file root or the memory-card root,
// or the disc image itself.
bool mayOpenForIop(const fs::path& file) {
    const fs::path real = realPath(file);
    if (real.empty()) return false;
    const RuntimePaths paths = RuntimePaths::get();
    for (const fs::path* root : {&paths.baseFolder, &paths.hostRoot, &paths.discFilesRoot, &paths.memoryCardRoot}) {
        if (root->empty()) continue;
        const fs::path realRoot = realPath(*root);
        if (!realRoot.empty() && pathIsWithin(real, realRoot)) return true;
    }
    return !paths.discImagePath.empty() && real == realPath(paths.discImagePath);
}

}  // namespace

uint64_t PS2IopHostAdapter::openHostFile(std::string_view path) {
    if (path.empty()) return 0;
    const fs::path file{std::string(path)};
    if (!mayOpenForIop(file)) return 0;
    std::FILE* stream = std::fopen(file.c_str(), "rb");
    if (stream == nullptr) return 0;
    std::error_code ec;
    const uintmax_t size = fs::file_size(file, ec);
    if (ec) {
        std::fclose(stream);
        return 0;
    }
    std::lock_guard<std::mutex> lock(hostFilesMutex_);
    uint64_t handle = nextHostFile_++;
    if (handle == 0) {
        handle = 1;
        nextHostFile_ = 2;
    }
    hostFiles_[handle] = HostFileEntry{stream, uint64_t(size)};
    return handle;
}

bool PS2IopHostAdapter::hostFileSize(uint64_t handle, uint64_t& size) {
    size = 0;
    std::lock_guard<std::mutex> lock(hostFilesMutex_);
    const auto found = hostFiles_.find(handle);
    if (found == hostFiles_.end() || found->second.file == nullptr) return false;
    size = found->second.size;
    return true;
}

bool PS2IopHostAdapter::readHostFile(uint64_t handle, uint64_t offset, void* destination, size_t length,
                                     size_t& count) {
    count = 0;
    if (destination == nullptr && length != 0) return false;
    std::lock_guard<std::mutex> lock(hostFilesMutex_);
    const auto found = hostFiles_.find(handle);
    if (found == hostFiles_.end() || int64_t(offset) < 0 || found->second.file == nullptr) return false;
    std::FILE* stream = found->second.file;
    if (fseeko(stream, off_t(offset), SEEK_SET) != 0) return false;
    count = std::fread(destination, 1, length, stream);
    if (count == length) return true;
    if (std::ferror(stream)) {
        std::clearerr(stream);
        return false;
    }
    return true;
}

void PS2IopHostAdapter::closeHostFile(uint64_t handle) {
    std::FILE* stream = nullptr;
    {
        std::lock_guard<std::mutex> lock(hostFilesMutex_);
        const auto found = hostFiles_.find(handle);
        if (found == hostFiles_.end()) return;
        stream = found->second.file;
        hostFiles_.erase(found);
    }
    if (stream != nullptr) std::fclose(stream);
}
