/*
 * Lets text lines appended to a file drive the running program. The follower thread polls a
 * CommandFile, which reads the bytes gained since its stored offset and cuts them into lines;
 * runLine then splits a line into words and acts on it at once, in the follower's thread. Key
 * commands cross to other threads through a mutex-guarded map of release counts, which the input
 * layer queries by way of the hooks that activate() installs. Guest memory is reached only when a
 * runtime is given, and the remaining commands work without one.
 */
#include "diag/remote_control.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "diag/black_box.h"
#include "diag/frame_counters.h"
#include "diag/profiler.h"
#include "renderer/bande.h"
#include "gs/dll_bridge.h"
#include "gs/front_end.h"
#include "input/input_hooks.h"
#include "input/pad_state.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"
#include "platform/immediate_exit.h"
#include "runtime/ps2_runtime.h"

namespace RemoteControl {

namespace {

constexpr uint32_t kRdramBytes = 0x2000000;
// The highest address accepted is 0x1FFFFFC, where the last whole word of the 0x2000000 bytes
// begins.
constexpr uint32_t kAddressLimit = 0x1FFFFFD;
// "prof1" waits this long for the profile's write, so that a FIFO whose reader
// takes nothing never holds the commands after it.
constexpr int64_t kProfileWriteBoundNs = 2'000'000'000;

std::atomic<bool> active{false};
std::mutex injectedKeyLock;
// Guarded by injectedKeyLock. An expired entry stays in the map and merely compares as released; a
// new k command for the same key overwrites it.
std::map<int, uint64_t> heldKeys;  // key code -> release count of pad reads

struct KeyName {
    const char* name;
    int code;
};
// Names of more than one character; keyCodeOf works out single letters and digits itself.
constexpr KeyName kKeyNames[] = {
    {"su", 265},     {"giu", 264},  {"sx", 263},    {"dx", 262},   {"spazio", 32}, {"esc", 256},  {"invio", 257},
    {"tab", 258},    {"lshift", 340}, {"rshift", 344}, {"lctrl", 341}, {"rctrl", 345}, {"f1", 290},  {"f2", 291},
    {"f3", 292},     {"f4", 293},   {"f5", 294},    {"f6", 295},   {"f7", 296},    {"f8", 297},   {"f9", 298},
    {"f10", 299},    {"f11", 300},  {"f12", 301},
};

// The words are views into line, so they are valid only while the caller's text is. Text such as "
// k  su " gives "k" and "su".
std::vector<std::string_view> wordsOf(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
        size_t end = at;
        while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
        // White space at the end of the line leaves end equal to at, and no empty word may be
        // added for it.
        if (end > at) words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// The whole word as a number, or empty: "12x" and "" are no numbers.
std::optional<uint64_t> hexWord(std::string_view word) {
    // A bare "0x" keeps its prefix and then fails on the x, instead of passing as a number without
    // digits.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) word.remove_prefix(2);
    // Sixteen digits fill 64 bits exactly, so the loop below cannot overflow.
    if (word.empty() || word.size() > 16) return std::nullopt;
    uint64_t value = 0;
    for (char c : word) {
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : (c >= 'a' && c <= 'f')                     ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F')                     ? c - 'A' + 10
                                                                       : -1;
        if (digit < 0) return std::nullopt;
        // "1F" gives 1, then 1 * 16 + 15 = 31.
        value = value * 16 + uint64_t(digit);
    }
    return value;
}

std::optional<int64_t> decimalWord(std::string_view word) {
    bool negative = false;
    if (!word.empty() && (word[0] == '-' || word[0] == '+')) {
        negative = word[0] == '-';
        word.remove_prefix(1);
    }
    // The sign is already removed, so a lone "-" is refused here. Twelve digits stay far below the
    // limit of int64_t, which keeps both the sum and its negation in range.
    if (word.empty() || word.size() > 12) return std::nullopt;
    int64_t value = 0;
    for (char c : word) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// Returns nothing, so that runLine can refuse and leave in one statement. The text is a view
// without a terminator, hence the explicit length, and 120 bytes are enough to recognise the line.
void refuse(std::string_view line, const char* why) {
    std::printf("[vek] telecomando: riga rifiutata (%s): %.*s\n", why, int(std::min<size_t>(line.size(), 120)),
                line.data());
    std::fflush(stdout);
}

// The mask clears the two lowest bits, 0x1003 becoming 0x1000, because the caller's atomic access
// needs an aligned word. It also keeps the offset inside guest RAM.
uint32_t* guestWord(PS2Runtime& runtime, uint32_t address) {
    uint8_t* rdram = runtime.memory.getRDRAM();
    return rdram != nullptr ? reinterpret_cast<uint32_t*>(rdram + (address & 0x1FFFFFC)) : nullptr;
}

void holdKey(std::string_view name, std::string_view durationText, int64_t ms) {
    const int code = keyCodeOf(name);
    if (code >= 0) {
        std::lock_guard<std::mutex> hold(injectedKeyLock);
        // The duration counts pad reads, one for each 20 ms and at least one, so a game that runs
        // slowly still sees the key for as many reads. With 400 ms and a count of 1000, the key is
        // held until the count reaches 1020.
        heldKeys[code] = padReadCount.load() + uint64_t(std::max<int64_t>(ms, 20) / 20);
    }
    std::printf("[vek] telecomando: tasto %.*s %.*s ms%s\n", int(name.size()), name.data(), int(durationText.size()),
                durationText.data(), code >= 0 ? "" : " SCONOSCIUTO");
    std::fflush(stdout);
}

// Prints the address as it was given but reads from the aligned word below it. Output ends after
// 64 words or at the end of guest RAM: from 0x1FFFFF8 a count of 4 shows two words.
void peek(PS2Runtime& runtime, uint32_t address, uint64_t count) {
    std::printf("[peek] %08x:", address);
    uint32_t word = address & 0x1FFFFFC;
    for (uint64_t n = 0; n < std::min<uint64_t>(count, 64) && word + 4 <= kRdramBytes; ++n, word += 4) {
        uint32_t value = 0;
        std::memcpy(&value, runtime.memory.getRDRAM() + word, 4);
        std::printf(" %08x", value);
    }
    std::printf("\n");
    std::fflush(stdout);
}

void ipeek(PS2Runtime& runtime, uint32_t address, uint64_t count) {
    uint32_t words[64];
    // The whole buffer of 64 words is requested whatever the count, so the loop below can print
    // any number up to 64. When the read fails, nothing is printed.
    if (!runtime.iopReadMemory(address & ~3u, words, sizeof words)) return;
    std::printf("[ipeek] %08x:", address);
    for (uint64_t n = 0; n < std::min<uint64_t>(count, 64); ++n) std::printf(" %08x", words[n]);
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

bool isActive() { return active.load(); }

bool isKeyHeld(int keyCode) {
    std::lock_guard<std::mutex> hold(injectedKeyLock);
    // A lookup with find, since operator[] would add an entry for each key the input layer asks
    // about.
    const auto it = heldKeys.find(keyCode);
    return it != heldKeys.end() && padReadCount.load() < it->second;
}

int keyCodeOf(std::string_view name) {
    for (const KeyName& key : kKeyNames) {
        if (name == key.name) return key.code;
    }
    if (name.size() == 1) {
        const char c = name[0];
        // strchr also matches the terminator of its list, so a zero character has to be excluded
        // by hand. A letter's code is its capital: "w" gives 'W'.
        if (std::strchr("wasdijklxczvqefo", c) != nullptr && c != '\0') return std::toupper(c);
        if (c >= '1' && c <= '9') return c;
    }
    return -1;
}

void activate() {
    // Set before the hooks go in, so that an input reader calling them at once already finds the
    // control active.
    active.store(true);
    input_hooks::installRemoteControl({&isActive, &isKeyHeld});
}

void runLine(std::string_view line, PS2Runtime* runtime) {
    const std::vector<std::string_view> words = wordsOf(line);
    if (words.empty()) return;
    const std::string_view command = words[0];
    const bool memoryCommand = command == "peek" || command == "poke" || command == "or32" || command == "ipeek";
    if (command == "k" || memoryCommand) {
        // The command itself is counted, so two or three words mean one or two arguments.
        if (words.size() < 2 || words.size() > 3) return refuse(line, "needs one or two arguments");
        if (command == "k") {
            const std::optional<int64_t> ms = words.size() == 3 ? decimalWord(words[2]) : std::optional<int64_t>(400);
            if (!ms) return refuse(line, "the duration is no decimal number");
            return holdKey(words[1], words.size() == 3 ? words[2] : "400", *ms);
        }
        const std::optional<uint64_t> address = hexWord(words[1]);
        // The second argument is hexadecimal too, a count for the peeks and a value for the
        // writes: "peek 1000 10" shows 16 words from 0x1000. It is 1 when missing.
        const std::optional<uint64_t> argument = words.size() == 3 ? hexWord(words[2]) : std::optional<uint64_t>(1);
        if (!address || !argument) return refuse(line, "the arguments are no hexadecimal numbers");
        // Malformed arguments were refused above even without a runtime; a well-formed command
        // with no runtime, or an address beyond guest RAM, is dropped silently. The limit does not
        // apply to ipeek, which reads through iopReadMemory instead of guest RAM.
        if (runtime == nullptr || (command != "ipeek" && *address >= kAddressLimit)) return;
        if (command == "ipeek") return ipeek(*runtime, uint32_t(*address), *argument);
        if (runtime->memory.getRDRAM() == nullptr) return;
        if (command == "peek") return peek(*runtime, uint32_t(*address), *argument);
        uint32_t* target = guestWord(*runtime, uint32_t(*address));
        // Other threads may use this word meanwhile. The atomic access keeps the store whole and
        // makes or32 one step, so that bits set atomically elsewhere in between are not lost: 0x10
        // with or32 3 becomes 0x13. Relaxed order promises nothing about neighbouring memory.
        const std::atomic_ref<uint32_t> word(*target);
        if (command == "poke") word.store(uint32_t(*argument), std::memory_order_relaxed);
        if (command == "or32") word.fetch_or(uint32_t(*argument), std::memory_order_relaxed);
        return;
    }
    if (command == "foto") {
        screenshotRequests.fetch_add(1);
    } else if (command == "gstutti") {
        GSBande::requestFrameDump();
    } else if (command == "vram") {
        gsVramDumpRequested.store(true);
    } else if (command == "gpufoto") {
        const std::optional<int64_t> count = words.size() >= 2 ? decimalWord(words[1]) : std::optional<int64_t>(60);
        if (!count) return refuse(line, "the count is no decimal number");
        // Clamped while still 64 bits wide, so that narrowing cannot change the number: 1000
        // becomes 600, and a negative count 0.
        const int32_t frames = int32_t(std::clamp<int64_t>(*count, 0, 600));
        GSDllBridge::requestSnapshots(frames);
        std::printf("[vek] telecomando: gpufoto %d\n", frames);
        std::fflush(stdout);
    } else if (command == "prof0") {
        Profiler::clear();
    } else if (command == "prof1") {
        Profiler::writeToSwitchPath(kProfileWriteBoundNs);
    } else if (command == "blackbox" || command == "bbtest") {
        // The black box takes a C string and the view has no terminator, hence the copy.
        const std::string text(line);
        BlackBox::remoteCommand(text.c_str());
    } else if (command == "esci") {
        std::printf("[vek] telecomando: esci\n");
        std::fflush(stdout);
        GSDllBridge::close();
        platform::endProcessImmediately(0);
    } else {
        refuse(line, "unknown command");
    }
}

namespace {

// Opens the file for reading without following a link; -1 with the reason
// when it may not drive the program. The checks look at the open file itself,
// so a file swapped in between cannot pass them.
int openChecked(const char* path, std::string& why) {
    // O_NOFOLLOW makes a link fail with ELOOP. O_NONBLOCK keeps the open from hanging on a FIFO
    // without a writer, which the check for a regular file then turns away.
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // An empty reason stands for any other failure, such as a missing file: poll stays quiet
        // about it, and refusalOf puts its own words in.
        why = errno == ELOOP ? "it is a link" : "";
        return -1;
    }
    struct stat status {};
    // The order matters: the later tests read status, which is filled only when fstat succeeds.
    // The first test that fails names the reason.
    if (fstat(fd, &status) != 0) why = "it cannot be examined";
    else if (!S_ISREG(status.st_mode)) why = "it is not a regular file";
    else if (status.st_uid != geteuid()) why = "another user owns it";
    else if ((status.st_mode & S_IWOTH) != 0) why = "others may write it";
    else if ((status.st_mode & S_IWGRP) != 0) why = "its group may write it";
    // The descriptor now belongs to the caller, who must close it.
    if (why.empty()) return fd;
    close(fd);
    return -1;
}

}  // namespace

std::string refusalOf(const char* path) {
    std::string why;
    const int fd = openChecked(path, why);
    if (fd >= 0) close(fd);
    // The answer holds for this moment only; poll opens and checks the file again on each call.
    return fd >= 0 ? "" : why.empty() ? "it cannot be opened" : why;
}

bool CommandFile::poll(PS2Runtime* runtime) {
    std::string why;
    const int fd = openChecked(path_.c_str(), why);
    if (fd < 0) {
        // A missing file is tried again quietly; a refused one is said once.
        if (!why.empty() && why != lastRefusal_) {
            std::printf("[vek] telecomando: %s refused: %s\n", path_.c_str(), why.c_str());
            std::fflush(stdout);
        }
        // An empty reason is stored too, so a file that is refused, disappears and is then refused
        // again is reported a second time.
        lastRefusal_ = why;
        return false;
    }
    lastRefusal_.clear();
    char block[4096];
    for (;;) {
        // Reads at the stored offset, so a later call continues where this one ended. Both the end
        // of the file (0) and an error (-1) stop the pass and leave the offset unchanged; 10,000
        // new bytes arrive as 4096, 4096 and 1808.
        const ssize_t got = pread(fd, block, sizeof block, off_t(offset_));
        if (got <= 0) break;
        offset_ += uint64_t(got);
        feed(std::string_view(block, size_t(got)), runtime);
    }
    close(fd);
    return true;
}

// Runs each line that the bytes end; the start of a line that began in an
// earlier block waits in pending_, which never holds more than kLineLimit.
void CommandFile::feed(std::string_view bytes, PS2Runtime* runtime) {
    const auto refuseLong = [](std::string_view start) {
        char why[48];
        std::snprintf(why, sizeof why, "longer than %zu bytes", kLineLimit);
        refuse(start, why);
    };
    size_t start = 0;
    // Each newline ends one line. If one block ends in "fo" and the next begins with "to\n", the
    // first waits in pending_ and "foto" runs here on the second call.
    for (size_t end; (end = bytes.find('\n', start)) != std::string_view::npos; start = end + 1) {
        const std::string_view piece = bytes.substr(start, end - start);
        if (skippingLongLine_) {
            skippingLongLine_ = false;  // the refused line ends here
        } else if (pending_.size() + piece.size() > kLineLimit) {
            refuseLong(pending_.empty() ? piece : std::string_view(pending_));
            pending_.clear();
        } else if (pending_.empty()) {
            // A line that lies whole in the block runs straight from it, without a copy.
            runLine(piece, runtime);
        } else {
            pending_.append(piece);
            runLine(pending_, runtime);
            // Cleared only after the run, because runLine works on views into pending_.
            pending_.clear();
        }
    }
    const std::string_view rest = bytes.substr(start);
    // While a refused line is being skipped, the bytes after the last newline still belong to it
    // and are dropped.
    if (skippingLongLine_ || rest.empty()) return;
    if (pending_.size() + rest.size() > kLineLimit) {
        refuseLong(pending_.empty() ? rest : std::string_view(pending_));
        pending_.clear();
        // clear() alone keeps the capacity; this asks for the memory back as well.
        pending_.shrink_to_fit();
        skippingLongLine_ = true;
        return;
    }
    pending_.append(rest);
}

void thread(std::string path, const std::atomic<PS2Runtime*>* runtime) {
    platform::setCurrentThreadName("vek-remote");
    // Lives as long as the thread, since it carries the offset and the unfinished line from one
    // poll to the next.
    CommandFile file(std::move(path));
    for (;;) {
        // Loaded anew each round: the runtime may be published after this thread has started, and
        // until then the commands run with null.
        file.poll(runtime->load());
        platform::sleepNanoseconds(10'000'000);
    }
}

}  // namespace RemoteControl
