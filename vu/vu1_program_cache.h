#pragma once
// Vu1ProgramCache: every VU1 microprogram the fast path has met, translated
// or not, kept for the life of the cache. Programs are found by entry
// address while VU1 micro memory stays unchanged, else by program key (a
// hash of the entry address and of the code the program can reach), so a
// program survives uploads of other code.

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "vu/vu1_fast_op.h"

struct VuCore;

struct Vu1ProgramCache {
    static constexpr uint64_t kNoGeneration = ~uint64_t(0);

    // The key is already a hash.
    struct KeyHash {
        size_t operator()(uint64_t key) const { return static_cast<size_t>(key); }
    };

    // The process's cache, built at the first call (safe against concurrent first calls).
    static Vu1ProgramCache& instance();
    // Frees the process's cache and every program in it. The runtime calls it
    // once the VIF1 worker, the thread that runs VU1 programs, has stopped;
    // a later instance() builds a new, empty cache.
    static void destroy();

    // Empty: no programs, generation all ones, no entry known.
    void init();
    // A change count other than generation forgets every entry (programs stay).
    void validate(uint64_t changeCount);
    // The program known for the entry pc, or null.
    Vu1Program* lookupByEntry(uint32_t pc) const;
    // The program stored under key, created empty (created = true, for the
    // caller to translate and report) when there is none; either way it
    // becomes the program known for the entry pc.
    Vu1Program* findOrCreate(uint32_t pc, uint64_t key, bool& created);

    // Serves the VU1 whose registers the programs' records point into; for
    // another core (a second runtime in one process) it starts empty again.
    void bindCore(const VuCore* core);

    std::unordered_map<uint64_t, std::unique_ptr<Vu1Program>, KeyHash> programs;
    uint64_t generation = kNoGeneration;
    std::array<Vu1Program*, 2048> byEntry{};
    const VuCore* owner = nullptr;
};
