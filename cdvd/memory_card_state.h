#pragma once
// The process-wide memory-card state shared by the card handlers, under one
// mutex (the card mutex) that each call holds for its whole work, host file
// calls included. The save-menu selection index is an atomic of its own.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "cdvd/memory_card.h"

namespace ps2_stubs {

struct McStreamCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using McStream = std::unique_ptr<std::FILE, McStreamCloser>;

struct McOpenFile {
    McStream stream;
    int32_t port = 0;
    std::filesystem::path hostPath;
    bool writable = false;      // opened with a mode that can write
    bool lastWasRead = false;   // a write after a read must reposition first
};

struct McPortState {
    std::string currentDirectory = "/";
    bool formatted = true;
};

struct McCardState {
    std::mutex mutex;  // the card mutex; guards everything below but the selection
    std::array<McPortState, kMcPortCount> ports;
    std::unordered_map<int32_t, McOpenFile> openFiles;
    int32_t nextDescriptor = 1;
    int32_t lastCommand = 0;
    int32_t lastResult = 0;
    bool resultPending = false;
    std::atomic<int32_t> saveMenuSelection{0};

    // Stores a call's command and result for sceMcSync; card mutex held.
    void record(int32_t command, int32_t result) {
        lastCommand = command;
        lastResult = result;
        resultPending = true;
    }
};

// Built on first use and never destroyed, so handlers stay safe while static
// objects are torn down (every write is already flushed to the host).
McCardState& mcCardState();

// True for a port of 0 or 1 with slot 0.
bool mcValidPortSlot(int32_t port, int32_t slot);
// 0, or -4 for a bad port or slot, or -2 when the port's card is not formatted.
int32_t mcCheckPort(const McCardState& state, int32_t port, int32_t slot);

// Creates the port's card folder with its parents when missing; a failure is
// left to the calls that then find nothing there.
void mcEnsureCardFolder(int32_t port);

// The host path of a card path joined from the port's current directory;
// false for a path refused by mcHostPathFor.
bool mcResolveGuestPath(const McCardState& state, int32_t port, std::string_view guestPath,
                        std::string& cardPath, std::filesystem::path& hostPath);

// Opens a host file for an sceMcOpen mode word; null when the host refuses.
McStream mcOpenHostFile(const std::filesystem::path& hostPath, uint32_t mode, bool fileExists);

// Stores an open stream under the first free descriptor from the next
// descriptor on; -7 (the stream closed) when 32 files are open or no
// descriptor is free. Card mutex held.
int32_t mcAddOpenFile(McCardState& state, McStream stream, int32_t port, const std::filesystem::path& hostPath,
                      bool writable);

// Closes one open card file, a writable one first committed to the host's
// disk; false when the host reports a failure.
bool mcCloseOpenFile(McOpenFile& file);
// Closes and forgets every open card file (of one port, or of all with
// port < 0). Card mutex held.
void mcCloseOpenFiles(McCardState& state, int32_t port);

// Writes the 32-bit value through a guest pointer unless it is 0.
void mcWriteGuestWord(uint8_t* rdram, PS2Runtime* runtime, uint32_t address, int32_t value);

}  // namespace ps2_stubs
