#pragma once
// The remote control (VEK_TELECOMANDO): a command file that the program
// follows as it grows, one command a line. It holds keys for the game (for a
// count of the game's pad reads), reads and writes guest memory, asks for
// screenshots and dumps, drives the profiler and the black box, and ends the
// process. While it is active the input readers take their keys from it.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

class PS2Runtime;

namespace RemoteControl {

bool isActive();
// Held while the game's port-0 pad reads are below the key's release count.
bool isKeyHeld(int keyCode);

// The key code of a key name of the k command; -1 for an unknown name.
int keyCodeOf(std::string_view name);

// Whether the command file may drive the program: a regular file, not a
// link, owned by the user running the program and writable by nobody else
// (neither its group nor others).
// Empty when it may; else why not.
std::string refusalOf(const char* path);

// One command line (without its newline), run against the runtime (may be
// null). A malformed line is refused with a line on standard output.
void runLine(std::string_view line, PS2Runtime* runtime);

// Follows the file forever (every 10 ms), running each complete line.
[[noreturn]] void thread(std::string path, const std::atomic<PS2Runtime*>* runtime);

// Marks the remote control active and installs it into the input layer.
void activate();

// Reads what the file has gained since the last call and runs its complete
// lines (one pass over what was read); false when the file was refused or
// could not be read. A line that grows past kLineLimit bytes before its
// newline is refused with one line and skipped up to its newline, so an
// unended line holds no more than that.
class CommandFile {
public:
    static constexpr size_t kLineLimit = 4096;

    explicit CommandFile(std::string path) : path_(std::move(path)) {}
    bool poll(PS2Runtime* runtime);
    // Takes bytes the file gained, in order, and runs the lines they end.
    void feed(std::string_view bytes, PS2Runtime* runtime);
    // For tests: the memory held for the line not yet ended.
    size_t heldBytes() const { return pending_.capacity(); }

private:

    std::string path_;
    uint64_t offset_ = 0;
    std::string pending_;
    bool skippingLongLine_ = false;
    std::string lastRefusal_;
};

}  // namespace RemoteControl
