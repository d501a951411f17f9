#pragma once
// VifUnpack: one UNPACK of a VIF1 stream into VU1 data memory. Each packed
// input element widens to a 32-bit component, under the write cycle (CL/WL),
// the write mask, the addition mode and the ROW and COL registers.
//
// Two ways do the work: the generic way handles every format and is the
// reference; thirteen fast kinds, one per valid format, produce exactly the
// same memory and ROW. VEK_UNPACKVERIFICA=1 checks the fast kinds against the
// generic way while the program runs.

#include <cstdint>

struct VifUnpack {
    static constexpr uint32_t kTargetQwords = 1024;  // VU1 data memory: 1,024 quadwords
    static constexpr uint32_t kDataBytes = kTargetQwords * 16;

    uint32_t vn = 0;           // components per input vector - 1 (0 S, 1 V2, 2 V3, 3 V4)
    uint32_t vl = 0;           // element width: 0 32-bit, 1 16-bit, 2 8-bit, 3 5-bit (V4-5 with vn 3)
    uint8_t mask = 0;          // 1: the MASK register applies
    uint8_t usn = 0;           // 1: 8- and 16-bit elements are zero-extended, else sign-extended
    uint32_t num = 0;          // quadwords to write (1-256)
    uint32_t inputCount = 0;   // input vectors available
    uint32_t vectorBytes = 0;  // bytes per input vector
    uint32_t cl = 1;           // write cycle, each at least 1
    uint32_t wl = 1;
    uint32_t address = 0;      // first target quadword (0-1023)
    uint32_t maskBits = 0;     // the MASK register
    uint32_t mode = 0;         // the MODE register: 0 none, 1 offset, 2 difference, 3 none
    const uint32_t* col = nullptr;  // COL[4]

    // The format's index, vl * 4 + vn: 0-11 the 8/16/32-bit formats, 15
    // V4-5, 12-14 the undefined vl 3 formats.
    uint32_t formatIndex() const { return (vl << 2) + vn; }
    // Bytes per input vector of a format index (2 for V4-5).
    static uint32_t formatBytes(uint32_t index);
    // Whether a fast kind exists for the format index.
    static bool hasFastKind(uint32_t index);

    // The entry: the fast kind when one exists, else the generic way; with
    // the check on, the fast kind is verified against the generic way.
    void run(const uint8_t* input, uint8_t* vu1Data, uint32_t* row) const;
    // Dispatch to the fast kind; false (nothing written) when vn or vl is
    // above 3, vectorBytes is not the format's size, or the format is
    // undefined.
    bool runFast(const uint8_t* input, uint8_t* vu1Data, uint32_t* row) const;
    // The reference rule.
    void runGeneric(const uint8_t* input, uint8_t* vu1Data, uint32_t* row) const;

    void unpackS32(const uint8_t* input, uint8_t* vu1Data, uint32_t* row) const;
    void unpackV2_32(const uint8_t* input, uint8_t* vu1Data, uint32_t* row) const;
    void unpackV3_32(const uint8_t* input, uint8_t* vu1Data, uint32_t* row) const;
    void unpackV4_32(const uint8_t* input, uint8_t* vu1Data, uint32_t* row) const;
    void unpackS16(const uint8_t* input, uint8_t* vu1Data, uint32_t* row) const;
    void unpackV2_16(const uint8_t* input, uint8_t* vu1Data, uint32_t* row) const;
    void unpackV3_16(const uint8_t* input, uint8_t* vu1Data, uint32_t* row) const;
    void unpackV4_16(const uint8_t* input, uint8_t* vu1Data, uint32_t* row) const;
    void unpackS8(const uint8_t* input, uint8_t* vu1Data, uint32_t* row) const;
    void unpackV2_8(const uint8_t* input, uint8_t* vu1Data, uint32_t* row) const;
    void unpackV3_8(const uint8_t* input, uint8_t* vu1Data, uint32_t* row) const;
    void unpackV4_8(const uint8_t* input, uint8_t* vu1Data, uint32_t* row) const;
    void unpackV4_5(const uint8_t* input, uint8_t* vu1Data, uint32_t* row) const;
};

// Kind number of the check's counting: vn, the cycle relation (0 equal, 128
// WL < CL, 256 WL > CL), vl << 2, mask << 4 and mode << 5.
uint32_t vifUnpackKindNumber(const VifUnpack& unpack);
// Format name as the check prints it: "S-32", "V4-5", ...
const char* vifUnpackFormatName(uint32_t vn, uint32_t vl, char (&buffer)[16]);
