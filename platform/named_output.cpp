/*
 * Writes a list of byte pieces to a file the user named and prints a failure once per switch and
 * reason. writeNamedOutput() collects the reason from opening or closing the file, then hands it
 * to reportOutputFailure(), which remembers for the whole process what it has printed.
 */
#include "platform/named_output.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "platform/output_file.h"

namespace platform {

std::string outputFailureLine(std::string_view what, std::string_view path, std::string_view reason) {
    std::string line = "[vek] ";
    line.append(what).append(": ").append(path).append(" not written (").append(reason).append(")");
    return line;
}

bool reportOutputFailure(const char* what, const std::string& path, const std::string& reason) {
    static std::mutex mutex;
    static std::set<std::string, std::less<>> reported;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // The path is left out of the key, so a hundred files failing alike print one line. The
        // newline keeps "ab" + "c" apart from "a" + "bc".
        if (!reported.emplace(std::string(what) + '\n' + reason).second) return false;
    }
    const std::string line = outputFailureLine(what, path, reason);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return true;
}

bool writeNamedOutput(const char* what, const std::string& path, std::initializer_list<OutputPiece> pieces,
                      std::string* why) {
    std::string reason;
    OutputFile file = OutputFile::open(path, OutputOpen::Replace, &reason);
    if (file.isOpen()) {
        for (const OutputPiece& piece : pieces) {
            // A failed write only ends the loop; the verdict and its reason come from close() and
            // error() below.
            if (!file.write(piece.bytes, piece.size)) break;
        }
        if (file.close()) return true;
        reason = file.error();
    }
    if (why) *why = reason;
    if (what != nullptr) reportOutputFailure(what, path, reason);
    return false;
}

}  // namespace platform
