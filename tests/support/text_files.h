#pragma once
// What a test reads back of what a run wrote: a whole file as text, where a
// piece of text first stands in an output, and how often it stands there.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vektest {

// The file's bytes; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// Where part first stands in text; a test failure, and npos, when it does not.
inline size_t positionOf(const std::string& text, const std::string& part) {
    const size_t at = text.find(part);
    EXPECT_NE(at, std::string::npos) << "missing \"" << part << "\" in:\n" << text;
    return at;
}

// How many times part stands in text, overlapping ones counted.
inline size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

}  // namespace vektest
