/*
 * Keeps one process-wide set of host paths behind a mutex and hands it out by value. Both setters
 * end in set, which normalises the fields and fills the gaps before it takes the lock, so readers
 * see either the old set or the finished new one. File system errors don't throw here; they select
 * a fallback path.
 */
#include "runtime/runtime_paths.h"

#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char* const kMemoryCardFolder = "mc0";

// The instance is written at start-up and read from several threads; the lock
// makes a copy taken during a write whole rather than torn.
struct PathsStore {
    std::mutex lock;
    RuntimePaths paths = RuntimePaths::defaults();
};

PathsStore& store() {
    static PathsStore instance;
    return instance;
}

}  // namespace

fs::path RuntimePaths::makeAbsolute(const fs::path& path) {
    if (path.empty()) return path;
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    // Without a usable current directory the path is still tidied, but it may stay relative.
    if (ec) return path.lexically_normal();
    return absolute.lexically_normal();
}

RuntimePaths RuntimePaths::defaults() {
    RuntimePaths paths;
    std::error_code ec;
    fs::path current = fs::current_path(ec);
    paths.baseFolder = ec ? fs::path(".") : current.lexically_normal();
    paths.hostRoot = paths.baseFolder;
    paths.discFilesRoot = paths.baseFolder;
    paths.memoryCardRoot = paths.baseFolder / kMemoryCardFolder;
    return paths;
}

RuntimePaths RuntimePaths::get() {
    PathsStore& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.paths;
}

void RuntimePaths::set(const RuntimePaths& paths) {
    RuntimePaths next;
    next.elfPath = makeAbsolute(paths.elfPath);
    next.baseFolder = makeAbsolute(paths.baseFolder);
    next.hostRoot = makeAbsolute(paths.hostRoot);
    next.discFilesRoot = makeAbsolute(paths.discFilesRoot);
    next.memoryCardRoot = makeAbsolute(paths.memoryCardRoot);
    next.discImagePath = makeAbsolute(paths.discImagePath);

    // The order matters: baseFolder is settled first because the three roots below fall back to
    // it.
    if (next.baseFolder.empty() && !next.elfPath.empty()) next.baseFolder = next.elfPath.parent_path();
    if (next.hostRoot.empty()) next.hostRoot = next.baseFolder;
    if (next.discFilesRoot.empty()) next.discFilesRoot = next.baseFolder;
    if (next.memoryCardRoot.empty()) next.memoryCardRoot = next.baseFolder / kMemoryCardFolder;

    PathsStore& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    s.paths = std::move(next);
}

void RuntimePaths::setFromElf(const fs::path& executable) {
    RuntimePaths next = get();
    next.elfPath = makeAbsolute(executable);
    // For /games/a/main.elf the folder is /games/a and the memory card root /games/a/mc0.
    if (!next.elfPath.empty()) next.baseFolder = next.elfPath.parent_path();
    if (!next.baseFolder.empty()) {
        // The roots are overwritten here because set fills only empty ones, and the copy from get
        // normally holds the previous roots.
        next.hostRoot = next.baseFolder;
        next.discFilesRoot = next.baseFolder;
        next.memoryCardRoot = next.baseFolder / kMemoryCardFolder;
    }
    set(next);
}
