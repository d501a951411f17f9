#pragma once
// A VU1 with the guest memory's VU1 data memory and a micro memory of its
// own (so that the exact interpreter runs the programs, not the fast path,
// which takes only GuestMemory's VU1 micro memory), or with GuestMemory's
// VU1 micro memory when guestMicro is set; a program loader that moves the
// micro-memory change count as an MPG would; the packets XGKICK delivered.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "gs/front_end.h"
#include "tests/vu/vu_assembler.h"
#include "tests/vu/vu_test_support.h"

namespace vektest {

class VuProgramTest : public testing::Test {
protected:
    static constexpr uint32_t kSize = GuestMemory::kVu1MemorySize;

    static void SetUpTestSuite() { sharedMemory() = makeGuestMemory(); }
    static void TearDownTestSuite() { sharedMemory().reset(); }
    static std::unique_ptr<GuestMemory>& sharedMemory() {
        static std::unique_ptr<GuestMemory> memory;
        return memory;
    }

    void SetUp() override {
        memory = sharedMemory().get();
        std::memset(memory->getVU1Code(), 0, kSize);
        std::fill(ownMicro.begin(), ownMicro.end(), uint8_t(0));
        std::memset(memory->getVU1Data(), 0, kSize);
        memory->gifPacketQueue = nullptr;
        memory->gifPacketSink = [this](const uint8_t* bytes, uint32_t size) {
            packets.emplace_back(bytes, bytes + size);
        };
        vu = makeVuCore(1);
    }
    void TearDown() override { memory->gifPacketSink = nullptr; }

    uint8_t* micro() { return guestMicro ? memory->getVU1Code() : ownMicro.data(); }
    void load(std::span<const vuasm::Pair> pairs, uint32_t start = 0) {
        vuasm::writeProgram(micro(), pairs, start);
        memory->vu1MicroGeneration.fetch_add(1);
    }
    void load(std::initializer_list<vuasm::Pair> pairs, uint32_t start = 0) {
        load(std::span<const vuasm::Pair>(pairs.begin(), pairs.size()), start);
    }
    void start(uint32_t address = 0, uint32_t budget = 65536, uint32_t top = 0, uint32_t itop = 0) {
        vu->startProgram(micro(), kSize, memory->getVU1Data(), kSize, gs, *memory, address, top, itop, budget);
    }
    void resume(uint32_t budget = 65536, uint32_t top = 0, uint32_t itop = 0) {
        vu->continueProgram(micro(), kSize, memory->getVU1Data(), kSize, gs, *memory, top, itop, budget);
    }
    float lane(uint32_t reg, int l) const { return asFloat(vu->vf[reg].u[l]); }
    uint8_t* data() { return memory->getVU1Data(); }
    void putVector(uint32_t quadword, const VuVector& v) { std::memcpy(data() + quadword * 16, v.u, 16); }
    VuVector vectorAt(uint32_t quadword) {
        VuVector v;
        std::memcpy(v.u, data() + quadword * 16, 16);
        return v;
    }

    GuestMemory* memory = nullptr;
    bool guestMicro = false;
    std::vector<uint8_t> ownMicro = std::vector<uint8_t>(kSize);
    GSFrontEnd gs;
    std::unique_ptr<VuCore> vu;
    std::vector<std::vector<uint8_t>> packets;
};

}  // namespace vektest
