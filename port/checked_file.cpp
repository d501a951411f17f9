#include "port/checked_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/console_pipe.h"
#include "platform/regular_file.h"

namespace checked_file {
namespace {

// As many links as the kernel follows in one path before it gives up.
constexpr int kMaxLinks = 40;

bool readsBack(int fd, std::string_view expected) {
    // One byte more than was written: a longer file is no copy either.
    std::string back(expected.size() + 1, '\0');
    const ssize_t have = platform::readAt(fd, back.data(), back.size(), 0);
    return have == ssize_t(expected.size()) && std::string_view(back.data(), expected.size()) == expected;
}

// A name beside the target that no one else uses: the target's name with
// ".new" and a number, created exclusively.
int createBeside(const std::filesystem::path& target, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target.string() + ".new";
        if (attempt > 0) name += "." + std::to_string(::getpid()) + "." + std::to_string(attempt);
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

std::filesystem::path replacedPath(const std::filesystem::path& file) {
    std::filesystem::path path = file;
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        std::string target(static_cast<size_t>(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size()) return {};
        target.resize(static_cast<size_t>(n));
        const std::filesystem::path next(target);
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return {};
}

bool replace(const std::filesystem::path& file, std::string_view contents) {
    const std::filesystem::path target = replacedPath(file);
    if (target.empty()) return false;
    // The old file's permissions; a new file gets those of any new file.
    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    if (existed && !S_ISREG(old.st_mode)) return false;
    if (!existed && errno != ENOENT) return false;

    std::string beside;
    const int fd = createBeside(target, beside);
    if (fd < 0) return false;
    bool ok = platform::writeAll(fd, contents.data(), contents.size()) && ::fsync(fd) == 0 && readsBack(fd, contents);
    if (ok && existed) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok) ok = ::rename(beside.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(beside.c_str());
    return ok;
}

}  // namespace checked_file
