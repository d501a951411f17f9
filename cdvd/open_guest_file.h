#pragma once
// The open-file objects behind guest fio descriptors: a host file below one
// of the roots, or a read-only in-memory copy of a rom0: file.

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

// Seek origins of the guest's lseek.
enum GuestSeekWhence : int32_t {
    kGuestSeekSet = 0,
    kGuestSeekCurrent = 1,
    kGuestSeekEnd = 2,
};

class IPS2OpenFile {
public:
    virtual ~IPS2OpenFile() = default;
    // Bytes read, or -1.
    virtual int64_t read(void* destination, uint64_t length) = 0;
    // Bytes written, or -1.
    virtual int64_t write(const void* source, uint64_t length) = 0;
    // The new position, or -1.
    virtual int64_t seek(int64_t offset, int32_t whence) = 0;
};

// A host file stream, owned and closed by the object.
class HostOpenFile final : public IPS2OpenFile {
public:
    explicit HostOpenFile(std::FILE* stream) : stream_(stream) {}
    ~HostOpenFile() override;
    HostOpenFile(const HostOpenFile&) = delete;
    HostOpenFile& operator=(const HostOpenFile&) = delete;

    int64_t read(void* destination, uint64_t length) override;
    int64_t write(const void* source, uint64_t length) override;
    // The offset must fit a signed 32-bit value; the result is the full
    // position after the seek.
    int64_t seek(int64_t offset, int32_t whence) override;

private:
    enum class LastOperation { None, Read, Write };
    // A stream opened for update needs a positioning call between a read and a
    // following write (and the other way round).
    void switchTo(LastOperation next);

    std::FILE* stream_;
    LastOperation last_ = LastOperation::None;
};

// A read-only file over a copy of its bytes.
class MemoryOpenFile final : public IPS2OpenFile {
public:
    explicit MemoryOpenFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    int64_t read(void* destination, uint64_t length) override;
    int64_t write(const void* source, uint64_t length) override;
    // Positions from 0 to the size, the end included.
    int64_t seek(int64_t offset, int32_t whence) override;

private:
    std::vector<uint8_t> bytes_;
    uint64_t position_ = 0;
};
