// The handler of sceCdSearchFile: a disc path in, the file record of a loose
// host file (registered under pseudo sector numbers) out.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "cdvd/cd_state.h"
#include "runtime/host_root.h"
#include "cdvd/loose_file_index.h"
#include "runtime/guest_range.h"
#include "runtime/r5900_context.h"
#include "runtime/runtime_log.h"

namespace ps2_stubs {

namespace {

// Answers the guest's search for a disc file. The handler reads the path from guest memory,
// normalises it, finds or makes a registration under the lower-cased path, and only then fills the
// guest's record and moves the streaming range to the file. Each failure sets lastError and
// returns 0 with the record untouched. The CdState shared by all calls holds the registrations, so
// a repeated search gets the same sector numbers, and also the counters that thin out the log.
constexpr size_t kMaxPathBytes = 260;
constexpr uint32_t kLoggedFirstCalls = 128;
constexpr uint32_t kLogEvery = 512;
constexpr uint32_t kEmptyLogFirstCalls = 64;
constexpr uint32_t kFailureLinesPerPath = 16;
constexpr size_t kPreviewBytes = 16;
constexpr size_t kRecordBytes = 32;
constexpr size_t kRecordNameOffset = 8;
constexpr size_t kRecordNameChars = 15;

// The count is the number of earlier calls. With firstLines 128, counts 0 to 127 give a line, then
// 512, 1024 and so on.
bool throttledLine(uint32_t count, uint32_t firstLines) { return count < firstLines || count % kLogEvery == 0; }

// The guest's path, byte by byte: up to a zero byte, a byte without host
// memory, the end of the address space or 260 bytes.
std::string readGuestPath(uint8_t* rdram, uint32_t address) {
    std::string path;
    if (address == 0) return path;
    // The counter is 64 bits wide so that it can pass 0xFFFFFFFF and end the loop; a 32-bit one
    // would wrap to address 0. Each byte is located anew, so the path may run up to the edge of
    // mapped memory without a read beyond it.
    for (uint64_t at = address; at <= 0xFFFFFFFFu && path.size() < kMaxPathBytes; ++at) {
        const uint8_t* byte = guest_range::locateGuestAddress(rdram, static_cast<uint32_t>(at)).host;
        if (byte == nullptr || *byte == 0) break;
        path.push_back(static_cast<char>(*byte));
    }
    return path;
}

// "xx xx ..." of the 16 bytes at address; "--" for a byte without host memory.
std::string previewBytes(uint8_t* rdram, uint32_t address) {
    std::string text;
    for (size_t i = 0; i < kPreviewBytes; ++i) {
        const uint8_t* byte = guest_range::locateGuestAddress(rdram, address + static_cast<uint32_t>(i)).host;
        char piece[4];
        if (byte != nullptr) {
            std::snprintf(piece, sizeof(piece), "%02x", *byte);
        } else {
            std::snprintf(piece, sizeof(piece), "--");
        }
        if (i != 0) text.push_back(' ');
        text += piece;
    }
    return text;
}

// The record must have 32 writable bytes. Clearing it first supplies the name's closing zero and
// leaves the date bytes zero. At most 15 name bytes are copied into the 16-byte field, so
// "ABCDEFGHIJKL.PSS" is stored as "ABCDEFGHIJKL.PS".
void writeFileRecord(uint8_t* record, const CdRegisteredFile& file, const std::string& normalized) {
    std::memset(record, 0, kRecordBytes);
    std::memcpy(record, &file.baseLbn, sizeof(file.baseLbn));
    std::memcpy(record + 4, &file.bytes, sizeof(file.bytes));
    const size_t slash = normalized.rfind('/');
    // The file name without its version suffix, even when an earlier ';' in
    // the path kept the whole path's suffix from being cut.
    std::string name = slash == std::string::npos ? normalized : normalized.substr(slash + 1);
    cutVersionSuffix(name);
    std::memcpy(record + kRecordNameOffset, name.data(), name.size() < kRecordNameChars ? name.size() : kRecordNameChars);
}

// Counts failures of the same raw path in a row; a different path starts again at 1. The first 16
// are printed, then those whose count is a multiple of 512, so a game polling for one file does
// not flood stderr.
void reportNotFound(CdState& state, const std::string& raw, const std::string& root) {
    if (raw == state.lastFailedPath) {
        ++state.failureRepeat;
    } else {
        state.lastFailedPath = raw;
        state.failureRepeat = 1;
    }
    if (state.failureRepeat > kFailureLinesPerPath && state.failureRepeat % kLogEvery != 0) return;
    std::fprintf(stderr, "sceCdSearchFile failed: %s (root: %s, repeat=%u)\n", printableCdPath(raw).c_str(),
                 root.c_str(), state.failureRepeat);
    std::fflush(stderr);
}

// The registration of the key, made now from a host file when there is none yet.
const CdRegisteredFile* registrationFor(CdState& state, const std::string& key, const std::string& root,
                                        const std::string& normalized) {
    // The key here is the lower-cased normalised path, not the loose key. "intro_003.pss" and
    // "intro_3.pss" are therefore registered apart, each with its own sector range, even when both
    // lead to one host file. A hit skips the host file system, so the size stays as it was at
    // registration.
    if (const auto it = state.registeredFiles.find(key); it != state.registeredFiles.end()) return &it->second;
    const std::optional<std::string> hostPath = findLooseHostFile(state, root, normalized);
    if (!hostPath) return nullptr;
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(*hostPath, ec);
    // An unreadable size counts as not found, and so does a null from registerLooseFile when the
    // sector numbers run out.
    if (ec) return nullptr;
    return registerLooseFile(state, key, *hostPath, size);
}

}  // namespace

void sceCdSearchFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    CdState& state = cdState();
    const uint32_t recordAddress = ctx->u32(kRegA0);
    const uint32_t pathAddress = ctx->u32(kRegA1);
    const std::string raw = readGuestPath(rdram, pathAddress);
    const std::string normalized = normalizeCdGuestPath(raw);
    const std::string root = cdLooseFileRoot();

    // The decision is taken once and kept, so the request line and its ":ok" line appear for the
    // same calls.
    const bool logged = throttledLine(state.searchLogCount++, kLoggedFirstCalls);
    if (logged) {
        RUNTIME_LOG("[sceCdSearchFile] pc=0x%x ra=0x%x file=0x%x pathAddr=0x%x path=\"%s\"\n", ctx->pc,
                    ctx->u32(kRegRa), recordAddress, pathAddress, printableCdPath(raw).c_str());
    }
    // A null path address and one without host memory also end up here, as both read as an empty
    // string; the preview tells them apart from a real zero byte.
    if (raw.empty()) {
        if (throttledLine(state.emptyPathLogCount, kEmptyLogFirstCalls)) {
            std::fprintf(stderr, "[sceCdSearchFile] empty path at 0x%x preview=%s ra=0x%x\n", pathAddress,
                         previewBytes(rdram, pathAddress).c_str(), ctx->u32(kRegRa));
            std::fflush(stderr);
        }
        ++state.emptyPathLogCount;
        state.lastError = true;
        ctx->setV0Signed(0);
        return;
    }
    // The guest did pass text, but only a device, slashes or blanks, such as "cdrom0:" or "/", so
    // there is no file name to search for.
    if (normalized.empty()) {
        if (throttledLine(state.emptyKeyLogCount, kEmptyLogFirstCalls)) {
            std::fprintf(stderr, "sceCdSearchFile failed: %s (normalized path is empty, root: %s)\n",
                         printableCdPath(raw).c_str(), root.c_str());
            std::fflush(stderr);
        }
        ++state.emptyKeyLogCount;
        state.lastError = true;
        ctx->setV0Signed(0);
        return;
    }

    const CdRegisteredFile* file = registrationFor(state, asciiLower(normalized), root, normalized);
    if (file == nullptr) {
        state.lastError = true;
        ctx->setV0Signed(0);
        reportNotFound(state, raw, root);
        return;
    }
    // Checked after the lookup, so a bad record address fails the call but leaves the file
    // registered for a later search.
    uint8_t* record = guest_range::guestRangeToHost(rdram, recordAddress, kRecordBytes);
    if (record == nullptr) {
        state.lastError = true;
        ctx->setV0Signed(0);
        return;
    }
    state.lastError = false;
    writeFileRecord(record, *file, normalized);
    state.streamingLbn = file->baseLbn;
    // The end is exclusive: a file at 0x100000 with 3 sectors gives 0x100003, which is the free
    // block before the next registration.
    state.endLbn = file->baseLbn + file->sectors;
    if (logged) {
        RUNTIME_LOG("[sceCdSearchFile:ok] path=\"%s\" lsn=0x%x size=0x%x sectors=0x%x\n", printableCdPath(raw).c_str(),
                    file->baseLbn, file->bytes, file->sectors);
    }
    ctx->setV0Signed(1);
}

}  // namespace ps2_stubs
