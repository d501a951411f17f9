// ./run.sh's choice of window, with the build steps and vek itself stood in
// for by scripts that say what they were given: a run with a game opens the
// window where a display is there, as the run without arguments does.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/app/vek_process.h"
#include "tests/support/temp_dir.h"

namespace {

using vektest::kUnset;
using vektest::ProcessOptions;

// A copy of run.sh beside a setup.sh and a build/app/vek that only report,
// and a cmake on PATH that does nothing.
struct RunScriptFolder {
    vektest::TempDir dir;
    RunScriptFolder() {
        std::filesystem::copy_file(std::filesystem::path(VEK_SOURCE_DIR) / "run.sh", dir / "run.sh");
        dir.write("setup.sh", "#!/bin/sh\nexit 0\n");
        dir.write("bin/cmake", "#!/bin/sh\nexit 0\n");
        dir.write("build/app/vek",
                  "#!/bin/sh\necho \"window=${VEK_FINESTRA-unset} video=${SDL_VIDEODRIVER-unset} args=$*\"\n");
        for (const char* script : {"setup.sh", "bin/cmake", "build/app/vek"}) {
            std::filesystem::permissions(dir / script, std::filesystem::perms::owner_all);
        }
    }
    std::string run(const std::vector<std::string>& args, std::map<std::string, std::string> environment) {
        ProcessOptions options;
        options.environment = std::move(environment);
        options.environment["PATH"] = (dir / "bin").string() + ":/usr/bin:/bin";
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "VEK_FINESTRA", "SDL_VIDEODRIVER"}) {
            options.environment.emplace(name, kUnset);
        }
        std::vector<std::string> argv{(dir / "run.sh").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        const vektest::ProcessResult result = vektest::runProcess("/bin/bash", argv, options);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result.out;
    }
};

TEST(RunScript, OpensTheWindowWhereADisplayIsThereWithOrWithoutAGame) {
    RunScriptFolder folder;
    const std::string demo = (folder.dir / "build" / "kestrava-demo-endless.elf").string();
    const struct {
        std::vector<std::string> args;
        std::map<std::string, std::string> environment;
        std::string said;
    } cases[] = {
        {{"game.elf"}, {{"DISPLAY", ":7"}}, "window=1 video=unset args=game.elf\n"},
        {{"game.elf"}, {{"WAYLAND_DISPLAY", "wayland-0"}}, "window=1 video=unset args=game.elf\n"},
        {{"game.elf", "disc.iso"}, {}, "window=unset video=dummy args=game.elf disc.iso\n"},
        {{"game.elf"}, {{"DISPLAY", ":7"}, {"VEK_FINESTRA", "0"}}, "window=0 video=unset args=game.elf\n"},
        {{}, {{"DISPLAY", ":7"}}, "window=1 video=unset args=" + demo + "  5\n"},
        {{}, {}, "window=unset video=dummy args=" + demo + "  5\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        EXPECT_EQ(folder.run(c.args, c.environment), c.said);
    }
}

}  // namespace
