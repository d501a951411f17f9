/*
 * Makes an MPEG-2 test film by running ffmpeg into a temporary directory, reads it back and keeps
 * the bytes in a process-wide map keyed by every field of the spec. A later request with an equal
 * spec gets the kept bytes.
 */
#include "tests/support/film_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "tests/support/temp_dir.h"

namespace vektest {

const std::vector<uint8_t>& testFilm(const FilmSpec& spec) {
    static std::mutex lock;
    static std::map<std::tuple<int, int, int, bool, int, bool>, std::vector<uint8_t>> made;
    // Held while ffmpeg runs, so two threads asking for one film cannot both make it.
    std::lock_guard<std::mutex> guard(lock);
    const auto key = std::make_tuple(spec.width, spec.height, spec.picturesPerSecond, spec.ntsc, spec.pictures,
                                     spec.bFrames);
    auto found = made.find(key);
    if (found != made.end()) return found->second;

    TempDir dir;
    const std::string out = (dir / "film.m2v").string();
    // With ntsc set, picturesPerSecond no longer affects the film, though it still separates keys.
    const std::string rate = spec.ntsc ? "30000/1001" : std::to_string(spec.picturesPerSecond);
    const std::string command = "ffmpeg -loglevel error -nostdin -y -f lavfi -i testsrc2=size=" +
                                std::to_string(spec.width) + "x" + std::to_string(spec.height) + ":rate=" + rate +
                                " -frames:v " + std::to_string(spec.pictures) + " -c:v mpeg2video -q:v 4 -g 12" +
                                (spec.bFrames ? " -bf 2" : " -bf 0") + " -f mpeg2video " + out;
    std::vector<uint8_t> bytes;
    if (std::system(command.c_str()) == 0) {
        std::ifstream file(out, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    EXPECT_FALSE(bytes.empty()) << "ffmpeg did not make the test film: " << command;
    // Map nodes do not move, so references handed out earlier survive this insertion. An empty
    // result is kept as well and is not retried.
    return made.emplace(key, std::move(bytes)).first->second;
}

}  // namespace vektest
