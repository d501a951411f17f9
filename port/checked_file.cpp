#include "port/checked_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/console_pipe.h"
#include "platform/host_clock.h"
#include "platform/regular_file.h"

namespace checked_file {
namespace {

namespace fs = std::filesystem;

// As many links as the kernel follows in one path before it gives up.
constexpr int kMaxLinks = 40;
// How long a rewrite waits for another one that writes the same file in
// place: that takes milliseconds, so a lock held longer is some other
// program's.
constexpr int64_t kLockWaitNs = 5'000'000'000;
// The copy of a rewrite: "<name>.vek-new.<pid>.<n>". It has a name only for
// the moment before it is renamed over the file (all the time where the file
// system has no unnamed files); its rewrite keeps it locked while it runs.
constexpr std::string_view kCopyMark = ".vek-new.";
// The checked text of a file being written in place: "<name>.vek-put". It
// is there only while that file is locked by its rewrite.
constexpr std::string_view kPutMark = ".vek-put";
// A file cut by a kill while it was written in place begins with at least
// this much of its new text, or all of it: the kernel copies a write into a
// file a page at a time, and a kill ends the process between pages or
// between the write and the cut to length.
constexpr size_t kPage = 4096;
// The largest checked text that finishing a write in place reads back.
constexpr off_t kMaxPutBytes = off_t{64} << 20;

std::atomic<unsigned> copiesMade{0};
std::atomic<bool> namedCopiesOnly{false};

// A descriptor closed with the object.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// The new text in its own file: removed with the object unless its name was
// taken over (renamed or kept), so that a failed rewrite leaves nothing.
struct Copy {
    Descriptor fd;
    std::string name;  // empty while the file is unnamed
    Copy() = default;
    Copy(const Copy&) = delete;
    Copy& operator=(Copy&& other) noexcept {
        drop();
        fd = std::move(other.fd);
        name = std::exchange(other.name, {});
        return *this;
    }
    ~Copy() { drop(); }
    void drop() {
        // Removed while still locked, so that no tidying rewrite takes it.
        if (!name.empty()) ::unlink(name.c_str());
        name.clear();
        fd = Descriptor();
    }
};

bool fail(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return false;
}

std::string systemWords(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return "the disk is full";
        case EROFS:
            return "its file system is read-only";
        default:
            return std::strerror(error);
    }
}

std::string folderWords(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return "its folder may not be written";
        case ENOENT:
        case ENOTDIR:
            return "its folder is missing";
        default:
            return systemWords(error);
    }
}

fs::path folderOf(const fs::path& target) {
    const fs::path folder = target.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

bool readsBack(int fd, std::string_view expected) {
    // One byte more than was written: a longer file is no copy either.
    std::string back(expected.size() + 1, '\0');
    const ssize_t have = platform::readAt(fd, back.data(), back.size(), 0);
    return have == ssize_t(expected.size()) && std::string_view(back.data(), expected.size()) == expected;
}

enum class Lock { Taken, Held, Unsupported };

Lock tryLock(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Lock::Taken;
        if (errno == EWOULDBLOCK) return Lock::Held;
        if (errno != EINTR) return Lock::Unsupported;
    }
}

// Takes the file's lock, waiting a bounded time for its holder to let go.
Lock lockWithin(int fd, int64_t waitNs) {
    const int64_t deadline = platform::monotonicNanoseconds() + waitNs;
    for (;;) {
        const Lock lock = tryLock(fd);
        if (lock != Lock::Held || platform::monotonicNanoseconds() >= deadline) return lock;
        platform::sleepNanoseconds(1'000'000);
    }
}

// Whether the name still leads to the file open on fd.
bool namesFile(const char* name, int fd) {
    struct stat opened {}, named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(name, &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

std::string copyName(const fs::path& target) {
    return target.string() + std::string(kCopyMark) + std::to_string(::getpid()) + "." +
           std::to_string(copiesMade.fetch_add(1) + 1);
}

// Whether a name in the target's folder is one of its copies:
// "<name>.vek-new.<pid>.<n>".
bool isCopyName(std::string_view name, std::string_view base) {
    if (!name.starts_with(base) || !name.substr(base.size()).starts_with(kCopyMark)) return false;
    const std::string_view numbers = name.substr(base.size() + kCopyMark.size());
    const size_t dot = numbers.find('.');
    const auto digits = [](std::string_view text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return dot != std::string_view::npos && digits(numbers.substr(0, dot)) && digits(numbers.substr(dot + 1));
}

// Removes a copy whose rewrite no longer runs: its lock is free.
void removeIfAbandoned(const std::string& name) {
    Descriptor fd(::open(name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) fd = Descriptor(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    if (tryLock(fd.get()) == Lock::Taken && namesFile(name.c_str(), fd.get())) ::unlink(name.c_str());
}

// A named copy beside the target, created exclusively and locked at once. A
// tidying rewrite may take a new name in the moment before the lock: then
// another name is made.
bool createNamed(const fs::path& target, mode_t mode, Copy& copy, std::string* why) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = copyName(target);
        Descriptor fd(::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!fd) {
            if (errno == EEXIST) continue;
            return fail(why, folderWords(errno));
        }
        if (tryLock(fd.get()) == Lock::Held || !namesFile(name.c_str(), fd.get())) continue;
        copy.fd = std::move(fd);
        copy.name = std::move(name);
        return true;
    }
    return fail(why, "no free name for its copy");
}

// Gives an unnamed copy a name beside the target.
bool nameBeside(const fs::path& target, Copy& copy) {
    const std::string self = "/proc/self/fd/" + std::to_string(copy.fd.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = copyName(target);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            (errno == ENOENT && ::linkat(copy.fd.get(), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)) {
            copy.name = std::move(name);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// Gives the copy the old file's owner, group and mode; false where the
// system does not allow it (a user who is not root may not give a file away,
// nor always keep a set-group bit).
bool takeOver(int fd, const struct stat& old) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) return false;
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        return false;
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0 || ::fstat(fd, &now) != 0) return false;
    return (now.st_mode & 07777) == (old.st_mode & 07777);
}

enum class Made { Yes, No, Unnameable };

// The new text written, synced and read back in a copy beside the target,
// with the old file's owner, group and mode where the system allows
// (ownerKept), and named. Made unnamed first, so that a kill before it is
// whole leaves nothing.
Made makeCopy(const fs::path& target, std::string_view contents, const struct stat* old, bool unnamed, Copy& copy,
              bool& ownerKept, std::string* why) {
    // With an old file the copy is the owner's alone until it has its mode.
    const mode_t mode = old ? 0600 : 0666;
    if (unnamed) {
        Descriptor fd(::open(folderOf(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
        if (fd) {
            tryLock(fd.get());
            copy.fd = std::move(fd);
        } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
            unnamed = false;
        } else {
            fail(why, folderWords(errno));
            return Made::No;
        }
    }
    if (!unnamed && !createNamed(target, mode, copy, why)) return Made::No;
    if (!platform::writeAll(copy.fd.get(), contents.data(), contents.size()) || ::fsync(copy.fd.get()) != 0) {
        fail(why, systemWords(errno));
        return Made::No;
    }
    if (!readsBack(copy.fd.get(), contents)) {
        fail(why, "it did not read back as written");
        return Made::No;
    }
    ownerKept = !old || takeOver(copy.fd.get(), *old);
    if (copy.name.empty() && !nameBeside(target, copy)) return Made::Unnameable;
    return Made::Yes;
}

bool makeCopyAnyway(const fs::path& target, std::string_view contents, const struct stat* old, Copy& copy,
                    bool& ownerKept, std::string* why) {
    Made made = makeCopy(target, contents, old, !namedCopiesOnly.load(), copy, ownerKept, why);
    if (made == Made::Unnameable) {
        // No /proc and no right to name an unnamed file: a named copy then.
        copy = Copy();
        made = makeCopy(target, contents, old, false, copy, ownerKept, why);
    }
    return made == Made::Yes;
}

// Writes the text over the open file from its start, cuts it to the text's
// length and reads it back.
bool writeOver(int fd, std::string_view contents, std::string* why) {
    if (::lseek(fd, 0, SEEK_SET) != 0 || !platform::writeAll(fd, contents.data(), contents.size()) ||
        ::ftruncate(fd, off_t(contents.size())) != 0 || ::fsync(fd) != 0) {
        return fail(why, systemWords(errno));
    }
    if (!readsBack(fd, contents)) return fail(why, "it did not read back as written");
    return true;
}

bool renameOver(Copy& copy, const fs::path& target, std::string* why) {
    if (::rename(copy.name.c_str(), target.c_str()) != 0) return fail(why, folderWords(errno));
    copy.name.clear();
    // The new name reaches the disk with its folder.
    const Descriptor folder(::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) ::fsync(folder.get());
    return true;
}

// Writes the file in place, so that its other names see the new text and it
// stays its owner's. The checked copy stands beside it as "<name>.vek-put"
// while the file is written: a kill then leaves the whole new text there, for
// the next settle() to finish the write with.
bool replaceInPlace(const fs::path& target, int fd, const struct stat& old, Copy& copy, std::string_view contents,
                    std::string* why) {
    if (lockWithin(fd, kLockWaitNs) == Lock::Held) return fail(why, "another program is writing it");
    // Room for a longer text first, so that a full disk refuses it before
    // the file is touched.
    if (contents.size() > size_t(old.st_size) && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(contents.size())) != 0 &&
        (errno == ENOSPC || errno == EDQUOT)) {
        return fail(why, systemWords(errno));
    }
    const std::string put = target.string() + std::string(kPutMark);
    if (::rename(copy.name.c_str(), put.c_str()) != 0) return fail(why, folderWords(errno));
    copy.name = put;
    if (!writeOver(fd, contents, why)) {
        // The file may be cut: its whole new text stays beside it.
        copy.name.clear();
        return false;
    }
    copy.drop();  // while the file is still locked
    return true;
}

// Finishes a write in place that a kill cut short, from its checked copy.
void finishPut(const fs::path& target) {
    const std::string put = target.string() + std::string(kPutMark);
    struct stat status {};
    if (::lstat(put.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    const Descriptor fd(::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        // The file is gone since: its copy has nothing left to finish.
        if (errno == ENOENT) ::unlink(put.c_str());
        return;
    }
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || (status.st_mode & S_IWUSR) == 0) return;
    // A running rewrite holds the lock for as long as its copy stands.
    if (lockWithin(fd.get(), kLockWaitNs) == Lock::Held) return;
    const Descriptor putFd(::open(put.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!putFd || ::fstat(putFd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > kMaxPutBytes) {
        return;
    }
    std::string text(size_t(status.st_size) + 1, '\0');
    const ssize_t length = platform::readAt(putFd.get(), text.data(), text.size(), 0);
    if (length != status.st_size) return;
    text.resize(size_t(length));
    std::string now(text.size() + 1, '\0');
    const ssize_t have = platform::readAt(fd.get(), now.data(), now.size(), 0);
    if (have < 0) return;
    now.resize(size_t(have));
    // Cut by a kill: the file begins with its new text's first page (or all
    // of it). Anything else was written by someone else since, or never
    // touched, and stays as it is.
    const size_t begun = std::min(text.size(), kPage);
    const bool cut = now != text && begun > 0 && now.size() >= begun && now.compare(0, begun, text, 0, begun) == 0;
    if (!cut || writeOver(fd.get(), text, nullptr)) ::unlink(put.c_str());
}

// What rewrites of the target killed in the middle left beside it.
void tidy(const fs::path& target) {
    const std::string base = target.filename().string();
    if (base.empty()) return;
    const fs::path folder = folderOf(target);
    std::vector<std::string> copies;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (isCopyName(entry->d_name, base)) copies.push_back((folder / entry->d_name).string());
        }
        ::closedir(dir);
    }
    for (const std::string& name : copies) removeIfAbandoned(name);
    finishPut(target);
}

// Whether a file found where the rewrite writes may be replaced at all.
bool mayReplace(const struct stat& old, std::string* why) {
    if (!S_ISREG(old.st_mode)) return fail(why, S_ISDIR(old.st_mode) ? "it is a folder" : "it is not a regular file");
    // A file its owner may not write is read-only by choice: root, who may
    // write anything, leaves it too.
    if ((old.st_mode & S_IWUSR) == 0) return fail(why, "it is read-only");
    return true;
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

void useNamedCopiesOnly(bool namedOnly) { namedCopiesOnly = namedOnly; }

void settle(const std::filesystem::path& file) {
    const fs::path target = replacedPath(file);
    if (!target.empty()) tidy(target);
}

bool replace(const std::filesystem::path& file, std::string_view contents, std::string* why) {
    const fs::path target = replacedPath(file);
    if (target.empty()) return fail(why, "its links form a loop");
    tidy(target);

    Copy copy;
    bool ownerKept = true;
    struct stat old {};
    if (::stat(target.c_str(), &old) != 0) {
        if (errno != ENOENT) return fail(why, systemWords(errno));
        // A new file: it gets the mode of any new file.
        return makeCopyAnyway(target, contents, nullptr, copy, ownerKept, why) && renameOver(copy, target, why);
    }
    if (!mayReplace(old, why)) return false;
    const Descriptor fd(::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        const int error = errno;
        if (error != EACCES && error != EPERM) return fail(why, systemWords(error));
        const bool writable = ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0;
        return fail(why, writable ? "it may not be read back" : "it may not be written");
    }
    if (::fstat(fd.get(), &old) != 0) return fail(why, systemWords(errno));
    if (!mayReplace(old, why)) return false;  // it may have changed since

    if (!makeCopyAnyway(target, contents, &old, copy, ownerKept, why)) return false;
    if (old.st_nlink > 1 || !ownerKept) return replaceInPlace(target, fd.get(), old, copy, contents, why);
    return renameOver(copy, target, why);
}

}  // namespace checked_file
