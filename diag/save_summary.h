#pragma once
// "summary.txt" of a save: a page of plain English read beside the contact
// sheets, written from the black box's memory.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "diag/black_box_config.h"
#include "diag/captured_log.h"
#include "diag/frame_capture.h"
#include "diag/watcher.h"

namespace BlackBox {

struct SummaryInputs {
    const BlackBoxConfig* config = nullptr;
    double saveTime = 0.0;  // T
    double now = 0.0;       // when the summary is written
    uint64_t framesAtSave = 0;
    std::string reason;
    std::string crashText;
    std::vector<SpeedRecord> history;  // oldest first; only those up to T + 0.5 are used
    bool hasNewestRecord = false;      // thumbnailsWritten is not 0
    ThumbnailRecord newestRecord;
    double lastFrameTime = 0.0;
    double bestFramesPerSecond = 0.0;
    bool sentinelExists = false;
    std::string sentinelStatus;
    std::vector<SentinelFinding> findings;  // the last ones kept, oldest first
    uint64_t findingCount = 0;              // all findings so far
    const std::vector<LogEntry>* logRing = nullptr;  // the snapshot ring
    uint64_t logSequence = 0;                        // S
    std::string sheetList;
    std::string newestSheetTiles;
    double newestSheetStart = -1.0;
    bool progressSeen = false;
};

void writeSummary(std::FILE* file, const SummaryInputs& in);

}  // namespace BlackBox
