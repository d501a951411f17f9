#pragma once
// HdFilm: HD replacement films. While the game plays one of its own films,
// an ".mp4" file from a replacement folder beside the program can be shown
// over the game's picture. The game's film goes on underneath exactly as
// before (decoded, paced and heard); a player thread decodes the HD file and
// shows each frame when the game's own film reaches that frame's time.
//
// This is the game-thread side: the hooks the film and CD calls make, the
// search for a file, and the Session that carries the game film's clock to
// the player (movies/hd_film_player.h).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace HdFilm {

// An event as the player waits on it: auto-reset (wake) or manual-reset (done).
class Event {
public:
    explicit Event(bool manualReset) : manualReset_(manualReset) {}
    void signal();
    // True when signalled within the time; an auto-reset event is then reset.
    bool waitFor(std::chrono::milliseconds timeout);
    bool isSignalled();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_ = false;
    const bool manualReset_;
};

// One played replacement film, shared by the game thread's hooks and its
// player thread.
struct Session {
    std::string name;  // "movie-<n>" or "film-<sector>"
    std::string path;  // UTF-8
    std::atomic<bool> stop{false};
    std::atomic<int64_t> gameTime{0};         // 90 kHz ticks since the film's first picture
    std::atomic<int64_t> lastPictureTime{0};  // steady-clock milliseconds
    std::atomic<uint32_t> picturesSeen{0};
    Event wake{false};
    Event done{true};
    int64_t firstTimeStamp = -1;
};

// Guest address of the byte that holds the number of the film playing.
uint32_t filmNumberAddress();

// Every picture the game's film hands out (also a repeated one): its index
// in the film (0 first), its time stamp in 90 kHz ticks (negative when it
// has none) and the film number (256 or more: unknown).
void onFilmPicture(uint32_t pictureIndex, int64_t timeStamp, uint32_t filmNumber);
// Stores the disc sector of the CD stream most recently started or moved by
// a seek; a replacement may be named "film-<sector>.mp4" after it.
void noteStreamSector(uint32_t sector);
// The sector stored last (0 before any).
uint32_t lastStreamSector();
// Stops the current replacement film without waiting.
void requestStop();
// Stops it and waits at most 300 ms for its player thread.
void stopAndWait();

// Something of the file's name that is there but cannot be played: a
// folder, a FIFO or device, a loop of links, a file that may not be read.
struct Refusal {
    std::filesystem::path path;  // empty: none
    std::string why;             // "it is a folder", "it is not a regular file", the system's words
};

// The replacement file for a file name, the serial SLUS-28514 tried before
// SLES-58416; empty when none. A regular file (or a link to one) is taken,
// in the search's order; the first entry of that name met on the way that
// is there but is not one goes into `refused` when it is given and still
// empty. A link that leads nowhere is not there.
std::filesystem::path findReplacement(const std::string& fileName, Refusal* refused = nullptr);
// The search for one serial below the program's folder.
std::filesystem::path findReplacementFiles(const std::string& serial, const std::string& fileName,
                                           Refusal* refused = nullptr);
// The same below another folder (the tests').
std::filesystem::path findReplacementFilesIn(const std::filesystem::path& programFolder, const std::string& serial,
                                             const std::string& fileName, Refusal* refused = nullptr);

// --- for the tests ------------------------------------------------------------
// The program folder the search uses instead of the program's own (empty:
// the program's), the steady clock in milliseconds, and whether player
// threads start at all (a test may drive the Session itself).
void setSearchFolderForTesting(const std::filesystem::path& folder);
void setClockForTesting(int64_t (*nowMs)());
void setPlayerStartForTesting(bool start);
// How a started film's player thread is started (null: a detached thread,
// as setPlayerStartForTesting(true) sets; false sets a starter of none); a
// starter that throws stands for a thread that cannot be had.
using PlayerStarter = void (*)(std::shared_ptr<Session> session);
void setPlayerStarterForTesting(PlayerStarter starter);
// The current Session (null when none), and the process's report sets
// and switch cleared.
std::shared_ptr<Session> currentSession();
void resetForTesting();

}  // namespace HdFilm
