#pragma once
// The game's memory-card library calls (sceMc*), answered by host handlers.
// There is no card image: each card is a host folder, and each file or folder
// the game keeps on the card is a plain host file or folder inside it, under
// the same name, so saves survive the run and can be copied by hand.
//
// Two ports (0 and 1), each with one slot (0). Every card call does all of
// its work at once, records its command number and result in the card state
// and answers v0 = 0; the game collects the result with sceMcSync.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/guest_function.h"

namespace ps2_stubs {

// Command numbers recorded for sceMcSync.
enum McCommand : int32_t {
    kMcCmdInit = 0,  // also sceMcEnd; neither leaves a result pending
    kMcCmdGetInfo = 1,
    kMcCmdOpen = 2,
    kMcCmdClose = 3,
    kMcCmdSeek = 4,
    kMcCmdRead = 5,
    kMcCmdWrite = 6,
    kMcCmdFlush = 10,
    kMcCmdMkdir = 11,
    kMcCmdChdir = 12,
    kMcCmdGetDir = 13,
    kMcCmdSetFileInfo = 14,
    kMcCmdDelete = 15,
    kMcCmdFormat = 16,
    kMcCmdUnformat = 17,
    kMcCmdGetEntSpace = 18,
    kMcCmdRename = 19,
};

// Results other than success (0 or more: a count, descriptor, position or size).
inline constexpr int32_t kMcUnformatted = -2;  // the port's card is not formatted
inline constexpr int32_t kMcNoEntry = -4;      // no such entry; also a bad port or slot
inline constexpr int32_t kMcRefused = -5;      // a folder where a file is needed, a host error
inline constexpr int32_t kMcNotEmpty = -6;     // the folder to delete is not empty
inline constexpr int32_t kMcTooManyOpen = -7;  // 32 card files are already open

inline constexpr int32_t kMcPortCount = 2;
inline constexpr size_t kMcMaxOpenFiles = 32;
inline constexpr size_t kMcGuestStringMax = 1024;
inline constexpr int32_t kMcEntrySpace = 1024;  // sceMcGetEntSpace's answer

// --- card folders and card paths ---------------------------------------------
//
// A card path begins with '/', joins its components with single '/' and holds
// no "." or ".." component: "/" is the card's root folder.

// The host folder of a port's card. Port 0 is the memory-card root of
// RuntimePaths (else "mc0" below the base folder, else below the current
// folder); any higher port is the sibling "mc1" when port 0's folder is named
// mc0 (any case), else port 0's folder name followed by "_slot<port>", or
// "mc1" inside it when port 0's folder ends with a separator.
std::filesystem::path mcHostFolder(int32_t port);

// The card path of a guest card path: '\' becomes '/', a leading "mc0:" or
// "mc1:" (any case) is dropped, a path without a leading '/' starts from
// currentDirectory, "." is skipped and ".." drops the last component without
// ever climbing above the root.
std::string mcJoinGuestPath(std::string_view currentDirectory, std::string_view guestPath);

// The host path of a card path inside the port's card folder, each existing
// component taken in the host's letter case. False, with hostPath empty, when
// the first component holds ':' (a drive to the host) or the path would
// leave the card folder (through a symbolic link, say); handlers answer that
// as a missing entry.
bool mcHostPathFor(int32_t port, std::string_view cardPath, std::filesystem::path& hostPath);

// A card path argument: address 0 gives ""; otherwise bytes up to the first
// zero byte, at most 1,024. A byte that no host memory backs ends the string,
// unless a runtime is given as the reader, whose guest memory is tried then.
std::string mcReadGuestString(uint8_t* rdram, uint32_t address, PS2Runtime* reader = nullptr);

// The host open mode ("rb", "r+b", "wb", "w+b", "ab", "a+b") of an sceMcOpen
// mode word (the fio open flags) for a file that exists or not.
const char* mcOpenModeFor(uint32_t mode, bool fileExists);

// --- snapshot for the engine panel and the IOP side --------------------------

struct McPortSnapshot {
    int32_t port = 0;
    std::string currentDirectory;
    bool formatted = false;
    std::filesystem::path cardFolder;
};

struct McOpenFileSnapshot {
    int32_t descriptor = 0;
    int32_t port = 0;
    std::filesystem::path hostPath;
};

struct McDebugSnapshot {
    int32_t nextDescriptor = 0;
    int32_t lastCommand = 0;
    int32_t lastResult = 0;
    int32_t saveMenuSelection = 0;  // shown as cvCursor
    std::array<McPortSnapshot, kMcPortCount> ports;
    std::vector<McOpenFileSnapshot> openFiles;  // by descriptor, ascending
};

// A copy of the card state taken under the card mutex; any thread.
McDebugSnapshot mcDebugSnapshot();

// --- the IOP side's memory-card request numbers ------------------------------

// The handler the IOP side's memory-card server runs for a request number
// (0 sceMcInit ... 14 sceMcMkdir); null above 14.
inline constexpr uint32_t kMcRequestCount = 15;
GuestFunction mcRequestHandler(uint32_t request);

// --- handlers (GuestFunction form; arguments a0-a3, t0, t1) ------------------

// Card-wide and folder calls.
void sceMcInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcEnd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// port, slot, type pointer, free pointer, format pointer (t0).
void sceMcGetInfo(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// v0 = 1, nothing recorded.
void sceMcGetSlotMax(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// v0 = 0, nothing recorded.
void sceMcChangeThreadPriority(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcGetEntSpace(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// port, slot, new folder, pointer for the resulting folder.
void sceMcChdir(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// port, slot, path.
void sceMcMkdir(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcDelete(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcSetFileInfo(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// port, slot, old path, new path (a full card path).
void sceMcRename(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// port, slot: erase the card folder's contents.
void sceMcFormat(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcUnformat(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a1 command pointer, a2 result pointer -> v0 = 1 with a pending result, else -1.
void sceMcSync(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// File calls: card descriptors count from 1, apart from the fio descriptors.
// port, slot, path, mode -> descriptor.
void sceMcOpen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// descriptor.
void sceMcClose(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// descriptor, buffer, size -> bytes read or written.
void sceMcRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcWrite(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// descriptor, offset, origin (1 current, 2 end, else start) -> position.
void sceMcSeek(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// descriptor.
void sceMcFlush(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// Directory listing: port, slot, path or pattern, (a3 unused), maxent (t0),
// entry table (t1) -> number of 64-byte entries.
void sceMcGetDir(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs
