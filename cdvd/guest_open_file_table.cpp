/*
 * Gives guest paths descriptor numbers and carries out later calls by number. An open parses the
 * path, creates a memory file for a ROM path or a stdio stream for a host path, and takes the
 * mutex only to store the result. Read, write and seek hold the mutex for the whole file
 * operation, so they run one at a time and a close cannot destroy a file in use. statPath works
 * from the path alone and needs neither a descriptor nor the lock.
 */
#include "cdvd/guest_open_file_table.h"

#include <chrono>
#include <cstdio>
#include <limits>
#include <system_error>

#include "cdvd/rom0_profile_registry.h"

namespace fs = std::filesystem;

namespace {

// The stdio mode of a host file for the fio open flags.
const char* hostOpenMode(uint32_t flags) {
    // The order of the tests decides between flags: with read and write access truncate wins over
    // append, with write access alone append wins. "r+b" keeps the contents but needs an existing
    // file.
    const uint32_t access = flags & (kFioRead | kFioWrite);
    const bool append = (flags & kFioAppend) != 0;
    const bool create = (flags & kFioCreate) != 0;
    const bool truncate = (flags & kFioTruncate) != 0;
    if (access == (kFioRead | kFioWrite)) {
        if (truncate) return "w+b";
        if (append) return "a+b";
        return "r+b";
    }
    if (access == kFioWrite) {
        if (append) return "ab";
        if (create || truncate) return "wb";
        return "r+b";
    }
    return "rb";
}

// Read-write with create, without append or truncate: "r+b" needs the file,
// so a missing one is created empty instead.
bool createsMissingForUpdate(uint32_t flags) {
    // Only the five masked flags have to match; others, such as kFioExclusive, do not affect the
    // answer.
    return (flags & (kFioRead | kFioWrite | kFioAppend | kFioCreate | kFioTruncate)) ==
           (kFioRead | kFioWrite | kFioCreate);
}

bool changesDevice(uint32_t flags) { return (flags & (kFioWrite | kFioCreate | kFioTruncate)) != 0; }

int64_t secondsSinceEpoch(fs::file_time_type time) {
    // The file clock may count from an epoch of its own, so the time is converted to the system
    // clock before the seconds are taken.
    const auto system = std::chrono::file_clock::to_sys(time);
    return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

}  // namespace

std::unique_ptr<IPS2OpenFile> GuestOpenFileTable::openFile(const GuestPath& parsed, uint32_t flags,
                                                           const HostPathRoots& roots,
                                                           const Rom0ProfileRegistry& rom0,
                                                           std::string& openedAt) const {
    // A ROM file is read into memory as a whole, and openedAt stays empty because no host file
    // stands behind it.
    if (parsed.kind == kGuestPathRom) {
        // Read only: neither write access, create nor truncate (append is ignored).
        if ((flags & (kFioRead | kFioWrite | kFioCreate | kFioTruncate)) != kFioRead) return nullptr;
        std::vector<uint8_t> bytes;
        if (!rom0.readFile(parsed.path, bytes)) return nullptr;
        return std::make_unique<MemoryOpenFile>(std::move(bytes));
    }

    fs::path hostPath;
    if (!resolveGuestHostPath(parsed, roots, hostPath)) return nullptr;
    // Has to come before fopen, which could otherwise create or empty a file on a read-only
    // device.
    if (guestDeviceIsReadOnly(parsed) && changesDevice(flags)) return nullptr;

    std::error_code ec;
    const fs::file_status status = fs::status(hostPath, ec);
    // A missing file is not refused yet, because the open mode may create it. Any other status
    // error ends the open on the next line.
    const bool exists = status.type() != fs::file_type::not_found;
    if (exists && ec) return nullptr;
    // The exclusive flag counts only together with create.
    if (exists && (flags & kFioCreate) && (flags & kFioExclusive)) return nullptr;
    // A folder is not a file to read or write.
    if (exists && fs::is_directory(status)) return nullptr;

    std::FILE* stream = std::fopen(hostPath.c_str(), hostOpenMode(flags));
    // The test on exists matters: if fopen failed on a file that is there, for lack of permission
    // say, "w+b" must not get the chance to empty it.
    if (!stream && !exists && createsMissingForUpdate(flags)) stream = std::fopen(hostPath.c_str(), "w+b");
    if (!stream) return nullptr;
    openedAt = hostPath.string();
    return std::make_unique<HostOpenFile>(stream);
}

int32_t GuestOpenFileTable::open(std::string_view guestPath, uint32_t flags, const HostPathRoots& roots,
                                 const Rom0ProfileRegistry& rom0) {
    const GuestPath parsed = parseGuestPath(guestPath);
    if (parsed.kind == kGuestPathUnknown) return -1;
    std::string hostPath;
    // Opened before the lock is taken, so a slow host open does not hold up calls on other
    // descriptors. If no number is left below, the unique_ptr releases the file again.
    std::unique_ptr<IPS2OpenFile> file = openFile(parsed, flags, roots, rom0, hostPath);
    if (!file) return -1;

    std::lock_guard<std::mutex> lock(mutex_);
    // Numbers 0 to 2 are customary for the standard streams and are not handed out.
    if (nextDescriptor_ < 3) nextDescriptor_ = 3;
    // Descriptors are never reused; once the numbers run out, nothing more opens.
    if (nextDescriptor_ == std::numeric_limits<int32_t>::max()) return -1;
    const int32_t descriptor = nextDescriptor_++;
    entries_[descriptor] =
        GuestOpenFileEntry{std::move(file), parsed.device, std::string(guestPath), std::move(hostPath)};
    return descriptor;
}

int32_t GuestOpenFileTable::close(int32_t descriptor) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Erasing the entry destroys the file object it owns. A second close of the same number finds
    // nothing and gives -1.
    return entries_.erase(descriptor) ? 0 : -1;
}

int64_t GuestOpenFileTable::read(int32_t descriptor, void* destination, uint64_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = entries_.find(descriptor);
    return it == entries_.end() ? -1 : it->second.file->read(destination, length);
}

int64_t GuestOpenFileTable::write(int32_t descriptor, const void* source, uint64_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = entries_.find(descriptor);
    return it == entries_.end() ? -1 : it->second.file->write(source, length);
}

int64_t GuestOpenFileTable::seek(int32_t descriptor, int64_t offset, int32_t whence) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = entries_.find(descriptor);
    return it == entries_.end() ? -1 : it->second.file->seek(offset, whence);
}

bool GuestOpenFileTable::statPath(std::string_view guestPath, const HostPathRoots& roots,
                                  const Rom0ProfileRegistry& rom0, GuestPathStatus& status) const {
    // Cleared first, so values from an earlier call do not survive a failed lookup.
    status = GuestPathStatus{};
    const GuestPath parsed = parseGuestPath(guestPath);
    if (parsed.kind == kGuestPathUnknown) return false;

    if (parsed.kind == kGuestPathRom) {
        size_t size = 0;
        if (!rom0.fileSize(parsed.path, size)) return false;
        // The times of a ROM file keep their defaults.
        status.size = size;
        status.readOnly = true;
        return true;
    }

    fs::path hostPath;
    if (!resolveGuestHostPath(parsed, roots, hostPath)) return false;
    std::error_code ec;
    // Follows links, so a link is reported as its target and a dangling one as not found.
    const fs::file_status hostStatus = fs::status(hostPath, ec);
    if (ec || !fs::exists(hostStatus)) return false;

    if (fs::is_directory(hostStatus)) {
        status.isDirectory = true;
    } else {
        // Asked only for entries that are not folders; a folder keeps the default size.
        const uintmax_t size = fs::file_size(hostPath, ec);
        if (ec) return false;
        status.size = size;
    }

    // The last write time stands for all three times. If it cannot be read they keep their
    // defaults and the call still succeeds.
    const fs::file_time_type written = fs::last_write_time(hostPath, ec);
    if (!ec) {
        const int64_t seconds = secondsSinceEpoch(written);
        status.createTime = seconds;
        status.accessTime = seconds;
        status.modifyTime = seconds;
    }
    // Only the owner's write bit counts, not those of the group or others.
    status.readOnly = (hostStatus.permissions() & fs::perms::owner_write) == fs::perms::none;
    return true;
}

FileIoDebugSnapshot GuestOpenFileTable::snapshot() const {
    // Held while the rows are built, so they all show the table at one moment.
    std::lock_guard<std::mutex> lock(mutex_);
    FileIoDebugSnapshot rows;
    rows.reserve(entries_.size());
    for (const auto& [descriptor, entry] : entries_) {
        rows.push_back(FileIoDebugRow{descriptor, entry.device, entry.guestPath, entry.hostPath});
    }
    return rows;
}
