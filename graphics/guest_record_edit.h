#pragma once
// A set of writes to guest memory that lands whole or not at all: every write
// is checked over its whole extent (guest_range's handler rule) when it is
// made and kept aside; reads see the writes made so far; commit() applies
// them only when none was refused. The packet builders use it so that a
// record whose pointers run past guest memory leaves memory untouched.

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace ps2_stubs {

// Reads a u32 at a guest address (handler rule); false when the 4 bytes
// have no host memory.
bool readGuestWord(uint8_t* rdram, uint32_t address, uint32_t& value);
// Writes count bytes when the whole extent has host memory; false, with
// nothing written, otherwise.
bool writeGuestBytes(uint8_t* rdram, uint32_t address, const void* bytes, size_t count);

class GuestRecordEdit {
public:
    explicit GuestRecordEdit(uint8_t* rdram) : rdram_(rdram) {}

    // False when the bytes have no host memory; sees the writes kept so far.
    bool read32(uint32_t address, uint32_t& value) const;
    bool read64(uint32_t address, uint64_t& value) const;
    // A refused write (extent without host memory) makes the edit fail.
    void write(uint32_t address, const void* bytes, size_t count);
    void write32(uint32_t address, uint32_t value) { write(address, &value, 4); }
    void write64(uint32_t address, uint64_t value) { write(address, &value, 8); }
    void zero(uint32_t address, size_t count);

    bool failed() const { return failed_; }
    // Applies every kept write in order; false (nothing applied) after a refusal.
    bool commit();

private:
    // The kept bytes, in aligned 64-byte chunks of host memory: each byte
    // costs one lookup to write and to read, whatever the number of writes.
    static constexpr uintptr_t kChunkBytes = 64;
    struct Chunk {
        uint8_t bytes[kChunkBytes];
        uint64_t written = 0;  // bit n: byte n was written
    };
    bool readBytes(uint32_t address, uint8_t* out, size_t count) const;
    void keep(uint8_t* host, const uint8_t* bytes, size_t count);

    uint8_t* rdram_;
    std::unordered_map<uintptr_t, Chunk> chunks_;  // by host address / 64
    bool failed_ = false;
};

}  // namespace ps2_stubs
