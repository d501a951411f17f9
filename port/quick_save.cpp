/*
 * Keeps one saved place of the player and brings it back, from a wrapper around the guest's buffer
 * swap. setup does nothing unless quicksave.on exists; otherwise it reads an earlier save and
 * installs onFrame. onFrame looks at F5 and F4, moves a running load on by one step, then runs the
 * saved entry. F5 copies the actor's values to state.place and the file. F4 starts a load that
 * goes through AreaJump, WaitingForPlayer and Placing, or straight to Placing when the player is
 * already in the saved area.
 */
#include "port/quick_save.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>

#include "platform/media_input_codes.h"
#include "platform/regular_file.h"
#include "port/checked_file.h"
#include "port/game_layout.h"
#include "port/game_memory.h"
#include "port/hotkeys.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"

namespace QuickSave {
namespace {

using namespace GameLayout;

constexpr int kFieldCount = 7;
// Seven numbers on a line each: a save is a few hundred bytes.
constexpr std::size_t kMaxSaveBytes = 64 * 1024;
constexpr uint32_t kRequestEvery = 90;
// Counted in steps of advanceLoad; with a request every 90 steps this makes 40 requests before the
// load stops.
constexpr uint32_t kJumpGivesUpAt = 3600;

struct State {
    SavedPlace place;
    bool exists = false;
    LoadState load = LoadState::Idle;
    // Shared by the stages of a load, so whoever changes the stage to one that counts must set it
    // to 0.
    uint32_t counter = 0;
    hotkeys::KeyEdge f5, f4;
    std::filesystem::path file = "quicksave.ini";
    GuestFunction savedSwap = nullptr;
};
State state;

// Turns away null and anything outside guest memory before a pointer read from the game is
// followed.
bool validAddress(uint32_t address) { return address >= 0x100001 && address <= 0x1FFFFFF; }

// The player actor's bytes, or null when there is no player (or it would
// run past guest memory).
uint8_t* player(uint8_t* rdram) {
    // Two steps: the list head gives a link, and the word 4 bytes into the link gives the actor.
    uint32_t link = 0, actor = 0;
    if (!game_memory::read(rdram, kActorListHeads, link) || !validAddress(link)) return nullptr;
    if (!game_memory::read(rdram, link + 4, actor) || !validAddress(actor)) return nullptr;
    return game_memory::range(rdram, actor, kPlayerBytes);
}

uint16_t currentArea(uint8_t* rdram) {
    uint32_t word = 0;
    game_memory::read(rdram, kAreaHalfword, word);
    // Reads a whole word and keeps its low half, the current area; advanceLoad writes the wanted
    // area to the high half.
    return static_cast<uint16_t>(word);
}

void printPlace(const char* what) {
    const SavedPlace& p = state.place;
    // life packs two 16-bit values, kActorLifeA high and kActorLifeB low: 0x00640080 prints as
    // 100/128.
    std::printf("[vek] quick save: %s (area %03X entrance %u, at %.1f %.1f %.1f, life %d/%d, weapon %u)\n", what,
                p.area, p.entrance, p.x, p.y, p.z, static_cast<int>(p.life >> 16), static_cast<int>(p.life & 0xFFFF),
                p.weapon);
    std::fflush(stdout);
}

bool parseUnsigned(std::string_view text, uint32_t& value) {
    uint64_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed, 10);
    // The whole text must be digits, so a sign or a trailing blank is refused. Parsing in 64 bits
    // lets 4294967296 be seen as too large; value is untouched on failure.
    if (error != std::errc{} || end != text.data() + text.size() || parsed > 0xFFFFFFFFu) return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

bool parseFloat(const std::string& text, float& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    const float parsed = std::strtof(text.c_str(), &end);
    // Refuses trailing text as well as nan and infinity, including a number too large for a float
    // such as 1e99.
    if (end != text.c_str() + text.size() || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

void save(uint8_t* rdram, const uint8_t* actor) {
    SavedPlace& p = state.place;
    p.area = currentArea(rdram);
    game_memory::read(rdram, kEntranceByte, p.entrance);
    p.x = game_memory::at<float>(actor, kActorX);
    p.y = game_memory::at<float>(actor, kActorY);
    p.z = game_memory::at<float>(actor, kActorZ);
    p.life = game_memory::at<uint16_t>(actor, kActorLifeB) | (uint32_t{game_memory::at<uint16_t>(actor, kActorLifeA)} << 16);
    p.weapon = actor[kActorWeapon];
    // Set before the file is written, so F4 works for the rest of the run even if the write fails.
    state.exists = true;
    std::string why;
    if (checked_file::replace(state.file, formatPlace(p), &why)) {
        printPlace("saved (F5)");
    } else {
        std::printf("[vek] quick save: %s could not be written (%s), the place is kept only until the game ends\n",
                    state.file.string().c_str(), why.c_str());
        std::fflush(stdout);
    }
}

// The reverse of save for the actor's own values; area and entrance are handled by the area jump.
void place(uint8_t* actor) {
    const SavedPlace& p = state.place;
    game_memory::put(actor, kActorX, p.x);
    game_memory::put(actor, kActorY, p.y);
    game_memory::put(actor, kActorZ, p.z);
    game_memory::put(actor, kActorLifeB, static_cast<uint16_t>(p.life & 0xFFFF));
    game_memory::put(actor, kActorLifeA, static_cast<uint16_t>(p.life >> 16));
    actor[kActorWeapon] = p.weapon;
}

void advanceLoad(uint8_t* rdram) {
    uint8_t* actor = player(rdram);
    switch (state.load) {
        case LoadState::Placing:
            if (actor) place(actor);
            // The place is written on ten calls in a row, counter 0 to 9, so that values the game
            // sets in the meantime are overwritten. A call without a player counts too.
            if (state.counter++ >= 9) {
                state.load = LoadState::Idle;
                printPlace("loaded");
            }
            break;
        case LoadState::WaitingForPlayer:
            if (!actor) {
                state.counter = 0;
            } else if (state.counter++ > 58) {
                state.load = LoadState::Placing;
                state.counter = 0;
            }
            break;
        case LoadState::AreaJump:
            // Checked before a request is made, so a load already in the right area only waits for
            // its player.
            if (currentArea(rdram) == state.place.area) {
                state.load = LoadState::WaitingForPlayer;
                state.counter = 0;
            } else if (state.counter >= kJumpGivesUpAt) {
                std::printf("[vek] quick save: the area jump did not happen, stopped\n");
                std::fflush(stdout);
                state.load = LoadState::Idle;
            } else {
                if (state.counter % kRequestEvery == 0) {
                    // The low half keeps the current area, so the check above holds only once the
                    // game has moved: from 0x101 to 0x205 the word is 0x02050101.
                    game_memory::write<uint32_t>(rdram, kAreaHalfword,
                                                 (uint32_t{state.place.area} << 16) | currentArea(rdram));
                    game_memory::write<uint8_t>(rdram, kEntranceByte, state.place.entrance);
                    uint8_t request = 0;
                    game_memory::read(rdram, kAreaRequestByte, request);
                    // Sets bit 0 and keeps the other bits, after area and entrance are in place.
                    game_memory::write<uint8_t>(rdram, kAreaRequestByte, request | 1);
                }
                ++state.counter;
            }
            break;
        case LoadState::Idle: break;
    }
}

}  // namespace

std::string formatPlace(const SavedPlace& p) {
    std::ostringstream out;
    // The byte fields are widened because a stream would print them as characters, not numbers.
    out << "area=" << p.area << "\nentrance=" << unsigned{p.entrance} << "\nx=" << p.x << "\ny=" << p.y
        << "\nz=" << p.z << "\nlife=" << p.life << "\nweapon=" << unsigned{p.weapon} << "\n";
    return out.str();
}

// Returns how many of the seven keys were read. On a lower count place may be partly filled, and
// the caller has to discard it.
int parsePlace(const std::string& text, SavedPlace& place) {
    // One bit per key: a key written twice (a hand edit) counts once, with
    // its last value that reads.
    unsigned keysRead = 0;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Without this, a file with CRLF line ends would fail in both number parsers.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        uint32_t number = 0;
        unsigned keyBit = 0;
        if (key == "x" || key == "y" || key == "z") {
            const int axis = key == "x" ? 0 : key == "y" ? 1 : 2;
            // The axes take bits 2 to 4, between entrance and life.
            if (parseFloat(value, axis == 0 ? place.x : axis == 1 ? place.y : place.z)) keyBit = 1u << (2 + axis);
        } else if (key == "area" && parseUnsigned(value, number) && number <= 0xFFFF) {
            place.area = static_cast<uint16_t>(number);
            keyBit = 1u << 0;
        } else if (key == "entrance" && parseUnsigned(value, number) && number <= 0xFF) {
            place.entrance = static_cast<uint8_t>(number);
            keyBit = 1u << 1;
        } else if (key == "life" && parseUnsigned(value, number)) {
            place.life = number;
            keyBit = 1u << 5;
        } else if (key == "weapon" && parseUnsigned(value, number) && number <= 0xFF) {
            place.weapon = static_cast<uint8_t>(number);
            keyBit = 1u << 6;
        }
        keysRead |= keyBit;
    }
    return std::popcount(keysRead);
}

bool saveExists() { return state.exists; }
LoadState loadState() { return state.load; }
const SavedPlace& savedPlace() { return state.place; }
void resetForTest() { state = State{}; }

void setup(PS2Runtime* runtime) {
    std::error_code error;
    if (!std::filesystem::exists("quicksave.on", error) || error) return;
    state.savedSwap = runtime->entryToWrap(kBufferSwap);
    const std::filesystem::path absolute = std::filesystem::absolute("quicksave.ini", error);
    // An absolute path keeps later saves in the same file even if the working directory changes.
    state.file = error ? std::filesystem::path("quicksave.ini") : absolute;
    checked_file::settle(state.file);
    // Read as a regular file within a bound: a FIFO or a device of that
    // name would hold the start or never end.
    std::string why;
    const std::optional<std::string> read = platform::readRegularFile(state.file.string(), kMaxSaveBytes, &why);
    // A file that does not exist is the normal first start and gets no message.
    if (!read && std::filesystem::exists(state.file, error)) {
        std::printf("[vek] quick save: %s cannot be read (%s), left as it is\n", state.file.string().c_str(),
                    why.c_str());
    }
    if (read) {
        const std::string& text = *read;
        const int fields = parsePlace(text, state.place);
        state.exists = fields == kFieldCount;
        if (!state.exists) {
            // Drops the values that did read, so half a save is never loaded.
            state.place = SavedPlace{};
            std::printf("[vek] quick save: %s is damaged (%d of 7 values read), left as it is; F5 writes a new one\n",
                        state.file.string().c_str(), fields);
        }
    }
    runtime->replaceGuestFunction(kBufferSwap, &onFrame);
    std::printf("[vek] quick save ready: F5 saves, F4 loads (%s%s)\n", state.file.string().c_str(),
                state.exists ? ", a save is there" : "");
    std::fflush(stdout);
}

void onFrame(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    // Without a window there are no keys to look at, and a load makes no progress either.
    if (ctx->pc == kBufferSwap && hotkeys::windowPresent()) {
        if (state.f5.pressedNow(hotkeys::keyHeld(media::key::F5))) {
            const uint8_t* actor = player(rdram);
            // Saving during a load would replace the very place that is being loaded.
            if (!actor || state.load != LoadState::Idle) {
                std::printf("[vek] quick save: not now (no player on screen, or a load is running)\n");
                std::fflush(stdout);
            } else {
                save(rdram, actor);
            }
        }
        if (state.f4.pressedNow(hotkeys::keyHeld(media::key::F4))) {
            if (!state.exists) {
                std::printf("[vek] quick save: nothing saved yet, press F5 first\n");
                std::fflush(stdout);
            } else {
                // Without a player the jump path is taken even in the saved area, because its next
                // stage waits for one. F4 during a load starts it afresh.
                const bool sameArea = state.place.area == currentArea(rdram) && player(rdram) != nullptr;
                state.load = sameArea ? LoadState::Placing : LoadState::AreaJump;
                state.counter = 0;
                printPlace(sameArea ? "loading in the same area (F4)" : "loading, area jump (F4)");
            }
        }
        // Comes after the keys, so a load started by F4 takes its first step in the same call.
        advanceLoad(rdram);
    }
    // Runs on every path, so the game's own swap is never held back.
    state.savedSwap(rdram, ctx, runtime);
}

}  // namespace QuickSave
