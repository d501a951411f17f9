#include "movies/hd_film.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "movies/hd_film_player.h"
#include "platform/env_switch.h"
#include "platform/host_thread.h"
#include "platform/program_folder.h"
#include "platform/regular_file.h"

namespace HdFilm {

void Event::signal() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = true;
    }
    changed_.notify_all();
}

bool Event::waitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool signalled = changed_.wait_for(lock, timeout, [this] { return signalled_; });
    if (signalled && !manualReset_) signalled_ = false;
    return signalled;
}

bool Event::isSignalled() {
    std::lock_guard<std::mutex> lock(mutex_);
    return signalled_;
}

namespace {

constexpr uint32_t kFilmNumberAddress = 0x4BD85A;
constexpr uint32_t kUnknownFilm = 256;
constexpr uint32_t kSectorKeyBase = 0x10000;
constexpr int64_t kPicturePeriodTicks = 3003;  // 29.97 Hz in 90 kHz ticks
constexpr auto kStopWait = std::chrono::milliseconds(300);
const char* const kSerials[] = {"SLUS-28514", "SLES-58416"};

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The player thread of a Session, detached; throws as std::thread does when
// the thread cannot start.
void startDetachedPlayer(std::shared_ptr<Session> session) {
    platform::HostThread(&playerThread, std::move(session)).detach();
}

// No player: a test drives the Session itself.
void startNoPlayer(std::shared_ptr<Session>) {}

struct State {
    std::mutex mutex;
    Session* current = nullptr;
    std::shared_ptr<Session> owner;
    std::set<uint32_t> missing;
    std::set<uint32_t> joined;
    std::filesystem::path searchFolder;
    int64_t (*nowMs)() = &steadyMs;
    PlayerStarter startPlayer = &startDetachedPlayer;
    // The key of a film whose player could not start, until the next film's
    // start: its later pictures are neither a Session's nor "joined".
    std::optional<uint32_t> refused;
};

State& state() {
    static auto* s = new State();
    return *s;
}

std::atomic<uint32_t> streamSector{0};
// -1 until the first picture reads VEK_FILMHD, then 0 (off) or 1.
std::atomic<int> enabledState{-1};

bool enabled() {
    int value = enabledState.load();
    if (value < 0) {
        value = platform::envStartsWith("VEK_FILMHD", '0') ? 0 : 1;
        enabledState.store(value);
    }
    return value == 1;
}

void say(const std::string& name, const std::string& rest) {
    std::printf("[vek] film HD: %s %s\n", name.c_str(), rest.c_str());
    std::fflush(stdout);
}

// Drops the current Session after setting its stop flag; the mutex is held.
std::shared_ptr<Session> stopCurrentLocked(State& s) {
    std::shared_ptr<Session> stopped = std::exchange(s.owner, nullptr);
    s.current = nullptr;
    if (stopped) {
        stopped->stop.store(true);
        stopped->wake.signal();
    }
    return stopped;
}

std::string lowered(const std::string& text) {
    std::string out = text;
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// One rule for every folder named "movies": the name in any case. Packs so
// named are the shared folder, never packs, and a pack's own films may be
// in its "Movies" as well.
bool isMoviesName(const std::string& name) { return lowered(name) == "movies"; }

// A regular file (through any links) that the player can open is taken.
// Anything else of that name that is there is noted with the reason the
// player's own open would give; a name that is not there, or a link that
// leads nowhere, is passed over.
bool isFile(const std::filesystem::path& path, Refusal* refused) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return false;
    if (::stat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR)) return false;
    std::string why;
    if (platform::RegularFile::open(path.string(), &why).isOpen()) return true;
    if (refused != nullptr && refused->path.empty()) *refused = Refusal{path, why};
    return false;
}

// The folders of parent named "movies" in any case, in byte order of their
// names (so a folder system that tells cases apart gives one fixed order).
std::vector<std::filesystem::path> moviesFolders(const std::filesystem::path& parent) {
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    for (std::filesystem::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
        std::error_code kindError;
        if (it->is_directory(kindError) && isMoviesName(it->path().filename().string())) folders.push_back(it->path());
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

// The file in the first of parent's "movies" folders that holds it.
std::filesystem::path fileInMovies(const std::filesystem::path& parent, const std::string& fileName,
                                   Refusal* refused) {
    for (const std::filesystem::path& folder : moviesFolders(parent)) {
        if (isFile(folder / fileName, refused)) return folder / fileName;
    }
    return {};
}

void startFilm(State& s, int64_t timeStamp, uint32_t filmNumber) {
    stopCurrentLocked(s);
    s.refused.reset();
    const bool known = filmNumber < kUnknownFilm;
    const uint32_t sector = streamSector.load();
    const uint32_t key = known ? filmNumber : sector + kSectorKeyBase;
    std::string name = known ? "movie-" + std::to_string(filmNumber) : std::string();
    Refusal refusal;
    std::filesystem::path found = known ? findReplacement(name + ".mp4", &refusal) : std::filesystem::path();
    std::string refusedName = name;
    if (found.empty() && sector != 0) {
        const std::string bySector = "film-" + std::to_string(sector);
        if (refusal.path.empty()) refusedName = bySector;
        found = findReplacement(bySector + ".mp4", &refusal);
        if (!found.empty() || name.empty()) name = bySector;
    }
    if (found.empty() && !refusal.path.empty()) {
        // Something of the film's name is there (a folder, a FIFO, a loop of
        // links): said as for a file the player refuses, at every start.
        say(refusedName, "found: " + refusal.path.string());
        say(refusedName, "refused (" + refusal.why + "): the original film plays");
        s.refused = key;
        return;
    }
    if (found.empty()) {
        if (s.missing.insert(key).second) {
            if (name.empty()) {
                say("(a film)", "started, but the game gave neither its number nor a disc sector: the original plays");
            } else {
                say(name, "not found, the original film plays (to replace it: textures/SLUS-28514/replacements/"
                          "<pack>/movies/" + name + ".mp4)");
            }
        }
        return;
    }
    say(name, "found: " + found.string());
    auto session = std::make_shared<Session>();
    session->name = name;
    session->path = found.string();
    session->firstTimeStamp = timeStamp;
    session->lastPictureTime.store(s.nowMs());
    // A player that cannot start (no thread to be had) only costs the HD
    // picture: the game's film plays on and nothing is left current.
    try {
        s.startPlayer(session);
    } catch (const std::exception& error) {
        const auto* system = dynamic_cast<const std::system_error*>(&error);
        say(name, "refused (its player thread does not start: " +
                      (system != nullptr ? system->code().message() : std::string(error.what())) +
                      "): the original film plays");
        s.refused = key;
        return;
    }
    s.current = session.get();
    s.owner = session;
}

}  // namespace

uint32_t filmNumberAddress() { return kFilmNumberAddress; }

void onFilmPicture(uint32_t pictureIndex, int64_t timeStamp, uint32_t filmNumber) {
    if (!enabled()) return;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (pictureIndex == 0) startFilm(s, timeStamp, filmNumber);

    if (Session* session = s.current) {
        const bool usable = timeStamp >= 0 && timeStamp >= session->firstTimeStamp;
        session->gameTime.store(usable ? timeStamp - session->firstTimeStamp
                                       : int64_t(pictureIndex) * kPicturePeriodTicks);
        session->picturesSeen.store(pictureIndex + 1);
        session->lastPictureTime.store(s.nowMs());
        session->wake.signal();
        return;
    }
    if (pictureIndex == 0) return;
    const bool known = filmNumber < kUnknownFilm;
    const uint32_t key = known ? filmNumber : streamSector.load() + kSectorKeyBase;
    if (s.missing.count(key) || s.joined.count(key) || s.refused == key) return;
    s.joined.insert(key);
    say(known ? "movie-" + std::to_string(filmNumber) : std::string("(a film)"),
        "joined at picture " + std::to_string(pictureIndex) + ", not at its start: the original film plays");
}

void noteStreamSector(uint32_t sector) { streamSector.exchange(sector); }

uint32_t lastStreamSector() { return streamSector.load(); }

void requestStop() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    stopCurrentLocked(s);
}

void stopAndWait() {
    std::shared_ptr<Session> stopped;
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        stopped = stopCurrentLocked(s);
    }
    if (stopped) stopped->done.waitFor(kStopWait);
}

std::filesystem::path findReplacement(const std::string& fileName, Refusal* refused) {
    for (const char* serial : kSerials) {
        std::filesystem::path found = findReplacementFiles(serial, fileName, refused);
        if (!found.empty()) return found;
    }
    return {};
}

std::filesystem::path findReplacementFiles(const std::string& serial, const std::string& fileName,
                                           Refusal* refused) {
    std::filesystem::path folder = state().searchFolder;
    if (folder.empty()) folder = platform::programFolder();
    if (folder.empty()) folder = ".";
    return findReplacementFilesIn(folder, serial, fileName, refused);
}

std::filesystem::path findReplacementFilesIn(const std::filesystem::path& programFolder, const std::string& serial,
                                             const std::string& fileName, Refusal* refused) {
    const std::filesystem::path base = programFolder / "textures" / serial / "replacements";
    std::vector<std::string> packs;
    std::error_code error;
    for (std::filesystem::directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
        std::error_code kindError;
        if (!it->is_directory(kindError)) continue;
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '_' || isMoviesName(name)) continue;
        packs.push_back(name);
    }
    std::sort(packs.begin(), packs.end(),
              [](const std::string& a, const std::string& b) { return lowered(a) < lowered(b); });
    for (const std::string& pack : packs) {
        std::filesystem::path found = fileInMovies(base / pack, fileName, refused);
        if (!found.empty()) return found;
    }
    return fileInMovies(base, fileName, refused);
}

void setSearchFolderForTesting(const std::filesystem::path& folder) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.searchFolder = folder;
}

void setClockForTesting(int64_t (*nowMs)()) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.nowMs = nowMs ? nowMs : &steadyMs;
}

void setPlayerStartForTesting(bool start) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.startPlayer = start ? &startDetachedPlayer : &startNoPlayer;
}

void setPlayerStarterForTesting(PlayerStarter starter) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.startPlayer = starter != nullptr ? starter : &startDetachedPlayer;
}

std::shared_ptr<Session> currentSession() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.owner;
}

void resetForTesting() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    stopCurrentLocked(s);
    s.refused.reset();
    s.missing.clear();
    s.joined.clear();
    streamSector.store(0);
    enabledState.store(-1);
}

}  // namespace HdFilm
