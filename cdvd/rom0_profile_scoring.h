#pragma once
// How well a ROM profile fits an executable, and the choice among a list.

#include <vector>

#include "cdvd/rom0_profile_registry.h"

// -1 when a set criterion does not match; else one point per matching criterion.
int scoreRomProfile(const RomProfile& profile, const Rom0ElfInfo& info);

// The first profile with the highest score, and the last later one that
// equals it (a tie makes the choice ambiguous). Both null when none fits.
struct RomProfileChoice {
    const RomProfile* best = nullptr;
    const RomProfile* tie = nullptr;
};
RomProfileChoice chooseRomProfile(const std::vector<RomProfile>& profiles, const Rom0ElfInfo& info);
