// Real crashes: a child copy of this test program starts the black box and
// faults (a write to a page without access, a stack overflow, a double free);
// its crash handler must leave a "crash" save whose text places the fault in
// the crashing function, and the process must always end.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/mman.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "diag/black_box.h"
#include "diag/black_box_recorder.h"
#include "platform/crash_signals.h"
#include "platform/env_switch.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"

// Outside the unnamed namespace, so that the compiler cannot know every
// class of the hierarchy and turn the virtual call into a direct one.
namespace crash_fixture {
struct Shape {
    virtual ~Shape() = default;
    virtual int area() const { return 1; }
};
struct Square : Shape {
    int area() const override { return 4; }
};
}  // namespace crash_fixture

namespace {

namespace fs = std::filesystem;
using crash_fixture::Shape;
using crash_fixture::Square;

// A write to a page that allows no access: a real fault, and no undefined
// behaviour of the language that a sanitizer would stop first.
__attribute__((noinline)) void writeToLockedPage(volatile int* target) { *target = 7; }

volatile int* lockedPage() {
    return static_cast<volatile int*>(mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
}

void startBlackBox(const std::string& folder) {
    static std::string kept;
    kept = folder;
    BlackBoxConfig config;
    config.folder = kept.c_str();
    config.captureConsoleOn = false;
    config.imagesInRam = 4;
    BlackBox::start(config);
}

[[noreturn]] void crashingChild(const std::string& folder) {
    volatile int* page = lockedPage();
    startBlackBox(folder);
    writeToLockedPage(page);
    _exit(0);  // not reached
}

using vektest::ChildEnd;
using vektest::runChild;

std::vector<std::string> saveFolderNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
    return names;
}

bool hasFolderEndingIn(const std::vector<std::string>& names, const std::string& end) {
    for (const std::string& name : names) {
        if (name.ends_with(end)) return true;
    }
    return false;
}

// A recursion that only the stack's end stops; the work after the call keeps
// it from becoming a loop.
volatile bool keepRecursing = true;
__attribute__((noinline)) void touch(volatile char* bytes) { bytes[0] = char(bytes[1] + 1); }
__attribute__((noinline)) void recurseWithoutEnd() {
    volatile char frame[1024];
    touch(frame);
    if (keepRecursing) recurseWithoutEnd();
    touch(frame);
}

// Frees a block of the size that the allocator keeps in its shared bins
// (above its per-thread caches), with a block behind it so that it does not
// join the free end of the heap: the second free then fails inside the
// allocator while it holds its arena's lock.
__attribute__((noinline)) void freeBlock(void* block) {
    asm volatile("" : "+r"(block));
    std::free(block);
}
void doubleFree() {
    void* block = std::malloc(8000);
    void* behind = std::malloc(8000);
    asm volatile("" : "+r"(behind));
    freeBlock(block);
    freeBlock(block);
}

TEST(CrashSave, ASegfaultLeavesACrashSaveWithImageOffsets) {
    vektest::TempDir dir;
    const std::string folder = (dir / "saves").string();
    const ChildEnd end = runChild([&] { crashingChild(folder); }, 120);
    ASSERT_TRUE(end.ended);
    ASSERT_TRUE(WIFSIGNALED(end.status)) << end.status;
    EXPECT_EQ(WTERMSIG(end.status), SIGSEGV);

    fs::path save;
    for (const auto& entry : fs::directory_iterator(folder)) save = entry.path();
    ASSERT_FALSE(save.empty());
    EXPECT_TRUE(save.filename().string().ends_with("_crash")) << save;
    EXPECT_FALSE(fs::exists(save / "state.txt"));
    const std::string info = vektest::readFile(save / "info.txt");
    vektest::positionOf(info, "reason: crash\n");
    vektest::positionOf(info, "signal 11 (SIGSEGV), thread ");
    vektest::positionOf(info, ", access kind 2 to 0x");  // a page without access rights
    vektest::positionOf(info, "\nstack (image offsets, read them with the link map): +0x");

    // The fault's offset lies inside writeToLockedPage.
    const platform::CodeLocation function = platform::locateCode(uint64_t(reinterpret_cast<uintptr_t>(&writeToLockedPage)));
    ASSERT_TRUE(function.inMainImage);
    const size_t at = info.find("at image+0x");
    ASSERT_NE(at, std::string::npos);
    const uint64_t offset = std::stoull(info.substr(at + 11), nullptr, 16);
    EXPECT_GE(offset, function.offset);
    EXPECT_LT(offset, function.offset + 512);
    vektest::positionOf(vektest::readFile(save / "summary.txt"), "crash: signal 11 (SIGSEGV), thread ");
    vektest::positionOf(vektest::readFile(save / "log.txt"), "[blackbox] signal 11 at image+0x");
}

TEST(CrashSave, AStackOverflowOnASecondThreadLeavesACrashSave) {
    vektest::TempDir dir;
    const std::string folder = (dir / "saves").string();
    const ChildEnd end = runChild(
        [&] {
            startBlackBox(folder);
            platform::HostThread(recurseWithoutEnd).join();
        },
        120);
    ASSERT_TRUE(end.ended);
    ASSERT_TRUE(WIFSIGNALED(end.status)) << end.status;
    EXPECT_EQ(WTERMSIG(end.status), SIGSEGV);
    const std::vector<std::string> names = saveFolderNames(folder);
    ASSERT_EQ(names.size(), 1u);
    ASSERT_TRUE(names[0].ends_with("_crash")) << names[0];
    vektest::positionOf(vektest::readFile(fs::path(folder) / names[0] / "info.txt"), "signal 11 (SIGSEGV), thread ");
}

// The first thread faults while a key save is pending, and its handler waits
// for that save to end before it asks for the crash save; the second faults
// at the moment the key save ends, before the crash save is asked for. It
// must wait for the crash save, not end the process with only the key save.
TEST(CrashSave, TwoThreadsFaultingWhileASaveIsPendingLeaveBothSaves) {
    vektest::TempDir dir;
    const std::string folder = (dir / "saves").string();
    const ChildEnd end = runChild(
        [&] {
            volatile int* page = lockedPage();
            startBlackBox(folder);
            BlackBox::requestSave("key", 0);
            std::thread first(writeToLockedPage, page);
            std::thread second([page] {
                while (BlackBox::recorder().requests.done() == 0) std::this_thread::yield();
                writeToLockedPage(page);
            });
            first.join();
            second.join();
        },
        120);
    ASSERT_TRUE(end.ended);
    ASSERT_TRUE(WIFSIGNALED(end.status)) << end.status;
    EXPECT_EQ(WTERMSIG(end.status), SIGSEGV);
    const std::vector<std::string> names = saveFolderNames(folder);
    EXPECT_TRUE(hasFolderEndingIn(names, "_key"));
    ASSERT_TRUE(hasFolderEndingIn(names, "_crash"));
    for (const std::string& name : names) {
        if (name.ends_with("_crash")) {
            vektest::positionOf(vektest::readFile(fs::path(folder) / name / "info.txt"), "reason: crash\n");
        }
    }
}

TEST(CrashSave, ACrashOfTheSaverInsideTheAllocatorEndsTheProcess) {
    vektest::TempDir dir;
    const std::string folder = (dir / "saves").string();
    const std::string console = (dir / "console.txt").string();
    const ChildEnd end = runChild(
        [&] {
            const int fd = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
            startBlackBox(folder);
            // The next save's first step, on the saver thread, is a double free.
            BlackBox::Recorder& r = BlackBox::recorder();
            BlackBox::SaveSources sources;
            sources.config = &r.config;
            sources.capture = r.capture.get();
            sources.log = &r.log;
            sources.speed = &r.speed;
            sources.now = [] {
                doubleFree();
                return 0.0;
            };
            sources.crashText = [] { return std::string(); };
            sources.progressSeen = [] { return false; };
            r.writer = std::make_unique<BlackBox::SaveWriter>(sources);
            BlackBox::requestSave("key", 0);
            // A sanitizer's allocator may let the double free pass: the save
            // then ends and so does this process.
            while (r.requests.done() == 0) platform::sleepNanoseconds(10'000'000);
            _exit(3);
        },
        30);
    ASSERT_TRUE(end.ended) << "the process hung after the saver crashed";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Without a sanitizer, which treats a double free its own way, the
    // allocator aborts and the handler says that the save was given up.
    ASSERT_TRUE(WIFSIGNALED(end.status)) << end.status;
    EXPECT_EQ(WTERMSIG(end.status), SIGABRT);
    vektest::positionOf(vektest::readFile(console),
                        "[blackbox] the black box's saver thread crashed (signal 6) while it wrote a key save: no save of "
                        "this crash\n");
#endif
}

// The saver crashes while it writes the save of another thread's crash: the
// line on the console names that crash, and the process ends at once.
TEST(CrashSave, ACrashOfTheSaverDuringACrashSaveNamesTheCrashItGaveUp) {
    vektest::TempDir dir;
    const std::string folder = (dir / "saves").string();
    const std::string console = (dir / "console.txt").string();
    static volatile int* page = nullptr;
    const ChildEnd end = runChild(
        [&] {
            const int fd = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
            page = lockedPage();
            startBlackBox(folder);
            BlackBox::Recorder& r = BlackBox::recorder();
            BlackBox::SaveSources sources;
            sources.config = &r.config;
            sources.capture = r.capture.get();
            sources.log = &r.log;
            sources.speed = &r.speed;
            sources.now = BlackBox::secondsSinceStart;
            // Asked for while the save writes its summary, after its folder.
            sources.crashText = [] {
                writeToLockedPage(page);
                return std::string();
            };
            sources.progressSeen = [] { return false; };
            r.writer = std::make_unique<BlackBox::SaveWriter>(sources);
            writeToLockedPage(page);
        },
        30);
    ASSERT_TRUE(end.ended) << "the process hung after the saver crashed";
    ASSERT_TRUE(WIFSIGNALED(end.status)) << end.status;
    EXPECT_EQ(WTERMSIG(end.status), SIGSEGV);
    const std::string line = vektest::readFile(console);
    const size_t at = vektest::positionOf(line, "[blackbox] the black box's saver thread crashed (signal 11) while it wrote "
                                                "the crash save of: signal 11 (SIGSEGV), thread ");
    EXPECT_NE(line.find(": that save is given up\n", at), std::string::npos) << line;
    // The save's folder stays behind, unfinished.
    const std::vector<std::string> names = saveFolderNames(folder);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].ends_with("_crash")) << names[0];
}

// Faults that leave nothing for an unwinder where it looks first: a call to
// an address with no code behind it, through a function pointer or through a
// virtual call whose table slot was written over, and a push through a stack
// pointer that points at no memory.
constexpr uintptr_t kWildAddress = 0x4141414141;
using Code = void (*)();

__attribute__((noinline)) void callThrough(uintptr_t target) {
    asm volatile("" : "+r"(target));
    reinterpret_cast<Code>(target)();
    asm volatile("");  // keeps the call from becoming a jump
}

__attribute__((noinline)) int askArea(const Shape* shape) {
    asm volatile("" : "+r"(shape));
    return shape->area() + 1;
}

// An object whose memory was freed and written over: its table pointer leads
// to a copy of its class's table (so that the dynamic type still reads
// right) whose slot for area() holds a wild address. The memory stays mapped,
// so that no sanitizer stops the call before it is made.
void virtualCallOnAFreedObject() {
    alignas(Square) static unsigned char storage[sizeof(Square)];
    static uintptr_t table[8];
    const Shape* shape = new (storage) Square;
    uintptr_t classTable;
    std::memcpy(&classTable, storage, sizeof classTable);
    // Offset to top, type info, the two destructors, area().
    std::memcpy(table, reinterpret_cast<const void*>(classTable - 2 * sizeof(uintptr_t)), 5 * sizeof(uintptr_t));
    table[4] = kWildAddress;
    const uintptr_t overwritten = uintptr_t(&table[2]);
    std::memcpy(storage, &overwritten, sizeof overwritten);
    askArea(shape);
}

[[noreturn]] __attribute__((noinline)) void pushOnABrokenStack() {
    asm volatile("movq $0x1000, %%rsp\n\tpushq %%rax" ::: "memory");
    __builtin_unreachable();
}

struct BrokenFrameCase {
    const char* name;
    void (*fault)();
    const void* function;  // where the fault lies, or the caller of the wild call
    bool wildPc;
};

void wildCall() { callThrough(kWildAddress); }

const BrokenFrameCase kBrokenFrameCases[] = {
    {"a call through a wild function pointer", wildCall, reinterpret_cast<const void*>(&callThrough), true},
    {"a virtual call through an overwritten table", virtualCallOnAFreedObject, reinterpret_cast<const void*>(&askArea),
     true},
    {"a push through a stack pointer at 0x1000", pushOnABrokenStack, reinterpret_cast<const void*>(&pushOnABrokenStack),
     false},
};

// The image offsets of a crash text's stack line.
std::vector<uint64_t> stackOffsets(const std::string& info) {
    std::vector<uint64_t> offsets;
    const size_t line = info.find("\nstack (image offsets, read them with the link map):");
    if (line == std::string::npos) return offsets;
    const size_t end = info.find('\n', line + 1);
    for (size_t at = info.find(" +0x", line); at < end; at = info.find(" +0x", at + 1)) {
        offsets.push_back(std::stoull(info.substr(at + 4), nullptr, 16));
    }
    return offsets;
}

bool within(uint64_t offset, const void* function) {
    const platform::CodeLocation start = platform::locateCode(uint64_t(reinterpret_cast<uintptr_t>(function)));
    return start.inMainImage && offset >= start.offset && offset < start.offset + 512;
}

void expectCrashSaveOf(const BrokenFrameCase& c, bool onWorker) {
    SCOPED_TRACE(std::string(c.name) + (onWorker ? " on a worker thread" : " on the main thread"));
    vektest::TempDir dir;
    const std::string folder = (dir / "saves").string();
    const ChildEnd end = runChild(
        [&] {
            startBlackBox(folder);
            if (onWorker) {
                platform::HostThread(c.fault).join();
            } else {
                c.fault();
            }
        },
        60);
    ASSERT_TRUE(end.ended);
    ASSERT_TRUE(WIFSIGNALED(end.status)) << end.status;
    EXPECT_EQ(WTERMSIG(end.status), SIGSEGV);
    const std::vector<std::string> names = saveFolderNames(folder);
    ASSERT_EQ(names.size(), 1u);
    ASSERT_TRUE(names[0].ends_with("_crash")) << names[0];
    const std::string info = vektest::readFile(fs::path(folder) / names[0] / "info.txt");
    vektest::positionOf(info, "signal 11 (SIGSEGV), thread ");
    const std::vector<uint64_t> stack = stackOffsets(info);
    if (c.wildPc) {
        // The wild address itself, and the caller that made the call.
        vektest::positionOf(info, "\n  at 0x4141414141, where no loaded file lies");
        EXPECT_TRUE(std::any_of(stack.begin(), stack.end(), [&](uint64_t o) { return within(o, c.function); })) << info;
    } else {
        const size_t at = info.find("at image+0x");
        ASSERT_NE(at, std::string::npos);
        EXPECT_TRUE(within(std::stoull(info.substr(at + 11), nullptr, 16), c.function)) << info;
    }
}

TEST(CrashSave, AFaultWhereNoFrameCanBeReadStillLeavesACrashSave) {
    for (const BrokenFrameCase& c : kBrokenFrameCases) {
        for (const bool onWorker : {false, true}) expectCrashSaveOf(c, onWorker);
    }
}

// The crashing thread holds the console's lock: the saver must neither wait
// for it before the save counts as done nor lose the save's note.
TEST(CrashSave, ACrashWhileTheConsoleIsLockedEndsAtOnceAndPrintsTheNote) {
    vektest::TempDir dir;
    const std::string folder = (dir / "saves").string();
    const std::string console = (dir / "console.txt").string();
    const ChildEnd end = runChild(
        [&] {
            volatile int* page = lockedPage();
            if (std::freopen(console.c_str(), "w", stdout) == nullptr) _exit(2);
            startBlackBox(folder);
            std::printf("before the crash\n");
            flockfile(stdout);
            writeToLockedPage(page);
        },
        10);  // the save takes well under a second; the old wait was 20 s
    ASSERT_TRUE(end.ended) << "the process waited for the console's lock";
    ASSERT_TRUE(WIFSIGNALED(end.status)) << end.status;
    EXPECT_EQ(WTERMSIG(end.status), SIGSEGV);
    const std::vector<std::string> names = saveFolderNames(folder);
    ASSERT_EQ(names.size(), 1u);
    const fs::path save = fs::path(folder) / names[0];
    vektest::positionOf(vektest::readFile(save / "info.txt"), "reason: crash\n");
    vektest::positionOf(vektest::readFile(save / "summary.txt"), "crash: signal 11 (SIGSEGV)");
    vektest::positionOf(vektest::readFile(console), "[blackbox] crash: 0 images on 0 sheets in " + save.string() + ", ");
}

TEST(CrashText, NamesAnAccessOnlyForAMemoryFault) {
    platform::CrashRecord record;
    record.threadId = 77;
    const struct {
        int signal;
        int code;
        uint64_t address;
        bool access;
    } cases[] = {
        {SIGSEGV, 2, 0x5000, true},   // a page without access rights
        {SIGBUS, 2, 0x6000, true},
        {SIGSEGV, 0, 0x42a8, false},  // sent by another process: the sender's id
        {SIGABRT, -6, 0x42a8, false},
        {SIGFPE, 1, 0x7000, false},
    };
    for (const auto& c : cases) {
        record.signal = c.signal;
        record.code = c.code;
        record.faultAddress = c.address;
        const std::string text = BlackBox::formatCrashText(record);
        EXPECT_EQ(text.find("access kind") != std::string::npos, c.access) << text;
        const std::string access =
            c.access ? ", access kind 2 to 0x" + std::string(c.signal == SIGSEGV ? "5000" : "6000") : "";
        vektest::positionOf(text, ", thread 77, at image+0x0" + access + "\nstack (image offsets, read them with the link map):");
    }
}

}  // namespace
