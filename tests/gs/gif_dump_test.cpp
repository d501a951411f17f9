/*
 * Runs GifDump on hand-built packets and image buffers and compares its text and files with exact
 * expectations. The tag tests replace the clock with a settable one, so a delay passes without
 * waiting. Text goes to a temporary stream, to captured stdout or, in a child process, to a
 * console file, and is read back as a whole. Image dumps go to temporary folders, where file names
 * and sizes show which images were written and which number each one took.
 */
#include "gs/gif_dump.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/gs/front_end_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"

namespace {

// In nanoseconds: the one-second delay below is over when this has grown by 1'000'000'000.
uint64_t fakeNow = 0;
uint64_t fakeClock() { return fakeNow; }

// The stream is flushed and rewound first, because a stream open for both writing and reading must
// be repositioned before the direction changes.
std::string readAll(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof(buffer), file) != nullptr) text += buffer;
    return text;
}

TEST(GifDump, PrintsTheWindowOfTagsThatStartsAfterTheDelay) {
    GifDump::Settings settings;
    settings.tagCount = 2;
    settings.delaySeconds = 1.0;
    std::FILE* out = std::tmpfile();
    GifDump dump(settings, fakeClock, out);

    GifPacket packet;
    // This tag and its two A+D words take 48 bytes, so the REGLIST tag after them starts at 48;
    // with its 16 bytes of data the packet is 80 bytes long, which is the "48/80" in the text.
    packet.tag(2, 0, 1, 0xE, true).ad(0x4C, 0x1234).ad(0x4D, 0x5678);
    packet.tag(1, 1, 2, 0x76).word(0xAA).word(0xBB);
    const GifTag packed = GifTag::read(packet.data());
    const GifTag reglist = GifTag::read(packet.data() + 48);

    fakeNow = 1'000;
    dump.onTag(1, packed, packet.data(), 0, packet.size(), 0x10);  // the first tag starts the delay
    fakeNow = 500'000'000;
    dump.onTag(2, packed, packet.data(), 0, packet.size(), 0x10);  // still inside the delay
    // Exactly one second after the first tag at 1'000, so the end of the delay already belongs to
    // the window. With a tagCount of 2, tags 3 and 4 are printed.
    fakeNow = 1'000'001'000;
    dump.onTag(3, packed, packet.data(), 0, packet.size(), 0x20);  // the window starts here
    dump.onTag(4, reglist, packet.data(), 48, packet.size(), 0x20);
    dump.onTag(5, packed, packet.data(), 0, packet.size(), 0x20);  // past the window
    const std::string text = readAll(out);
    std::fclose(out);
    EXPECT_EQ(text,
              "[gif] #3 pos=0/80 nloop=2 flg=0 nreg=1 eop=1 pre=0 prim=0x0 regs=000000000000000e fbp=0x20\n"
              "[gif]    0000000000001234 000000000000004c\n"
              "[gif]    0000000000005678 000000000000004d\n"
              "[gif] #4 pos=48/80 nloop=1 flg=1 nreg=2 eop=0 pre=0 prim=0x0 regs=0000000000000076 fbp=0x20\n"
              "[gif]    r6=00000000000000aa\n"
              "[gif]    r7=00000000000000bb\n");
}

TEST(GifDump, ImageDumpWritesUpToEightLargeImages) {
    vektest::TempDir folder;
    GifDump::Settings settings;
    settings.imagePrefix = (folder / "img").string();
    GifDump dump(settings, fakeClock, stdout);
    std::vector<uint8_t> image(2048, 0x5A);
    dump.onImage(image.data(), 1023);  // too small
    // Ten images for eight files. The small image before them took no number, or img_0.bin would
    // not exist.
    for (int i = 0; i < 10; ++i) dump.onImage(image.data(), uint32_t(image.size()));
    EXPECT_TRUE(std::filesystem::exists(folder / "img_0.bin"));
    EXPECT_EQ(std::filesystem::file_size(folder / "img_7.bin"), 2048u);
    EXPECT_FALSE(std::filesystem::exists(folder / "img_8.bin"));
}

// Image files that cannot be written are named, once for a reason shared by
// every file, and a FIFO in a file's place is refused at once (in a child,
// so that a wait for a reader would fail the test at the bound, not hold it).
TEST(GifDump, ImageFilesThatCannotBeWrittenAreNamedAtOnce) {
    vektest::TempDir folder;
    const std::string prefix = (folder / "no-folder" / "img").string();
    GifDump::Settings settings;
    settings.imagePrefix = prefix;
    GifDump missing(settings, fakeClock, stdout);
    std::vector<uint8_t> image(2048, 0x5A);
    testing::internal::CaptureStdout();
    // The folder is never created, so all three images fail for the same reason and only the first
    // file is named.
    for (int i = 0; i < 3; ++i) missing.onImage(image.data(), uint32_t(image.size()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[vek] VEK_IMGDUMP: " + prefix + "_0.bin not written (the folder " + (folder / "no-folder").string() +
                  " does not exist)\n");

    const std::string fifo = (folder / "pipe_0.bin").string();
    // Opening a FIFO for writing normally blocks until a reader opens it, and no reader ever comes
    // here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string console = (folder / "console.txt").string();
    const vektest::ChildEnd end = vektest::runChild(
        [&] {
            std::freopen(console.c_str(), "w", stdout);
            settings.imagePrefix = (folder / "pipe").string();
            GifDump piped(settings, fakeClock, stdout);
            piped.onImage(image.data(), uint32_t(image.size()));
            piped.onImage(image.data(), uint32_t(image.size()));
            // The text must leave the stdio buffer before the child ends, as the parent reads it
            // from the file.
            std::fflush(stdout);
        },
        30);
    EXPECT_TRUE(end.exitedCleanly()) << end.status;
    EXPECT_EQ(vektest::readFile(console), "[vek] VEK_IMGDUMP: " + fifo + " not written (no program reads the FIFO)\n");
    // The refused file used up number 0, so the second image went to pipe_1.bin.
    EXPECT_EQ(std::filesystem::file_size(folder / "pipe_1.bin"), 2048u);
}

}  // namespace
