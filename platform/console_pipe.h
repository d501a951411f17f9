#pragma once
// A descriptor of the console (standard output or error) led through a pipe,
// so that a reader can keep what the program says while passing every byte
// on, unchanged, to the descriptor's former target.

#include <optional>

namespace platform {

struct PipedDescriptor {
    int readEnd = -1;      // what was written to the descriptor
    int consoleCopy = -1;  // the former target; -1 when no copy could be made
};

// Leads fd into a new pipe of 64 KB. Empty, and fd untouched, on failure.
std::optional<PipedDescriptor> pipeDescriptor(int fd);

// Points fd back at the console copy: the pipe's last write end closes, so
// its reader drains what is left and then reads the end.
void unpipeDescriptor(int fd, int consoleCopy);

// Writes all bytes to the descriptor, retrying short and interrupted writes;
// false on error, with errno saying why (ENOSPC for a write that made no
// progress). Takes no lock and allocates nothing: a signal handler may call it.
bool writeAll(int fd, const char* bytes, size_t count);

}  // namespace platform
