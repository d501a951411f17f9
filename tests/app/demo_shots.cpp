/*
 * Scans captured output once, line by line, with a flag that splits the reported paths at the
 * drawing line.
 */
#include "tests/app/demo_shots.h"

#include <sstream>

#include "demo/demo_layout.h"

namespace vektest {

namespace {

std::vector<std::string> shots(const std::string& out, bool afterDrawing) {
    std::vector<std::string> paths;
    std::istringstream lines(out);
    std::string line;
    bool drawing = false;
    const std::string prefix = "[vek] foto ";
    while (std::getline(lines, line)) {
        // The whole line must match, and the flag is never cleared again.
        if (line == demo::kEndlessText) drawing = true;
        if (line.rfind(prefix, 0) != 0 || drawing != afterDrawing) continue;
        // In "[vek] foto a.png x" end is 16, so the path has 16 - 11 = 5 characters; without a
        // space the rest of the line is taken.
        const size_t end = line.find(' ', prefix.size());
        paths.push_back(line.substr(prefix.size(), end - prefix.size()));
    }
    return paths;
}

}  // namespace

std::vector<std::string> shotsBeforeDrawing(const std::string& out) { return shots(out, false); }
std::vector<std::string> shotsAfterDrawing(const std::string& out) { return shots(out, true); }

}  // namespace vektest
