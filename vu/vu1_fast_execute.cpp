// Vu1FastPath::execute: the entry checks, the walk of a program from its
// entry, its key, the cache lookup and translation with the report line, and
// the run of the chain in the fast path's SIMD environment.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/named_output.h"
#include "runtime/guest_memory.h"
#include "vu/vu1_fast_handlers.h"
#include "vu/vu1_program_cache.h"
#include "vu/vu_core.h"
#include "vu/vu_fp_environment.h"
#include "vu/vu_stats.h"

namespace {

// One entry per 8-byte pair: 2048 * 8 = 0x4000, the size of the code memory, so a wrapped address
// divided by 8 fits the maps below.
constexpr uint32_t kPairs = 2048;
constexpr uint32_t kMicroBytes = 0x4000;
constexpr uint32_t kDumpPrefixBytes = 16968;  // where a VU1 dump keeps data memory and registers

std::atomic<uint32_t> vu1JumpMissReports{0};
std::atomic<uint64_t> vu1JumpLimit{kVu1FastJumpLimit};

bool slowSwitch() {
    // The environment is read at the first call and the answer kept, so a later change has no
    // effect. Being set is enough, whatever the value.
    static const bool set = std::getenv("VEK_VU1LENTO") != nullptr;
    return set;
}

uint32_t wordAt(const uint8_t* micro, uint32_t offset) {
    uint32_t word = 0;
    std::memcpy(&word, micro + offset, 4);
    return word;
}

// Reached pairs include the slot after a branch or an end bit, while visited marks the pairs whose
// own control flow was followed. Keeping them apart lets a slot that is also a branch target still
// be walked later.
struct Walk {
    uint8_t reached[kPairs] = {};
    uint8_t blockStart[kPairs] = {};
    uint8_t visited[kPairs] = {};
    bool ok = true;
};

// Follows every straight line from the entry; marks the pairs that can run
// and the block starts (entry, branch targets, fall-throughs, join points).
void walkProgram(Walk& walk, const uint8_t* micro, uint32_t microSize, uint32_t entry) {
    std::vector<uint32_t> work{entry};
    walk.blockStart[entry / 8] = 1;
    while (!work.empty()) {
        uint32_t a = work.back();
        work.pop_back();
        for (;;) {
            // The 64-bit sum can't wrap, and the check comes before the maps or the code are
            // touched. Running off the end fails the whole walk.
            if (uint64_t(a) + 8 > microSize) {
                walk.ok = false;
                return;
            }
            if (walk.visited[a / 8]) {
                // Another path already covers this pair, so two paths join here. It must start a
                // block so that both can enter it.
                walk.blockStart[a / 8] = 1;
                break;
            }
            walk.visited[a / 8] = 1;
            walk.reached[a / 8] = 1;
            const uint32_t lower = wordAt(micro, a);
            const uint32_t upper = wordAt(micro, a + 4);
            // The end bit lets one more pair run, so that pair is reached and the line stops. As
            // this test comes first, a branch in the same pair is not followed.
            if ((upper >> 30) & 1) {
                if (uint64_t(a) + 16 > microSize) {
                    walk.ok = false;
                    return;
                }
                walk.reached[a / 8 + 1] = 1;
                break;
            }
            // With bit 31 set the lower word is an immediate for I, so its bits must not be
            // decoded as a branch.
            if (upper >> 31) {
                a += 8;
                continue;
            }
            const uint32_t op = lower >> 25;
            const bool isBranch = op == 0x20 || op == 0x21 || op == 0x24 || op == 0x25 || (op >= 0x28 && op <= 0x2F);
            if (!isBranch) {
                a += 8;
                continue;
            }
            if (uint64_t(a) + 16 > microSize) {
                walk.ok = false;
                return;
            }
            walk.reached[a / 8 + 1] = 1;
            // Register jumps have no target known here; jumpIndirect looks it up in blockIndex at
            // run time.
            if (op != 0x24 && op != 0x25) {
                // The shifts sign-extend the 11-bit offset, which counts pairs from the one after
                // the branch. An offset field of 0x7FF gives -1, so the target is a + 8 - 8, the
                // branch itself.
                const int32_t imm = static_cast<int32_t>(lower << 21) >> 21;
                const uint32_t target = (a + 8 + 8u * static_cast<uint32_t>(imm)) & 0x3FFF;
                walk.blockStart[target / 8] = 1;
                work.push_back(target);
            }
            if (op != 0x20 && op != 0x24) {  // conditional branches, BAL and JALR come back after the slot
                // A branch in the second-to-last pair returns at 0x4000, which wraps to pair 0
                // here and to address 0 in the work list.
                walk.blockStart[(a + 16) / 8 % kPairs] = 1;
                work.push_back((a + 16) & 0x3FFF);
            }
            break;
        }
    }
}

// FNV-1a over the entry and every reached pair; the block starts come out ascending.
uint64_t programKey(const Walk& walk, const uint8_t* micro, uint32_t entry, std::vector<uint32_t>& blockStarts) {
    constexpr uint64_t kPrime = 0x100000001B3ull;
    uint64_t h = 0xCBF29CE484222325ull ^ entry;
    for (uint32_t i = 0; i < kPairs; ++i) {
        if (walk.blockStart[i]) blockStarts.push_back(i * 8);
        // Bytes the program can't reach stay out of the key, so a change to them still finds the
        // same translation.
        if (!walk.reached[i]) continue;
        uint64_t pair = 0;
        std::memcpy(&pair, micro + i * 8, 8);
        // Mixing in the pair index makes the same instructions at another address give a different
        // key.
        h = ((h ^ pair) * kPrime ^ i) * kPrime;
    }
    return h;
}

void reportProgram(uint32_t entry, size_t blocks, const Vu1Program& program, const uint8_t* micro,
                   uint32_t microSize) {
    std::printf("[vek] VU1 veloce: ingresso 0x%x, %zu blocchi, %zu operazioni: %s", entry, blocks,
                program.ops.size(), program.translated ? "tradotto\n" : "resta all'interprete");
    if (!program.translated) {
        std::printf(" (fermo a 0x%x)\n", vu1StopAddress);
        if (const char* prefix = std::getenv("VEK_MPGDUMP")) {
            const std::string path = std::string(prefix) + "_scarto_" + std::to_string(entry) + ".bin";
            // The code follows a zeroed prefix, so it starts at byte 16968 of the output; the real
            // data memory and registers are not saved.
            const std::vector<uint8_t> zeros(kDumpPrefixBytes, 0);
            platform::writeNamedOutput("VEK_MPGDUMP", path, {{zeros.data(), zeros.size()}, {micro, microSize}});
        }
    }
    std::fflush(stdout);
}

}  // namespace

bool Vu1FastPath::execute(VuCore& core, const uint8_t* micro, uint32_t microSize, uint8_t* dataMemory,
                          uint32_t dataSize, GuestMemory* guestMemory) {
    if (slowSwitch()) return false;
    // The cache is validated by the generation counter of guestMemory, so only code in that
    // object's own VU1 memory qualifies. On a false return from here the core is untouched.
    if (guestMemory == nullptr || core.unit != 1 || micro == nullptr || micro != guestMemory->vu1CodeMemory ||
        core.pc % 8 != 0 || dataMemory == nullptr || dataSize == 0) {
        return false;
    }
    // The cap keeps every address the walk accepts below 0x4000, inside its 2048-entry maps.
    microSize = std::min(microSize, kMicroBytes);
    core.dataMemory = dataMemory;  // XGKICK reads its packets from there
    core.dataSize = dataSize;
    core.guestMemory = guestMemory;  // and hands them to the graphics path
    const uint32_t entry = core.pc & 0x3FF8;
    Vu1ProgramCache& cache = Vu1ProgramCache::instance();
    cache.bindCore(&core);  // the records point into this core's registers
    // This must come before the lookup by entry, which is given only an address and no code to
    // compare.
    cache.validate(guestMemory->vu1MicroGeneration.load(std::memory_order_acquire));
    Vu1Program* program = cache.lookupByEntry(entry);
    if (program == nullptr) {
        auto walk = std::make_unique<Walk>();
        walkProgram(*walk, micro, microSize, entry);
        std::vector<uint32_t> blockStarts;
        const uint64_t key = programKey(*walk, micro, entry, blockStarts);
        bool created = false;
        // The content key finds a translation made earlier for the same entry and code, so
        // translation and report run only for a new record. A failed one keeps translated false
        // and goes to the interpreter on later runs too.
        program = cache.findOrCreate(entry, key, created);
        if (created) {
            if (walk->ok) {
                auto translator = std::make_unique<Vu1FastPath>(core, *program, micro, microSize);
                program->translated = translator->translate(entry, blockStarts, walk->reached);
            } else {
                program->translated = false;
            }
            reportProgram(entry, blockStarts.size(), *program, micro, microSize);
        }
    }
    if (!program->translated) {
        vu1StatSlow.fetch_add(1, std::memory_order_relaxed);
        return false;
    }

    Vu1FastState state;
    state.regs = &core;
    state.dataMemory = dataMemory;
    // Masking with size - 1 wraps addresses correctly only for a power of two: 0x4000 gives
    // 0x3FFF.
    state.dataMask = dataSize - 1;
    state.ops = program->ops.data();
    state.core = &core;
    state.blockIndex = program->blockIndex.data();
    state.clip = core.clipFlag;
    state.jumpLimit = vu1JumpLimit.load(std::memory_order_relaxed);
    {
        // The scope covers the chain alone, so the reports and counters below run after it has
        // closed.
        VuFastControlScope control;
        // Handlers read sources through plain pointers, so VF0 must hold its constant (0, 0, 0, 1)
        // before the first record runs.
        core.vf[0] = VuVector{{0, 0, 0, VuCore::kOne}};
        const Vu1FastOp* record = state.ops + program->entryOp;
        while (record != nullptr) record = record->handler(state, *record);
    }
    core.clipChain = core.clipFlag;
    // Block cycles gather in the run state and are added once, also when the chain stopped at a
    // jump, so the interpreter continues from the advanced count.
    core.cycle += state.cycles;
    core.cycleCopy = core.cycle;
    vu1StatCycles.fetch_add(state.cycles, std::memory_order_relaxed);
    if (state.leftForInterpreter) {
        const uint32_t n = vu1JumpMissReports.fetch_add(1, std::memory_order_relaxed);
        // fetch_add returns the old count, so values 0 to 19 print: twenty reports per process.
        if (n <= 19) {
            std::printf("[vek] VU1 veloce: JR a 0x%x senza blocco, continua l'interprete\n", core.pc);
            std::fflush(stdout);
        }
        vu1StatSlow.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    vu1StatPrograms.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void Vu1FastPath::setJumpLimit(uint64_t limit) { vu1JumpLimit.store(limit, std::memory_order_relaxed); }
