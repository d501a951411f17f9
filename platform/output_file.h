#pragma once
// Files the user names for output (VEK_LOG, VEK_AUDIO_PCM, the screenshots'
// prefix, the profile, the dump switches): opened without ever waiting, a
// refusal named with a reason the user can act on, and written with checked
// writes, so that a cut file is never taken for a whole one.

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace platform {

enum class OutputOpen {
    Replace,    // created, or cut to nothing when it is there
    Append,     // created, or written on at its end
    CreateNew,  // created only: a name that is there is refused (EEXIST)
};

// Opens path for writing without blocking. A FIFO with no reader is refused
// ("no program reads the FIFO"), as are a folder ("it is a folder"), a
// missing folder ("the folder <dir> does not exist"), a loop of links and a
// place that may not be written (the system's words). A regular file, a FIFO
// with a reader and a character device (/dev/null, a terminal) are taken;
// the descriptor is left blocking, as an ordinary one. Returns the
// descriptor (close-on-exec), or -1 with `why` set and errno saying why.
int openOutput(const std::string& path, OutputOpen how, std::string* why = nullptr);

// One output file on a descriptor of openOutput. Every write is checked; the
// first failure is kept (a short write, a full disk, a reader gone) and the
// writes after it are dropped, so one failure is named once.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    // Closes without removing anything (see close()).
    ~OutputFile();

    static OutputFile open(const std::string& path, OutputOpen how, std::string* why = nullptr);

    bool isOpen() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }
    const std::string& path() const { return path_; }
    // Whether the file is a regular file (not a FIFO or a device).
    bool isRegular() const { return regular_; }

    // Writes every byte; false when this or an earlier write failed.
    bool write(const void* bytes, std::size_t size);
    bool write(const std::string& text) { return write(text.data(), text.size()); }
    bool failed() const { return error_ != 0; }
    // The first failure's reason in words; empty when there is none.
    std::string error() const;

    // Closes; true when every byte reached the file. A regular file that was
    // not written whole is removed when removeIfCut is set, so that no cut
    // file stands where a whole one was promised.
    bool close(bool removeIfCut = true);

private:
    int fd_ = -1;
    int error_ = 0;
    bool regular_ = false;
    std::string path_;
};

// A write's failure in words: a FIFO or pipe whose reader has gone (EPIPE)
// is "no program reads it any more", others as the system says.
std::string writeFailureReason(int error);

// A write to a FIFO or pipe whose reader has gone, or past the size limit
// of the shell (ulimit -f), fails (EPIPE, EFBIG) and is named by its writer
// instead of ending the process without a word (SIGPIPE, SIGXFSZ). Called
// once at start.
void keepFailedWritesFromEndingTheProcess();

// A stdio stream ("wb" or "ab" as `how` says) on a descriptor of
// openOutput, for writers that format as they go. Null with `why` set on
// refusal. Closed with closeOutputStream.
std::FILE* openOutputStream(const std::string& path, OutputOpen how, std::string* why = nullptr);

// Flushes and closes a stream of openOutputStream; true when every byte
// reached the file, else false with `why` set. A regular file not written
// whole is removed when removeIfCut is set (path names it).
bool closeOutputStream(std::FILE* stream, const std::string& path, std::string* why = nullptr,
                       bool removeIfCut = true);

}  // namespace platform
