#pragma once
// The record through which an outside VU1 engine supplies VU1 memory and runs
// VU1 programs. The engine choice fills it once at start-up; when it holds both
// memory blocks before GuestMemory::initialize runs, guest memory uses them as
// VU1 micro and data memory.

#include <cstdint>

struct VuCore;

struct Vu1EngineTable {
    uint8_t* microMemory = nullptr;  // 16 KB VU1 program memory, owned by the engine
    uint8_t* dataMemory = nullptr;   // 16 KB VU1 data memory, owned by the engine

    // Runs a program: start address (0xFFFFFFFF continues the stopped one), the
    // two VIF1 words, FBRST and the VU1 micro-memory change counter. Bits 0x600
    // of the answer are the D-bit and T-bit stop flags.
    uint16_t (*execute)(uint32_t startAddress, uint32_t top, uint32_t itop, uint32_t fbrst,
                        uint64_t microGeneration) = nullptr;
    // Whether to compare this program: the built-in unit's PATH1 packets are then captured.
    bool (*compareBefore)(const VuCore& vu1, const uint8_t* microMemory, const uint8_t* dataMemory,
                          uint64_t microGeneration, uint32_t startAddress, uint32_t top, uint32_t itop,
                          uint32_t fbrst) = nullptr;
    // Compares the engine's result against the built-in unit's; capturedPackets is the
    // std::vector<std::vector<uint8_t>> of PATH1 packets the run sent.
    void (*compareAfter)(const VuCore& vu1, const uint8_t* dataMemory, const void* capturedPackets) = nullptr;
    // VU1 microcode changed: offset, length and the VU1 micro-memory change counter.
    void (*microcodeChanged)(uint32_t offset, uint32_t length, uint64_t microGeneration) = nullptr;
};

namespace vu1_engine_detail {
inline Vu1EngineTable& storage() {
    static Vu1EngineTable table;
    return table;
}
}  // namespace vu1_engine_detail

// Replaces the whole process-wide record.
inline void setVu1EngineTable(const Vu1EngineTable& table) { vu1_engine_detail::storage() = table; }
inline const Vu1EngineTable& vu1EngineTable() { return vu1_engine_detail::storage(); }
