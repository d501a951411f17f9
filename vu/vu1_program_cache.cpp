/*
 * Keeps one process-wide store of programs, reached by key or by a quicker table of entry
 * addresses. The map owns the programs; byEntry holds plain pointers into it, so init empties
 * both. validate must see the current change count before lookupByEntry is asked, since it drops
 * entries made for older code. findOrCreate then fills the slot again.
 */
#include "vu/vu1_program_cache.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<Vu1ProgramCache*> processCache{nullptr};
std::mutex processCacheMutex;

uint32_t entryIndex(uint32_t pc) { return (pc / 8) % 2048; }

}  // namespace

Vu1ProgramCache& Vu1ProgramCache::instance() {
    // This acquire load pairs with the release store below, so a caller that skips the mutex still
    // sees a fully initialised cache.
    if (Vu1ProgramCache* cache = processCache.load(std::memory_order_acquire)) return *cache;
    std::lock_guard<std::mutex> lock(processCacheMutex);
    Vu1ProgramCache* cache = processCache.load(std::memory_order_relaxed);
    if (cache == nullptr) {
        cache = new Vu1ProgramCache;
        cache->init();
        processCache.store(cache, std::memory_order_release);
    }
    return *cache;
}

void Vu1ProgramCache::destroy() {
    std::lock_guard<std::mutex> lock(processCacheMutex);
    delete processCache.exchange(nullptr, std::memory_order_acq_rel);
}

void Vu1ProgramCache::init() {
    programs.clear();
    programs.max_load_factor(1.0f);
    generation = kNoGeneration;
    byEntry.fill(nullptr);
}

void Vu1ProgramCache::bindCore(const VuCore* core) {
    if (owner == core) return;
    init();
    owner = core;
}

void Vu1ProgramCache::validate(uint64_t changeCount) {
    if (changeCount == generation) return;
    byEntry.fill(nullptr);
    generation = changeCount;
}

Vu1Program* Vu1ProgramCache::lookupByEntry(uint32_t pc) const { return byEntry[entryIndex(pc)]; }

Vu1Program* Vu1ProgramCache::findOrCreate(uint32_t pc, uint64_t key, bool& created) {
    std::unique_ptr<Vu1Program>& slot = programs[key];
    created = slot == nullptr;
    if (created) slot = std::make_unique<Vu1Program>();
    byEntry[entryIndex(pc)] = slot.get();
    return slot.get();
}
