#pragma once
// The save writer: turns one save request into a folder of JPEG contact
// sheets, "log.txt", "summary.txt" and "info.txt", continues the folder of
// an earlier stage of the same trouble, and prunes old save folders.

#include <cstdint>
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

// Whether a folder name has the form of a save folder ("%Y-%m-%d_%H-%M-%S_reason").
bool isSaveFolderName(const std::string& name);

// The folders to delete so that at most kept saves stay: slow saves first
// (never the newest folder), else the oldest. names sorted by time; the
// newest save (the one just written) is never chosen, whatever kept says.
std::vector<std::string> foldersToPrune(std::vector<std::string> names, int32_t kept);

class SaveWriter {
public:
    explicit SaveWriter(SaveSources sources);
    // Writes one save; returns its note line.
    std::string write(const SaveOrder& order);
    const std::string& currentFolder() const { return currentFolder_; }

private:
    int writeSheets(const std::vector<int32_t>& slots, bool freshFolder, std::string& infoLines);
    void writeLog(double now);
    void prune();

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
};

// Bytes of one contact sheet of the full size.
size_t sheetBytes(const BlackBoxConfig& config);

}  // namespace BlackBox
