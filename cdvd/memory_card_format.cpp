// sceMcFormat and sceMcUnformat: both erase every save of the card. The
// erasing stays inside the card's own folder: a card folder that is, or
// holds, the file-system root, the home folder, the program's folder or a
// folder of the run (the game, host: and disc roots, the current folder) is
// never erased, and the other port's card is kept when it lies inside.

#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/host_root.h"
#include "cdvd/memory_card.h"
#include "cdvd/memory_card_state.h"
#include "platform/program_folder.h"
#include "runtime/r5900_context.h"
#include "runtime/runtime_log.h"
#include "runtime/runtime_paths.h"

namespace fs = std::filesystem;

namespace ps2_stubs {

namespace {

fs::path canonicalForm(const fs::path& path) {
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(path, ec);
    return ec ? RuntimePaths::makeAbsolute(path) : canonical;
}

std::vector<fs::path> protectedFolders() {
    const RuntimePaths paths = RuntimePaths::get();
    std::vector<fs::path> folders = {platform::programFolder(), paths.baseFolder, paths.hostRoot,
                                     paths.discFilesRoot,         paths.discImagePath};
    if (!paths.elfPath.empty()) folders.push_back(paths.elfPath.parent_path());
    if (const char* home = std::getenv("HOME"); home && *home) folders.emplace_back(home);
    std::error_code ec;
    const fs::path current = fs::current_path(ec);
    if (!ec) folders.push_back(current);
    return folders;
}

// True when erasing the folder's contents would reach beyond the card.
bool eraseIsRefused(const fs::path& cardFolder) {
    const fs::path card = canonicalForm(cardFolder);
    if (card.empty() || !card.has_relative_path()) return true;  // a file-system root
    for (const fs::path& folder : protectedFolders()) {
        if (!folder.empty() && pathIsWithin(canonicalForm(folder), card)) return true;
    }
    return false;
}

// Removes everything inside the card folder but the entry that holds the
// other port's card, then makes sure the folder exists. Symbolic links
// inside are removed as links, never followed. False on any host failure.
bool eraseCardFolder(const fs::path& cardFolder, const fs::path& otherCard) {
    std::error_code ec;
    const fs::file_status status = fs::status(cardFolder, ec);
    if (fs::exists(status)) {
        if (!fs::is_directory(status)) return false;
        const fs::path card = canonicalForm(cardFolder);
        const fs::path keep = canonicalForm(otherCard);
        std::vector<fs::path> entries;
        fs::directory_iterator it(cardFolder, ec);
        if (ec) return false;
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) return false;
            entries.push_back(it->path());
        }
        for (const fs::path& entry : entries) {
            if (pathIsWithin(keep, card / entry.filename())) continue;
            fs::remove_all(entry, ec);
            if (ec) return false;
        }
    }
    fs::create_directories(cardFolder, ec);
    return !ec;
}

void formatCard(R5900Context* ctx, int32_t command, bool formatted) {
    const int32_t port = ctx->s32(kRegA0);
    const int32_t slot = ctx->s32(kRegA1);
    int32_t result = kMcNoEntry;
    bool refused = false;
    fs::path cardFolder;
    {
        McCardState& state = mcCardState();
        std::lock_guard<std::mutex> lock(state.mutex);
        if (mcValidPortSlot(port, slot)) {
            cardFolder = mcHostFolder(port);
            refused = eraseIsRefused(cardFolder);
            if (!refused) {
                mcCloseOpenFiles(state, port);
                if (eraseCardFolder(cardFolder, mcHostFolder(port == 0 ? 1 : 0))) {
                    state.ports[port].currentDirectory.assign(1, '/');  // the card root
                    state.ports[port].formatted = formatted;
                    result = 0;
                }
            }
        }
        state.record(command, result);
    }
    if (refused) {
        RUNTIME_LOG("[MC] %s port=%d refused: card folder '%s' is or holds the file-system root, the home "
                    "folder, the program's folder or a folder of the run\n",
                    formatted ? "Format" : "Unformat", port, cardFolder.string().c_str());
    }
    ctx->setV0(0);
}

}  // namespace

void sceMcFormat(uint8_t*, R5900Context* ctx, PS2Runtime*) { formatCard(ctx, kMcCmdFormat, true); }

void sceMcUnformat(uint8_t*, R5900Context* ctx, PS2Runtime*) { formatCard(ctx, kMcCmdUnformat, false); }

}  // namespace ps2_stubs
