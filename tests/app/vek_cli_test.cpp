// The vek binary end to end: its command line, its ends and exit codes, and
// the switches of the program shell, each in a child process.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <sstream>
#include <vector>

#include "tests/app/vek_process.h"
#include "tests/support/text_files.h"

namespace {

using vektest::demoImage;
using vektest::ProcessOptions;
using vektest::runVek;

// This demo returns by itself, so a run of it can be checked for exit code 0 and for the lines
// printed at the end. The endless one below is for the time limit, which has to stop it.
const std::string kFinite = "kestrava-demo.elf";
const std::string kEndless = "kestrava-demo-endless.elf";

using vektest::positionOf;

using vektest::readFile;

TEST(VekCommandLine, WithoutArgumentsPrintsTheUsageAndEndsWithTwo) {
    const vektest::TempDir dir;
    ProcessOptions options;
    // The log is asked for to show that the argument check comes first: had the log been opened
    // before it, the file would exist and the usage text would have gone there instead of to the
    // console.
    options.environment["VEK_LOG"] = (dir / "log.txt").string();
    const vektest::ProcessResult result = runVek({}, options);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "uso: vek.exe <SLES_584.16> [immagine.iso] [secondi]\n");
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir / "log.txt"));
}

// The file is named with the reason it did not load.
TEST(VekCommandLine, AGameFileThatDoesNotLoadEndsWithOne) {
    const vektest::TempDir dir;
    const std::string empty = dir.write("empty.elf", "").string();
    // The text is 56 bytes, more than the 52 of a 32-bit ELF header, so it is refused for its
    // content and not for being too short.
    const std::string text = dir.write("notes.elf", "a text file, long enough to fill an ELF header and more\n").string();
    const std::pair<std::string, std::string> cases[] = {
        {"no-such-game.elf", "No such file or directory"},
        {empty, "an empty file"},
        {text, "not an ELF file (no ELF header)"},
    };
    for (const auto& [path, why] : cases) {
        const vektest::ProcessResult result = runVek({path});
        EXPECT_EQ(result.exitCode, 1);
        positionOf(result.err, "[vek] ELF non caricato: " + path + " (" + why + ")\n");
    }
}

// Its two threads hand the rounds of work back and forth through semaphores.
TEST(VekRun, TheFiniteDemoRunsToItsEndAndEndsWithZero) {
    // The empty second argument holds the disc's place so that the third can set a limit of 20
    // seconds. If the two threads ever waited on each other for good, the run would end with 3 at
    // the limit instead of hanging the test.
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
    // The time differs from run to run, so it is matched by a pattern, from the start of the dump
    // onwards. This dump has a tenth of a second and the word (fine), where those of the time
    // limit have whole seconds followed by a colon, as in "a 2 s:".
    EXPECT_TRUE(std::regex_search(out.substr(dump), std::regex(R"(^\n\[vek\] === stato a \d+\.\d s \(fine\): ciclo EE )")))
        << out.substr(dump, 80);
    // Seven comparisons chain the eight positions, so one line printed out of turn fails at the
    // pair where the order breaks. The worker has to be running before the main thread can report
    // its total, and the dump comes last, after run() has returned.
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
    // The relative name has to be resolved against the child's working directory, so the child is
    // started in the temporary folder. No disc.iso is created there: the path is made absolute
    // whether or not the file exists, and the run still ends with 0.
    options.workingDirectory = dir.path().string();
    const vektest::ProcessResult result = runVek({demoImage(kFinite), "disc.iso"}, options);
    EXPECT_EQ(result.exitCode, 0);
    positionOf(result.out, "[vek] immagine del disco: " + (dir / "disc.iso").string() + "\n");
}

TEST(VekTimeLimit, ALimitOfTwoDumpsAndEndsWithThree) {
    // A limit under ten seconds has a single step, so the one dump comes at the limit itself. Exit
    // code 3 sets this end apart from a finished run (0), a game file that does not load (1) and
    // wrong usage (2).
    const vektest::ProcessResult result = runVek({demoImage(kEndless), "", "2"});
    EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
    const size_t dump = positionOf(result.out, "\n[vek] === stato a 2 s: ciclo EE ");
    const size_t graphics = positionOf(result.out, "[vek] grafica: DMA avviati ");
    const size_t iop = positionOf(result.out, "[vek] IOP: cicli ");
    const size_t end = positionOf(result.out, "\n[vek] tempo massimo di 2 s raggiunto: chiudo");
    EXPECT_LT(dump, graphics);
    EXPECT_LT(graphics, iop);
    EXPECT_LT(iop, end);
    // The limit ends the process while the game is still running, so the line that follows a
    // return from run() must be missing.
    EXPECT_EQ(result.out.find("[vek] run() finito"), std::string::npos);
}

TEST(VekTimeLimit, ALimitOfTwentyFiveDumpsAtTenTwentyAndTwentyFive) {
    // This takes 25 seconds of real time. The steps are 10, 10 and 5 seconds: a limit that is not
    // a multiple of ten shows that the last step is shortened, where a full one would give a dump
    // at 30.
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
    // A game file that does not load makes vek write to both streams, the disc line to stdout and
    // the failure to stderr, so one short run tests both.
    const vektest::ProcessResult result = runVek({"no-such-game.elf"}, options);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    const std::string log = readFile(dir / "log.txt");
    const size_t disc = positionOf(log, "[vek] disc SLUS-28514\n");
    const size_t failed = positionOf(log, "[vek] ELF non caricato: no-such-game.elf (No such file or directory)\n");
    // The order is worth checking because stdout is normally fully buffered once it goes to a file
    // and stderr is not: without care for that, the failure could land in the log ahead of the
    // disc line printed before it.
    EXPECT_LT(disc, failed);
}

TEST(VekSwitches, LogToAFileThatCannotBeOpenedKeepsTheConsole) {
    ProcessOptions options;
    // A missing folder makes the open fail for every user, where a file without write permission
    // would still open for root. The run then goes on to its usual load error, with each line on
    // its own stream.
    options.environment["VEK_LOG"] = "/no-such-folder/log.txt";
    const vektest::ProcessResult result = runVek({"no-such-game.elf"}, options);
    positionOf(result.out, "[vek] disc SLUS-28514\n");
    positionOf(result.err,
               "[vek] VEK_LOG=/no-such-folder/log.txt: cannot be opened (the folder /no-such-folder does not exist); "
               "the output stays on the console\n");
    positionOf(result.err, "[vek] ELF non caricato: no-such-game.elf (No such file or directory)\n");
}

// Every switch that takes a number, a choice or a list: a value vek does
// not take as given is named once, with what is used instead, at start (the
// finite demo reads no pad, draws nothing and runs no VU1 program), and the
// run goes on. Switches that are on or off by their first character or by
// being set, and those that hold a path, have no such value.
TEST(VekSwitches, ARefusedValueIsNamedOnceWithTheValueUsed) {
    const vektest::TempDir dir;
    // The map has a header and no entries. The cases that carry the tracing companions name it in
    // VEK_TRACCIA beside the switch under test.
    const std::string map = dir.write("map.csv", "name,address\n").string();
    using Companions = std::map<std::string, std::string>;
    const Companions tracing = {{"VEK_TRACCIA", map}};
    // What replaces a refused value depends on the switch. Some fall back to a fixed value, as the
    // pool address does to 0xf8000. Some take the nearest end of the range: a mouse speed of 0
    // gives 1 and 11 gives 10, and 12 band workers become 8. Lists keep their good entries: of the
    // three in 2:x,3:jump,2s:o only 2:x stays, hence "1 scripted press kept".
    const struct {
        const char* name;
        const char* value;
        // The text that must appear once in stdout. It may stop before the end of the printed
        // line: the VEK_GSTHREAD=abc case leaves out the value used instead, and the VEK_CHEATS
        // case leaves out the list of known names.
        std::string line;
        // Switches set beside the one under test, for those that belong to a larger feature:
        // VEK_NO_POST_KEEP, for one, is tried with VEK_NO_POST=1.
        Companions companions;
    } cases[] = {
        {"VEK_RPC_POOL", "zz", "[vek] VEK_RPC_POOL=zz refused (not a hexadecimal address); 0xf8000\n", {}},
        {"VEK_RPC_POOL", "F8001", "[vek] VEK_RPC_POOL=F8001 refused (not 16-byte aligned); 0xf8000\n", {}},
        {"VEK_RPC_POOL", "8000", "[vek] VEK_RPC_POOL=8000 refused (outside 0x10000 to 0x1ff8000); 0xf8000\n", {}},
        {"VEK_WIDESCREEN", "4", "[vek] VEK_WIDESCREEN=4 refused (not 1, 2 or 3); a 640 x 448 window\n", {}},
        {"VEK_AUDIO_VOLUME", "50%", "[vek] VEK_AUDIO_VOLUME=50% refused (not a number from 0 to 4); full volume (1.0)\n", {}},
        {"VEK_AUDIO_VOLUME", "0,5", "[vek] VEK_AUDIO_VOLUME=0,5 refused (not a number from 0 to 4); full volume (1.0)\n", {}},
        {"VEK_AUDIO_VOLUME", "-1", "[vek] VEK_AUDIO_VOLUME=-1 refused (not a number from 0 to 4); full volume (1.0)\n", {}},
        {"VEK_AUDIO_STRETCH_MS", "500",
         "[vek] VEK_AUDIO_STRETCH_MS=500 refused (not a whole number of ms from 5 to 200); 5 ms\n", {}},
        {"VEK_FOTO_OGNI", "-1",
         "[vek] VEK_FOTO_OGNI=-1 refused (not a number of seconds of 0 or more); a screenshot every 5 s\n", {}},
        {"VEK_FOTO_FBP", "zz",
         "[vek] VEK_FOTO_FBP=zz refused (not a hexadecimal frame page from 0 to 1ff); DISPFB1's frame page\n", {}},
        {"VEK_PROVA_STALLO", "abc", "[vek] VEK_PROVA_STALLO=abc refused (not a whole number of ms); no stall\n", {}},
        {"VEK_GIFDUMP", "x", "[vek] VEK_GIFDUMP=x refused (not a whole number of 0 or more); no GIF tag dump\n", {}},
        {"VEK_GRAPHICS", "cpu",
         "[vek] VEK_GRAPHICS=cpu refused (not gpu, an upscale of 1 or more and a renderer from 1 to 4); the "
         "processor draws\n",
         {}},
        {"VEK_GRAPHICS", "gpu 2 7", "[vek] VEK_GRAPHICS=gpu 2 7 refused (a renderer outside 1 to 4); renderer 1\n", {}},
        {"VEK_GPU_SNAP_EVERY", "-1",
         "[vek] VEK_GPU_SNAP_EVERY=-1 refused (not a whole number of 0 or more); no periodic snapshots\n", {}},
        {"VEK_GSTHREAD", "abc", "[vek] VEK_GSTHREAD=abc refused (not a whole number); ", {}},
        {"VEK_GSTHREAD", "12", "[vek] VEK_GSTHREAD=12 refused (outside 1 to 8); 8 band workers\n", {}},
        {"VEK_VIFDUMP", "z", "[vek] VEK_VIFDUMP=z refused (not a whole number of 0 or more); no VIF1 command dump\n", {}},
        {"VEK_VIFDUMP_DA", "-2",
         "[vek] VEK_VIFDUMP_DA=-2 refused (not a number of seconds of 0 or more); from the first command\n", {}},
        {"VEK_VU1", "esterni",
         "[vek-vu] VEK_VU1=esterni not understood (nostro, esterno, confronto, confronto:N): ours runs\n", {}},
        {"VEK_VU1", "confronto:x",
         "[vek] VEK_VU1=confronto:x refused (not a whole number of 1 or more after confronto:); 1 program in 10 "
         "compared\n",
         {}},
        {"VEK_VU1VERIFICA", "30s",
         "[vek] VEK_VU1VERIFICA=30s refused (not a whole number of seconds of 0 or more); from the first VU1 "
         "program\n",
         {}},
        {"VEK_VU1DUMP_DA", "x",
         "[vek] VEK_VU1DUMP_DA=x refused (not a number of seconds of 0 or more); at the first packet end\n", {}},
        {"VEK_VU1_CLAMP", "7", "[vek] VEK_VU1_CLAMP=7 refused (not a clamp mode from 0 to 3); clamp mode 1 (normal)\n", {}},
        {"VEK_KEYS", "jump=K", "[vek] keys: 'jump=K' not understood, ignored\n", {}},
        {"VEK_PAD_BUTTONS", "cross=Z", "[vek] pad: cross refused: 'Z' unknown; kept A\n", {}},
        {"VEK_TOGGLE", "l4", "[vek] toggle: 'l4' unknown (only cross ... r3); off\n", {}},
        {"VEK_WALK_STICK", "abc", "[vek] VEK_WALK_STICK=abc refused (not a number from 0.05 to 1); 0.62\n", {}},
        {"VEK_WALK_STICK", "2", "[vek] VEK_WALK_STICK=2 refused (not a number from 0.05 to 1); 0.62\n", {}},
        {"VEK_MOUSE_SPEED", "0", "[vek] VEK_MOUSE_SPEED=0 refused (outside 1 to 10); speed 1\n", {}},
        {"VEK_MOUSE_SPEED", "11", "[vek] VEK_MOUSE_SPEED=11 refused (outside 1 to 10); speed 10\n", {}},
        {"VEK_MOUSE_SPEED", "fast", "[vek] VEK_MOUSE_SPEED=fast refused (not a number from 1 to 10); speed 5\n", {}},
        {"VEK_TASTI", "2:x,3:jump,2s:o",
         "[vek] VEK_TASTI=2:x,3:jump,2s:o refused ('3:jump': an unknown word; '2s:o': not a time of 0 or more "
         "seconds); 1 scripted press kept\n",
         {}},
        {"VEK_BLACKBOX_KEEP", "-1",
         "[vek] VEK_BLACKBOX_KEEP=-1 refused (not a whole number of 0 or more); 5 save folders kept\n", {}},
        {"VEK_TRAPPOLA", "zz",
         "[vek] VEK_TRAPPOLA=zz refused (not a hexadecimal offset, a comma and whole seconds); no trap\n", {}},
        {"VEK_TRAPPOLA", "2000000,5",
         "[vek] VEK_TRAPPOLA=2000000,5 refused (the word lies outside guest RAM); no trap\n", {}},
        {"VEK_SPIA", "100200+zz",
         "[vek] VEK_SPIA=100200+zz refused (not function addresses, each with an optional caller after a comma, "
         "joined by +); 1 function spied\n",
         tracing},
        {"VEK_GUARDIA", "1000;2000",
         "[vek] VEK_GUARDIA=1000;2000 refused (not hexadecimal addresses joined by commas); 1 word guarded\n", tracing},
        {"VEK_RAMDUMP", "2A0010,x,ram.bin",
         "[vek] VEK_RAMDUMP=2A0010,x,ram.bin refused (not a hexadecimal function address, a call number and a "
         "file); no RAM dump\n",
         tracing},
        {"VEK_SENTINELLA", "1002zz",
         "[vek] VEK_SENTINELLA=1002zz refused (not a hexadecimal number of 32 bits); no sentinel\n", tracing},
        {"VEK_SENTINELLA_OFF", "-8",
         "[vek] VEK_SENTINELLA_OFF=-8 refused (not a hexadecimal number of 32 bits); offset 0\n", tracing},
        {"VEK_FOV", "120xyz",
         "[vek] VEK_FOV=120xyz refused (not a whole number from 101 to 150); the game's own field of view\n", {}},
        {"VEK_60HZ", "60", "[vek] VEK_60HZ=60 refused (not 1 (60 Hz) or 2 (50 Hz)); the game's own video mode\n", {}},
        {"VEK_CHEATS", "flying", "[vek] cheat unknown: flying (known: ", {}},
        {"VEK_NO_POST_KEEP", "1,40",
         "[vek] VEK_NO_POST_KEEP=1,40 refused ('40': outside 1 to 31); kept: base\n", {{"VEK_NO_POST", "1"}}},
        {"VEK_NO_POST_DARKFOG", "abc",
         "[vek] VEK_NO_POST_DARKFOG=abc refused (not a whole number from 0 to 100); 100 percent\n",
         {{"VEK_NO_POST", "1"}}},
        {"VEK_NO_POST_DARKFOG", "150", "[vek] VEK_NO_POST_DARKFOG=150 refused (outside 0 to 100); 100 percent\n",
         {{"VEK_NO_POST", "1"}}},
        {"VEK_NO_VIGNETTE_IDS", "6,x",
         "[vek] VEK_NO_VIGNETTE_IDS=6,x refused ('x': not a number); vignette types 6 hidden\n",
         {{"VEK_NO_VIGNETTE", "1"}}},
    };
    // One run a case, a few at a time.
    constexpr size_t kAtOnce = 4;
    const size_t count = std::size(cases);
    // Sized before the runs start, so that each result is stored at the index of its case and the
    // checks below can pair the two.
    std::vector<vektest::ProcessResult> results(count);
    // Each batch is waited for in full before the next one starts, so no more than four of these
    // children run at a time. The min keeps a short last batch inside the table: ten cases would
    // start batches at 0, 4 and 8, the last with two runs.
    for (size_t first = 0; first < count; first += kAtOnce) {
        std::vector<std::future<vektest::ProcessResult>> runs;
        for (size_t i = first; i < std::min(first + kAtOnce, count); ++i) {
            ProcessOptions options;
            // The companions are assigned as a whole map, so this has to come before the single
            // entries, which it would otherwise wipe out. The value under test goes in last and
            // wins over an equal name.
            options.environment = cases[i].companions;
            options.environment["SDL_AUDIODRIVER"] = "dummy";  // a device, so the audio switches are read
            options.environment[cases[i].name] = cases[i].value;
            // The lambda copies the options because the local ones are gone at the end of this
            // pass, while the run may still be going. Without launch::async the library may put a
            // run off until get(), and the batch would then run one after another.
            runs.push_back(std::async(std::launch::async, [options] { return runVek({demoImage(kFinite)}, options); }));
        }
        // Futures are numbered within the batch and results over the whole table, hence i - first:
        // in the batch that starts at 4, case 6 is future 2.
        for (size_t i = first; i < first + runs.size(); ++i) results[i] = runs[i - first].get();
    }
    for (size_t i = 0; i < count; ++i) {
        const auto& c = cases[i];
        const vektest::ProcessResult& result = results[i];
        // The checks wait until the runs are over and stay on the test's own thread: a scoped
        // trace covers only the thread that sets it, and failures then come in the order of the
        // table.
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        const size_t at = positionOf(result.out, c.line);
        // The search starts one character past the first match, so it finds a second copy and
        // never the first one again.
        EXPECT_EQ(result.out.find(c.line, at + 1), std::string::npos) << "said once";
    }
    // Good values, all at once, say nothing.
    ProcessOptions good;
    // Several of these sit close to a refused form: 0x20000 has a prefix, 2x has a letter after
    // its digit, and "1 18" is a list joined by a space. One run serves for them all, since a
    // failure prints the output and the refusal in it names its switch.
    good.environment = {{"SDL_AUDIODRIVER", "dummy"}, {"VEK_AUDIO_VOLUME", "0.5"}, {"VEK_GSTHREAD", "2"},
                        {"VEK_RPC_POOL", "0x20000"}, {"VEK_WIDESCREEN", "2x"}, {"VEK_FOTO_FBP", "1a0"},
                        {"VEK_PROVA_STALLO", "0"}, {"VEK_GIFDUMP", "0"}, {"VEK_VIFDUMP_DA", "2.5"},
                        {"VEK_VU1", "nostro"}, {"VEK_VU1VERIFICA", "30"}, {"VEK_VU1_CLAMP", "2"},
                        {"VEK_WALK_STICK", "0.5"}, {"VEK_MOUSE_SPEED", "7.5"}, {"VEK_TASTI", "2:x,p300:start,m1.5:ssu"},
                        {"VEK_TRAPPOLA", "1000,30"}, {"VEK_FOV", "120"}, {"VEK_60HZ", "1"}, {"VEK_NO_POST", "1"},
                        {"VEK_NO_POST_KEEP", "1 18"}, {"VEK_NO_POST_DARKFOG", "50"}, {"VEK_BLACKBOX_KEEP", "3"},
                        {"VEK_TRACCIA", map}, {"VEK_SPIA", "100200,200000+100300"}, {"VEK_RAMDUMP", "2A0010,3,r.bin"}};
    const vektest::ProcessResult quiet = runVek({demoImage(kFinite)}, good);
    EXPECT_EQ(quiet.exitCode, 0) << quiet.out << quiet.err;
    EXPECT_EQ(quiet.out.find(" refused ("), std::string::npos) << quiet.out;
}

// Files named by the user that cannot be used are named with the reason.
TEST(VekSwitches, FilesThatCannotBeUsedAreNamedWithTheReason) {
    const vektest::TempDir dir;
    ProcessOptions pcm;
    // The folder is never created, so the dump cannot be opened. That costs only the dump: the
    // game still runs to its end with 0, where a game file that cannot be opened ends the run with
    // 1.
    pcm.environment["VEK_AUDIO_PCM"] = (dir / "no-folder" / "a.pcm").string();
    const vektest::ProcessResult noDump = runVek({demoImage(kFinite)}, pcm);
    EXPECT_EQ(noDump.exitCode, 0);
    positionOf(noDump.out, "[vek] VEK_AUDIO_PCM=" + (dir / "no-folder" / "a.pcm").string() +
                               ": cannot be opened (the folder " + (dir / "no-folder").string() +
                               " does not exist); no PCM dump\n");

    // A missing game file gives two lines on stderr. This is the one about opening it; the "ELF
    // non caricato" line is checked with the command line tests.
    const vektest::ProcessResult missing = runVek({(dir / "missing.elf").string()});
    EXPECT_EQ(missing.exitCode, 1);
    positionOf(missing.err,
               "Failed to open ELF file: " + (dir / "missing.elf").string() + " (No such file or directory)\n");
    // On Linux a folder can be opened for reading and fails only when it is read, so it needs a
    // reason of its own instead of the system's error for the open.
    const vektest::ProcessResult folder = runVek({dir.path().string()});
    EXPECT_EQ(folder.exitCode, 1);
    positionOf(folder.err, "Failed to open ELF file: " + dir.path().string() + " (it is a folder)\n");

    {
        // The inner block closes the stream, and so writes out its buffer, before vek reads the
        // file. Sector 16 ends at byte 34816, so 40000 bytes hold all of it and the image is
        // refused for what is there, not for its length.
        std::ofstream notIso(dir / "not.iso", std::ios::binary);
        notIso << std::string(40000, 'x');
    }
    const std::pair<std::string, std::string> discs[] = {
        {"missing.iso", "cannot be opened (No such file or directory)"},
        {"not.iso", "not an ISO 9660 image (no volume descriptor at sector 16)"},
    };
    for (const auto& [name, problem] : discs) {
        const vektest::ProcessResult result = runVek({demoImage(kFinite), (dir / name).string()});
        // A bad disc image does not stop the run. The demo still reaches its end, and the line
        // only warns that disc files will not be found.
        EXPECT_EQ(result.exitCode, 0);
        positionOf(result.out, "[vek] disc image " + (dir / name).string() + " " + problem +
                                   ": the game finds no disc files\n");
    }
}

TEST(VekSwitches, RpcPoolLineShowsTheAddressInUse) {
    // The line shows the address after any fallback, not the text given: F8001 is not aligned and
    // 8000 is below the range, so both show 0xf8000. 1FF8000 is the highest address taken, and the
    // 0x prefix is optional.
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
    // An empty value and an unset one differ: both leave the pool at its usual address, but the
    // line is printed whenever the variable is set, even to nothing.
    const vektest::ProcessResult unset = runVek({demoImage(kFinite)});
    EXPECT_EQ(unset.out.find("[vek] runtime pools at"), std::string::npos);
}

TEST(VekSwitches, MutedRunsOpenNoAudio) {
    ProcessOptions muted;
    // Even 0 mutes: what counts is that the variable is set, not its value.
    muted.environment["VEK_MUTO"] = "0";
    const vektest::ProcessResult quiet = runVek({demoImage(kFinite)}, muted);
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out.find("[vek] audio:"), std::string::npos) << quiet.out;

    // The dummy audio driver always has a device.
    ProcessOptions withSound;
    // This second run gives the first its meaning: with a device present and no muting the audio
    // line does appear, so its absence above comes from the switch and not from a machine without
    // sound.
    withSound.environment["SDL_AUDIODRIVER"] = "dummy";
    const vektest::ProcessResult sound = runVek({demoImage(kFinite)}, withSound);
    EXPECT_EQ(sound.exitCode, 0);
    positionOf(sound.out, "[vek] audio: flusso a 48 kHz acceso\n");
}

TEST(VekSwitches, TheDebugPanelIsAnnounced) {
    ProcessOptions options;
    // Only the announcement at start is checked here; nothing presses F12, so the panel itself
    // stays closed.
    options.environment["VEK_DEBUG_PANEL"] = "1";
    const vektest::ProcessResult result = runVek({demoImage(kFinite)}, options);
    EXPECT_EQ(result.exitCode, 0);
    positionOf(result.out, "[vek] engine panel: on (F12 opens and closes it)\n");
}

}  // namespace
