// The card's file calls: open, close, read, write, seek and flush. Each open
// card file is a buffered host stream on a host file inside the port's card
// folder; every write reaches the host file before the call answers, and a
// closed file is committed to the host's disk.

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "cdvd/guest_open_file_table.h"
#include "cdvd/memory_card.h"
#include "cdvd/memory_card_state.h"
#include "platform/watched_memory_read.h"
#include "runtime/guest_range.h"
#include "runtime/r5900_context.h"

namespace fs = std::filesystem;

namespace ps2_stubs {

namespace {

// Upper bound on the descriptor search in mcAddOpenFile. The search starts with at most 31 files
// open, so a free number turns up within 32 tries and the bound only keeps the loop finite.
constexpr int32_t kDescriptorTries = 65536;

// Wraps from INT32_MAX to 1, so a descriptor can't overflow and stays apart from 0 and the
// negative result codes.
int32_t nextAfter(int32_t descriptor) { return descriptor == INT32_MAX ? 1 : descriptor + 1; }

// The open file of a descriptor, or null; card mutex held.
McOpenFile* findOpenFile(McCardState& state, int32_t descriptor) {
    const auto it = state.openFiles.find(descriptor);
    // The pointer leads into the table itself and goes stale once sceMcClose erases the entry, so
    // don't keep it past the call.
    return it == state.openFiles.end() ? nullptr : &it->second;
}

struct CardFileCall {
    // Must stay declared before lock: members are initialised in order and lock needs state.mutex.
    // The mutex is not recursive, so a handler holding a CardFileCall can't build a second one.
    McCardState& state = mcCardState();
    std::lock_guard<std::mutex> lock{state.mutex};
};

int32_t openCardFile(McCardState& state, int32_t port, int32_t slot, const std::string& argument, uint32_t mode) {
    const int32_t check = mcCheckPort(state, port, slot);
    if (check != 0) return check;

    std::string cardPath;
    fs::path hostPath;
    if (!mcResolveGuestPath(state, port, argument, cardPath, hostPath)) return kMcNoEntry;
    std::error_code ec;
    const fs::file_status status = fs::status(hostPath, ec);
    // A failed status counts as missing, so without kFioCreate such a path ends in kMcNoEntry.
    const bool exists = !ec && fs::exists(status);

    if (cardPath == "/") return kMcRefused;
    if (exists && fs::is_directory(status)) return kMcRefused;
    if (!exists && (mode & kFioCreate) == 0) return kMcNoEntry;
    if (!fs::is_directory(hostPath.parent_path(), ec)) return kMcNoEntry;  // folders are never made here
    // Checked before the host open, so a refused open never creates or
    // truncates a file.
    if (state.openFiles.size() >= kMcMaxOpenFiles) return kMcTooManyOpen;

    McStream stream = mcOpenHostFile(hostPath, mode, exists);
    if (!stream) return exists ? kMcRefused : kMcNoEntry;
    // Takes the same mode and exists as the host open, so it yields the mode the stream really
    // has. sceMcFlush later uses the resulting flag to decide on fsync.
    const std::string_view openMode = mcOpenModeFor(mode, exists);
    return mcAddOpenFile(state, std::move(stream), port, hostPath, openMode != "rb");
}

// The host memory of a guest buffer checked over its whole extent; null when
// any of it lacks host memory or runs past its memory region.
uint8_t* guestBuffer(uint8_t* rdram, uint32_t address, int32_t size) {
    // The size must be above 0, since a negative one would become a huge size_t; sceMcRead and
    // sceMcWrite test that first.
    return guest_range::guestRangeToHost(rdram, address, static_cast<size_t>(size));
}

int32_t streamResult(std::FILE* stream, size_t count) {
    // The error flag decides failure, not a short count: asking for 100 bytes with 40 left answers
    // 40. Clearing the flag keeps one failed call from spoiling the results of later ones.
    if (std::ferror(stream)) {
        std::clearerr(stream);
        return kMcRefused;
    }
    return static_cast<int32_t>(count);
}

}  // namespace

const char* mcOpenModeFor(uint32_t mode, bool fileExists) {
    const uint32_t access = mode & (kFioRead | kFioWrite);
    const bool append = (mode & kFioAppend) != 0;
    const bool create = (mode & kFioCreate) != 0;
    const bool truncate = (mode & kFioTruncate) != 0;
    // Create alone never empties a file: kFioWrite with kFioCreate gives "wb" when the file is
    // missing, but "r+b" when it exists, which keeps its contents.
    const bool startEmpty = truncate || (create && !fileExists);
    switch (access) {
        case kFioRead | kFioWrite:
            if (append) return fileExists ? "a+b" : "w+b";
            return startEmpty ? "w+b" : "r+b";
        case kFioWrite:
            if (append) return fileExists ? "ab" : "wb";
            // "r+b" also serves a write-only open, because "wb" would empty the file and "ab"
            // would force each write to the end.
            return startEmpty ? "wb" : "r+b";
        case kFioRead:
            return "rb";
        default:
            return create && !fileExists ? "w+b" : "rb";
    }
}

McStream mcOpenHostFile(const fs::path& hostPath, uint32_t mode, bool fileExists) {
    return McStream(std::fopen(hostPath.c_str(), mcOpenModeFor(mode, fileExists)));
}

// Takes over the stream, and closes it here when no descriptor can be given. Touches the open-file
// table, so the caller holds the card mutex.
int32_t mcAddOpenFile(McCardState& state, McStream stream, int32_t port, const fs::path& hostPath, bool writable) {
    McOpenFile file{std::move(stream), port, hostPath, writable, false};
    if (state.openFiles.size() >= kMcMaxOpenFiles) {
        mcCloseOpenFile(file);
        return kMcTooManyOpen;
    }
    // The search goes on from the last number given, so a closed descriptor is not reused at once.
    // With nextDescriptor 5 while 5 and 6 are open, the file gets 7 and the next search starts at
    // 8.
    int32_t candidate = state.nextDescriptor < 2 ? 1 : state.nextDescriptor;
    for (int32_t tries = 0; tries < kDescriptorTries; ++tries, candidate = nextAfter(candidate)) {
        // Tested before the emplace, which moves the file away and would not insert it under a
        // number in use.
        if (state.openFiles.count(candidate) != 0) continue;
        state.openFiles.emplace(candidate, std::move(file));
        state.nextDescriptor = nextAfter(candidate);
        return candidate;
    }
    mcCloseOpenFile(file);
    return kMcTooManyOpen;
}

void sceMcOpen(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const std::string argument = mcReadGuestString(rdram, ctx->u32(kRegA2));
    CardFileCall call;
    const int32_t result = openCardFile(call.state, ctx->s32(kRegA0), ctx->s32(kRegA1), argument, ctx->u32(kRegA3));
    call.state.record(kMcCmdOpen, result);
    ctx->setV0(0);
}

void sceMcClose(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    CardFileCall call;
    int32_t result = kMcNoEntry;
    const auto it = call.state.openFiles.find(ctx->s32(kRegA0));
    if (it != call.state.openFiles.end()) {
        // The entry is erased whether or not the close succeeds, so the descriptor is gone either
        // way.
        result = mcCloseOpenFile(it->second) ? 0 : kMcNoEntry;
        call.state.openFiles.erase(it);
    }
    call.state.record(kMcCmdClose, result);
    ctx->setV0(0);
}

void sceMcRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const int32_t size = ctx->s32(kRegA2);
    CardFileCall call;
    int32_t result = 0;
    // A size of 0 or less answers 0 before the descriptor or the buffer is looked at.
    if (size > 0) {
        McOpenFile* file = findOpenFile(call.state, ctx->s32(kRegA0));
        uint8_t* buffer = file ? guestBuffer(rdram, ctx->u32(kRegA1), size) : nullptr;
        // Tested before the buffer, which is also null when there is no open file.
        if (!file) {
            result = kMcNoEntry;
        } else if (!buffer) {
            result = kMcRefused;
        } else {
            const size_t count = platform::readStream(file->stream.get(), buffer, static_cast<size_t>(size));
            // Set even after a short or failed read, so that the next sceMcWrite repositions the
            // stream first.
            file->lastWasRead = true;
            result = streamResult(file->stream.get(), count);
        }
    }
    call.state.record(kMcCmdRead, result);
    ctx->setV0(0);
}

void sceMcWrite(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const int32_t size = ctx->s32(kRegA2);
    CardFileCall call;
    int32_t result = 0;
    if (size > 0) {
        McOpenFile* file = findOpenFile(call.state, ctx->s32(kRegA0));
        const uint8_t* buffer = file ? guestBuffer(rdram, ctx->u32(kRegA1), size) : nullptr;
        if (!file) {
            result = kMcNoEntry;
        } else if (!buffer) {
            result = kMcRefused;
        } else {
            std::FILE* stream = file->stream.get();
            // A stream that was read must be repositioned before it may write.
            if (file->lastWasRead) std::fseek(stream, 0, SEEK_CUR);
            // No matching flag is needed for a read after a write: the flush below already lets
            // the stream change direction.
            file->lastWasRead = false;
            const size_t count = std::fwrite(buffer, 1, static_cast<size_t>(size), stream);
            std::fflush(stream);  // on the host file before the call answers
            // Looked at after the flush, so a host error met only while flushing still answers
            // kMcRefused, even if fwrite took every byte.
            result = streamResult(stream, count);
        }
    }
    call.state.record(kMcCmdWrite, result);
    ctx->setV0(0);
}

void sceMcSeek(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    const int32_t offset = ctx->s32(kRegA1);
    const int32_t origin = ctx->s32(kRegA2);
    CardFileCall call;
    int32_t result = kMcNoEntry;
    if (McOpenFile* file = findOpenFile(call.state, ctx->s32(kRegA0))) {
        const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
        std::FILE* stream = file->stream.get();
        result = kMcRefused;
        if (::fseeko(stream, offset, whence) == 0) {
            // A successful seek allows either a read or a write next, so the write needs no extra
            // reposition.
            file->lastWasRead = false;
            const off_t position = ::ftello(stream);
            // The position travels as a signed 32-bit result, where a larger one would look like
            // an error code.
            if (position >= 0 && position <= INT32_MAX) result = static_cast<int32_t>(position);
        }
    }
    call.state.record(kMcCmdSeek, result);
    ctx->setV0(0);
}

void sceMcFlush(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    CardFileCall call;
    int32_t result = kMcNoEntry;
    if (McOpenFile* file = findOpenFile(call.state, ctx->s32(kRegA0))) {
        std::FILE* stream = file->stream.get();
        bool flushed = std::fflush(stream) == 0;
        // fflush only hands the stream's buffer to the host system; fsync asks for it to reach the
        // disk. A read-only stream has nothing to commit.
        if (flushed && file->writable) flushed = ::fsync(::fileno(stream)) == 0;
        result = flushed ? 0 : kMcRefused;
    }
    call.state.record(kMcCmdFlush, result);
    ctx->setV0(0);
}

}  // namespace ps2_stubs
