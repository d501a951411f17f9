/*
 * Turns a comma-separated list of names from the environment into memory writes that are repeated
 * each time the guest calls its buffer swap. setup() parses the names into a bit mask, collects
 * the writes of the chosen table rows and puts applyEachFrame() in place of the swap. The rules
 * and the saved swap entry are shared file state: setup() fills both before the replacement goes
 * in, and applyEachFrame() reads them on every call.
 */
#include "port/cheats.h"

#include <cctype>
#include <cstdio>

#include "platform/env_switch.h"
#include "port/game_hooks.h"
#include "port/game_layout.h"
#include "port/game_memory.h"
#include "runtime/ps2_runtime.h"

namespace Cheats {
namespace {

using namespace GameLayout;

struct CheatRow {
    const char* name;
    const char* secondName;  // null for none
    std::vector<CheatWrite> writes;
};

// A row's position is its bit number in the chosen mask, so moving a row changes what each bit
// means. The mask has 64 bits, which bounds the table's length.
const std::vector<CheatRow>& table() {
    static const std::vector<CheatRow> rows = {
        {"invincible", "health", {{kPlayerFlagsWord, 0x800, 1, true}}},
        {"weapons", nullptr, {{kPlayerFlagsWord, 0x80, 1, true}}},
        {"onehit", nullptr, {{kPlayerFlagsWord, 0x100, 1, true}}},
        {"salvo", nullptr, {{kSalvoCount, 99999999, 1, false}}},
        {"gold", nullptr, {{kGoldWords, 9999, 4, false}}},
        {"unlock", nullptr, {{kUnlockWord, 0xFFFFFFFF, 1, false}}},
        {"allsalvos", nullptr,
         {{kSalvoFlagsA, 0xFFFFFFFF, 8, false}, {kSalvoFlagsB, 0xFFFFFFFF, 8, false},
          {kSalvoTable, 0xA70FA70F, 126, false}}},
        {"nofilms", "nofmv", {}},
    };
    return rows;
}
// Must equal the index of the "nofilms" row. The loops over writing cheats stop in front of it, so
// a new row with writes has to go before it and raise this number.
constexpr int kNoFilmsRow = 7;
constexpr const char* kKnownNames = "invincible, weapons, onehit, salvo, gold, unlock, allsalvos, nofilms";

std::vector<CheatWrite> rules;
GuestFunction savedSwap = nullptr;

std::string describe(const std::vector<CheatWrite>& writes) {
    std::string text;
    char part[96];
    for (const CheatWrite& write : writes) {
        if (write.orBits) {
            std::snprintf(part, sizeof(part), "bit 0x%X of 0x%06X", write.value, write.address);
        } else {
            std::snprintf(part, sizeof(part), "0x%06X = 0x%X, %u word%s", write.address, write.value, write.count,
                          write.count == 1 ? "" : "s");
        }
        if (!text.empty()) text += "; ";
        text += part;
    }
    return text;
}

}  // namespace

uint64_t parseCheatNames(std::string_view text, std::vector<std::string>& unknown) {
    uint64_t chosen = 0;
    size_t start = 0;
    // An end at text.size() sets start one past it, which ends the loop. "Gold, ,nofmv" gives bit
    // 4, a skipped blank and bit 7, so the result is 0x90.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        std::string item(text.substr(start, end - start));
        start = end + 1;
        // The cast to unsigned char is needed because tolower is undefined for negative char
        // values other than EOF.
        for (char& c : item) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const size_t first = item.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        item = item.substr(first, item.find_last_not_of(" \t") - first + 1);
        bool matched = false;
        for (size_t row = 0; row < table().size(); ++row) {
            const CheatRow& cheat = table()[row];
            if (item == cheat.name || (cheat.secondName && item == cheat.secondName)) {
                // A name given twice, or by both of its spellings, sets the same bit again and
                // adds no second write.
                chosen |= uint64_t{1} << row;
                matched = true;
            }
        }
        if (!matched) unknown.push_back(item);
    }
    return chosen;
}

std::vector<CheatWrite> writesOf(uint64_t chosen) {
    std::vector<CheatWrite> writes;
    for (size_t row = 0; row < kNoFilmsRow; ++row) {
        if (chosen & (uint64_t{1} << row)) writes.insert(writes.end(), table()[row].writes.begin(), table()[row].writes.end());
    }
    return writes;
}

void resetForTest() {
    rules.clear();
    savedSwap = nullptr;
}

void setup(PS2Runtime* runtime) {
    const char* text = platform::envValue("VEK_CHEATS");
    if (!text || !*text) return;
    std::vector<std::string> unknown;
    const uint64_t chosen = parseCheatNames(text, unknown);
    for (const std::string& name : unknown) std::printf("[vek] cheat unknown: %s (known: %s)\n", name.c_str(), kKnownNames);
    std::vector<CheatWrite> writes = writesOf(chosen);
    if (!writes.empty()) {
        for (size_t row = 0; row < kNoFilmsRow; ++row) {
            if (chosen & (uint64_t{1} << row)) {
                std::printf("[vek] cheat on: %s (%s)\n", table()[row].name, describe(table()[row].writes).c_str());
            }
        }
    }
    const bool noFilms = (chosen & (uint64_t{1} << kNoFilmsRow)) != 0;
    if (noFilms) std::printf("[vek] cheat on: %s (%s)\n", "nofilms", "films are skipped at once");
    std::fflush(stdout);
    if (noFilms) GameHooks::installFilmSkip(runtime);
    // With nofilms alone there is nothing to write, so the buffer swap stays unwrapped.
    if (writes.empty()) return;
    // Fetched before the replacement, since applyEachFrame() ends by calling it.
    savedSwap = runtime->entryToWrap(kBufferSwap);
    rules = std::move(writes);
    runtime->replaceGuestFunction(kBufferSwap, &applyEachFrame);
}

void applyEachFrame(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    for (const CheatWrite& rule : rules) {
        uint8_t* words = game_memory::range(rdram, rule.address, rule.count * 4);
        if (!words) continue;
        for (uint32_t i = 0; i < rule.count; ++i) {
            const uint32_t old = game_memory::at<uint32_t>(words, 4 * i);
            // An or-rule keeps the word's other bits: old 0x3 with value 0x80 gives 0x83.
            const uint32_t value = rule.orBits ? (old | rule.value) : rule.value;
            if (value != old) game_memory::put(words, 4 * i, value);
        }
    }
    // Runs after all rules, even when a range was skipped, because the game still needs its own
    // swap.
    savedSwap(rdram, ctx, runtime);
}

}  // namespace Cheats
