// The remote control: a command file followed as it grows, its commands and
// key holds, the strict parsing of its lines and the checks on the file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "diag/remote_control.h"
#include "input/input_hooks.h"
#include "input/pad_state.h"
#include "tests/support/runtime/guest_harness.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using RemoteControl::CommandFile;

// Appends in binary, so the "\r\n" and the missing newlines in the tests reach the file as
// written. The stream is a temporary that closes at the end of its statement, so the text is in
// the file before the next poll.
void append(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::app | std::ios::binary) << text;
    // A file that its group or others may write is refused, so the mode is set here and does not
    // depend on the umask of whoever runs the tests.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
}

// Standard output of one poll.
std::string polled(CommandFile& file, PS2Runtime* runtime) {
    testing::internal::CaptureStdout();
    file.poll(runtime);
    return testing::internal::GetCapturedStdout();
}

TEST(RemoteControl, RunsEachLineOnceItEndsAsTheFileGrows) {
    vektest::GuestHarness harness;
    // The first and last of the four words before the end of guest RAM at 0x2000000. The peek
    // below asks for more than four and must stop after the second of these marks.
    harness.write32(0x1FFFFF0, 0x11111111);
    harness.write32(0x1FFFFFC, 0x44444444);
    vektest::TempDir dir;
    const fs::path path = dir / "commands.txt";
    // The first line ends in "\r\n" and still runs. "poke 100" has no newline yet, so it must
    // wait: run now, it would write to the wrong address.
    append(path, "peek 1fffff0 10\r\npoke 100");
    CommandFile file(path.string());
    EXPECT_EQ(polled(file, &harness.runtime()), "[peek] 01fffff0: 11111111 00000000 00000000 44444444\n");
    // The leading "0 2a" completes the held text to "poke 1000 2a"; then 0x2a | 0x5 = 0x2f, which
    // the peek shows.
    append(path, "0 2a\nor32 1000 5\npeek 1000 2\n");
    EXPECT_EQ(polled(file, &harness.runtime()), "[peek] 00001000: 0000002f 00000000\n");
    EXPECT_EQ(polled(file, &harness.runtime()), "");  // nothing new
    // An address just past RAM prints nothing and is not refused, so the first line leaves no
    // trace in the output. The gpufoto counts are clamped to 0..600 instead of being refused.
    append(path, "peek 2000000\npeek\nfoo 1 2\npeek 12x\ngpufoto 5000\ngpufoto -3\n");
    EXPECT_EQ(polled(file, &harness.runtime()),
              "[vek] telecomando: riga rifiutata (needs one or two arguments): peek\n"
              "[vek] telecomando: riga rifiutata (unknown command): foo 1 2\n"
              "[vek] telecomando: riga rifiutata (the arguments are no hexadecimal numbers): peek 12x\n"
              "[vek] telecomando: gpufoto 600\n"
              "[vek] telecomando: gpufoto 0\n");
    EXPECT_EQ(polled(file, nullptr), "");
}

TEST(RemoteControl, HoldsKeysForACountOfPadReads) {
    RemoteControl::activate();
    EXPECT_TRUE(input_hooks::remoteControlActive());
    // Holds are counted in pad reads from the current count, so the checks are relative to it and
    // earlier tests cannot disturb them.
    const uint64_t start = padReadCount.load();
    testing::internal::CaptureStdout();
    // 1000 ms lasts 50 pad reads, 20 ms each: still held at start + 49, released at start + 50.
    // The 30 ms hold comes to one read and has ended at start + 1.
    RemoteControl::runLine("k giu 1000", nullptr);
    RemoteControl::runLine("k x 30", nullptr);
    // Without a duration a hold is 400 ms; an unknown name is still echoed, marked SCONOSCIUTO.
    RemoteControl::runLine("k foo", nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[vek] telecomando: tasto giu 1000 ms\n[vek] telecomando: tasto x 30 ms\n"
              "[vek] telecomando: tasto foo 400 ms SCONOSCIUTO\n");
    EXPECT_TRUE(input_hooks::remoteControlKeyHeld(264));
    EXPECT_TRUE(RemoteControl::isKeyHeld('X'));
    padReadCount.store(start + 1);
    EXPECT_FALSE(RemoteControl::isKeyHeld('X'));
    padReadCount.store(start + 49);
    EXPECT_TRUE(RemoteControl::isKeyHeld(264));
    padReadCount.store(start + 50);
    EXPECT_FALSE(RemoteControl::isKeyHeld(264));
    const struct {
        const char* name;
        int code;
    } keys[] = {{"su", 265}, {"esc", 256}, {"f9", 298}, {"rctrl", 345}, {"w", 'W'}, {"9", '9'}, {"0", -1}, {"b", -1}};
    // Names are lower case, but a letter's code is its capital. The last two names have no key and
    // give -1.
    for (const auto& key : keys) EXPECT_EQ(RemoteControl::keyCodeOf(key.name), key.code) << key.name;
}

TEST(RemoteControl, RefusesALinkAndAFileOthersMayWrite) {
    vektest::TempDir dir;
    const fs::path real = dir / "real.txt";
    append(real, "peek 0\n");
    const fs::path link = dir / "link.txt";
    fs::create_symlink(real, link);
    // The link is refused although its target is accepted on the next line.
    EXPECT_EQ(RemoteControl::refusalOf(link.string().c_str()), "it is a link");
    EXPECT_EQ(RemoteControl::refusalOf(real.string().c_str()), "");
    EXPECT_EQ(RemoteControl::refusalOf((dir / "missing").string().c_str()), "it cannot be opened");
    EXPECT_EQ(RemoteControl::refusalOf(dir.path().string().c_str()), "it is not a regular file");
    CommandFile viaLink(link.string());
    EXPECT_EQ(polled(viaLink, nullptr), "[vek] telecomando: " + link.string() + " refused: it is a link\n");
    EXPECT_EQ(polled(viaLink, nullptr), "");  // said once

    // Group and others may both write now; the message names the others.
    chmod(real.string().c_str(), 0666);
    CommandFile open(real.string());
    EXPECT_EQ(polled(open, nullptr), "[vek] telecomando: " + real.string() + " refused: others may write it\n");
    // A member of the file's group could send poke or esci as well.
    chmod(real.string().c_str(), 0620);
    EXPECT_EQ(RemoteControl::refusalOf(real.string().c_str()), "its group may write it");
    // The same CommandFile speaks again because the reason has changed; only a repeated reason
    // stays silent.
    EXPECT_EQ(polled(open, nullptr), "[vek] telecomando: " + real.string() + " refused: its group may write it\n");
}

TEST(RemoteControl, AMillionLinesTakeOnePassAndALongUnendedLineIsRefused) {
    vektest::GuestHarness harness;
    vektest::TempDir dir;
    const fs::path path = dir / "commands.txt";
    append(path, std::string(1'000'000, '\n') + "or32 1000 5\npeek 1000\n");
    CommandFile file(path.string());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(polled(file, &harness.runtime()), "[peek] 00001000: 00000005\n");
    // Erasing each line from the front of what was read took many seconds.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);

    // A megabyte with no newline is refused once and not kept.
    append(path, std::string(1 << 20, 'a'));
    // The refusal quotes just the first 120 bytes of the line.
    EXPECT_EQ(polled(file, &harness.runtime()),
              "[vek] telecomando: riga rifiutata (longer than 4096 bytes): " + std::string(120, 'a') + "\n");
    EXPECT_LE(file.heldBytes(), 2 * CommandFile::kLineLimit);
    append(path, std::string(1 << 20, 'a'));
    // These bytes still belong to the refused line, so they are dropped without a second message.
    EXPECT_EQ(polled(file, &harness.runtime()), "");
    EXPECT_LE(file.heldBytes(), 2 * CommandFile::kLineLimit);
    // Its newline ends it unrun; the lines after it run.
    append(path, "aaaa\npeek 1000\n" + std::string(3000, ' ') + "peek 1000 1 \n");
    // Both peeks run: the 3000 spaces keep the last line under the 4096-byte limit, and blanks
    // around a command are ignored.
    EXPECT_EQ(polled(file, &harness.runtime()), "[peek] 00001000: 00000005\n[peek] 00001000: 00000005\n");
}

}  // namespace
