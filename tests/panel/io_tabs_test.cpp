// The PAD, File/CD and Logs tabs: the pressed list, the log lines and the
// log dump against a golden text, the dump numbering, and the tabs drawn
// from fixed copies.

#include "panel/io_tabs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "panel/engine_panel.h"
#include "tests/panel/current_folder.h"
#include "tests/panel/imgui_headless.h"
#include "tests/support/child_process.h"
#include "tests/support/text_files.h"

namespace {

using namespace EnginePanel;

// The button word is active-low: a 0 bit is a pressed button. 0xBFEF clears bits 4 and 14, which
// gives Up and Cross, and 0x7FF7 clears bits 3 and 15, which gives Start and Square. Names come
// out from bit 0 upwards, joined by a comma and a space, and a word with no bit cleared gives
// "none" rather than an empty text.
TEST(PadTab, PressedListOfTheActiveLowWord) {
    const std::pair<uint16_t, const char*> cases[] = {
        {0xFFFF, "none"},
        {0xFFFE, "Select"},
        {0xBFEF, "Up, Cross"},
        {0x7FF7, "Start, Square"},
        {0x0000, "Select, L3, R3, Start, Up, Right, Down, Left, L2, R2, L1, R1, Triangle, Circle, Cross, Square"},
    };
    for (const auto& [buttons, text] : cases) EXPECT_EQ(pressedList(buttons), text) << buttons;
}

std::vector<RuntimeLogEntry> logOf(std::initializer_list<const char*> texts) {
    std::vector<RuntimeLogEntry> entries;
    // Raised before use, so the first entry gets 42. Numbers that differ from the entries'
    // positions show that the dump prints each entry's own sequence, not a row count.
    uint64_t sequence = 41;
    for (const char* text : texts) entries.push_back(RuntimeLogEntry{++sequence, text});
    return entries;
}

TEST(LogsTab, LinesAndTheDumpTextWithAndWithoutAFilter) {
    // The first text ends in a newline and the other two do not. The golden text wants one line
    // break after each entry either way, so the dump may neither double a break nor leave one out.
    const std::vector<RuntimeLogEntry> entries = logOf({"[sif] bind\n", "[cd] read lbn 16", "[sif] call"});
    ImGuiTextFilter none;
    std::ostringstream all;
    writeLogDumpText(all, entries, none, "/run/ps2_log.txt");
    EXPECT_EQ(all.str(),
              "PS2 runtime log dump\nentries=3\nfilter=<none>\nps2_log_txt=/run/ps2_log.txt\n\nseq\ttext\n"
              "42\t[sif] bind\n43\t[cd] read lbn 16\n44\t[sif] call\n");

    // ImGui tries the comma-separated terms in order and the first hit decides; a leading minus
    // hides. "[sif] call" is hidden by -call, "[cd] read lbn 16" meets no term and is left out, so
    // entry 42 remains. With sif first, "[sif] call" would match it and be shown. The entries=
    // line still counts all three, as it is taken before filtering.
    ImGuiTextFilter sif("-call,sif");
    std::ostringstream filtered;
    writeLogDumpText(filtered, entries, sif, "/run/ps2_log.txt");
    EXPECT_EQ(filtered.str(),
              "PS2 runtime log dump\nentries=3\nfilter=-call,sif\nps2_log_txt=/run/ps2_log.txt\n\nseq\ttext\n"
              "42\t[sif] bind\n");

    // With no match the dump keeps its whole header and the column line, and entries=3 tells a
    // filtered-out log from an empty one.
    ImGuiTextFilter nothing("no-such-word");
    std::ostringstream empty;
    writeLogDumpText(empty, entries, nothing, "p");
    EXPECT_EQ(empty.str(), "PS2 runtime log dump\nentries=3\nfilter=no-such-word\nps2_log_txt=p\n\nseq\ttext\n");
}

TEST(LogsTab, AFullRingShowsItsNewestEntriesAndTheFilterCanHideThemAll) {
    vektest::HeadlessImGui imgui;
    RuntimeLog log;
    for (int line = 1; line <= 5000; ++line) log.append("line " + std::to_string(line) + "\n");
    const std::string text = imgui.frame([&] { drawLogsTab(log); });
    EXPECT_NE(text.find("Entries: 4096 / 4096"), std::string::npos) << text.substr(0, 300);
    EXPECT_EQ(text.find("(paused)"), std::string::npos);
    EXPECT_NE(text.find("line 905"), std::string::npos);  // the oldest kept, on top
    EXPECT_EQ(text.find("line 904\n"), std::string::npos);

    // Pausing must not drop what is already kept: the count stays the same and only the suffix is
    // added.
    log.setPaused(true);
    const std::string paused = imgui.frame([&] { drawLogsTab(log); });
    EXPECT_NE(paused.find("Entries: 4096 / 4096 (paused)"), std::string::npos);
}

TEST(DumpFiles, NumbersRunAcrossDumpKindsAndTheLogDumpGoesToTheClipboard) {
    vektest::HeadlessImGui imgui;
    vektest::InTempFolder here;
    // The frame number goes into the name as eight upper-case hex digits, padded with zeros: 0x12C
    // becomes 0000012C.
    const std::string first = openDumpFile("gs_history", 0x12C);
    const std::string name = std::filesystem::path(first).filename().string();
    // Stops the test here on a wrong length, because the substr below relies on fixed positions:
    // the prefix up to the last underscore takes 26 characters, and the four digits of the number
    // follow it.
    ASSERT_EQ(name.size(), std::string("gs_history_frame_0000012C_0001.txt").size()) << name;
    EXPECT_EQ(name.rfind("gs_history_frame_0000012C_", 0), 0u) << name;
    // The number is read back from the name instead of being taken as 1, so the test holds
    // wherever the count starts. If this dump got 0001, the log dump below must get 0002 although
    // it is of another kind.
    const unsigned number = unsigned(std::stoul(name.substr(26, 4)));

    ImGuiTextFilter none;
    // writeLogDump is given no frame, so its file name carries frame 00000000.
    const DumpOutcome log = writeLogDump(logOf({"one\n"}), none);
    ASSERT_TRUE(log.error.empty()) << log.error;
    char expected[64];
    std::snprintf(expected, sizeof(expected), "runtime_log_frame_00000000_%04u.txt", number + 1);
    EXPECT_EQ(std::filesystem::path(log.path).filename().string(), expected);
    // The clipboard gets the path of the file, not its text. ImGui's clipboard calls need a
    // current context, which the HeadlessImGui above provides.
    EXPECT_STREQ(ImGui::GetClipboardText(), log.path.c_str());
    EXPECT_NE(vektest::readFile(log.path).find("entries=1\n"), std::string::npos);
}

TEST(DumpFiles, ANewRunNumbersItsDumpsAfterTheHighestAlreadyThere) {
    vektest::HeadlessImGui imgui;
    vektest::InTempFolder here;
    const std::filesystem::path earlier =
        here.folder().write("ps2_debug_dumps/runtime_log_frame_00000000_0900.txt", "an earlier run's dump");
    // The higher number 0950 is in a name that is not a dump's, so it must not count: the next
    // dump is 0901, not 0951.
    here.folder().write("ps2_debug_dumps/notes_0950.txt", "not a dump");
    ImGuiTextFilter none;
    const DumpOutcome log = writeLogDump(logOf({"one\n"}), none);
    ASSERT_TRUE(log.error.empty()) << log.error;
    EXPECT_EQ(std::filesystem::path(log.path).filename().string(), "runtime_log_frame_00000000_0901.txt");
    // The dump already in the folder must be left as it was, neither overwritten nor extended.
    EXPECT_EQ(vektest::readFile(earlier), "an earlier run's dump");
    // Another kind of dump goes on from there too.
    const std::string next = std::filesystem::path(openDumpFile("gs_history", 7)).filename().string();
    EXPECT_EQ(next, "gs_history_frame_00000007_0902.txt");
}

TEST(DumpFiles, ALogDumpWhoseFolderCannotBeMadeReportsTheError) {
    vektest::InTempFolder here;
    // A plain file takes the name the dump folder needs, so the folder cannot be created. The
    // outcome then has an empty path and a filled error, which is how callers tell failure from
    // success.
    here.folder().write("ps2_debug_dumps", "not a folder");
    ImGuiTextFilter none;
    const DumpOutcome outcome = writeLogDump({}, none);
    EXPECT_TRUE(outcome.path.empty());
    EXPECT_FALSE(outcome.error.empty());
}

// A dump that the disk cannot take whole (here a file size limit, as a
// full disk): no cut file is left or shown as the dump, and the failure is
// named in the panel and on the console, for the log dump and the GS dump.
TEST(DumpFiles, ADumpTheDiskCannotTakeWholeIsRemovedAndNamed) {
    vektest::InTempFolder here;
    std::vector<RuntimeLogEntry> entries;
    // Each text is 101 bytes with its newline, so the log dump comes to more than 40,000 bytes,
    // far beyond the 4096 allowed below.
    for (uint64_t line = 1; line <= 400; ++line) entries.push_back({line, std::string(100, 'x') + "\n"});
    GsTabView history;
    // Default-made rows are enough, as only the size matters: header aside, 200 rows need about 21
    // bytes each to pass 4096.
    history.history.resize(200);
    const auto console = here.folder() / "console.txt";
    // The size limit, the ignored signal and the redirected stdout belong to the whole process, so
    // they are set in a child and cannot affect later tests.
    const vektest::ChildEnd end = vektest::runChild(
        [&] {
            // The child's stdout goes to this file so that the parent can read it afterwards. The
            // size limit set below holds for this file too, so the child's own output has to stay
            // under 4096 bytes.
            const int out = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ::dup2(out, 1);
            // By default SIGXFSZ ends the process when a write passes the limit. Once it is
            // ignored, the write fails with EFBIG instead, and its message is the "File too large"
            // expected below.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{4096, 4096};
            setrlimit(RLIMIT_FSIZE, &limit);
            ImGuiTextFilter none;
            const DumpOutcome outcomes[] = {writeLogDump(entries, none), writeGsDump(history, {})};
            for (const DumpOutcome& outcome : outcomes) {
                std::printf("outcome path=[%s] error=[%s]\n", outcome.path.c_str(), outcome.error.c_str());
            }
            // Stdout is fully buffered when it goes to a file, so the lines are flushed here
            // rather than left to the way the child ends.
            std::fflush(stdout);
        },
        30);
    ASSERT_TRUE(end.exitedCleanly()) << end.status;
    const std::string text = vektest::readFile(console);
    for (const char* name : {"runtime_log_frame_00000000_", "gs_history_frame_00000000_"}) {
        // Only the name up to the running number is matched, so the check does not depend on which
        // numbers the two dumps got.
        const std::string path = (std::filesystem::absolute("ps2_debug_dumps") / name).string();
        vektest::positionOf(text, "[vek] panel: " + path);
        vektest::positionOf(text, ".txt not written (File too large)\n");
    }
    const std::string failed = "outcome path=[] error=[failed to write the dump (File too large)]\n";
    // The search goes on one character past the first hit, so the same line must be there twice:
    // once for the log dump and once for the GS dump.
    const size_t first = vektest::positionOf(text, failed);
    EXPECT_NE(text.find(failed, first + 1), std::string::npos) << text;
    // is_empty throws if the folder does not exist, so this also shows that the folder was made
    // and that the cut files were then removed from it.
    EXPECT_TRUE(std::filesystem::is_empty("ps2_debug_dumps"));
}

TEST(FileCdTab, PathsDescriptorsDiscFilesAndCards) {
    vektest::HeadlessImGui imgui;
    FileCdView view;
    view.paths.elfPath = "/games/kestrava/SLES_000.00";
    view.files = {FileIoDebugRow{3, "cdrom0", "cdrom0:\\DATA\\A.BIN;1", "/games/kestrava/disc/DATA/A.BIN"}};
    view.cd.initialized = 1;
    // The second hex number looked for below is derived: 0x100 + 16 = 0x00000110.
    view.cd.files = {ps2_stubs::CdDebugFile{"\\DATA\\A.BIN", "", 32768, 0x100, 16}};
    view.card.ports[0].port = 0;
    view.card.ports[0].currentDirectory = "/BESAVE";
    view.card.ports[1].port = 1;
    const std::string text = imgui.frame([&] { drawFileCdTab(view); });
    // Paths left unset must be drawn as <empty> rather than as a blank, and registeredFiles counts
    // the one entry in view.cd.files.
    for (const char* line : {"ELF: /games/kestrava/SLES_000.00", "ELF dir: <empty>", "MC root: <empty>",
                             "Open VFS descriptors: 1", "cdrom0:\\DATA\\A.BIN;1", "/games/kestrava/disc/DATA/A.BIN",
                             "0x00000100", "0x00000110",
                             "registeredFiles=1", "CD image path: <empty>", "/BESAVE",
                             "lastCmd=0x0 lastResult=0 nextFd=0 cvCursor=0 openFiles=0"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
}

TEST(PadTab, OverrideBothPortsTheirLastBytesAndTheButtonLayout) {
    vektest::HeadlessImGui imgui;
    ps2_stubs::PadDebugSnapshot pad;
    pad.overrideOn = 1;
    pad.overrideButtons = 0xFFFE;
    // The right stick comes first in these four bytes: 0x10 and 0x20 are drawn as rx=16 ry=32, and
    // 0x30 and 0x40 as lx=48 ly=64. In the same way, port 0's {1, 2, 3, 4} below gives 3/4 for the
    // left stick and 1/2 for the right.
    pad.overrideSticks = {0x10, 0x20, 0x30, 0x40};
    pad.ports[0].open = 1;
    pad.ports[0].analog = 1;
    pad.ports[0].overrideAtLastRead = 1;
    // Only bit 14 is clear, so Cross is the one button pressed at port 0's last read.
    pad.ports[0].lastButtons = 0xBFFF;
    pad.ports[0].lastSticks = {1, 2, 3, 4};
    pad.ports[0].readOnce = 1;
    pad.ports[0].lastFrame[0] = 0x00;
    pad.ports[0].lastFrame[1] = 0x73;
    // Port 1 keeps its defaults apart from this flag, so it supplies the "digital", "backend" and
    // ok=0 texts, while port 0 supplies "analog" and ok=1.
    pad.ports[1].backendAtLastRead = 1;
    const std::string text = imgui.frame([&] { drawPadTab(pad); });
    for (const char* line : {"override=1 readLogCount=0", "override buttons=0xFFFE lx=48 ly=64 rx=16 ry=32",
                             "override pressed: Select", "analog", "digital", "override", "backend", "Cross",
                             "3/4", "1/2", "port=0 slot=0 ok=1 data:", "00 73 00 ", "port=1 slot=0 ok=0 data:"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    EXPECT_NE(text.find("byte[2:3] raw is active-low: 0 means pressed, 1 means released."), std::string::npos);
    EXPECT_NE(text.find("bits: Select,L3,R3,Start,Up,Right,Down,Left,L2,R2,L1,R1,Triangle,Circle,Cross,Square"),
              std::string::npos);
}

}  // namespace
