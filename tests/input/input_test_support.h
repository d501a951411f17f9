#pragma once
// Shared pieces of the input tests: switches set for a scope, a host input
// snapshot built by hand, and the map the process-wide pad reads use.

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/media_input_codes.h"
#include "platform/media_input_snapshot.h"
#include "platform/media_published_input.h"

namespace vektest {

// Sets the switches (null value: unset) and puts back what was there.
class ScopedSwitches {
public:
    explicit ScopedSwitches(const std::vector<std::pair<const char*, const char*>>& switches) {
        for (const auto& [name, value] : switches) {
            const char* before = std::getenv(name);
            saved_.push_back({name, before != nullptr, before != nullptr ? before : ""});
            if (value != nullptr) {
                setenv(name, value, 1);
            } else {
                unsetenv(name);
            }
        }
    }
    ScopedSwitches(const char* name, const char* value) : ScopedSwitches(std::vector<std::pair<const char*, const char*>>{{name, value}}) {}
    ~ScopedSwitches() {
        for (const Saved& saved : saved_) {
            if (saved.wasSet) {
                setenv(saved.name.c_str(), saved.value.c_str(), 1);
            } else {
                unsetenv(saved.name.c_str());
            }
        }
    }
    ScopedSwitches(const ScopedSwitches&) = delete;
    ScopedSwitches& operator=(const ScopedSwitches&) = delete;

private:
    struct Saved {
        std::string name;
        bool wasSet;
        std::string value;
    };
    std::vector<Saved> saved_;
};

inline media::InputSnapshot keysHeld(std::initializer_list<int> keys) {
    media::InputSnapshot snapshot;
    for (int key : keys) snapshot.keysDown.set(size_t(key));
    return snapshot;
}

// Publishes an idle host (nothing held, no gamepad) when the scope ends.
class PublishedHost {
public:
    explicit PublishedHost(const media::InputSnapshot& snapshot) { media::publishedInput().publish(snapshot); }
    ~PublishedHost() { media::publishedInput().publish(media::InputSnapshot{}); }
};

}  // namespace vektest
