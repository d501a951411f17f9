// The process-wide list of ROM profiles, in registration order.
#include <mutex>
#include <utility>

#include "cdvd/rom0_profile_registry.h"

namespace {
struct ProfileList {
    std::mutex lock;
    std::vector<RomProfile> profiles;
};

// Built on the first call, so a static object elsewhere can register a profile whatever the order
// of initialisation.
ProfileList& profileList() {
    static ProfileList list;
    return list;
}
}  // namespace

void Rom0ProfileRegistry::registerProfile(RomProfile profile) {
    ProfileList& list = profileList();
    std::lock_guard<std::mutex> guard(list.lock);
    list.profiles.push_back(std::move(profile));
}

std::vector<RomProfile> Rom0ProfileRegistry::registeredProfiles() {
    ProfileList& list = profileList();
    std::lock_guard<std::mutex> guard(list.lock);
    // The copy is made before the guard unlocks, so callers go through it without the lock.
    return list.profiles;
}
