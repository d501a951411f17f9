// The vek binary end to end: its command line, its ends and exit codes, and
// the switches of the program shell, each in a child process.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/app/vek_process.h"
#include "tests/support/text_files.h"

namespace {

using vektest::demoImage;
using vektest::ProcessOptions;
using vektest::runVek;

const std::string kFinite = "kestrava-demo.elf";
const std::string kEndless = "kestrava-demo-endless.elf";

using vektest::positionOf;

using vektest::readFile;

TEST(VekCommandLine, WithoutArgumentsPrintsTheUsageAndEndsWithTwo) {
    const vektest::TempDir dir;
    ProcessOptions options;
    options.environment["VEK_LOG"] = (dir / "log.txt").string();
    const vektest::ProcessResult result = runVek({}, options);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "uso: vek.exe <SLES_584.16> [immagine.iso] [secondi]\n");
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir / "log.txt"));
}

TEST(VekCommandLine, AGameFileThatDoesNotLoadEndsWithOne) {
    const vektest::ProcessResult result = runVek({"no-such-game.elf"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("[vek] ELF non caricato: no-such-game.elf\n"), std::string::npos) << result.err;
}

// Its two threads hand the rounds of work back and forth through semaphores.
TEST(VekRun, TheFiniteDemoRunsToItsEndAndEndsWithZero) {
    const vektest::ProcessResult result = runVek({demoImage(kFinite), "", "20"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::string& out = result.out;
    const size_t disc = positionOf(out, "[vek] disc SLUS-28514\n");
    const size_t start = positionOf(out, "Starting execution at address 0x100008\n");
    const size_t worker = positionOf(out, "[demo] worker thread: running\n");
    const size_t work = positionOf(out, "[demo] main thread: 8 rounds done by the worker, total 148\n");
    const size_t returned = positionOf(out, "Game thread returned. PC=0x");
    const size_t exiting = positionOf(out, "[run] exiting loop\n");
    const size_t finished = positionOf(out, "[vek] run() finito\n");
    // The end's dump gives the time since the start, to a tenth.
    const size_t dump = positionOf(out, "\n[vek] === stato a ");
    EXPECT_TRUE(std::regex_search(out.substr(dump), std::regex(R"(^\n\[vek\] === stato a \d+\.\d s \(fine\): ciclo EE )")))
        << out.substr(dump, 80);
    EXPECT_LT(disc, start);
    EXPECT_LT(start, worker);
    EXPECT_LT(worker, work);
    EXPECT_LT(work, returned);
    EXPECT_LT(returned, exiting);
    EXPECT_LT(exiting, finished);
    EXPECT_LT(finished, dump);
    // An empty disc argument is no disc.
    EXPECT_EQ(out.find("[vek] immagine del disco:"), std::string::npos);
}

TEST(VekRun, TheDiscImageArgumentIsStoredAbsolute) {
    const vektest::TempDir dir;
    ProcessOptions options;
    options.workingDirectory = dir.path().string();
    const vektest::ProcessResult result = runVek({demoImage(kFinite), "disc.iso"}, options);
    EXPECT_EQ(result.exitCode, 0);
    positionOf(result.out, "[vek] immagine del disco: " + (dir / "disc.iso").string() + "\n");
}

TEST(VekTimeLimit, ALimitOfTwoDumpsAndEndsWithThree) {
    const vektest::ProcessResult result = runVek({demoImage(kEndless), "", "2"});
    EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
    const size_t dump = positionOf(result.out, "\n[vek] === stato a 2 s: ciclo EE ");
    const size_t graphics = positionOf(result.out, "[vek] grafica: DMA avviati ");
    const size_t iop = positionOf(result.out, "[vek] IOP: cicli ");
    const size_t end = positionOf(result.out, "\n[vek] tempo massimo di 2 s raggiunto: chiudo");
    EXPECT_LT(dump, graphics);
    EXPECT_LT(graphics, iop);
    EXPECT_LT(iop, end);
    EXPECT_EQ(result.out.find("[vek] run() finito"), std::string::npos);
}

TEST(VekTimeLimit, ALimitOfTwentyFiveDumpsAtTenTwentyAndTwentyFive) {
    const vektest::ProcessResult result = runVek({demoImage(kEndless), "", "25"});
    EXPECT_EQ(result.exitCode, 3);
    const size_t ten = positionOf(result.out, "[vek] === stato a 10 s:");
    const size_t twenty = positionOf(result.out, "[vek] === stato a 20 s:");
    const size_t last = positionOf(result.out, "[vek] === stato a 25 s:");
    EXPECT_LT(ten, twenty);
    EXPECT_LT(twenty, last);
    EXPECT_EQ(result.out.find("[vek] === stato a 30 s:"), std::string::npos);
    positionOf(result.out, "[vek] tempo massimo di 25 s raggiunto: chiudo");
}

TEST(VekSwitches, LogSendsBothStreamsToTheFile) {
    const vektest::TempDir dir;
    ProcessOptions options;
    options.environment["VEK_LOG"] = (dir / "log.txt").string();
    const vektest::ProcessResult result = runVek({"no-such-game.elf"}, options);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    const std::string log = readFile(dir / "log.txt");
    const size_t disc = positionOf(log, "[vek] disc SLUS-28514\n");
    const size_t failed = positionOf(log, "[vek] ELF non caricato: no-such-game.elf\n");
    EXPECT_LT(disc, failed);
}

TEST(VekSwitches, LogToAFileThatCannotBeOpenedKeepsTheConsole) {
    ProcessOptions options;
    options.environment["VEK_LOG"] = "/no-such-folder/log.txt";
    const vektest::ProcessResult result = runVek({"no-such-game.elf"}, options);
    positionOf(result.out, "[vek] disc SLUS-28514\n");
    positionOf(result.err,
               "[vek] VEK_LOG=/no-such-folder/log.txt: cannot be opened (No such file or directory); the output "
               "stays on the console\n");
    positionOf(result.err, "[vek] ELF non caricato: no-such-game.elf\n");
}

// A value vek does not take as given is named once, with what is used
// instead; the run goes on.
TEST(VekSwitches, ARefusedValueIsNamedOnceWithTheValueUsed) {
    const struct {
        const char* name;
        const char* value;
        std::string line;
    } cases[] = {
        {"VEK_AUDIO_VOLUME", "50%", "[vek] VEK_AUDIO_VOLUME=50% refused (not a number from 0 to 4); full volume (1.0)\n"},
        {"VEK_AUDIO_VOLUME", "0,5", "[vek] VEK_AUDIO_VOLUME=0,5 refused (not a number from 0 to 4); full volume (1.0)\n"},
        {"VEK_AUDIO_VOLUME", "-1", "[vek] VEK_AUDIO_VOLUME=-1 refused (not a number from 0 to 4); full volume (1.0)\n"},
        {"VEK_AUDIO_STRETCH_MS", "500",
         "[vek] VEK_AUDIO_STRETCH_MS=500 refused (not a whole number of ms from 5 to 200); 5 ms\n"},
        {"VEK_GSTHREAD", "abc", "[vek] VEK_GSTHREAD=abc refused (not a whole number); "},
        {"VEK_GSTHREAD", "12", "[vek] VEK_GSTHREAD=12 refused (outside 1 to 8); 8 band workers\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        ProcessOptions options;
        options.environment["SDL_AUDIODRIVER"] = "dummy";  // a device, so the audio switches are read
        options.environment[c.name] = c.value;
        const vektest::ProcessResult result = runVek({demoImage(kFinite)}, options);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        const size_t at = positionOf(result.out, c.line);
        EXPECT_EQ(result.out.find(c.line, at + 1), std::string::npos) << "said once";
    }
    // A good value says nothing.
    ProcessOptions good;
    good.environment["SDL_AUDIODRIVER"] = "dummy";
    good.environment["VEK_AUDIO_VOLUME"] = "0.5";
    good.environment["VEK_GSTHREAD"] = "2";
    const vektest::ProcessResult quiet = runVek({demoImage(kFinite)}, good);
    EXPECT_EQ(quiet.out.find(" refused ("), std::string::npos) << quiet.out;
}

// Files named by the user that cannot be used are named with the reason.
TEST(VekSwitches, FilesThatCannotBeUsedAreNamedWithTheReason) {
    const vektest::TempDir dir;
    ProcessOptions pcm;
    pcm.environment["VEK_AUDIO_PCM"] = (dir / "no-folder" / "a.pcm").string();
    const vektest::ProcessResult noDump = runVek({demoImage(kFinite)}, pcm);
    EXPECT_EQ(noDump.exitCode, 0);
    positionOf(noDump.out, "[vek] VEK_AUDIO_PCM=" + (dir / "no-folder" / "a.pcm").string() +
                               ": cannot be opened (No such file or directory); no PCM dump\n");

    const vektest::ProcessResult missing = runVek({(dir / "missing.elf").string()});
    EXPECT_EQ(missing.exitCode, 1);
    positionOf(missing.err,
               "Failed to open ELF file: " + (dir / "missing.elf").string() + " (No such file or directory)\n");
    const vektest::ProcessResult folder = runVek({dir.path().string()});
    EXPECT_EQ(folder.exitCode, 1);
    positionOf(folder.err, "Failed to open ELF file: " + dir.path().string() + " (it is a folder)\n");

    {
        std::ofstream notIso(dir / "not.iso", std::ios::binary);
        notIso << std::string(40000, 'x');
    }
    const std::pair<std::string, std::string> discs[] = {
        {"missing.iso", "cannot be opened (No such file or directory)"},
        {"not.iso", "not an ISO 9660 image (no volume descriptor at sector 16)"},
    };
    for (const auto& [name, problem] : discs) {
        const vektest::ProcessResult result = runVek({demoImage(kFinite), (dir / name).string()});
        EXPECT_EQ(result.exitCode, 0);
        positionOf(result.out, "[vek] disc image " + (dir / name).string() + " " + problem +
                                   ": the game finds no disc files\n");
    }
}

TEST(VekSwitches, RpcPoolLineShowsTheAddressInUse) {
    const std::pair<std::string, std::string> cases[] = {
        {"F8001", "0xf8000"}, {"8000", "0xf8000"}, {"1FF8000", "0x1ff8000"}, {"0x20000", "0x20000"}, {"", "0xf8000"}};
    for (const auto& [value, shown] : cases) {
        ProcessOptions options;
        options.environment["VEK_RPC_POOL"] = value;
        const vektest::ProcessResult result = runVek({demoImage(kFinite)}, options);
        SCOPED_TRACE("VEK_RPC_POOL=" + value);
        EXPECT_EQ(result.exitCode, 0);
        positionOf(result.out, "[vek] runtime pools at " + shown + " (VEK_RPC_POOL test)\n");
    }
    const vektest::ProcessResult unset = runVek({demoImage(kFinite)});
    EXPECT_EQ(unset.out.find("[vek] runtime pools at"), std::string::npos);
}

TEST(VekSwitches, MutedRunsOpenNoAudio) {
    ProcessOptions muted;
    muted.environment["VEK_MUTO"] = "0";
    const vektest::ProcessResult quiet = runVek({demoImage(kFinite)}, muted);
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out.find("[vek] audio:"), std::string::npos) << quiet.out;

    // The dummy audio driver always has a device.
    ProcessOptions withSound;
    withSound.environment["SDL_AUDIODRIVER"] = "dummy";
    const vektest::ProcessResult sound = runVek({demoImage(kFinite)}, withSound);
    EXPECT_EQ(sound.exitCode, 0);
    positionOf(sound.out, "[vek] audio: flusso a 48 kHz acceso\n");
}

TEST(VekSwitches, TheDebugPanelIsAnnounced) {
    ProcessOptions options;
    options.environment["VEK_DEBUG_PANEL"] = "1";
    const vektest::ProcessResult result = runVek({demoImage(kFinite)}, options);
    EXPECT_EQ(result.exitCode, 0);
    positionOf(result.out, "[vek] engine panel: on (F12 opens and closes it)\n");
}

}  // namespace
