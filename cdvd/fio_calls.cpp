/*
 * Each handler takes its arguments from a0 to a2, checks guest addresses before the host is
 * touched, and leaves a result or -1 in v0. Calls on a descriptor go to the runtime's open-file
 * table, while mkdir, rmdir and remove work on the host file system directly. Reads also feed the
 * VAG capture: an open clears the descriptor's capture, a read adds to it and a close hands it on.
 * The table call has returned by the time a capture function runs, so their two mutexes are not
 * held together.
 */
#include "cdvd/fio_calls.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "cdvd/fio_stat_record.h"
#include "cdvd/fio_vag_capture.h"
#include "cdvd/guest_open_file_table.h"
#include "runtime/guest_path.h"
#include "runtime/guest_range.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"
#include "runtime/runtime_log.h"

namespace fs = std::filesystem;

namespace ps2_syscalls {

namespace {

// Longest guest path taken; a longer or unterminated one is refused.
constexpr size_t kGuestPathMaxBytes = 1024;
constexpr int64_t kFirstPositionPast32Bits = 0x80000000LL;

// The zero-terminated guest path at address, bounded by its memory region.
bool readGuestPath(uint8_t* rdram, uint32_t address, std::string& path) {
    // The extra byte makes room for the terminator of a path of exactly 1,024 bytes.
    const guest_range::StringExtent extent =
        guest_range::guestStringExtent(rdram, address, kGuestPathMaxBytes + 1);
    if (!extent.host || !extent.terminated) return false;
    path.assign(reinterpret_cast<const char*>(extent.host), extent.length);
    return true;
}

// The guest gets the same -1 for every cause; the cause itself goes to stderr at most.
void fail(R5900Context* ctx) { ctx->setV0Signed(-1); }

void printError(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// The host path of a guest path for mkdir, rmdir and remove. Disc paths are
// refused as a read-only file system, so they never change.
enum class Translation { Ok, Refused, ReadOnly };
// hostPath is filled in before the device is checked, so the caller's message can name it for a
// read-only refusal too.
Translation translateForChange(const std::string& guestPath, fs::path& hostPath) {
    const GuestPath parsed = parseGuestPath(guestPath);
    if (!resolveGuestHostPath(parsed, copyHostPathRoots(), hostPath)) return Translation::Refused;
    return guestDeviceIsReadOnly(parsed) ? Translation::ReadOnly : Translation::Ok;
}

// Removes a file or an empty folder; folderOnly refuses anything but a folder.
std::error_code removeHostEntry(const fs::path& hostPath, bool folderOnly) {
    std::error_code ec;
    // Looks at a link itself, not at its target: rmdir refuses a link to a folder, and remove
    // deletes the link and leaves the target alone.
    const fs::file_status status = fs::symlink_status(hostPath, ec);
    // Tested before ec because a missing entry may set ec as well, and this way it gets one fixed
    // error code.
    if (status.type() == fs::file_type::not_found) return std::make_error_code(std::errc::no_such_file_or_directory);
    if (ec) return ec;
    if (folderOnly && status.type() != fs::file_type::directory) {
        return std::make_error_code(std::errc::not_a_directory);
    }
    // fs::remove refuses a folder that still has entries. It returns false without an error when
    // the entry vanished after the status check, which is turned into an error here.
    const bool removed = fs::remove(hostPath, ec);
    if (!ec && !removed) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return ec;
}

// Takes the place of a host error for disc paths, so that both kinds of failure share one branch
// in the callers.
const std::error_code kReadOnlyDevice = std::make_error_code(std::errc::read_only_file_system);

}  // namespace

void fioOpen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    std::string path;
    if (!readGuestPath(rdram, ctx->u32(kRegA0), path)) {
        printError("fioOpen error: Invalid path address");
        return fail(ctx);
    }
    const int32_t descriptor =
        runtime->openFiles->open(path, ctx->u32(kRegA1), copyHostPathRoots(), *runtime->rom0Profiles);
    // A fresh descriptor starts without a capture, whatever an earlier runtime left.
    if (descriptor >= 0) dropVagCapture(descriptor);
    // A refused open is the table's own -1 passed on, with no message from here.
    ctx->setV0Signed(descriptor);
}

void fioClose(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    const int32_t descriptor = ctx->s32(kRegA0);
    // A descriptor the table does not know fails here and leaves the captures untouched. The file
    // is closed before its capture is handed on.
    if (runtime->openFiles->close(descriptor) < 0) return fail(ctx);
    finishVagCapture(descriptor, *runtime->sfx);
    ctx->setV0Signed(0);
}

void fioRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const int32_t descriptor = ctx->s32(kRegA0);
    const uint32_t destination = ctx->u32(kRegA1);
    const uint32_t size = ctx->u32(kRegA2);
    // The whole range is checked before the file is read, so a buffer that runs out of guest
    // memory fails without moving the file position.
    uint8_t* host = guest_range::guestRangeToHost(rdram, destination, size);
    if (!host) {
        printError("fioRead error: Invalid buffer address for fd " + std::to_string(descriptor));
        return fail(ctx);
    }
    // A zero size returns before the table is asked, so the descriptor is not checked in that
    // case.
    if (size == 0) return ctx->setV0Signed(0);
    const int64_t count = runtime->openFiles->read(descriptor, host, size);
    if (count < 0) return fail(ctx);
    // Passes the bytes that were delivered, not the size asked for: a request for 4,096 that
    // yields 1,000 adds 1,000 to the capture.
    captureVagRead(descriptor, host, static_cast<size_t>(count), destination);
    ctx->setV0Signed(static_cast<int32_t>(count));
}

void fioWrite(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const int32_t descriptor = ctx->s32(kRegA0);
    const uint32_t size = ctx->u32(kRegA2);
    const uint8_t* host = guest_range::guestRangeToHost(rdram, ctx->u32(kRegA1), size);
    if (!host) return fail(ctx);
    // As in fioRead, a zero size gives 0 without a look at the descriptor.
    if (size == 0) return ctx->setV0Signed(0);
    const int64_t count = runtime->openFiles->write(descriptor, host, size);
    if (count < 0) return fail(ctx);
    ctx->setV0Signed(static_cast<int32_t>(count));
}

void fioLseek(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    const int32_t descriptor = ctx->s32(kRegA0);
    const int32_t offset = ctx->s32(kRegA1);
    const uint32_t whence = ctx->u32(kRegA2);
    // whence is compared unsigned, so a negative value from the guest is refused along with 3 and
    // above.
    if (whence >= 3) {
        printError("fioLseek error: Invalid whence value " + std::to_string(whence) + " for fd " +
                   std::to_string(descriptor));
        return fail(ctx);
    }
    // The offset was read as signed, so a negative one can move backwards; the table takes it
    // widened to 64 bits.
    const int64_t position = runtime->openFiles->seek(descriptor, offset, static_cast<int32_t>(whence));
    if (position < 0) return fail(ctx);
    // 0x7FFFFFFF is the last position v0 can return. From 0x80000000 on the value would read as
    // negative, which the guest takes for a failure.
    if (position >= kFirstPositionPast32Bits) {
        printError("fioLseek warning: New position exceeds 32-bit for fd " + std::to_string(descriptor));
        return fail(ctx);
    }
    ctx->setV0Signed(static_cast<int32_t>(position));
}

void fioMkdir(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    std::string path;
    if (!readGuestPath(rdram, ctx->u32(kRegA0), path)) {
        printError("fioMkdir error: Invalid path address");
        return fail(ctx);
    }
    fs::path hostPath;
    const Translation translation = translateForChange(path, hostPath);
    if (translation == Translation::Refused) {
        printError("fioMkdir error: Failed to translate path '" + path + "'");
        return fail(ctx);
    }
    // Starts out as the refusal and is cleared only for a path that may change, so the single test
    // below covers disc paths and host errors alike.
    std::error_code ec = kReadOnlyDevice;
    if (translation == Translation::Ok) {
        ec.clear();
        // A folder that already exists is no error for create_directory, so the guest gets 0 for
        // it as well; a missing parent is an error.
        fs::create_directory(hostPath, ec);
    }
    if (ec) {
        printError("fioMkdir error: create_directory failed for '" + hostPath.string() + "': " + ec.message());
        return fail(ctx);
    }
    RUNTIME_LOG("fioMkdir: Created directory '%s'\n", hostPath.c_str());
    ctx->setV0Signed(0);
}

void fioChdir(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    std::string path;
    if (!readGuestPath(rdram, ctx->u32(kRegA0), path)) {
        printError("fioChdir error: Invalid path address");
        return fail(ctx);
    }
    GuestPathStatus status;
    const bool found = runtime->openFiles->statPath(path, copyHostPathRoots(), *runtime->rom0Profiles, status);
    // A path that names a file is found, yet still gives -1.
    ctx->setV0Signed(found && status.isDirectory ? 0 : -1);
}

void fioRmdir(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    std::string path;
    if (!readGuestPath(rdram, ctx->u32(kRegA0), path)) {
        printError("fioRmdir error: Invalid path address");
        return fail(ctx);
    }
    fs::path hostPath;
    const Translation translation = translateForChange(path, hostPath);
    if (translation == Translation::Refused) {
        printError("fioRmdir error: Failed to translate path '" + path + "'");
        return fail(ctx);
    }
    // The device is looked at first, so removeHostEntry does not run for a disc path. The true
    // argument makes it refuse anything but a folder.
    const std::error_code ec =
        translation == Translation::ReadOnly ? kReadOnlyDevice : removeHostEntry(hostPath, true);
    if (ec) {
        printError("fioRmdir error: remove failed for '" + hostPath.string() + "': " + ec.message());
        return fail(ctx);
    }
    RUNTIME_LOG("fioRmdir: Removed directory '%s'\n", hostPath.c_str());
    ctx->setV0Signed(0);
}

void fioGetstat(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    std::string path;
    if (!readGuestPath(rdram, ctx->u32(kRegA0), path)) {
        printError("fioGetstat error: Invalid path addr");
        return fail(ctx);
    }
    // The destination is checked before the path is looked up, and it is written only after a
    // successful lookup, so a failed call leaves the guest's record as it was.
    uint8_t* record = guest_range::guestRangeToHost(rdram, ctx->u32(kRegA1), kFioStatRecordSize);
    if (!record) {
        printError("fioGetstat error: Invalid buffer addr");
        return fail(ctx);
    }
    GuestPathStatus status;
    // A path that cannot be found gives -1 without a line on stderr.
    if (!runtime->openFiles->statPath(path, copyHostPathRoots(), *runtime->rom0Profiles, status)) {
        return fail(ctx);
    }
    const auto bytes = encodeFioStatRecord(status);
    // Copied as bytes, so the guest's record address needs no alignment.
    std::memcpy(record, bytes.data(), bytes.size());
    ctx->setV0Signed(0);
}

void fioRemove(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    std::string path;
    if (!readGuestPath(rdram, ctx->u32(kRegA0), path)) {
        printError("fioRemove error: Invalid path");
        return fail(ctx);
    }
    fs::path hostPath;
    const Translation translation = translateForChange(path, hostPath);
    if (translation == Translation::Refused) {
        printError("fioRemove error: Path translate fail");
        return fail(ctx);
    }
    // Passing false lets an empty folder go the same way as a file; a folder with entries comes
    // back as an error.
    const std::error_code ec =
        translation == Translation::ReadOnly ? kReadOnlyDevice : removeHostEntry(hostPath, false);
    if (ec) {
        printError("fioRemove error: remove failed for '" + hostPath.string() + "': " + ec.message());
        return fail(ctx);
    }
    RUNTIME_LOG("fioRemove: Removed file '%s'\n", hostPath.c_str());
    ctx->setV0Signed(0);
}

}  // namespace ps2_syscalls
