/*
 * Scores each profile against the executable and keeps the best along with an equal rival, as
 * pointers into the caller's list, which must outlive the choice.
 */
#include "cdvd/rom0_profile_scoring.h"

#include "runtime/elf_format.h"

int scoreRomProfile(const RomProfile& profile, const Rom0ElfInfo& info) {
    int score = 0;
    if (!profile.elfName.empty()) {
        if (!executableNamesMatch(profile.elfName, info.elfName)) return -1;
        ++score;
    }
    if (profile.entryPoint != 0) {
        if (profile.entryPoint != info.entryPoint) return -1;
        ++score;
    }
    if (profile.crc != 0) {
        // An executable whose CRC was not computed has 0 here, so a profile that sets one is ruled
        // out.
        if (profile.crc != info.crc) return -1;
        ++score;
    }
    return score;
}

RomProfileChoice chooseRomProfile(const std::vector<RomProfile>& profiles, const Rom0ElfInfo& info) {
    RomProfileChoice choice;
    int bestScore = -1;
    for (const RomProfile& profile : profiles) {
        const int score = scoreRomProfile(profile, info);
        // A profile without criteria scores 0, so it still fits but loses to any match.
        if (score < 0) continue;
        if (score > bestScore) {
            bestScore = score;
            choice.best = &profile;
            // A higher score ends an earlier tie: scores 1, 1, 2 leave the third alone.
            choice.tie = nullptr;
        } else if (score == bestScore && choice.best) {
            choice.tie = &profile;
        }
    }
    return choice;
}
