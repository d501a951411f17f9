#pragma once
// Reads from host files into memory that a diagnostic may keep
// write-protected. The RAM write trap makes one host page read-only so that
// its fault handler sees, and single-steps, every CPU store into it; the
// kernel does not go through that handler, so a read(2) straight into the
// page (the large fread of a disc or host file into guest memory) fails with
// EFAULT and leaves the load short. readStream reads the part of its
// destination that lies in the watched range through a small bounce buffer
// and copies it in with ordinary stores, which the trap lets through and
// reports as it reports any write; the rest is read in place.

#include <cstddef>
#include <cstdio>

namespace platform {

// The watched range (length 0: none). Set by the trap before it protects the
// range, once; readers may run on any thread.
void setWatchedRange(const void* begin, std::size_t length);

// fread(destination, 1, length, stream), safe for a destination that
// overlaps the watched range: the bytes read, as fread gives them, with the
// stream's error flag set when fread would set it.
std::size_t readStream(std::FILE* stream, void* destination, std::size_t length);

}  // namespace platform
