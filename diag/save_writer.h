#pragma once
// The save writer: turns one save request into a folder of JPEG contact
// sheets, "log.txt", "summary.txt" and "info.txt", continues the folder of
// an earlier stage of the same trouble, and prunes old save folders.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "diag/black_box_config.h"
#include "diag/captured_log.h"
#include "diag/frame_capture.h"
#include "diag/watcher.h"

namespace BlackBox {

struct SaveOrder {
    std::string reason;
    int32_t imageCount = 25;
    bool followUp = false;
    bool crash = false;
};

// What a save reads besides the ring and the log.
struct SaveSources {
    const BlackBoxConfig* config = nullptr;
    FrameCapture* capture = nullptr;
    CapturedLog* log = nullptr;
    SpeedHistory* speed = nullptr;
    std::function<double()> now;  // seconds since the black box started
    std::function<std::string()> crashText;
    std::function<bool()> progressSeen;
    // The sentinel's status and its last findings (oldest first) with their
    // total count; null when there is no sentinel.
    std::function<void(std::string&, std::vector<SentinelFinding>&, uint64_t&)> sentinel;
};

// Draws text in the label font at the pixel (RGB, rowBytes apart).
void drawLabel(uint8_t* pixel, size_t rowBytes, const char* text);

// Whether a folder name has the form of a save folder
// ("%Y-%m-%d_%H-%M-%S_reason", or with a counter "%Y-%m-%d_%H-%M-%S.N_reason"
// for a later save of the same second and reason).
bool isSaveFolderName(const std::string& name);

// The folders to delete so that at most kept saves stay (at least 1),
// counting the save being written: slow saves first, else the oldest, in
// the order of time and counter. When the save is yet to come (saveToCome),
// it is not among names and takes one of the places; otherwise it is the
// newest of names and is never chosen.
std::vector<std::string> foldersToPrune(std::vector<std::string> names, int32_t kept, bool saveToCome = false);

// Whether a folder whose name has the save folder form is one of the black
// box's: it carries the black box's "info.txt", or it holds nothing but files
// of the names a save writes (none at all, or cut ones: a save that a crash
// of the saver or a full disk left unfinished). A folder that also holds
// anything else, without that "info.txt", is someone else's.
bool isOwnSaveFolder(const std::string& path);

// One file of a save, written through stdio. It keeps the first failure
// (the open, a short write, the flush or the close), so a full disk is
// never taken for a written file.
class SaveFile {
public:
    SaveFile(const std::string& path, const char* mode);
    ~SaveFile();
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    std::FILE* stream() const { return file_; }
    void write(const void* data, size_t size);
    // Flushes and closes; true when every byte reached the file.
    bool close();
    // The reason of the failure, empty when there is none.
    std::string error() const;

private:
    std::FILE* file_;
    int error_ = 0;
};

class SaveWriter {
public:
    explicit SaveWriter(SaveSources sources);
    // Writes one save; returns its note line, which names every file that
    // did not reach the disk whole, and says so when nothing did.
    std::string write(const SaveOrder& order);
    // The folder of the last save; empty when it could not be made.
    const std::string& currentFolder() const { return currentFolder_; }

private:
    int writeSheets(const std::vector<int32_t>& slots, bool freshFolder, std::string& infoLines, int& imagesWritten);
    void writeLog(double now, std::string& infoLines);
    // Closes a text file of the save and counts it, or names it as failed.
    void noteText(SaveFile& file, const char* name, std::string& infoLines);
    bool makeFreshFolder(const std::string& reason, std::string& problem);
    std::string failedList(size_t from) const;
    // Deletes old saves before a save is written, so that the save finds
    // their room; a save yet to come keeps one place for itself.
    void prune(bool saveToCome);

    SaveSources in_;
    const BlackBoxConfig& config_;
    std::vector<uint8_t> sheet_;
    std::vector<LogEntry> snapshot_;
    uint64_t snapshotSequence_ = 0;
    double saveTime_ = 0.0;
    uint64_t framesAtSave_ = 0;
    std::string currentFolder_;
    std::string lastReason_;
    uint64_t savedFrameMin_ = 0;
    uint64_t savedFrameMax_ = 0;
    std::string sheetList_;
    std::string newestSheetTiles_;
    double newestSheetStart_ = -1.0;
    std::vector<std::string> failed_;  // "name (reason)" of this save's failed files
    int filesWritten_ = 0;             // files of this save written whole
};

// Bytes of one contact sheet of the full size.
size_t sheetBytes(const BlackBoxConfig& config);

}  // namespace BlackBox
