/*
 * Finds the numbers a series has used and claims the next free one. A caller can pass
 * highestNumberIn(), with numberInSeries() as its parser, on to createNumbered() as the starting
 * point. That scan is only a hint: the exclusive creation decides who gets a name.
 */
#include "platform/numbered_file.h"

#include <cerrno>

namespace platform {

uint32_t numberInSeries(std::string_view name, std::string_view stem, std::string_view suffix) {
    // Nine digits reach at most 999999999, which fits uint32_t; ten could overflow it.
    constexpr size_t kMostDigits = 9;
    // For "shot_07.png" the 11 characters exceed 5 + 4, leaving "07", which gives 7. "shot_.png"
    // has no digits and is refused here.
    if (name.size() <= stem.size() + suffix.size() || !name.starts_with(stem) || !name.ends_with(suffix)) return 0;
    const std::string_view digits = name.substr(stem.size(), name.size() - stem.size() - suffix.size());
    if (digits.size() > kMostDigits) return 0;
    uint32_t number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + uint32_t(c - '0');
    }
    return number;
}

uint32_t highestNumberIn(const std::filesystem::path& folder,
                         const std::function<uint32_t(std::string_view)>& numberOf) {
    uint32_t highest = 0;
    std::error_code error;
    std::filesystem::directory_iterator entry(folder, error);
    // A read error ends the walk without throwing, and the highest number found so far is
    // returned.
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        const uint32_t number = numberOf(entry->path().filename().native());
        if (number > highest) highest = number;
    }
    return highest;
}

NumberedOutput createNumbered(const std::function<std::string(uint32_t)>& nameFor, uint32_t after, std::string* why) {
    NumberedOutput out;
    out.number = after;
    // Stopping at the maximum keeps the increment from wrapping round to 0.
    while (out.number < UINT32_MAX) {
        ++out.number;
        out.path = nameFor(out.number);
        std::string refusal;
        out.file = OutputFile::open(out.path, OutputOpen::CreateNew, &refusal);
        if (out.file.isOpen()) return out;
        // errno still comes from the failed open; a call added in between could overwrite it. Only
        // a taken name moves on to the next number.
        if (errno != EEXIST) {
            if (why) *why = refusal;
            return out;
        }
    }
    if (why) *why = "every number of the series is taken";
    return out;
}

}  // namespace platform
