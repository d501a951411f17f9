#pragma once
// The runtime's table of files the game opened through the fio calls.
// Descriptors are numbered from 3 and never reused while the runtime lives;
// one mutex guards the map and the next descriptor.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/guest_path.h"
#include "cdvd/open_guest_file.h"

class Rom0ProfileRegistry;

// PS2 fio open flags.
inline constexpr uint32_t kFioRead = 0x0001;
inline constexpr uint32_t kFioWrite = 0x0002;
inline constexpr uint32_t kFioAppend = 0x0100;
inline constexpr uint32_t kFioCreate = 0x0200;
inline constexpr uint32_t kFioTruncate = 0x0400;
inline constexpr uint32_t kFioExclusive = 0x0800;

struct GuestOpenFileEntry {
    std::unique_ptr<IPS2OpenFile> file;
    std::string device;     // device of the parsed guest path
    std::string guestPath;  // exactly as the game passed it
    std::string hostPath;   // the host file it was opened at; empty for a rom0: copy
};

// What statPath reports about a guest path. The three times are the host
// file's last write time in seconds since 1970-01-01 UTC (0 when unknown).
struct GuestPathStatus {
    bool isDirectory = false;
    bool readOnly = false;
    uint64_t size = 0;
    int64_t createTime = 0;
    int64_t accessTime = 0;
    int64_t modifyTime = 0;
};

struct FileIoDebugRow {
    int32_t descriptor = 0;
    std::string device;
    std::string guestPath;
    std::string hostPath;  // empty for a rom0: copy
};
// One row per open descriptor, in the map's order.
using FileIoDebugSnapshot = std::vector<FileIoDebugRow>;

class GuestOpenFileTable {
public:
    GuestOpenFileTable() = default;
    GuestOpenFileTable(const GuestOpenFileTable&) = delete;
    GuestOpenFileTable& operator=(const GuestOpenFileTable&) = delete;

    // A new descriptor (3 or above), or -1.
    int32_t open(std::string_view guestPath, uint32_t flags, const HostPathRoots& roots,
                 const Rom0ProfileRegistry& rom0);
    // 0 when the descriptor was open (its file is closed), else -1.
    int32_t close(int32_t descriptor);
    // The file operation's result, or -1 for an unknown descriptor.
    int64_t read(int32_t descriptor, void* destination, uint64_t length);
    int64_t write(int32_t descriptor, const void* source, uint64_t length);
    int64_t seek(int32_t descriptor, int64_t offset, int32_t whence);

    // True when the guest path names an existing file or folder; status is
    // cleared first. Takes no lock.
    bool statPath(std::string_view guestPath, const HostPathRoots& roots,
                  const Rom0ProfileRegistry& rom0, GuestPathStatus& status) const;

    FileIoDebugSnapshot snapshot() const;

private:
    // The open file, and in hostPath the host file it was opened at.
    std::unique_ptr<IPS2OpenFile> openFile(const GuestPath& parsed, uint32_t flags,
                                           const HostPathRoots& roots,
                                           const Rom0ProfileRegistry& rom0, std::string& hostPath) const;

    mutable std::mutex mutex_;
    std::unordered_map<int32_t, GuestOpenFileEntry> entries_;
    int32_t nextDescriptor_ = 3;
};
