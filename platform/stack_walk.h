#pragma once
// The back-trace of a thread that a signal interrupted, taken inside the
// signal handler without trusting the interrupted thread's state: the
// interrupted instruction may lie where no code is (a call through a wild
// pointer) and the stack pointer may point at no memory. Every read of the
// stack goes through readOwnMemory, which asks the kernel to copy the bytes
// and so fails where a plain load would fault again; the unwind tables are
// those of the loaded files, found through the unwinder's lock-free lookup.
// Frames are followed by the tables' rules, so that code built without frame
// pointers unwinds too. An interrupted instruction without tables (a wild
// address) is left through the first return address at the top of the stack,
// else through the frame pointer; any other frame that cannot be followed
// ends the trace there.

#include <cstddef>
#include <cstdint>

namespace platform {

// Copies bytes of this process's memory; false when any of them cannot be
// read (unmapped, or without read access), without a fault. Safe in a signal
// handler; no sanitizer sees the read.
bool readOwnMemory(uint64_t address, void* into, size_t bytes);

// Walks the stack of the thread interrupted at context (the handler's third
// argument, a ucontext_t): frames[0] is the interrupted instruction, then
// the return addresses of its callers, at most capacity in all. depth counts
// the frames stored so far while the walk goes on, so that whoever stops it
// keeps what it found. Safe in a signal handler: no allocation, no lock, no
// read of memory that is not checked first.
void walkInterruptedStack(const void* context, void** frames, int capacity, int& depth);

}  // namespace platform
