/*
 * Wraps two guest functions: the update of the screen effects and the call that applies one post
 * effect. setup turns environment switches into chosen and installs a wrapper only where a switch
 * asks for it, keeping the earlier entry in savedMove or savedApply. The update wrapper zeroes one
 * byte in matching records, runs the saved entry and puts the bytes back. The apply wrapper picks
 * a verdict from the effect's id and fog data, then runs the saved entry, runs it on a briefly
 * edited fog record, or returns to the guest without it. Both use run, which remembers recent
 * water and what was already logged.
 */
#include "port/post_effects.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/env_switch.h"
#include "port/game_layout.h"
#include "port/game_memory.h"
#include "port/port_clock.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"

namespace PostEffects {
namespace {

using namespace GameLayout;

// The post-effect log and the screen-effect log count against this limit separately, for the whole
// run and not for one area.
constexpr uint32_t kMaxLines = 200;
constexpr int64_t kWaterRecentNs = 500'000'000;
constexpr uint8_t kFogId = 5;
constexpr uint8_t kWaterId = 18;
constexpr uint8_t kEndPosition = 255;

// Offsets in a gradation_fog record.
constexpr uint32_t kFogColours = 24;
// Colours take 4 bytes apiece from offset 24. Densities fill bytes 108 to 123 and positions 124 to
// 139, one byte per stop, so there is room for 16 stops and one 32-byte copy covers both arrays.
constexpr uint32_t kFogColourCount = 104;
constexpr uint32_t kFogDensities = 108;
constexpr uint32_t kFogPositions = 124;
constexpr uint32_t kFogStopCount = 140;

// Entry 0 is a placeholder so that an effect id from 1 to 23 is the index itself.
const char* const kPostNames[] = {"?",
    "base", "edge_detect", "depth_of_field", "focus", "gradation_fog", "anti_flicker", "directional_glow",
    "star_glare", "bloom_glare", "edge_antialiase", "random_noise", "light_scattering", "light_glare",
    "lens_flare", "bloom_glow", "color_correction", "heat_haze", "water", "procedural_mist", "cross_fade",
    "gamma_correct", "after_image", "thermography"};

const char* postName(uint32_t id) { return id >= 1 && id <= 23 ? kPostNames[id] : "?"; }

const char* screenName(uint32_t type) {
    switch (type) {
        case 3: return "depth of field";
        case 4: return "focus blur";
        case 5: return "haze";
        case 6: return "soft filter";
        case 11: return "grain";
        case 16: return "colour wash";
        default: return "effect";
    }
}

// The weights add up to 1000, so the result runs from 0 to 255000 and thresholds are a thousand
// times the usual 0 to 255 scale.
uint32_t luma(const uint8_t* rgb) { return 299u * rgb[0] + 587u * rgb[1] + 114u * rgb[2]; }

Settings chosen;
GuestFunction savedMove = nullptr;
GuestFunction savedApply = nullptr;

struct RunState {
    int64_t lastWaterNs = 0;
    bool waterSeen = false;
    // No area equals -1, so the first logged call always starts a fresh set of bits.
    int postArea = -1;
    // One bit for each kind of line already printed in postArea; see logPostEffect for bits 30 and
    // 31.
    uint32_t postLinesInArea = 0;
    uint32_t postLines = 0;
    bool screenLogged = false;
    uint32_t lastMarked = 0;
    uint32_t lastScreenArea = 0;
    uint32_t screenLines = 0;
    bool firstSkipAnnounced = false;
};
RunState run;

uint32_t currentArea(uint8_t* rdram) {
    uint16_t area = 0;
    game_memory::read(rdram, kAreaHalfword, area);
    return area;
}

// waterSeen is needed because lastWaterNs starts at 0, which would look recent on a clock that
// itself starts near 0.
bool waterRecent() { return run.waterSeen && port_clock::nowNanoseconds() - run.lastWaterNs < kWaterRecentNs; }

std::string keptList(uint32_t kept) {
    std::string text;
    for (uint32_t id = 1; id <= 31; ++id) {
        if (!(kept & (1u << id))) continue;
        if (!text.empty()) text += ", ";
        text += postName(id);
    }
    return text;
}

void addToList(std::string& text, const std::string& part) {
    if (!text.empty()) text += ", ";
    text += part;
}

// The stops of a fog and their saved copy, given back after the game's call.
struct FogStops {
    // Points into guest memory, so endDensity reads the live bytes and must be called before the
    // stops are edited.
    uint8_t* record;
    uint32_t count;
    // The 16 densities followed by the 16 positions.
    uint8_t bytes[32];
    // The count is kept as read, even above 16, so that restore writes back exactly what was
    // there; loops go by used() instead.
    explicit FogStops(uint8_t* fog) : record(fog), count(game_memory::at<uint32_t>(fog, kFogStopCount)) {
        std::memcpy(bytes, fog + kFogDensities, 32);
    }
    void restore() const {
        game_memory::put(record, kFogStopCount, count);
        std::memcpy(record + kFogDensities, bytes, 32);
    }
    uint32_t used() const { return count < 16 ? count : 16; }
    // The density of the first stop at the end position, 128 when none is.
    uint8_t endDensity() const {
        for (uint32_t i = 0; i < used(); ++i) {
            if (record[kFogPositions + i] == kEndPosition) return record[kFogDensities + i];
        }
        return 128;
    }
};

enum class Verdict { Kept, Dimmed, PastItsEnd, Skipped };

void logPostEffect(uint8_t* rdram, uint8_t id, Verdict verdict, const uint8_t* fog) {
    const uint32_t area = currentArea(rdram);
    if (static_cast<int>(area) != run.postArea) {
        run.postArea = static_cast<int>(area);
        run.postLinesInArea = 0;
    }
    // Ids above 30 are left out, which also keeps the shift below in range and bit 31 free for the
    // past-its-end verdict. A kept effect 1 is not worth a line.
    if (id > 30 || (id == 1 && verdict == Verdict::Kept)) return;
    // A fog can change verdict within an area, so each verdict gets its own bit: skipped or kept
    // uses bit 5, dimmed 30, past its end 31.
    const uint32_t kind = verdict == Verdict::Dimmed ? 30 : verdict == Verdict::PastItsEnd ? 31 : id;
    if ((run.postLinesInArea & (1u << kind)) || run.postLines >= kMaxLines) return;
    run.postLinesInArea |= 1u << kind;
    ++run.postLines;
    char verdictText[48];
    switch (verdict) {
        case Verdict::Kept: std::snprintf(verdictText, sizeof(verdictText), "kept"); break;
        case Verdict::Dimmed:
            std::snprintf(verdictText, sizeof(verdictText), "kept (dim fog, %d%%)", chosen.darkFogDimming);
            break;
        case Verdict::PastItsEnd: std::snprintf(verdictText, sizeof(verdictText), "only past its end (water area), kept"); break;
        case Verdict::Skipped: std::snprintf(verdictText, sizeof(verdictText), "skipped"); break;
    }
    std::string lightest;
    if (id == kFogId && fog) {
        uint32_t count = game_memory::at<uint32_t>(fog, kFogColourCount);
        // The count comes from guest memory; the bound keeps the loop within 16 colours of the
        // record.
        if (count > 16) count = 16;
        uint32_t most = 0;
        for (uint32_t i = 0; i < count; ++i) most = std::max(most, luma(fog + kFogColours + 4 * i));
        lightest = " (lightest colour: luma " + std::to_string(most / 1000) + ")";
    }
    std::printf("[vek] post effects: area %03x, %s %s%s\n", area, verdictText, postName(id), lightest.c_str());
    std::fflush(stdout);
}

void runDimmed(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint8_t* fog) {
    // At full density there is nothing to change, so the record is neither copied nor given an
    // extra end stop.
    if (chosen.darkFogDimming == 100) {
        savedApply(rdram, ctx, runtime);
        return;
    }
    const FogStops saved(fog);
    // Taken before the loop, which overwrites the densities in place; afterwards it would return a
    // dimmed value.
    const uint8_t end = saved.endDensity();
    const bool water = waterRecent();
    bool endStop = false;
    for (uint32_t i = 0; i < saved.used(); ++i) {
        uint8_t& density = fog[kFogDensities + i];
        const bool atEnd = fog[kFogPositions + i] == kEndPosition;
        endStop = endStop || atEnd;
        // Whole-number arithmetic that rounds down: density 75 at 30 percent becomes 22. In water
        // areas the stop at the end position keeps its full density.
        density = atEnd && water ? end : static_cast<uint8_t>(density * chosen.darkFogDimming / 100);
    }
    // Without a stop at the end, one is appended at full density: with 3 stops it goes to index 3
    // and the count becomes 4. With 16 stops there is no free slot.
    if (water && saved.count < 16 && !endStop) {
        fog[kFogDensities + saved.count] = end;
        fog[kFogPositions + saved.count] = kEndPosition;
        game_memory::put<uint32_t>(fog, kFogStopCount, saved.count + 1);
    }
    savedApply(rdram, ctx, runtime);
    // The record belongs to the game, so its stops must be back before the guest runs on, or the
    // next call would dim them again.
    saved.restore();
}

// Replaces the stops for one call with three: density 0 at position 0, density 0 at 254, and the
// fog's own end density at 255.
void runPastItsEnd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint8_t* fog) {
    const FogStops saved(fog);
    // Must come before the memset, since endDensity looks at the record and not at the saved copy.
    const uint8_t end = saved.endDensity();
    // Clears densities and positions together, which is what puts the first stop at position 0.
    std::memset(fog + kFogDensities, 0, 32);
    game_memory::put<uint32_t>(fog, kFogStopCount, 3);
    fog[kFogDensities + 2] = end;
    fog[kFogPositions + 1] = 254;
    fog[kFogPositions + 2] = kEndPosition;
    savedApply(rdram, ctx, runtime);
    saved.restore();
}

}  // namespace

uint32_t parseIdList(std::string_view text, std::string* refused) {
    // std::isalnum is undefined for negative values, hence the cast for bytes above 127.
    const auto alphanumeric = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    uint32_t bits = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (!alphanumeric(text[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        bool digits = true;
        uint64_t value = 0;
        for (; i < text.size() && alphanumeric(text[i]); ++i) {
            digits = digits && text[i] >= '0' && text[i] <= '9';
            // Digits stop being added once the value reaches 1000, so a very long number cannot
            // overflow and still ends up outside 1 to 31.
            if (digits && value < 1000) value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        }
        // Number 0 falls to the refusals, and a repeated number sets the same bit again. An item
        // such as 3a counts as not a number.
        if (digits && value >= 1 && value <= 31) {
            bits |= 1u << value;
        } else if (refused != nullptr) {
            if (!refused->empty()) *refused += "; ";
            *refused += "'" + std::string(text.substr(start, i - start)) + "': ";
            *refused += digits ? "outside 1 to 31" : "not a number";
        }
    }
    return bits;
}

const Settings& settings() { return chosen; }

// After this the saved entries are null, so neither wrapper may be called until setup has run
// again.
void resetForTest() {
    chosen = Settings{};
    savedMove = savedApply = nullptr;
    run = RunState{};
}

void setup(PS2Runtime* runtime) {
    // This switch wins over VEK_NO_POST: chosen keeps its zero defaults, so no id is kept and no
    // fog is dimmed or run past its end.
    const bool none = platform::envEquals("VEK_HALV_NOPOST", "1");
    const bool keepSome = platform::envEquals("VEK_NO_POST", "1");
    if (none || keepSome) {
        // The current entry is taken before replaceGuestFunction below, so that the wrapper has
        // the earlier function to call and not itself.
        savedApply = runtime->entryToWrap(kApplyPostEffect);
        std::string list;
        if (!none) {
            const char* keep = platform::envValue("VEK_NO_POST_KEEP");
            std::string refused;
            // A given list replaces the default of 1, 18 and 20 and does not add to it: with 3
            // alone, effect 1 is skipped too.
            chosen.keptIds = keep ? parseIdList(keep, &refused) : (1u << 1) | (1u << kWaterId) | (1u << 20);
            list = keptList(chosen.keptIds);
            if (!refused.empty()) {
                platform::reportSwitchValue("VEK_NO_POST_KEEP", keep, refused,
                                            list.empty() ? "no effect kept" : "kept: " + list);
            }
            // A kept fog runs unchanged, so both ways of running it altered are switched off.
            if (chosen.keptIds & (1u << kFogId)) {
                chosen.fogPastEnd = false;
                chosen.darkFogDimming = 0;
            } else {
                chosen.fogPastEnd = !platform::envEquals("VEK_NO_POST_FOG", "0");
                chosen.darkFogDimming = 100;
                if (platform::envIsNonEmpty("VEK_NO_POST_DARKFOG")) {
                    // A whole percentage; one beyond 0 to 100 is brought to the nearer end.
                    const char* dimming = platform::envValue("VEK_NO_POST_DARKFOG");
                    const std::optional<int64_t> value = platform::parseWholeInteger(dimming);
                    // Clamped while still 64 bits wide, so the narrowing to int cannot lose
                    // anything: 250 gives 100. Text that does not parse leaves the 100 set above.
                    if (value) chosen.darkFogDimming = static_cast<int>(std::clamp<int64_t>(*value, 0, 100));
                    if (!value || *value < 0 || *value > 100) {
                        platform::reportSwitchValue("VEK_NO_POST_DARKFOG", dimming,
                                                    value ? "outside 0 to 100" : "not a whole number from 0 to 100",
                                                    std::to_string(chosen.darkFogDimming) + " percent");
                    }
                }
                // A value of 0 turns dimming off, and a dark fog is then treated like any other
                // fog.
                if (chosen.darkFogDimming >= 1) {
                    addToList(list, "dim gradation_fog at " + std::to_string(chosen.darkFogDimming) + "%");
                }
                if (chosen.fogPastEnd) addToList(list, "gradation_fog past its end in water areas");
            }
        }
        runtime->replaceGuestFunction(kApplyPostEffect, &applyEffect);
        if (none) {
            std::printf("[vek] post-processing off (VEK_HALV_NOPOST=1, Halvoret's patch: classSCREFC::apply_effect "
                        "0x%06X not run)\n",
                        kApplyPostEffect);
        } else {
            std::printf("[vek] post-processing off (VEK_NO_POST=1, idea of Halvoret's patch: "
                        "classSCREFC::apply_effect 0x%06X runs only for: %s)\n",
                        kApplyPostEffect, list.empty() ? "nothing" : list.c_str());
        }
        std::fflush(stdout);
    }

    const bool vignette = platform::envEquals("VEK_NO_VIGNETTE", "1");
    const bool haze = platform::envEquals("VEK_NO_HAZE", "1");
    const bool dof = platform::envEquals("VEK_NO_DOF", "1");
    // With no screen switch on, the update function's entry is left alone.
    if (!vignette && !haze && !dof) return;
    savedMove = runtime->entryToWrap(kScreenEffectMove);
    if (vignette) {
        // Listed types take the place of the default set; types for haze and depth of field are
        // still added below by their own switches.
        if (platform::envIsNonEmpty("VEK_NO_VIGNETTE_IDS")) {
            const char* ids = platform::envValue("VEK_NO_VIGNETTE_IDS");
            std::string refused;
            const uint32_t types = parseIdList(ids, &refused);
            chosen.hiddenTypes |= types;
            if (!refused.empty()) {
                std::string hidden;
                for (uint32_t type = 1; type <= 31; ++type) {
                    if (types & (1u << type)) addToList(hidden, std::to_string(type));
                }
                platform::reportSwitchValue("VEK_NO_VIGNETTE_IDS", ids, refused,
                                            hidden.empty() ? "no vignette type hidden" : "vignette types " + hidden + " hidden");
            }
        } else {
            // Grain, colour wash and soft filter, as screenName calls them.
            chosen.hiddenTypes |= (1u << 11) | (1u << 16) | (1u << 6);
        }
    }
    if (haze) chosen.hiddenTypes |= 1u << 5;
    if (dof) chosen.hiddenTypes |= (1u << 3) | (1u << 4);
    runtime->replaceGuestFunction(kScreenEffectMove, &screenEffectMove);
    std::printf("[vek] vignette off%s%s (classSCREFC::move 0x%06X)\n", haze ? ", haze off" : "",
                dof ? ", depth of field off" : "", kScreenEffectMove);
    std::fflush(stdout);
}

void screenEffectMove(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    // Only at the function's first address is a0 taken as the base of the records; any other pc
    // goes straight to the saved entry.
    if (ctx->pc != kScreenEffectMove) {
        savedMove(rdram, ctx, runtime);
        return;
    }
    // A record adds at most one place, so one slot per record is enough for both arrays.
    uint8_t* hidden[kScreenEffectRecords];  // places set to 0 for the game's call
    uint8_t values[kScreenEffectRecords];
    uint32_t hiddenCount = 0;
    uint32_t marked = 0;
    const uint32_t base = ctx->u32(kRegA0);
    for (uint32_t i = 0; i < kScreenEffectRecords; ++i) {
        // The mask folds the address into the 32 MB of guest memory; a record that does not fit
        // there yields null and is passed over.
        uint8_t* record = game_memory::range(rdram, (base + kScreenEffectRecordBytes * i) & 0x1FFFFFF,
                                             kScreenEffectRecordBytes);
        if (!record) continue;
        const uint8_t type = record[0];
        // The bounds on type also keep the shift valid. A byte 3 that is already 0 leaves nothing
        // to hide or give back.
        if (type < 1 || type > 31 || !(chosen.hiddenTypes & (1u << type)) || record[3] == 0) continue;
        uint8_t* place = nullptr;
        if (type == 5) {
            // Haze with a value under 100 at offset 16 is hidden whole through byte 3. Otherwise
            // only byte 108 is cleared, and only if its counts at 104 and 140 are set and its
            // first colour has a luma of at least 100; a darker one stays.
            if (game_memory::at<float>(record, 16) < 100.0f) {
                place = record + 3;
            } else if (game_memory::at<uint32_t>(record, 104) != 0 && game_memory::at<uint32_t>(record, 140) != 0 &&
                       record[108] != 0 && luma(record + 24) >= 100000) {
                place = record + 108;
            }
        } else if (type == 6) {
            // The soft filter is hidden only when all four signed words at offsets 20 to 32 lie
            // within -32 to 32; a single word of 33 leaves it showing.
            bool small = true;
            for (uint32_t offset = 20; offset <= 32; offset += 4) {
                const int32_t word = game_memory::at<int32_t>(record, offset);
                small = small && word >= -32 && word <= 32;
            }
            if (small) place = record + 3;
        } else {
            place = record + 3;
        }
        if (!place) continue;
        hidden[hiddenCount] = place;
        values[hiddenCount++] = *place;
        *place = 0;
        marked |= 1u << type;
    }
    // The bytes must be 0 during this call and no longer, which is why the restore follows at
    // once.
    savedMove(rdram, ctx, runtime);
    // A value that the game set meanwhile stays.
    for (uint32_t i = 0; i < hiddenCount; ++i) {
        if (*hidden[i] == 0) *hidden[i] = values[i];
    }
    const uint32_t area = currentArea(rdram);
    // Prints when the set of hidden types or the area changes. screenLogged lets the first call
    // print even if both equal their initial 0.
    if ((!run.screenLogged || marked != run.lastMarked || area != run.lastScreenArea) && run.screenLines < kMaxLines) {
        run.screenLogged = true;
        run.lastMarked = marked;
        run.lastScreenArea = area;
        ++run.screenLines;
        std::string names;
        for (uint32_t type = 1; type <= 31; ++type) {
            if (marked & (1u << type)) addToList(names, screenName(type));
        }
        std::printf("[vek] vignette: area %03x, skipped: %s\n", area, names.empty() ? "nothing" : names.c_str());
        std::fflush(stdout);
    }
}

// a1 holds the address of the effect's record, whose first byte is the id.
void applyEffect(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t address = ctx->u32(kRegA1);
    const uint8_t* first = game_memory::range(rdram, address, 1);
    if (ctx->pc != kApplyPostEffect || !first) {
        savedApply(rdram, ctx, runtime);
        return;
    }
    const uint8_t id = *first;
    // Null as well when the full record does not fit in guest memory; such a fog can then only be
    // kept or skipped, never edited.
    uint8_t* fog = id == kFogId ? game_memory::range(rdram, address, kPostEffectRecordBytes) : nullptr;
    Verdict verdict = Verdict::Skipped;
    // Noted before the verdict, so water counts as recent even when the effect itself is skipped.
    if (id == kWaterId) {
        run.lastWaterNs = port_clock::nowNanoseconds();
        run.waterSeen = true;
    }
    if (id >= 1 && id <= 31 && (chosen.keptIds & (1u << id))) {
        verdict = Verdict::Kept;
    } else if (fog) {
        bool dark = false;
        if (chosen.darkFogDimming > 0) {
            const uint32_t colours = game_memory::at<uint32_t>(fog, kFogColourCount);
            // A fog is dark when it has 1 to 16 colours and every one has a luma below 180: grey
            // 179 gives 179000 and passes, grey 180 gives 180000 and does not. A count of 0 or 17
            // is not dark.
            dark = colours >= 1 && colours <= 16;
            for (uint32_t i = 0; dark && i < colours; ++i) dark = luma(fog + kFogColours + 4 * i) < 180000;
        }
        // Dimming goes before the past-its-end form, so a dark fog in a water area is dimmed and
        // runDimmed looks after its end stop.
        if (dark) {
            verdict = Verdict::Dimmed;
        } else if (chosen.fogPastEnd && waterRecent()) {
            verdict = Verdict::PastItsEnd;
        }
    }
    logPostEffect(rdram, id, verdict, fog);
    switch (verdict) {
        case Verdict::Kept: savedApply(rdram, ctx, runtime); return;
        case Verdict::Dimmed: runDimmed(rdram, ctx, runtime, fog); return;
        case Verdict::PastItsEnd: runPastItsEnd(rdram, ctx, runtime, fog); return;
        case Verdict::Skipped: break;
    }
    // Stands in for the return of the function that was not run: the guest goes on at the caller's
    // return address.
    ctx->pc = ctx->u32(kRegRa);
    if (!run.firstSkipAnnounced) {
        run.firstSkipAnnounced = true;
        std::printf("[vek] post-processing off: first screen effect skipped (id %u)\n", id);
        std::fflush(stdout);
    }
}

}  // namespace PostEffects
