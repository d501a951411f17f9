#pragma once
// The files the diagnostics and the dump switches write under a name the
// user gives (a switch's path or prefix): opened by openOutput, so that none
// of them ever waits on a FIFO without a reader, written whole or removed,
// and a failure named on standard output, once per switch and reason:
//   [vek] VEK_IMGDUMP: /tmp/x/img_0.bin not written (the folder /tmp/x does not exist)

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace platform {

// The failure's line, without its newline.
std::string outputFailureLine(std::string_view what, std::string_view path, std::string_view reason);

// Prints that line on standard output (flushed), once per `what` and
// reason for the process, so that a dump that fails on every file for the
// same reason says so once; false when that line was printed already.
bool reportOutputFailure(const char* what, const std::string& path, const std::string& reason);

struct OutputPiece {
    const void* bytes;
    std::size_t size;
};

// Writes the pieces, in order, as the whole content of path (created or
// replaced). A regular file not written whole is removed, and the failure is
// named by reportOutputFailure under `what` (unless `what` is null); true
// when every byte reached the file. `why`, when given, takes the reason.
bool writeNamedOutput(const char* what, const std::string& path, std::initializer_list<OutputPiece> pieces,
                      std::string* why = nullptr);

}  // namespace platform
