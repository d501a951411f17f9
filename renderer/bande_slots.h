#pragma once
// The banded renderer's rings of slots (primitives, draw contexts, segments),
// whose objects are made a chunk at a time when the producer first reaches
// them: a ring takes its memory from the system unwritten, so the slots that
// drawing never reaches cost no page and no constructor at start-up.
//
// The producer calls prepare(index) before it writes a slot; every other
// thread reads only slots the producer prepared before publishing them, so
// the constructed chunks need no lock. Chunk 0 is made at once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

template <typename T, uint32_t kCount, uint32_t kChunk>
class GSBandeSlots {
    static_assert(kCount % kChunk == 0, "whole chunks");

public:
    GSBandeSlots()
        : items_(static_cast<T*>(::operator new(sizeof(T) * kCount, std::align_val_t(alignof(T))))) {
        prepare(0);
    }
    ~GSBandeSlots() {
        for (uint32_t chunk = 0; chunk < kChunks; ++chunk) {
            if (made_[chunk]) std::destroy_n(items_ + std::size_t(chunk) * kChunk, kChunk);
        }
        ::operator delete(items_, std::align_val_t(alignof(T)));
    }
    GSBandeSlots(const GSBandeSlots&) = delete;
    GSBandeSlots& operator=(const GSBandeSlots&) = delete;

    // The producer's access: makes the slot's chunk first if it is not yet.
    T& prepare(uint32_t index) {
        const uint32_t chunk = index / kChunk;
        if (!made_[chunk]) {
            std::uninitialized_default_construct_n(items_ + std::size_t(chunk) * kChunk, kChunk);
            made_[chunk] = true;
        }
        return items_[index];
    }

    // A slot already prepared.
    T& operator[](uint32_t index) { return items_[index]; }
    const T& operator[](uint32_t index) const { return items_[index]; }

private:
    static constexpr uint32_t kChunks = kCount / kChunk;

    T* const items_;
    std::array<bool, kChunks> made_{};
};
