#pragma once
// Where the running program's executable lies.

#include <filesystem>

namespace platform {

// The absolute path of the running executable; empty when it cannot be read.
std::filesystem::path programPath();

// The folder that holds the running executable (the sibling libraries and
// files beside the program are looked for there); empty when unknown.
std::filesystem::path programFolder();

}  // namespace platform
