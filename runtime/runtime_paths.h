#pragma once
// The process-wide host paths from which the disc, host:, memory-card and
// file code find their host files. Derived from the executable's location at
// load time; the entry point adds the disc image.

#include <filesystem>

struct RuntimePaths {
    std::filesystem::path elfPath;         // the loaded executable, absolute and normal
    std::filesystem::path baseFolder;      // the folder of the run (the executable's folder)
    std::filesystem::path hostRoot;        // root of the host: device
    std::filesystem::path discFilesRoot;   // loose disc files: cdrom0: and device-less paths
    std::filesystem::path memoryCardRoot;  // host folder of memory card 0
    std::filesystem::path discImagePath;   // the disc image file

    // A copy of the process-wide instance (built with the defaults on first use).
    static RuntimePaths get();
    // Replaces the whole instance: every field made absolute, empty ones filled
    // from elfPath / baseFolder.
    static void set(const RuntimePaths& paths);
    // Takes elfPath and its folder from the executable; hostRoot, discFilesRoot
    // and memoryCardRoot follow the folder. discImagePath is kept.
    static void setFromElf(const std::filesystem::path& executable);
    // Absolute against the current directory, then lexically normal; empty stays empty.
    static std::filesystem::path makeAbsolute(const std::filesystem::path& path);

    // The defaults: baseFolder the current directory (or "."), the roots below it.
    static RuntimePaths defaults();
};
