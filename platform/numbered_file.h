#pragma once
// Files of a numbered series that the program adds to (the screenshots'
// "shot_07.png", the engine panel's dumps): a new one takes a number above
// every one already there, and its name is taken by exclusive creation, so a
// file of an earlier run, or one another program makes at the same moment,
// is never written over.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/output_file.h"

namespace platform {

// The number of `name` in the series <stem><digits><suffix> (one to nine
// digits), or 0 when the name is not one of the series.
uint32_t numberInSeries(std::string_view name, std::string_view stem, std::string_view suffix);

// The highest number that numberOf gives to the names in folder (numberOf
// answers 0 for a name outside the series); 0 when there is none, or the
// folder cannot be read.
uint32_t highestNumberIn(const std::filesystem::path& folder,
                         const std::function<uint32_t(std::string_view)>& numberOf);

struct NumberedOutput {
    OutputFile file;      // open when a name was taken
    uint32_t number = 0;  // the number of the name taken, or of the last one tried
    std::string path;     // nameFor(number)
};

// Creates nameFor(n) for the first n above `after` whose name is free. A
// refusal other than a name already there (a missing folder, a full disk)
// ends the search with the file closed and `why` set; so does running out of
// numbers.
NumberedOutput createNumbered(const std::function<std::string(uint32_t)>& nameFor, uint32_t after,
                              std::string* why = nullptr);

}  // namespace platform
