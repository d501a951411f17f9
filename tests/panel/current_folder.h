#pragma once
// Makes a temporary folder the current one for the life of the object (the
// dump files are written below the current folder).

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace vektest {

class InTempFolder {
public:
    InTempFolder() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(folder_.path()); }
    ~InTempFolder() { std::filesystem::current_path(previous_); }
    InTempFolder(const InTempFolder&) = delete;
    InTempFolder& operator=(const InTempFolder&) = delete;
    const TempDir& folder() const { return folder_; }

private:
    TempDir folder_;
    std::filesystem::path previous_;
};

}  // namespace vektest
