// A stand-in for the hardware GS renderer library: every entry records its
// call as one line of text, which the tests read back through the
// vekgs_test_* functions. Built twice: complete, and without vekgs_vsync.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gs/vekgs_entries.h"

namespace {

// One line per recorded call, in call order, so tests can check the sequence as well as the
// arguments.
std::vector<std::string> calls;
std::vector<uint8_t> lastGif;
// Aligned for 64-bit access. vekgs_regs hands out this same block at each call, and
// vekgs_test_reset zeroes it.
alignas(8) uint8_t registers[kVekgsRegisterBlockBytes];
int openResult = 1;
// The answers of vekgs_grab. vekgs_test_reset leaves them alone, so they carry over until
// vekgs_test_set_grab replaces them.
uint64_t grabId = 0;
int32_t grabWidth = 0;
int32_t grabHeight = 0;

void record(const std::string& line) { calls.push_back(line); }

}  // namespace

extern "C" {

// The parent is recorded only as present or absent, because a pointer's value would differ from
// run to run.
__attribute__((visibility("default"))) int vekgs_open(void* parent, float upscale, int renderer) {
    char line[96];
    std::snprintf(line, sizeof(line), "open parent=%d upscale=%.2f renderer=%d", parent != nullptr ? 1 : 0,
                  double(upscale), renderer);
    record(line);
    return openResult;
}

__attribute__((visibility("default"))) void* vekgs_regs() { return registers; }

__attribute__((visibility("default"))) void vekgs_gif(const void* bytes, uint32_t qwords) {
    record("gif " + std::to_string(qwords));
    const auto* begin = static_cast<const uint8_t*>(bytes);
    // Takes a copy, so the bytes can be checked after the caller has reused its buffer. Widening
    // before the multiplication keeps 0x10000000 quadwords from wrapping to 0 bytes.
    lastGif.assign(begin, begin + size_t(qwords) * 16);
}

#ifndef VEK_FAKE_GS_WITHOUT_VSYNC
__attribute__((visibility("default"))) void vekgs_vsync(int parity) { record("vsync " + std::to_string(parity)); }
#endif

__attribute__((visibility("default"))) void vekgs_snapshot(const char* path) {
    record(std::string("snapshot ") + path);
}

__attribute__((visibility("default"))) void vekgs_close(int reason) { record("close " + std::to_string(reason)); }

__attribute__((visibility("default"))) uint64_t vekgs_frames_shown() { return 42; }

__attribute__((visibility("default"))) uint64_t vekgs_grab(uint64_t lastId, void* buffer, uint32_t capacity,
                                                           int32_t* width, int32_t* height) {
    record("grab " + std::to_string(lastId) + " " + std::to_string(capacity));
    // Marks just the first four bytes, and none when the capacity is smaller. The width and height
    // are written regardless, so those pointers must be valid.
    if (capacity >= 4) std::memset(buffer, 0x7F, 4);
    *width = grabWidth;
    *height = grabHeight;
    return grabId;
}

__attribute__((visibility("default"))) void vekgs_wide(int wide) { record("wide " + std::to_string(wide)); }

__attribute__((visibility("default"))) int vekgs_wireframe(int request) {
    record("wireframe " + std::to_string(request));
    return 1;
}

// Derived from the argument so that a test can tell it was passed through: 16667 gives 16667001.
// The call itself is not recorded.
__attribute__((visibility("default"))) int64_t vekgs_pace(uint32_t periodMicros) {
    return int64_t(periodMicros) * 1000 + 1;
}

// --- for the tests ---------------------------------------------------------------

__attribute__((visibility("default"))) uint32_t vekgs_test_call_count() { return uint32_t(calls.size()); }

// The pointer belongs to the recorded string, so it must be used before further calls or a reset
// change the list. An index past the end gives an empty string.
__attribute__((visibility("default"))) const char* vekgs_test_call(uint32_t index) {
    return index < calls.size() ? calls[index].c_str() : "";
}

__attribute__((visibility("default"))) const uint8_t* vekgs_test_last_gif(uint32_t* bytes) {
    *bytes = uint32_t(lastGif.size());
    return lastGif.data();
}

__attribute__((visibility("default"))) void vekgs_test_reset(int nextOpenResult) {
    calls.clear();
    lastGif.clear();
    std::memset(registers, 0, sizeof(registers));
    openResult = nextOpenResult;
}

__attribute__((visibility("default"))) void vekgs_test_set_grab(uint64_t id, int32_t width, int32_t height) {
    grabId = id;
    grabWidth = width;
    grabHeight = height;
}

}  // extern "C"
