#pragma once
// What the fuzz targets share: a reader over the fuzzer's bytes, a guest
// (runtime with 32 MB of guest memory) built once per process, handler calls
// with argument registers, and a temporary folder for host roots.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "runtime/guest_function.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"

namespace vekfuzz {

// Takes values from the front of the input; past its end every value is 0.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t u8() { return size_ > 0 ? (--size_, *data_++) : 0; }
    uint32_t u32() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= uint32_t{u8()} << (8 * i);
        return value;
    }
    // At most max bytes, fewer at the end of the input.
    std::string_view bytes(size_t max) {
        const size_t taken = max < size_ ? max : size_;
        std::string_view view(reinterpret_cast<const char*>(data_), taken);
        data_ += taken;
        size_ -= taken;
        return view;
    }
    std::string_view rest() { return bytes(size_); }
    size_t left() const { return size_; }

private:
    const uint8_t* data_;
    size_t size_;
};

class FuzzGuest {
public:
    FuzzGuest();
    PS2Runtime& runtime() { return runtime_; }
    uint8_t* rdram() { return runtime_.memory.getRDRAM(); }
    R5900Context& ctx() { return ctx_; }
    // Runs a handler with a0-a3, t0, t1 from args on a fresh context with
    // sp near the top of RDRAM and gp as set here.
    void call(GuestFunction handler, std::initializer_list<uint32_t> args);
    // Copies bytes to RDRAM address & 0x1FFFFFF, cut at the end of RDRAM.
    void put(uint32_t address, std::string_view bytes);

    uint32_t gp = 0;

private:
    PS2Runtime runtime_;
    R5900Context ctx_;
};

// The guest of this process.
FuzzGuest& fuzzGuest();

// A fresh folder under the system's temporary folder for this process.
const std::filesystem::path& fuzzFolder();

// Writes bytes to a file, creating or truncating it.
void writeFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vekfuzz
