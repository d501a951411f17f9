// stdio handlers of the guest C library on host files.

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/watched_memory_read.h"
#include "runtime/guest_path.h"
#include "runtime/guest_range.h"
#include "runtime/r5900_context.h"
#include "runtime/runtime_log.h"
#include "runtime/guest_address.h"
#include "stubs/guest_printf.h"
#include "stubs/guest_stdio.h"

namespace ps2_stubs {

namespace {

constexpr size_t kGuestPathMaxBytes = 4096;
// The longest mode isStandardFopenMode accepts has four characters, such as w+bx, so this bound
// holds each valid mode whole.
constexpr size_t kGuestModeMaxBytes = 16;

// format must hold exactly one conversion for an unsigned 32-bit value and no newline, because the
// newline is added here.
void reportLine(const char* format, uint32_t value) {
    std::fprintf(stderr, format, value);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// A mode that creates, truncates, appends or updates: anything but plain reading.
bool modeChangesFile(const std::string& mode) { return mode.find_first_of("wa+") != std::string::npos; }

// Opens a guest path below the host roots; null with errno set on failure.
std::FILE* openHostFile(const std::string& guestPath, const std::string& mode) {
    // Only modes the C library defines reach the host: its extensions
    // (close-on-exec, mmap, character sets) are not the guest's to ask for.
    if (!isStandardFopenMode(mode)) {
        // Each refusal in this function sets errno itself, because fopen below turns errno into
        // the message it prints.
        errno = EINVAL;
        return nullptr;
    }
    const GuestPath parsed = parseGuestPath(guestPath);
    // The disc is read only on every way in, as the fio calls hold it: a
    // writing open would truncate the loose disc file before any check.
    if (guestDeviceIsReadOnly(parsed) && modeChangesFile(mode)) {
        errno = EROFS;
        return nullptr;
    }
    std::filesystem::path hostPath;
    // Any failure to map the path is answered as EACCES, whatever its cause. The device check
    // above has to come first, so that a writing open of a read-only device is told apart as
    // EROFS.
    if (!resolveGuestHostPath(parsed, ps2_syscalls::copyHostPathRoots(), hostPath)) {
        errno = EACCES;
        return nullptr;
    }
    std::FILE* file = std::fopen(hostPath.c_str(), mode.c_str());
    // A folder opens for reading on the host but holds no bytes to read:
    // refused, as the fio table refuses it.
    struct stat status {};
    // The check asks the open descriptor, not the path, so it concerns the very file that was
    // opened. A null file skips it and is returned below with the errno of std::fopen; if fstat
    // itself fails, the file is kept.
    if (file && fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(file);
        // Set after fclose, which may change errno.
        errno = EISDIR;
        return nullptr;
    }
    return file;
}

// fread and fwrite: moves whole items between the guest buffer and the file,
// never past the end of the buffer's region.
void transferItems(uint8_t* rdram, R5900Context* ctx, const char* handler, bool toFile) {
    // The guest passes buffer, item size, item count and handle in a0 to a3, the argument order of
    // the C fread and fwrite.
    const uint32_t buffer = ctx->u32(kRegA0);
    const uint32_t size = ctx->u32(kRegA1);
    const uint32_t count = ctx->u32(kRegA2);
    const uint32_t handle = ctx->u32(kRegA3);
    uint8_t* host = guestAddressToHost(rdram, buffer);
    std::FILE* file = lookupGuestFile(handle);
    // A zero size has to be refused here because both divisions below use it as divisor. A zero
    // count takes the same path, so the guest gets 0 items and a line goes to stderr.
    if (!host || !file || size == 0 || count == 0) {
        std::fprintf(stderr,
                     "%s error: Invalid arguments. Ptr: 0x%x (host ptr valid: %d), Handle: 0x%x (file valid: %d), "
                     "Size: %u, Count: %u\n",
                     handler, buffer, host ? 1 : 0, handle, file ? 1 : 0, size, count);
        std::fflush(stderr);
        ctx->setReg32(kRegV0, 0);
        return;
    }
    // Rounds down to whole items: with 100 bytes of room and a size of 16, 6 items fit, so a count
    // of 10 becomes 6. An item larger than the room gives 0.
    const size_t fitting = guestAddressRoom(buffer) / size;
    const size_t items = count < fitting ? count : fitting;
    // fwrite already counts items, while the read works in bytes and is divided back, which drops
    // a partial last item: 40 bytes at size 16 answer 2. The byte product cannot exceed the room,
    // because items was cut to fit.
    const size_t moved =
        toFile ? std::fwrite(host, size, items, file) : platform::readStream(file, host, size_t(size) * items) / size;
    ctx->setReg32(kRegV0, static_cast<int32_t>(moved));
}

// Shared body of fprintf and vfprintf, which differ only in where the values come from. Handle and
// format take a0 and a1, so fprintf's values start at argument index 2, while vfprintf passes its
// argument list in a2.
void printToFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, const char* handler, bool fromVaList) {
    const uint32_t handle = ctx->u32(kRegA0);
    const uint32_t format = ctx->u32(kRegA1);
    std::FILE* file = lookupGuestFile(handle);
    // Checked before any formatting, so a bad handle or a zero format address answers -1 without
    // the format being read.
    if (!file || format == 0) {
        std::fprintf(stderr,
                     "%s error: Invalid file handle or format address. Handle: 0x%x (file valid: %d), Format: 0x%x\n",
                     handler, handle, file ? 1 : 0, format);
        std::fflush(stderr);
        ctx->setReg32(kRegV0, -1);
        return;
    }
    const std::string formatText = readGuestString(rdram, runtime, format, kGuestFormatMaxBytes);
    const GuestFormattedText text = fromVaList ? formatGuestPrintf(rdram, runtime, formatText, ctx->u32(kRegA2))
                                               : formatGuestString(rdram, ctx, runtime, formatText, 2);
    // Written as a C string: a zero byte from a %c ends the text.
    const int64_t written = text.writeUpToZero(file);
    // v0 carries a signed 32-bit count, so a total above INT32_MAX would look negative to the
    // guest; it becomes a plain -1, as a failed write does.
    ctx->setReg32(kRegV0, written < 0 || written > INT32_MAX ? -1 : static_cast<int32_t>(written));
}

}  // namespace

void fopen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t pathAddress = ctx->u32(kRegA0);
    const uint32_t modeAddress = ctx->u32(kRegA1);
    // Both pointers are tested before either is read, and kept apart so that the message can tell
    // which one is bad.
    const bool pathValid = guestAddressToHost(rdram, pathAddress) != nullptr;
    const bool modeValid = guestAddressToHost(rdram, modeAddress) != nullptr;
    if (!pathValid || !modeValid) {
        std::fprintf(stderr,
                     "fopen error: Invalid address provided for path or mode. Path: 0x%x (host ptr valid: %d), "
                     "Mode: 0x%x (host ptr valid: %d)\n",
                     pathAddress, pathValid ? 1 : 0, modeAddress, modeValid ? 1 : 0);
        std::fflush(stderr);
        ctx->setReg32(kRegV0, 0);
        return;
    }
    const std::string path = readGuestString(rdram, runtime, pathAddress, kGuestPathMaxBytes);
    const std::string mode = readGuestString(rdram, runtime, modeAddress, kGuestModeMaxBytes);
    RUNTIME_LOG("ps2_stub fopen: path='%s', mode='%s'\n", path.c_str(), mode.c_str());

    std::FILE* file = openHostFile(path, mode);
    if (!file) {
        // Saved before another library call can overwrite it.
        const int error = errno;
        std::fprintf(stderr, "ps2_stub fopen error: Failed to open '%s' with mode '%s'. Error: %s\n", path.c_str(),
                     mode.c_str(), std::strerror(error));
        std::fflush(stderr);
        ctx->setReg32(kRegV0, 0);
        return;
    }
    // From here on the table holds the only lasting reference to the FILE, and fclose must go
    // through the table to release it. Handles start at 1, so the guest can tell success from the
    // 0 of a failed open.
    const uint32_t handle = GuestFileHandleTable::instance().insert(file);
    RUNTIME_LOG("  -> handle=0x%x\n", handle);
    ctx->setReg32(kRegV0, static_cast<int32_t>(handle));
}

void fclose(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    const uint32_t handle = ctx->u32(kRegA0);
    // 0 is what fopen answers on failure, so closing a file that never opened succeeds quietly and
    // does not reach the table.
    if (handle == 0) {
        ctx->setReg32(kRegV0, 0);
        return;
    }
    int result = 0;
    // Finding and closing are one call under the table's lock, so two closes of one handle cannot
    // both reach the host file. The second finds no entry and answers -1.
    if (!GuestFileHandleTable::instance().close(handle, result)) {
        reportLine("ps2_stub fclose error: Invalid file handle 0x%x", handle);
        ctx->setReg32(kRegV0, -1);
        return;
    }
    ctx->setReg32(kRegV0, result);
}

void fread(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { transferItems(rdram, ctx, "fread", false); }

void fwrite(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { transferItems(rdram, ctx, "fwrite", true); }

void fprintf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    printToFile(rdram, ctx, runtime, "fprintf", false);
}

void vfprintf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    printToFile(rdram, ctx, runtime, "vfprintf", true);
}

void fseek(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    const uint32_t handle = ctx->u32(kRegA0);
    const uint32_t origin = ctx->u32(kRegA2);
    std::FILE* file = lookupGuestFile(handle);
    if (!file) {
        reportLine("fseek error: Invalid file handle 0x%x", handle);
        ctx->setReg32(kRegV0, -1);
        return;
    }
    // Keeps the index into kOrigins in range. The value is unsigned, so a negative origin arrives
    // as a large number and is refused too.
    if (origin > 2) {
        reportLine("fseek error: Invalid whence value: %u", origin);
        ctx->setReg32(kRegV0, -1);
        return;
    }
    // Translates the guest's 0, 1 and 2 by position, so nothing depends on the numbers the host
    // gives these constants.
    static constexpr int kOrigins[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    // The offset is read as signed so that seeks can go backwards: 0xFFFFFFF0 moves by -16.
    ctx->setReg32(kRegV0, std::fseek(file, ctx->s32(kRegA1), kOrigins[origin]) == 0 ? 0 : -1);
}

void ftell(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    const uint32_t handle = ctx->u32(kRegA0);
    std::FILE* file = lookupGuestFile(handle);
    if (!file) {
        reportLine("ftell error: Invalid file handle 0x%x", handle);
        ctx->setReg32(kRegV0, -1);
        return;
    }
    // A host failure gives -1, which passes the range check below and is turned into the guest's
    // -1 by the last line.
    const long position = std::ftell(file);
    // A position past 2 GiB does not fit the guest's 32-bit answer.
    if (position > INT32_MAX) {
        reportLine("ftell warning: Position exceeds 32-bit for handle 0x%x", handle);
        ctx->setReg32(kRegV0, -1);
        return;
    }
    ctx->setReg32(kRegV0, position < 0 ? -1 : static_cast<int32_t>(position));
}

void fflush(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    const uint32_t handle = ctx->u32(kRegA0);
    // Handle 0 stands for the null stream: the host flushes all its open output streams, stdout
    // included, not just the guest's files.
    if (handle == 0) {
        ctx->setReg32(kRegV0, std::fflush(nullptr));
        return;
    }
    std::FILE* file = lookupGuestFile(handle);
    if (!file) {
        reportLine("fflush error: Invalid file handle 0x%x", handle);
        ctx->setReg32(kRegV0, -1);
        return;
    }
    ctx->setReg32(kRegV0, std::fflush(file));
}

void puts(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t address = ctx->u32(kRegA0);
    // Measuring first means a text with no zero byte is printed up to the end of its region
    // instead of running on.
    const guest_range::StringExtent text = guest_range::guestStringExtent(rdram, address);
    if (!text.host) {
        reportLine("puts error: Invalid address provided: 0x%x", address);
        ctx->setReg32(kRegV0, -1);
        return;
    }
    // The newline is tried only once the whole text has gone out. An empty string writes 0 of 0
    // bytes, which counts as success, and prints just the newline.
    const bool written = std::fwrite(text.host, 1, text.length, stdout) == text.length &&
                         std::fputc('\n', stdout) != EOF;
    // A separate statement, so the flush happens even after a failed write. It also puts the text
    // out at once when stdout is buffered.
    const bool flushed = std::fflush(stdout) == 0;
    ctx->setReg32(kRegV0, written && flushed ? 0 : -1);
}

}  // namespace ps2_stubs
