#pragma once
// The disc image as the sector source reads it: opened at the first read and
// kept open, so that a run of sectors costs one seek and one read. Another
// path closes the old file and opens the new one, and so does a new file at
// the same path (an image replaced by a rename: another device, inode, size
// or modification time).

#include <cstdint>
#include <cstdio>
#include <string>

namespace ps2_stubs {

class CdDiscImage {
public:
    CdDiscImage() = default;
    ~CdDiscImage();
    CdDiscImage(const CdDiscImage&) = delete;
    CdDiscImage& operator=(const CdDiscImage&) = delete;

    // Reads exactly length bytes from offset into destination. False when the
    // image cannot be opened or sought, or when it ends before the run does
    // (a truncated image); each of those is reported once per image path on
    // standard error. What was not read is left untouched.
    bool read(const std::string& path, uint64_t offset, uint8_t* destination, uint64_t length);

private:
    bool openFor(const std::string& path);
    // True when the file at the path is no longer the one held open.
    bool replacedOnDisk() const;
    void close();

    std::FILE* file_ = nullptr;
    std::string path_;  // the path of file_, or of the last failed open
    bool openFailureReported_ = false;
    bool shortReadReported_ = false;
};

}  // namespace ps2_stubs
