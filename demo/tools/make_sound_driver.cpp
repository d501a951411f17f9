// Builds vek's sound driver IRX for the demo title: argv[1] the IRX to
// write, argv[2...] its C and assembly sources. It uses the same MIPS cross
// tools and IRX conversion as the tests.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/iop/irx_from_object.h"
#include "tests/support/temp_dir.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: vek-demo-sound-driver out.irx source...\n");
        return 2;
    }
    std::vector<std::filesystem::path> sources(argv + 2, argv + argc);
    vektest::TempDir work;
    std::string error;
    const auto image = vektest::buildIrxFromSources(sources, work.path(), error);
    if (!image) {
        std::fprintf(stderr, "vek-demo-sound-driver: %s\n", error.c_str());
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image->data()), std::streamsize(image->size()));
    return out ? 0 : 1;
}
