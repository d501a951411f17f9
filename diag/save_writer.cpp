#include "diag/save_writer.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "diag/save_summary.h"

namespace BlackBox {

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kBackground = 90;
constexpr int kLabelRows = 18;
constexpr int kCellWidth = 12;

struct Glyph {
    char character;
    uint8_t rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'x', {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}}, {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {'s', {0x00, 0x00, 0x0F, 0x10, 0x0E, 0x01, 0x1E}},
};

const uint8_t* glyphOf(char c) {
    for (const Glyph& glyph : kGlyphs) {
        if (glyph.character == c) return glyph.rows;
    }
    return nullptr;
}

std::string format(const char* pattern, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

void appendToFile(void* context, void* data, int size) {
    std::fwrite(data, 1, size_t(size), static_cast<std::FILE*>(context));
}

std::string localTimeName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[32];
    if (localtime_r(&now, &local) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local) == 0) {
        return "unknown";
    }
    return text;
}

// A save folder of this black box carries its own "info.txt".
bool carriesInfo(const fs::path& folder) {
    std::ifstream info(folder / "info.txt", std::ios::binary);
    char head[8] = {};
    info.read(head, 8);
    return info.gcount() == 8 && std::memcmp(head, "reason: ", 8) == 0;
}

}  // namespace

size_t sheetBytes(const BlackBoxConfig& config) {
    const size_t c = size_t(config.sheetColumns);
    const size_t width = c * size_t(config.thumbnailWidth) + size_t(config.sheetGap) * (c - 1);
    const size_t height = size_t(config.sheetGap) * (c - 1) + c * size_t(config.thumbnailHeight);
    return width * height * 3;
}

void drawLabel(uint8_t* pixel, size_t rowBytes, const char* text) {
    const size_t length = std::strlen(text);
    const size_t width = size_t(kCellWidth) * length + 4;
    for (int row = 0; row < kLabelRows; ++row) std::memset(pixel + size_t(row) * rowBytes, 0, width * 3);
    for (size_t i = 0; i < length; ++i) {
        const uint8_t* rows = glyphOf(text[i]);
        if (rows == nullptr) continue;
        for (int r = 0; r < 7; ++r) {
            for (int c = 0; c < 5; ++c) {
                if ((rows[r] & (16 >> c)) == 0) continue;
                for (int dy = 0; dy < 2; ++dy) {
                    uint8_t* dot = pixel + size_t(2 + 2 * r + dy) * rowBytes + (i * kCellWidth + 2 + 2 * size_t(c)) * 3;
                    std::memset(dot, 255, 6);
                }
            }
        }
    }
}

bool isSaveFolderName(const std::string& n) {
    if (n.size() < 21 || !std::isdigit(static_cast<unsigned char>(n[0]))) return false;
    for (size_t dash : {4, 7, 13, 16}) {
        if (n[dash] != '-') return false;
    }
    return n[10] == '_' && n[19] == '_';
}

std::vector<std::string> foldersToPrune(std::vector<std::string> names, int32_t kept) {
    std::sort(names.begin(), names.end());
    // The save just written is the newest and always stays.
    const size_t keep = size_t(std::max(kept, 1));
    std::vector<std::string> doomed;
    while (names.size() > keep) {
        auto victim = names.begin();
        for (auto it = names.begin(); it + 1 != names.end(); ++it) {
            if (it->find("_slow") != std::string::npos) {
                victim = it;
                break;
            }
        }
        doomed.push_back(*victim);
        names.erase(victim);
    }
    return doomed;
}

SaveWriter::SaveWriter(SaveSources sources) : in_(std::move(sources)), config_(*in_.config), sheet_(sheetBytes(config_), 0) {}

int SaveWriter::writeSheets(const std::vector<int32_t>& slots, bool freshFolder, std::string& infoLines) {
    const int c = config_.sheetColumns;
    const int w = config_.thumbnailWidth;
    const int h = config_.thumbnailHeight;
    const int gap = config_.sheetGap;
    const int sheetWidth = c * w + gap * (c - 1);
    const size_t rowBytes = size_t(sheetWidth) * 3;
    const size_t perSheet = size_t(c) * size_t(c);
    int written = 0;
    FrameCapture& ring = *in_.capture;
    for (size_t first = 0; first < slots.size(); first += perSheet) {
        const size_t tiles = std::min(perSheet, slots.size() - first);
        const int rows = int((tiles + size_t(c) - 1) / size_t(c));
        const int sheetHeight = rows * h + gap * (rows - 1);
        std::memset(sheet_.data(), kBackground, rowBytes * size_t(sheetHeight));
        for (size_t u = 0; u < tiles; ++u) {
            const int32_t slot = slots[first + u];
            const ThumbnailRecord& record = ring.record(slot);
            uint8_t* origin = sheet_.data() + size_t(int(u / size_t(c)) * (h + gap)) * rowBytes +
                              size_t(int(u % size_t(c)) * (w + gap)) * 3;
            const uint8_t* thumbnail = ring.thumbnail(slot);
            for (int row = 0; row < h; ++row) {
                std::memcpy(origin + size_t(row) * rowBytes, thumbnail + size_t(row) * size_t(w) * 3, size_t(w) * 3);
            }
            const std::string top = record.repeats >= 2
                                        ? format("#%llux%u", (unsigned long long)record.frame, unsigned(record.repeats))
                                        : format("#%llu", (unsigned long long)record.frame);
            drawLabel(origin, rowBytes, top.c_str());
            drawLabel(origin + size_t(h - kLabelRows) * rowBytes, rowBytes, format("%.2fs", record.time).c_str());
        }
        const ThumbnailRecord& head = ring.record(slots[first]);
        const ThumbnailRecord& tail = ring.record(slots[first + tiles - 1]);
        const std::string name =
            format("frames_%07llu-%07llu.jpg", (unsigned long long)head.frame, (unsigned long long)tail.frame);
        std::FILE* file = std::fopen((currentFolder_ + "/" + name).c_str(), "wb");
        if (file == nullptr) continue;
        const int quality = config_.jpegQuality != 0 ? config_.jpegQuality : 90;
        stbi_write_jpg_to_func(appendToFile, file, sheetWidth, sheetHeight, 3, sheet_.data(), quality);
        std::fclose(file);
        infoLines += format("%s: %d images, from %.2f s to %.2f s\n", name.c_str(), int(tiles), head.time, tail.time);
        if (!sheetList_.empty()) sheetList_ += "; ";
        sheetList_ += format("%s (#%llu %.2f s to #%llu %.2f s)", name.c_str(), (unsigned long long)head.frame,
                             head.time, (unsigned long long)tail.frame, tail.time);
        if (first + perSheet >= slots.size() && freshFolder) {
            newestSheetTiles_.clear();
            newestSheetStart_ = head.time;
            for (size_t j = 0; j < tiles; ++j) {
                const ThumbnailRecord& r = ring.record(slots[first + j]);
                if (j % size_t(c) == 0) newestSheetTiles_ += format("  %d-%d:", int(j + 1), int(std::min(j + size_t(c), tiles)));
                newestSheetTiles_ += format(" #%llu %.2f", (unsigned long long)r.frame, r.time);
                if (r.repeats >= 2) newestSheetTiles_ += format(" x%u", unsigned(r.repeats));
                if (r.dark) newestSheetTiles_ += " B";
                newestSheetTiles_ += (j % size_t(c) == size_t(c) - 1 || j + 1 == tiles) ? "\n" : " |";
            }
        }
        ++written;
    }
    return written;
}

void SaveWriter::writeLog(double now) {
    std::FILE* file = std::fopen((currentFolder_ + "/log.txt").c_str(), "wb");
    if (file == nullptr) return;
    std::fprintf(file, "# frame number (same as on the images), seconds since the start, text\n");
    const uint64_t s = snapshotSequence_;
    const uint64_t first = s > CapturedLog::kCapacity ? s - CapturedLog::kCapacity : 0;
    std::vector<const LogEntry*> chosen;
    for (uint64_t n = s; n > first && chosen.size() < 300; --n) {
        const LogEntry& entry = snapshot_[(n - 1) % CapturedLog::kCapacity];
        if (!entry.periodic || now - entry.time <= 30.0) chosen.push_back(&entry);
    }
    for (size_t k = chosen.size(); k-- > 0;) {
        std::fprintf(file, "#%llu %.2f %s\n", (unsigned long long)chosen[k]->frame, chosen[k]->time, chosen[k]->text);
    }
    std::fclose(file);
}

void SaveWriter::prune() {
    std::error_code error;
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(config_.folder, error)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory(error) && isSaveFolderName(name) && carriesInfo(entry.path())) names.push_back(name);
    }
    const std::string newest = fs::path(currentFolder_).filename().string();
    for (const std::string& name : foldersToPrune(names, config_.savesKept)) {
        if (name == newest) continue;
        fs::remove_all(fs::path(config_.folder) / name, error);
    }
}

std::string SaveWriter::write(const SaveOrder& order) {
    const auto started = std::chrono::steady_clock::now();
    FrameCapture& ring = *in_.capture;
    saveTime_ = in_.now();
    framesAtSave_ = ring.framesShown.load();
    ring.freeze();

    const bool continued = order.followUp && !currentFolder_.empty() && lastReason_ == order.reason;
    if (!continued) {
        const std::string name = format("%s_%s", localTimeName().c_str(), order.reason.c_str()).substr(0, 79);
        currentFolder_ = config_.folder + std::string("/") + name;
        std::error_code error;
        fs::create_directories(currentFolder_, error);
        lastReason_ = order.reason.substr(0, 31);
        savedFrameMin_ = savedFrameMax_ = 0;
        sheetList_.clear();
        newestSheetTiles_.clear();
        newestSheetStart_ = -1.0;
    }

    const uint64_t written = ring.thumbnailsWritten.load();
    const uint64_t n = std::min<uint64_t>({uint64_t(std::max(order.imageCount, 0)), written,
                                           uint64_t(ring.imagesInRam() - 1)});
    std::vector<int32_t> slots;
    for (uint64_t k = 0; k < n; ++k) {
        const int32_t slot = int32_t((written - 1 - k) % uint64_t(ring.imagesInRam()));
        const uint64_t frame = ring.record(slot).frame;
        if (continued && frame >= savedFrameMin_ && frame <= savedFrameMax_) continue;
        slots.push_back(slot);
    }
    std::reverse(slots.begin(), slots.end());
    std::string infoLines;
    int sheets = 0;
    if (!slots.empty()) {
        sheets = writeSheets(slots, !continued, infoLines);
        const uint64_t firstFrame = ring.record(slots.front()).frame;
        const uint64_t lastFrame = ring.record(slots.back()).frame;
        if (savedFrameMin_ == 0 || firstFrame < savedFrameMin_) savedFrameMin_ = firstFrame;
        savedFrameMax_ = std::max(savedFrameMax_, lastFrame);
    }
    // The newest record is read while the ring still stands still.
    const uint64_t thumbnails = ring.thumbnailsWritten.load();
    const ThumbnailRecord newest =
        thumbnails != 0 ? ring.record(int32_t((thumbnails - 1) % uint64_t(ring.imagesInRam()))) : ThumbnailRecord{};
    ring.unfreeze();

    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    const std::string note = format("[blackbox] %s: %d images on %d sheets in %s, %.0f ms", order.reason.c_str(),
                                    int(slots.size()), sheets, currentFolder_.c_str(), ms);
    const double now = in_.now();
    in_.log->append(note.c_str(), false, ring.framesShown.load(), now);
    snapshotSequence_ = in_.log->copyTo(snapshot_);
    writeLog(now);

    if (std::FILE* file = std::fopen((currentFolder_ + "/summary.txt").c_str(), "wb")) {
        SummaryInputs summary;
        summary.config = &config_;
        summary.saveTime = saveTime_;
        summary.now = in_.now();
        summary.framesAtSave = framesAtSave_;
        summary.reason = order.reason;
        summary.crashText = in_.crashText ? in_.crashText() : std::string();
        summary.history = in_.speed->copy();
        summary.bestFramesPerSecond = in_.speed->bestFramesPerSecond.load();
        summary.hasNewestRecord = thumbnails != 0;
        summary.newestRecord = newest;
        summary.lastFrameTime = ring.lastFrameTime.load();
        if (in_.sentinel) {
            summary.sentinelExists = true;
            in_.sentinel(summary.sentinelStatus, summary.findings, summary.findingCount);
        }
        summary.logRing = &snapshot_;
        summary.logSequence = snapshotSequence_;
        summary.sheetList = sheetList_;
        summary.newestSheetTiles = newestSheetTiles_;
        summary.newestSheetStart = newestSheetStart_;
        summary.progressSeen = in_.progressSeen ? in_.progressSeen() : false;
        writeSummary(file, summary);
        std::fclose(file);
    }

    if (std::FILE* info = std::fopen((currentFolder_ + "/info.txt").c_str(), continued ? "ab" : "wb")) {
        std::fprintf(info, "reason: %s\nframe %llu, %.2f s since the start, up to %d images asked\n",
                     order.reason.c_str(), (unsigned long long)ring.framesShown.load(), now, order.imageCount);
        const std::string crash = in_.crashText ? in_.crashText() : std::string();
        if (!crash.empty()) std::fprintf(info, "%s\n", crash.c_str());
        std::fputs(infoLines.c_str(), info);
        std::fclose(info);
    }
    prune();
    return note;
}

}  // namespace BlackBox
