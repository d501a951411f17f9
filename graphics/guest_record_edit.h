#pragma once
// A set of writes to guest memory that lands whole or not at all: every write
// is checked over its whole extent (guest_range's handler rule) when it is
// made and kept aside; reads see the writes made so far; commit() applies
// them only when none was refused. The packet builders use it so that a
// record whose pointers run past guest memory leaves memory untouched.

#include <cstddef>
#include <cstdint>
#include <vector>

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
    struct Write {
        uint8_t* host;
        std::vector<uint8_t> bytes;
    };
    bool readBytes(uint32_t address, uint8_t* out, size_t count) const;

    uint8_t* rdram_;
    std::vector<Write> writes_;
    bool failed_ = false;
};

}  // namespace ps2_stubs
