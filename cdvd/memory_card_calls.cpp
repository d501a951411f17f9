// The card-wide and folder calls, and sceMcSync.

#include <mutex>
#include <string>
#include <system_error>

#include "cdvd/memory_card.h"
#include "cdvd/memory_card_state.h"
#include "runtime/r5900_context.h"
#include "runtime/runtime_log.h"
#include "runtime/guest_address.h"

namespace fs = std::filesystem;

namespace ps2_stubs {

namespace {

constexpr int32_t kCardType = 2;        // a PS2 card
constexpr int32_t kFreeClusters = 8192;  // a formatted card is always empty enough

enum class EntryKind { Missing, File, Folder };

// What lies at a host path; a failed test counts as missing. Card host paths
// only pass symbolic links that stay inside the card, so links are followed.
EntryKind entryKindAt(const fs::path& hostPath) {
    std::error_code ec;
    const fs::file_status status = fs::status(hostPath, ec);
    // Tests the status already fetched, so the kind comes from one look at the host and not from
    // several that could disagree.
    if (ec || !fs::exists(status)) return EntryKind::Missing;
    return fs::is_directory(status) ? EntryKind::Folder : EntryKind::File;
}

bool isFolder(const fs::path& hostPath) { return entryKindAt(hostPath) == EntryKind::Folder; }

// The card state with the card mutex held for one call's whole work.
struct CardCall {
    // Must stay declared before lock, whose initialiser reads state.mutex. Code running under a
    // CardCall must not lock the card mutex again, as it is not recursive.
    McCardState& state = mcCardState();
    std::unique_lock<std::mutex> lock{state.mutex};
};

// Back to the start-up state but for the formatted flags; card mutex held.
void resetSession(McCardState& state) {
    mcCloseOpenFiles(state, -1);
    state.nextDescriptor = 1;
    state.lastCommand = kMcCmdInit;
    state.lastResult = 0;
    // With this cleared, sceMcSync answers -1 after sceMcInit or sceMcEnd until another call
    // records a result.
    state.resultPending = false;
    for (McPortState& port : state.ports) port.currentDirectory.assign(1, '/');  // the card root
}

int32_t makeFolder(const fs::path& hostPath) {
    switch (entryKindAt(hostPath)) {
        // A folder that already exists counts as success, so making the same folder twice answers
        // 0 both times.
        case EntryKind::Folder: return 0;
        case EntryKind::File: return kMcRefused;
        case EntryKind::Missing: break;
    }
    std::error_code ec;
    // Makes one level only: "/A/B" needs "/A" to exist. When it fails, the parent is looked at to
    // tell a missing parent (kMcNoEntry) from a host refusal (kMcRefused).
    if (fs::create_directory(hostPath, ec) && !ec) return 0;
    return entryKindAt(hostPath.parent_path()) == EntryKind::Missing ? kMcNoEntry : kMcRefused;
}

int32_t deleteEntry(const std::string& cardPath, const fs::path& hostPath) {
    // The root is the host folder of the card itself, so it is turned away even when empty.
    if (cardPath == "/") return kMcNoEntry;
    const EntryKind kind = entryKindAt(hostPath);
    if (kind == EntryKind::Missing) return kMcNoEntry;
    std::error_code ec;
    if (kind == EntryKind::Folder) {
        const bool empty = fs::is_empty(hostPath, ec);
        if (ec) return kMcRefused;
        // Only empty folders go; the game has to delete the contents first.
        if (!empty) return kMcNotEmpty;
    }
    // remove answers false without an error when the entry has vanished since the test above, and
    // that counts as refused too.
    return fs::remove(hostPath, ec) && !ec ? 0 : kMcRefused;
}

// Whether a path call makes the port's card folder before it looks up the path.
enum class CardFolder { AsItIs, Ensure };

// The frame of a call on one card path (port a0, slot a1, path a2): the port
// check, the path resolved against the port's current folder (kMcNoEntry when
// it does not resolve), the action's result recorded for sceMcSync, v0 = 0.
// The whole call holds the card mutex.
template <typename Action>
void runPathCall(uint8_t* rdram, R5900Context* ctx, int32_t command, CardFolder folder, Action action) {
    const int32_t port = ctx->s32(kRegA0);
    // Copied out of guest memory before the mutex is taken, so the lock covers only card state and
    // host file work.
    const std::string argument = mcReadGuestString(rdram, ctx->u32(kRegA2));
    CardCall call;
    int32_t result = mcCheckPort(call.state, port, ctx->s32(kRegA1));
    if (result == 0) {
        if (folder == CardFolder::Ensure) mcEnsureCardFolder(port);
        std::string cardPath;
        fs::path hostPath;
        // The action runs only with a resolved path and with the mutex held, so it must not lock
        // the card state itself. Its return value becomes the recorded result as it stands.
        result = mcResolveGuestPath(call.state, port, argument, cardPath, hostPath) ? action(cardPath, hostPath)
                                                                                      : kMcNoEntry;
    }
    call.state.record(command, result);
    ctx->setV0(0);
}

}  // namespace

// Records no result, and marks both ports formatted, which also undoes an earlier sceMcUnformat.
// The card folders are seen to after the mutex is released.
void sceMcInit(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    {
        McCardState& state = mcCardState();
        std::lock_guard<std::mutex> lock(state.mutex);
        resetSession(state);
        for (McPortState& port : state.ports) port.formatted = true;
    }
    for (int32_t port = 0; port < kMcPortCount; ++port) mcEnsureCardFolder(port);
    ctx->setV0(0);
}

// Unlike sceMcInit, leaves the formatted flags as they are and doesn't touch the card folders.
void sceMcEnd(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    McCardState& state = mcCardState();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        resetSession(state);
    }
    ctx->setV0(0);
}

// The three guest words are written in every case, as zeros for a bad port or slot. A formatted
// card gives type 2, free 8192, format 1 and result 0; an unformatted one gives 2, 0, 0 and
// kMcUnformatted.
void sceMcGetInfo(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const int32_t port = ctx->s32(kRegA0);
    const int32_t slot = ctx->s32(kRegA1);
    int32_t type = 0;
    int32_t free = 0;
    int32_t format = 0;
    int32_t result = kMcNoEntry;
    {
        CardCall call;
        // Must come before the flag is read, because port comes straight from the game and indexes
        // state.ports.
        if (mcValidPortSlot(port, slot)) {
            const bool formatted = call.state.ports[port].formatted;
            type = kCardType;
            format = formatted ? 1 : 0;
            free = formatted ? kFreeClusters : 0;
            result = formatted ? 0 : kMcUnformatted;
        }
        call.state.record(kMcCmdGetInfo, result);
    }
    RUNTIME_LOG("[MC] GetInfo port=%d type=%d free=%d format=%d result=%d\n", port, type, free, format, result);
    // Guest memory is written after the block has released the mutex, from the local copies.
    mcWriteGuestWord(rdram, runtime, ctx->u32(kRegA2), type);
    mcWriteGuestWord(rdram, runtime, ctx->u32(kRegA3), free);
    mcWriteGuestWord(rdram, runtime, ctx->u32(kRegT0), format);
    ctx->setV0(0);
}

void sceMcGetSlotMax(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(1); }

void sceMcChangeThreadPriority(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }

void sceMcGetEntSpace(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    {
        CardCall call;
        // Recorded without a look at port or slot. As a positive result it reads as a count, not
        // an error.
        call.state.record(kMcCmdGetEntSpace, kMcEntrySpace);
    }
    ctx->setV0(0);
}

void sceMcChdir(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const int32_t port = ctx->s32(kRegA0);
    const int32_t slot = ctx->s32(kRegA1);
    const std::string argument = mcReadGuestString(rdram, ctx->u32(kRegA2));
    std::string reported = "/";
    int32_t result;
    {
        CardCall call;
        result = mcCheckPort(call.state, port, slot);
        // kMcNoEntry stands for a bad port or slot, which must not index ports. Any other result,
        // an unformatted card included, reports the folder the port is in, so a failed change
        // hands back the unchanged one.
        if (result != kMcNoEntry) reported = call.state.ports[port].currentDirectory;
        if (result == 0) {
            mcEnsureCardFolder(port);
            std::string cardPath;
            fs::path hostPath;
            if (mcResolveGuestPath(call.state, port, argument, cardPath, hostPath) && isFolder(hostPath)) {
                // The joined card path is kept, not the game's argument, so later relative paths
                // start from a full path. From "/SAVE", the argument ".." stores "/".
                call.state.ports[port].currentDirectory = cardPath;
                reported = cardPath;
            } else {
                result = kMcNoEntry;
            }
        }
        call.state.record(kMcCmdChdir, result);
    }
    RUNTIME_LOG("[MC] Chdir port=%d '%s' -> result=%d cwd='%s'\n", port, argument.c_str(), result,
                reported.c_str());
    const uint32_t out = ctx->u32(kRegA3);
    // A zero pointer means the game doesn't want the folder's name. Otherwise the ending zero byte
    // goes along: "/SAVE" takes 6 bytes.
    if (out != 0) {
        writeGuestBytesChecked(rdram, runtime, out, reinterpret_cast<const uint8_t*>(reported.c_str()),
                               reported.size() + 1);
    }
    ctx->setV0(0);
}

void sceMcMkdir(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    // Ensure is needed because makeFolder creates a single level: the first folder on a card would
    // otherwise fail for want of the card folder itself.
    runPathCall(rdram, ctx, kMcCmdMkdir, CardFolder::Ensure,
                [](const std::string&, const fs::path& hostPath) { return makeFolder(hostPath); });
}

void sceMcDelete(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    // A card folder that doesn't exist holds nothing to delete, so it isn't made here and the call
    // ends in kMcNoEntry.
    runPathCall(rdram, ctx, kMcCmdDelete, CardFolder::AsItIs, deleteEntry);
}

// Doesn't use runPathCall, as it has two paths to resolve. Both start from the port's current
// folder unless they begin with '/', so the new name is not taken relative to the old entry's
// folder.
void sceMcRename(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const int32_t port = ctx->s32(kRegA0);
    const std::string oldArgument = mcReadGuestString(rdram, ctx->u32(kRegA2));
    const std::string newArgument = mcReadGuestString(rdram, ctx->u32(kRegA3));
    CardCall call;
    int32_t result = mcCheckPort(call.state, port, ctx->s32(kRegA1));
    if (result == 0) {
        std::string oldCard, newCard;
        fs::path oldHost, newHost;
        // The new parent folder must exist already, since none is made here. These tests come
        // before the root test, so a missing entry wins over kMcRefused.
        if (!mcResolveGuestPath(call.state, port, oldArgument, oldCard, oldHost) ||
            !mcResolveGuestPath(call.state, port, newArgument, newCard, newHost) ||
            entryKindAt(oldHost) == EntryKind::Missing || !isFolder(newHost.parent_path())) {
            result = kMcNoEntry;
        } else if (oldCard == "/" || newCard == "/") {
            result = kMcRefused;  // the card folder itself is never moved or replaced
        } else {
            std::error_code ec;
            // On the host, renaming a file onto an existing file replaces it. Moves the host
            // rejects, such as a folder into itself, come back through ec as kMcRefused.
            fs::rename(oldHost, newHost, ec);
            result = ec ? kMcRefused : 0;
        }
    }
    call.state.record(kMcCmdRename, result);
    ctx->setV0(0);
}

void sceMcSetFileInfo(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    runPathCall(rdram, ctx, kMcCmdSetFileInfo, CardFolder::AsItIs, [](const std::string&, const fs::path& hostPath) {
        // Only the existence of the file or folder decides the result; the host entry is left as
        // it is.
        return entryKindAt(hostPath) != EntryKind::Missing ? 0 : kMcNoEntry;
    });
}

void sceMcSync(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    int32_t command;
    int32_t result;
    bool pending;
    {
        CardCall call;
        command = call.state.lastCommand;
        result = call.state.lastResult;
        pending = call.state.resultPending;
        // A result is handed out once, so a second sceMcSync with no card call between answers -1.
        // lastCommand and lastResult keep their values.
        call.state.resultPending = false;
    }
    if (!pending) {
        // The game's two pointers are left unwritten in this case.
        ctx->setV0Signed(-1);
        return;
    }
    RUNTIME_LOG("[MC] Sync cmd=%d result=%d\n", command, result);
    mcWriteGuestWord(rdram, runtime, ctx->u32(kRegA1), command);
    mcWriteGuestWord(rdram, runtime, ctx->u32(kRegA2), result);
    ctx->setV0(1);
}

}  // namespace ps2_stubs
