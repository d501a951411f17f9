// The card state, its shared checks and the snapshot for the engine panel.

#include "cdvd/memory_card_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "runtime/guest_address.h"

namespace fs = std::filesystem;

namespace ps2_stubs {

McCardState& mcCardState() {
    static McCardState* const state = new McCardState();
    return *state;
}

bool mcValidPortSlot(int32_t port, int32_t slot) { return port >= 0 && port < kMcPortCount && slot == 0; }

int32_t mcCheckPort(const McCardState& state, int32_t port, int32_t slot) {
    // The range test has to come first, because the next line indexes the port array without a
    // check of its own.
    if (!mcValidPortSlot(port, slot)) return kMcNoEntry;
    if (!state.ports[port].formatted) return kMcUnformatted;
    return 0;
}

void mcEnsureCardFolder(int32_t port) {
    std::error_code ec;
    // With the error code passed in, a host failure is dropped here instead of being thrown into
    // the handler.
    fs::create_directories(mcHostFolder(port), ec);
}

bool mcResolveGuestPath(const McCardState& state, int32_t port, std::string_view guestPath,
                        std::string& cardPath, fs::path& hostPath) {
    // The port indexes the array unchecked, so it must already have passed mcCheckPort. cardPath
    // is filled even when the host path is then refused.
    cardPath = mcJoinGuestPath(state.ports[port].currentDirectory, guestPath);
    return mcHostPathFor(port, cardPath, hostPath);
}

namespace {

// Commits a folder's entries (a file's name) to the disk; best effort.
void syncFolder(const fs::path& folder) {
    // O_DIRECTORY makes the open fail on anything but a folder, and O_CLOEXEC keeps the descriptor
    // out of programs the process starts.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    ::fsync(descriptor);
    ::close(descriptor);
}

}  // namespace

bool mcCloseOpenFile(McOpenFile& file) {
    // Taking the stream out of its owner leaves the fclose below as the only close; a second call
    // finds null and reports success.
    std::FILE* stream = file.stream.release();
    if (!stream) return true;
    bool committed = std::fflush(stream) == 0;
    // fsync sees only what has left the stdio buffer, so the flush must come first. A failed flush
    // makes the commit pointless, and a read-only file needs none.
    if (committed && file.writable) committed = ::fsync(::fileno(stream)) == 0;
    // The close runs whatever the commit gave, since it also frees the stream.
    const bool closed = std::fclose(stream) == 0;
    if (file.writable) syncFolder(file.hostPath.parent_path());
    return committed && closed;
}

void mcCloseOpenFiles(McCardState& state, int32_t port) {
    for (auto it = state.openFiles.begin(); it != state.openFiles.end();) {
        if (port >= 0 && it->second.port != port) {
            ++it;
            continue;
        }
        mcCloseOpenFile(it->second);
        // erase hands back the next element, so the iterator is stepped by hand only for entries
        // that are kept.
        it = state.openFiles.erase(it);
    }
}

void mcWriteGuestWord(uint8_t* rdram, PS2Runtime* runtime, uint32_t address, int32_t value) {
    if (address == 0) return;
    uint8_t bytes[4];
    std::memcpy(bytes, &value, sizeof(bytes));  // little-endian host, as the guest
    writeGuestBytesChecked(rdram, runtime, address, bytes, sizeof(bytes));
}

McDebugSnapshot mcDebugSnapshot() {
    McCardState& state = mcCardState();
    McDebugSnapshot snapshot;
    // Held until the return, so the port rows and the open-file list describe the same moment.
    std::lock_guard<std::mutex> lock(state.mutex);
    snapshot.nextDescriptor = state.nextDescriptor;
    snapshot.lastCommand = state.lastCommand;
    snapshot.lastResult = state.lastResult;
    snapshot.saveMenuSelection = state.saveMenuSelection.load(std::memory_order_relaxed);
    for (int32_t port = 0; port < kMcPortCount; ++port) {
        McPortSnapshot& row = snapshot.ports[port];
        row.port = port;
        row.currentDirectory = state.ports[port].currentDirectory;
        row.formatted = state.ports[port].formatted;
        row.cardFolder = mcHostFolder(port);
    }
    snapshot.openFiles.reserve(state.openFiles.size());
    for (const auto& [descriptor, file] : state.openFiles) {
        // Only plain values are copied, never the stream, so the snapshot can be used after the
        // mutex is released.
        snapshot.openFiles.push_back(McOpenFileSnapshot{descriptor, file.port, file.hostPath});
    }
    // The map has no fixed order; sorting by descriptor keeps the list steady from one snapshot to
    // the next.
    std::sort(snapshot.openFiles.begin(), snapshot.openFiles.end(),
              [](const McOpenFileSnapshot& a, const McOpenFileSnapshot& b) { return a.descriptor < b.descriptor; });
    return snapshot;
}

}  // namespace ps2_stubs
