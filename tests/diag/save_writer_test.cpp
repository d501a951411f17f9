// The save writer: contact sheets decoded back, follow-up saves, the label
// font and the pruning of old saves.

#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <vector>

#include "diag/save_writer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"

namespace {

namespace fs = std::filesystem;
using BlackBox::SaveWriter;

std::vector<uint8_t> picture(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> p(size_t(width) * height * 4, 255);
    for (size_t i = 0; i < p.size(); i += 4) {
        p[i] = r;
        p[i + 1] = g;
        p[i + 2] = b;
    }
    return p;
}

class SaveWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        config.imagesInRam = 200;
        folder = (dir / "saves").string();
        config.folder = folder.c_str();
        capture = std::make_unique<BlackBox::FrameCapture>(config);
        BlackBox::SaveSources sources;
        sources.config = &config;
        sources.capture = capture.get();
        sources.log = &log;
        sources.speed = &speed;
        sources.now = [this] { return clock; };
        sources.crashText = [this] { return crashTextHook ? crashTextHook() : std::string(); };
        sources.progressSeen = [] { return false; };
        writer = std::make_unique<SaveWriter>(sources);
    }

    // n distinct pictures, one capture each (25 a second).
    void show(int n) {
        for (int k = 0; k < n; ++k, ++shown) {
            const std::vector<uint8_t> p = picture(64, 48, uint8_t(40 + shown * 3), uint8_t(200 - shown), 120);
            capture->captureFrame(p.data(), 64, 48, clock, nullptr);
            clock += 0.04;
        }
    }

    // n pictures of coarse noise, which do not compress to a small sheet.
    void showNoise(int n) {
        std::mt19937 random(7);
        for (int k = 0; k < n; ++k, ++shown) {
            std::vector<uint8_t> p(64 * 48 * 4, 255);
            for (uint8_t& byte : p) byte = uint8_t(random());
            capture->captureFrame(p.data(), 64, 48, clock, nullptr);
            clock += 0.04;
        }
    }

    // Writes one save in a child process whose files may grow to at most
    // limit bytes (a full disk: writes past it fail with EFBIG); returns the
    // save's note.
    std::string writeWithFileLimit(const BlackBox::SaveOrder& order, rlim_t limit) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) return "no pipe";
        const pid_t child = fork();
        if (child == 0) {
            close(pipeEnds[0]);
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit cap{limit, limit};
            if (setrlimit(RLIMIT_FSIZE, &cap) != 0) _exit(2);
            const std::string note = writer->write(order);
            const ssize_t sent = ::write(pipeEnds[1], note.data(), note.size());
            _exit(sent == ssize_t(note.size()) ? 0 : 3);
        }
        close(pipeEnds[1]);
        std::string note;
        char buffer[512];
        for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) note.append(buffer, size_t(got));
        close(pipeEnds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        return note;
    }

    std::vector<fs::path> saveFolders() {
        std::vector<fs::path> folders;
        for (const auto& entry : fs::directory_iterator(folder)) folders.push_back(entry.path());
        std::sort(folders.begin(), folders.end());
        return folders;
    }

    vektest::TempDir dir;
    std::string folder;
    BlackBoxConfig config;
    std::unique_ptr<BlackBox::FrameCapture> capture;
    BlackBox::CapturedLog log;
    BlackBox::SpeedHistory speed;
    std::unique_ptr<SaveWriter> writer;
    double clock = 1.0;
    int shown = 0;
    // Called while a save writes its summary and its info.
    std::function<std::string()> crashTextHook;
};

TEST_F(SaveWriterTest, ThirtyOfSixtyImagesMakeTwoSheetsThatDecodeBack) {
    show(60);
    const std::string note = writer->write({"key", 30, false, false});
    EXPECT_NE(note.find("[blackbox] key: 30 images on 2 sheets in "), std::string::npos) << note;
    const std::vector<fs::path> folders = saveFolders();
    ASSERT_EQ(folders.size(), 1u);
    const std::string name = folders[0].filename().string();
    EXPECT_TRUE(BlackBox::isSaveFolderName(name)) << name;
    EXPECT_EQ(name.substr(19), "_key");

    // Frames 31 to 55 and 56 to 60.
    const fs::path first = folders[0] / "frames_0000031-0000055.jpg";
    const fs::path second = folders[0] / "frames_0000056-0000060.jpg";
    int w = 0, h = 0, n = 0;
    uint8_t* sheet = stbi_load(first.string().c_str(), &w, &h, &n, 3);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(w, 1564);
    EXPECT_EQ(h, 1174);
    // Tile 7 (row 1, column 2) holds picture 37 (0-based 36); its middle is that colour.
    const uint8_t* middle = sheet + (size_t(235 + 117) * 1564 + 2 * 313 + 156) * 3;
    EXPECT_NEAR(middle[0], 40 + 36 * 3, 6);
    EXPECT_NEAR(middle[1], 200 - 36, 6);
    EXPECT_NEAR(middle[2], 120, 6);
    // The gap between tiles is grey 90; the label's "#" has a white dot at (4, 2).
    EXPECT_NEAR(sheet[(size_t(600) * 1564 + 312) * 3], 90, 8);
    EXPECT_GT(sheet[(size_t(2) * 1564 + 4) * 3], 200);
    EXPECT_LT(sheet[(size_t(1) * 1564 + 1) * 3], 40);
    stbi_image_free(sheet);
    ASSERT_NE(stbi_info(second.string().c_str(), &w, &h, &n), 0);
    EXPECT_EQ(w, 1564);
    EXPECT_EQ(h, 234);

    const std::string info = vektest::readFile(folders[0] / "info.txt");
    EXPECT_EQ(info.rfind("reason: key\nframe 60, ", 0), 0u) << info;
    vektest::positionOf(info, "frames_0000031-0000055.jpg: 25 images, from 2.20 s to 3.16 s\n");
    vektest::positionOf(info, "frames_0000056-0000060.jpg: 5 images, from 3.20 s to 3.36 s\n");
    const std::string summary = vektest::readFile(folders[0] / "summary.txt");
    vektest::positionOf(summary, "  1-5: #56 3.20 | #57 3.24 | #58 3.28 | #59 3.32 | #60 3.36\n");
    EXPECT_NE(vektest::readFile(folders[0] / "log.txt").find("[blackbox] key: 30 images"), std::string::npos);
}

TEST_F(SaveWriterTest, FollowUpAddsOnlyNewImagesToTheSameFolderAndNeverMoreThanTheRingHolds) {
    show(10);
    writer->write({"freeze", 50, false, false});
    show(5);
    writer->write({"freeze", 75, true, false});
    std::vector<fs::path> folders = saveFolders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(fs::exists(folders[0] / "frames_0000001-0000010.jpg"));
    EXPECT_TRUE(fs::exists(folders[0] / "frames_0000011-0000015.jpg"));
    const std::string info = vektest::readFile(folders[0] / "info.txt");
    EXPECT_NE(info.find("up to 50 images"), std::string::npos);
    EXPECT_NE(info.find("up to 75 images"), std::string::npos);

    writer->write({"black", 25, true, false});  // another reason: a new folder
    show(250);
    const std::string note = writer->write({"remote", 500, false, false});
    EXPECT_NE(note.find(": 199 images on 8 sheets"), std::string::npos) << note;
}

TEST(SaveFolders, NamesAndPruningKeepTheNewestAndPreferSlowSaves) {
    EXPECT_TRUE(BlackBox::isSaveFolderName("2026-01-02_03-04-05_key"));
    EXPECT_TRUE(BlackBox::isSaveFolderName("2026-01-02_03-04-05.2_key"));
    EXPECT_FALSE(BlackBox::isSaveFolderName("2026-01-02_03-04-05_"));
    EXPECT_FALSE(BlackBox::isSaveFolderName("2026-01-02_03-04-05.3_"));
    EXPECT_FALSE(BlackBox::isSaveFolderName("2026-01-02_03-04-05._key"));
    EXPECT_FALSE(BlackBox::isSaveFolderName("2026-01-02_03-04-05.2x_key"));
    EXPECT_FALSE(BlackBox::isSaveFolderName("x026-01-02_03-04-05_key"));
    EXPECT_FALSE(BlackBox::isSaveFolderName("2026-01-02-03-04-05_key"));
    using List = std::vector<std::string>;
    // Saves of one second go by their counter: ".10" after ".2", both after the first.
    const List second = {"2026-01-01_00-00-05.10_key", "2026-01-01_00-00-05.2_key", "2026-01-01_00-00-05_key",
                         "2026-01-01_00-00-04_key"};
    EXPECT_EQ(BlackBox::foldersToPrune(second, 1),
              (List{"2026-01-01_00-00-04_key", "2026-01-01_00-00-05_key", "2026-01-01_00-00-05.2_key"}));
    const List saves = {"2026-01-01_00-00-03_freeze", "2026-01-01_00-00-01_freeze", "2026-01-01_00-00-02_slow",
                        "2026-01-01_00-00-04_slow"};
    EXPECT_EQ(BlackBox::foldersToPrune(saves, 3), List{"2026-01-01_00-00-02_slow"});
    EXPECT_EQ(BlackBox::foldersToPrune(saves, 2), (List{"2026-01-01_00-00-02_slow", "2026-01-01_00-00-01_freeze"}));
    // Nothing kept still keeps the save just written (the newest).
    EXPECT_EQ(BlackBox::foldersToPrune(saves, 0).size(), 3u);
    EXPECT_EQ(BlackBox::foldersToPrune(saves, -4).size(), 3u);
    // Before a save is written, it takes one of the places; the newest
    // folder there now is no longer spared.
    EXPECT_EQ(BlackBox::foldersToPrune(saves, 2, true),
              (List{"2026-01-01_00-00-02_slow", "2026-01-01_00-00-04_slow", "2026-01-01_00-00-01_freeze"}));
    EXPECT_EQ(BlackBox::foldersToPrune(saves, 0, true).size(), 4u);
}

TEST_F(SaveWriterTest, EverySaveHasAFolderOfItsOwnEvenWithinOneSecond) {
    show(3);
    std::vector<std::string> notes;
    for (int k = 0; k < 3; ++k) notes.push_back(writer->write({"key", 25, false, false}));
    const std::vector<fs::path> folders = saveFolders();
    ASSERT_EQ(folders.size(), 3u);
    for (const fs::path& save : folders) {
        EXPECT_TRUE(BlackBox::isSaveFolderName(save.filename().string())) << save;
        const std::string info = vektest::readFile(save / "info.txt");
        EXPECT_EQ(info.rfind("reason: key\n", 0), 0u) << info;
        EXPECT_EQ(info.find("reason:", 1), std::string::npos) << info;  // one save's info only
        EXPECT_TRUE(fs::exists(save / "frames_0000001-0000003.jpg"));
        // Each note names its own folder.
        EXPECT_EQ(std::count_if(notes.begin(), notes.end(),
                                [&](const std::string& n) { return n.find(save.string() + ",") != std::string::npos; }),
                  1)
            << save;
    }
}

TEST_F(SaveWriterTest, AFullDiskNamesEveryFileThatWasCutAndRemovesACutSheet) {
    showNoise(12);
    // The sheet passes 20,000 bytes; the text files are small.
    const std::string note = writeWithFileLimit({"key", 25, false, false}, 20000);
    std::vector<fs::path> folders = saveFolders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_NE(note.find("key: 0 images on 0 sheets in " + folders[0].string()), std::string::npos) << note;
    vektest::positionOf(note, "; failed to write: frames_0000001-0000012.jpg (File too large)");
    EXPECT_FALSE(fs::exists(folders[0] / "frames_0000001-0000012.jpg"));
    const std::string info = vektest::readFile(folders[0] / "info.txt");
    vektest::positionOf(info, "frames_0000001-0000012.jpg: failed to write (File too large), removed\n");
    EXPECT_EQ(info.find("12 images"), std::string::npos) << info;
    EXPECT_EQ(vektest::readFile(folders[0] / "summary.txt").find("sheets: "), std::string::npos);
    fs::remove_all(folders[0]);

    // No file of the save fits: the note says nothing was written.
    const std::string nothing = writeWithFileLimit({"key", 25, false, false}, 60);
    folders = saveFolders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(nothing.rfind("[blackbox] key: nothing written in " + folders[0].string() + ", ", 0), 0u) << nothing;
    for (const char* name : {"frames_0000001-0000012.jpg (File too large)", "log.txt (File too large)",
                             "summary.txt (File too large)", "info.txt (File too large)"}) {
        EXPECT_NE(nothing.find(name), std::string::npos) << name << " in " << nothing;
    }
}

TEST_F(SaveWriterTest, ASaveFolderThatCannotBeMadeSaysThatNothingWasWritten) {
    show(3);
    config.folder = "/proc/nope";
    const std::string note = writer->write({"stopped", 0, false, false});
    EXPECT_EQ(note.rfind("[blackbox] stopped: nothing written, the folder /proc/nope/", 0), 0u) << note;
    EXPECT_EQ(note.find(" in /proc/nope"), std::string::npos) << note;
    EXPECT_TRUE(writer->currentFolder().empty());
    // A later stage of the same trouble does not take the missing folder for its own.
    EXPECT_EQ(writer->write({"stopped", 0, true, false}).find(" in /proc/nope"), std::string::npos);
}

TEST_F(SaveWriterTest, PruningDeletesOnlyTheBlackBoxsOwnFolders) {
    config.savesKept = 1;
    const fs::path stranger = fs::path(folder) / "2020-01-01_00-00-00_mine";
    const fs::path oldSave = fs::path(folder) / "2020-01-01_00-00-01_key";
    fs::create_directories(stranger);
    std::ofstream(stranger / "notes.md") << "mine\n";
    fs::create_directories(oldSave);
    std::ofstream(oldSave / "info.txt") << "reason: key\n";
    show(3);
    writer->write({"key", 0, false, false});
    EXPECT_TRUE(fs::exists(stranger));
    EXPECT_FALSE(fs::exists(oldSave));
    EXPECT_EQ(saveFolders().size(), 2u);
}

// Saves left unfinished count as saves and go first; the old ones are gone
// before the new save writes a byte, so that on a full disk it finds their
// room.
TEST_F(SaveWriterTest, PruningMakesRoomBeforeTheSaveAndCountsSavesCutShort) {
    config.savesKept = 2;
    const fs::path root(folder);
    const fs::path empty = root / "2020-01-01_00-00-00_crash";  // the saver crashed in it
    const fs::path cut = root / "2020-01-01_00-00-01_crash";    // a full disk cut its info to nothing
    const fs::path oldSave = root / "2020-01-01_00-00-02_key";
    const fs::path stranger = root / "2020-01-01_00-00-03_mine";  // someone else's, named alike
    for (const fs::path& path : {empty, cut, oldSave, stranger}) fs::create_directories(path);
    std::ofstream(cut / "info.txt");
    std::ofstream(cut / "log.txt") << "# frame number";
    std::ofstream(oldSave / "info.txt") << "reason: key\n";
    std::ofstream(stranger / "notes.md") << "mine\n";
    EXPECT_TRUE(BlackBox::isOwnSaveFolder(empty.string()));
    EXPECT_TRUE(BlackBox::isOwnSaveFolder(cut.string()));
    EXPECT_FALSE(BlackBox::isOwnSaveFolder(stranger.string()));

    int hookCalls = 0;
    bool roomMadeFirst = true;
    crashTextHook = [&] {
        ++hookCalls;
        roomMadeFirst = roomMadeFirst && !fs::exists(empty) && !fs::exists(cut) && fs::exists(oldSave);
        return std::string();
    };
    show(3);
    writer->write({"crash", 0, false, true});
    EXPECT_GT(hookCalls, 0);
    EXPECT_TRUE(roomMadeFirst);
    EXPECT_TRUE(fs::exists(oldSave));
    EXPECT_TRUE(fs::exists(stranger));
    EXPECT_EQ(saveFolders().size(), 3u);  // the old save, the new one and the stranger's

    // A later stage of the same trouble adds to that folder, which stays
    // whatever is kept; the old save goes.
    config.savesKept = 1;
    const std::string current = writer->currentFolder();
    show(2);
    writer->write({"crash", 0, true, true});
    EXPECT_EQ(writer->currentFolder(), current);
    EXPECT_TRUE(fs::exists(current));
    EXPECT_FALSE(fs::exists(oldSave));
    EXPECT_EQ(saveFolders().size(), 2u);
}

TEST(LabelFont, DrawsRepeatsAndTimesInTwoByTwoDots) {
    const size_t rowBytes = 100 * 3;
    std::vector<uint8_t> image(rowBytes * 18, 7);
    BlackBox::drawLabel(image.data(), rowBytes, "1x?");
    auto white = [&](int x, int y) { return image[size_t(y) * rowBytes + size_t(x) * 3] == 255; };
    // '1' row 0 is 04: column 2, pixels 6 and 7 of rows 2 and 3.
    EXPECT_TRUE(white(6, 2) && white(7, 3));
    EXPECT_FALSE(white(4, 2));
    // 'x' row 2 is 11: columns 0 and 4 of the second cell (12 + 2, 12 + 10), rows 6 and 7.
    EXPECT_TRUE(white(14, 6) && white(22, 7));
    // '?' has no glyph: its cell is black, and the label ends at 12 * 3 + 4 = 40.
    for (int x = 24; x < 40; ++x) EXPECT_EQ(image[size_t(9) * rowBytes + size_t(x) * 3], 0);
    EXPECT_EQ(image[size_t(9) * rowBytes + 40 * 3], 7);
}

}  // namespace
