/*
 * Puts one save of the black box on disk: a folder with contact sheets of recent frames, a log, a
 * summary and an info page. SaveWriter::write runs the whole save: it freezes the image ring,
 * prunes old folders, makes or reuses a folder, draws the sheets, unfreezes the ring and then
 * writes the texts, info.txt last because it reports on the other files. Files go through
 * SaveFile, which keeps the first error, and failures gather in failed_ for the returned note.
 * Pruning later recognises and orders saves by the fixed layout of their folder names.
 */
#include "diag/save_writer.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "diag/save_summary.h"

namespace BlackBox {

namespace fs = std::filesystem;

namespace {

// Grey level of the gaps between thumbnails and of the unused cells in a sheet's last row.
constexpr uint8_t kBackground = 90;
// Two blank rows, seven glyph rows drawn at double size (14), and two blank rows again.
constexpr int kLabelRows = 18;
// Five glyph columns at double size take 10 pixels; the other 2 separate the characters.
constexpr int kCellWidth = 12;

// A 5 by 7 bitmap: the low five bits of each row are its pixels, with bit 4 (value 16) on the
// left.
struct Glyph {
    char character;
    uint8_t rows[7];
};
// Holds just the characters the labels use, as in "#120x3" and "4.56s"; a label with a new
// character needs its glyph here.
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'x', {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}}, {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {'s', {0x00, 0x00, 0x0F, 0x10, 0x0E, 0x01, 0x1E}},
};

// Returns nullptr for a character without a glyph, which drawLabel turns into an empty cell.
const uint8_t* glyphOf(char c) {
    for (const Glyph& glyph : kGlyphs) {
        if (glyph.character == c) return glyph.rows;
    }
    return nullptr;
}

// The result is cut at 511 characters. Strings must be passed as c_str(), since the values go
// straight into a C variable argument list.
std::string format(const char* pattern, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

}  // namespace

// EIO stands in when fopen leaves no errno, so a file that did not open has a nonzero error_.
SaveFile::SaveFile(const std::string& path, const char* mode) : file_(std::fopen(path.c_str(), mode)) {
    if (file_ == nullptr) error_ = errno != 0 ? errno : EIO;
}

// Closes a file that was left open but drops any error; only close() tells whether the data
// arrived.
SaveFile::~SaveFile() {
    if (file_ != nullptr) std::fclose(file_);
}

// After the first error the remaining data is dropped, so error_ keeps the original cause and not
// a consequence of it.
void SaveFile::write(const void* data, size_t size) {
    if (file_ == nullptr || error_ != 0 || size == 0) return;
    if (std::fwrite(data, 1, size, file_) != size) error_ = errno != 0 ? errno : EIO;
}

// Returns true only if opening, writing, flushing and closing all succeeded. A file that never
// opened, or is already closed, gives false; error() can still be asked afterwards.
bool SaveFile::close() {
    if (file_ == nullptr) return false;
    // A write that failed inside a formatting call leaves only the stream's
    // error flag; flushing what is left names the reason.
    errno = 0;
    if (std::fflush(file_) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
    if (std::ferror(file_) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
    errno = 0;
    // fclose ends the stream even when it fails, so file_ is cleared either way and the destructor
    // does not close it twice.
    if (std::fclose(file_) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
    file_ = nullptr;
    return error_ == 0;
}

std::string SaveFile::error() const { return error_ != 0 ? std::strerror(error_) : std::string(); }

namespace {

// Callback for the JPEG encoder, which hands over its output in pieces; context is the SaveFile.
// It cannot report failure to the encoder, so writeSheets learns of a failed write from close().
void appendToFile(void* context, void* data, int size) {
    static_cast<SaveFile*>(context)->write(data, size_t(size));
}

// "name (reason)" of a file that did not reach the disk whole.
std::string failure(const char* name, const SaveFile& file) { return std::string(name) + " (" + file.error() + ")"; }

// The time is 19 characters long, laid out as YYYY-MM-DD_HH-MM-SS, and reasonMark checks those
// positions. A folder named with "unknown" fails that check and is therefore not pruned.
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

// The names of the files a save writes.
bool isSaveFileName(const std::string& name) {
    if (name == "info.txt" || name == "log.txt" || name == "summary.txt" || name == "state.txt") return true;
    return name.size() > 11 && name.compare(0, 7, "frames_") == 0 && name.compare(name.size() - 4, 4, ".jpg") == 0;
}

}  // namespace

// Size of a full sheet of c by c thumbnails at three bytes a pixel. With 4 columns, width 320 and
// gap 4, a row is 4 * 320 + 4 * 3 = 1292 pixels. Needs at least one column, because c - 1 is
// unsigned.
size_t sheetBytes(const BlackBoxConfig& config) {
    const size_t c = size_t(config.sheetColumns);
    const size_t width = c * size_t(config.thumbnailWidth) + size_t(config.sheetGap) * (c - 1);
    const size_t height = size_t(config.sheetGap) * (c - 1) + c * size_t(config.thumbnailHeight);
    return width * height * 3;
}

// Draws white text on a black box whose top left corner is pixel. Nothing is clipped: the caller
// must leave room for 18 rows and 12 pixels per character plus 4, so "#120x3" needs 76 pixels.
void drawLabel(uint8_t* pixel, size_t rowBytes, const char* text) {
    const size_t length = std::strlen(text);
    const size_t width = size_t(kCellWidth) * length + 4;
    for (int row = 0; row < kLabelRows; ++row) std::memset(pixel + size_t(row) * rowBytes, 0, width * 3);
    for (size_t i = 0; i < length; ++i) {
        const uint8_t* rows = glyphOf(text[i]);
        if (rows == nullptr) continue;
        for (int r = 0; r < 7; ++r) {
            for (int c = 0; c < 5; ++c) {
                // 16 >> c walks from the leftmost bit to the rightmost as c grows.
                if ((rows[r] & (16 >> c)) == 0) continue;
                for (int dy = 0; dy < 2; ++dy) {
                    // Each set bit becomes a 2 by 2 dot, six bytes on each of two rows. For the
                    // second character (i = 1) and column c = 3 the dot starts 12 + 2 + 6 = 20
                    // pixels from the left.
                    uint8_t* dot = pixel + size_t(2 + 2 * r + dy) * rowBytes + (i * kCellWidth + 2 + 2 * size_t(c)) * 3;
                    std::memset(dot, 255, 6);
                }
            }
        }
    }
}

namespace {

// Where the reason's "_" stands in a save folder name, after the time and an
// optional counter ".N"; 0 when the name has no such form.
size_t reasonMark(const std::string& n) {
    // The shortest name that fits is 19 characters of time, the "_" and one character of reason.
    if (n.size() < 21 || !std::isdigit(static_cast<unsigned char>(n[0]))) return 0;
    for (size_t dash : {4, 7, 13, 16}) {
        if (n[dash] != '-') return 0;
    }
    if (n[10] != '_') return 0;
    if (n[19] == '_') return 19;
    if (n[19] != '.') return 0;
    size_t at = 20;
    while (at < n.size() && std::isdigit(static_cast<unsigned char>(n[at]))) ++at;
    // Needs at least one digit after the "." and at least one character after the "_". A time
    // followed by ".12_hang" gives 22.
    return at > 20 && at + 1 < n.size() && n[at] == '_' ? at : 0;
}

// The counter of a save folder name: 1 for a name without one.
unsigned long saveCounter(const std::string& n) {
    // A mark beyond 19 means a counter starts at position 20; strtoul stops at the "_" after it.
    const size_t mark = reasonMark(n);
    return mark > 19 ? std::strtoul(n.c_str() + 20, nullptr, 10) : 1;
}

// Save folders in the order they were made: by time, then by counter (".10"
// after ".9"), then by name.
bool madeBefore(const std::string& a, const std::string& b) {
    // The fields of the time have fixed widths and run from year to second, so comparing them as
    // text orders them by time.
    const int time = a.compare(0, 19, b, 0, 19);
    if (time != 0) return time < 0;
    const unsigned long ca = saveCounter(a);
    const unsigned long cb = saveCounter(b);
    if (ca != cb) return ca < cb;
    return a < b;
}

}  // namespace

bool isSaveFolderName(const std::string& n) { return reasonMark(n) != 0; }

// Decides whether prune may delete a folder. An info.txt with the right start is enough; without
// one, every entry must be a regular file with a name a save uses. An empty folder passes, while a
// folder that cannot be listed does not.
bool isOwnSaveFolder(const std::string& path) {
    if (carriesInfo(path)) return true;
    std::error_code error;
    fs::directory_iterator entries(path, error);
    if (error) return false;
    for (const fs::directory_entry& entry : entries) {
        if (!entry.is_regular_file(error) || !isSaveFileName(entry.path().filename().string())) return false;
    }
    return true;
}

// Returns the folders to delete, in order of deletion. Those with "_slow" in the name go first,
// oldest first, and then the oldest of the rest. With kept = 2 and no save to come, the folders
// hang, slow, hang from old to new lose the slow one.
std::vector<std::string> foldersToPrune(std::vector<std::string> names, int32_t kept, bool saveToCome) {
    std::sort(names.begin(), names.end(), madeBefore);
    // The save being written always stays: it is the newest of names, or
    // the one to come, which takes a place of its own.
    const size_t keep = size_t(std::max(kept, 1)) - (saveToCome ? 1 : 0);
    std::vector<std::string> doomed;
    while (names.size() > keep) {
        auto victim = names.begin();
        // Without a save to come, the last name is left out of the search, so the save being
        // written is not chosen even if it is a "_slow" one. The loop then runs only with two or
        // more names, so begin() is not that last one either.
        for (auto it = names.begin(); it != names.end() - (saveToCome ? 0 : 1); ++it) {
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

// sheet_ is sized once for a full sheet and reused for each one. The initialisers read in_ and
// then config_, so the members must be declared in that order.
SaveWriter::SaveWriter(SaveSources sources) : in_(std::move(sources)), config_(*in_.config), sheet_(sheetBytes(config_), 0) {}

// Expects slots oldest first and the ring frozen, as records and thumbnails are read in place.
// Returns the number of sheets written whole and adds their tiles to imagesWritten. A sheet that
// fails is noted in failed_ and infoLines, and the next one is still tried.
int SaveWriter::writeSheets(const std::vector<int32_t>& slots, bool freshFolder, std::string& infoLines,
                            int& imagesWritten) {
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
        // Rounds up, so a partly filled last sheet is only as high as it needs: 5 tiles in 4
        // columns give (5 + 3) / 4 = 2 rows.
        const int rows = int((tiles + size_t(c) - 1) / size_t(c));
        const int sheetHeight = rows * h + gap * (rows - 1);
        std::memset(sheet_.data(), kBackground, rowBytes * size_t(sheetHeight));
        for (size_t u = 0; u < tiles; ++u) {
            const int32_t slot = slots[first + u];
            const ThumbnailRecord& record = ring.record(slot);
            // Tiles run left to right, then down. With 4 columns, u = 5 is row 1, column 1: one
            // thumbnail and one gap down, and the same to the right.
            uint8_t* origin = sheet_.data() + size_t(int(u / size_t(c)) * (h + gap)) * rowBytes +
                              size_t(int(u % size_t(c)) * (w + gap)) * 3;
            const uint8_t* thumbnail = ring.thumbnail(slot);
            for (int row = 0; row < h; ++row) {
                std::memcpy(origin + size_t(row) * rowBytes, thumbnail + size_t(row) * size_t(w) * 3, size_t(w) * 3);
            }
            const std::string top = record.repeats >= 2
                                        ? format("#%llux%u", (unsigned long long)record.frame, unsigned(record.repeats))
                                        : format("#%llu", (unsigned long long)record.frame);
            // The labels go on after the copy because they cover the top and bottom 18 rows of the
            // thumbnail itself.
            drawLabel(origin, rowBytes, top.c_str());
            drawLabel(origin + size_t(h - kLabelRows) * rowBytes, rowBytes, format("%.2fs", record.time).c_str());
        }
        const ThumbnailRecord& head = ring.record(slots[first]);
        const ThumbnailRecord& tail = ring.record(slots[first + tiles - 1]);
        // Padding to seven digits makes the names sort by frame number. isSaveFileName knows
        // sheets by this "frames_" and ".jpg" form, so the two must change together.
        const std::string name =
            format("frames_%07llu-%07llu.jpg", (unsigned long long)head.frame, (unsigned long long)tail.frame);
        const std::string path = currentFolder_ + "/" + name;
        SaveFile file(path, "wb");
        if (!file.isOpen()) {
            failed_.push_back(failure(name.c_str(), file));
            infoLines += format("%s: failed to write (%s)\n", name.c_str(), file.error().c_str());
            continue;
        }
        const int quality = config_.jpegQuality != 0 ? config_.jpegQuality : 90;
        const bool encoded = stbi_write_jpg_to_func(appendToFile, &file, sheetWidth, sheetHeight, 3, sheet_.data(), quality) != 0;
        // close() comes first so that it runs even when the encoder failed: the last buffered
        // bytes are checked and the file is shut before it is removed.
        const bool whole = file.close() && encoded;
        if (!whole) {
            // A cut sheet has no end-of-image mark and would mislead whoever
            // opens it: it goes, and the save says why.
            const std::string reason = encoded ? file.error() : std::string("the encoder failed");
            std::error_code ignored;
            fs::remove(path, ignored);
            failed_.push_back(name + " (" + reason + ")");
            infoLines += format("%s: failed to write (%s), removed\n", name.c_str(), reason.c_str());
            continue;
        }
        imagesWritten += int(tiles);
        infoLines += format("%s: %d images, from %.2f s to %.2f s\n", name.c_str(), int(tiles), head.time, tail.time);
        if (!sheetList_.empty()) sheetList_ += "; ";
        sheetList_ += format("%s (#%llu %.2f s to #%llu %.2f s)", name.c_str(), (unsigned long long)head.frame,
                             head.time, (unsigned long long)tail.frame, tail.time);
        // Only the last sheet of a fresh folder is described tile by tile; a follow-up leaves that
        // text as it was. If this sheet failed, the code above has already moved on and the text
        // stays empty.
        if (first + perSheet >= slots.size() && freshFolder) {
            newestSheetTiles_.clear();
            newestSheetStart_ = head.time;
            for (size_t j = 0; j < tiles; ++j) {
                const ThumbnailRecord& r = ring.record(slots[first + j]);
                // Opens a line of text for each row of the sheet, with tiles counted from 1: 6
                // tiles in 4 columns give "1-4:" and "5-6:".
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

// Picks entries from newest to oldest and prints them oldest first. At most 300 are kept, and
// periodic entries older than 30 seconds are passed over without using up that number.
void SaveWriter::writeLog(double now, std::string& infoLines) {
    SaveFile file(currentFolder_ + "/log.txt", "wb");
    if (file.isOpen()) {
        std::fprintf(file.stream(), "# frame number (same as on the images), seconds since the start, text\n");
        const uint64_t s = snapshotSequence_;
        // Entry n lies at (n - 1) % kCapacity, so only the last kCapacity entries still exist. If
        // the capacity were 1000 and s 1200, first would be 200 and entries 1200 down to 201 could
        // be read.
        const uint64_t first = s > CapturedLog::kCapacity ? s - CapturedLog::kCapacity : 0;
        std::vector<const LogEntry*> chosen;
        for (uint64_t n = s; n > first && chosen.size() < 300; --n) {
            const LogEntry& entry = snapshot_[(n - 1) % CapturedLog::kCapacity];
            if (!entry.periodic || now - entry.time <= 30.0) chosen.push_back(&entry);
        }
        for (size_t k = chosen.size(); k-- > 0;) {
            std::fprintf(file.stream(), "#%llu %.2f %s\n", (unsigned long long)chosen[k]->frame, chosen[k]->time,
                         chosen[k]->text);
        }
    }
    noteText(file, "log.txt", infoLines);
}

// Closes a text file and counts it, or records why it failed. Errors of the fprintf calls before
// it surface only here, so each text file must end with this call, including one that did not
// open.
void SaveWriter::noteText(SaveFile& file, const char* name, std::string& infoLines) {
    if (file.close()) {
        ++filesWritten_;
        return;
    }
    failed_.push_back(failure(name, file));
    infoLines += format("%s: failed to write (%s)\n", name, file.error().c_str());
}

// saveToCome is true when a new folder is about to be made, which then gets one of the savesKept
// places. Only folders passing both the name and the content test are candidates.
void SaveWriter::prune(bool saveToCome) {
    std::error_code error;
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(config_.folder, error)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory(error) && isSaveFolderName(name) && isOwnSaveFolder(entry.path().string())) {
            names.push_back(name);
        }
    }
    // A continued save's folder is the one being written.
    const std::string current = saveToCome ? std::string() : fs::path(currentFolder_).filename().string();
    for (const std::string& name : foldersToPrune(names, config_.savesKept, saveToCome)) {
        // The current folder need not sort last if the clock was set back, so it is skipped by
        // name as well.
        if (name == current) continue;
        fs::remove_all(fs::path(config_.folder) / name, error);
    }
}

// On success currentFolder_ exists and was made by this call. On failure it still holds the path
// that was tried, for the caller's note, and problem holds the reason.
bool SaveWriter::makeFreshFolder(const std::string& reason, std::string& problem) {
    std::error_code error;
    fs::create_directories(config_.folder, error);
    if (error) {
        currentFolder_ = config_.folder + std::string("/") + format("%s_%s", localTimeName().c_str(), reason.c_str());
        problem = error.message();
        return false;
    }
    // Each save has a folder of its own: a second save of the same reason
    // within one second takes a counter after the seconds.
    const std::string time = localTimeName();
    for (unsigned counter = 1; counter <= 100000; ++counter) {
        const std::string stamp = counter == 1 ? time : format("%s.%u", time.c_str(), counter);
        // The cut to 79 characters shortens only the reason, since the time and counter stand in
        // front.
        currentFolder_ = config_.folder + std::string("/") + format("%s_%s", stamp.c_str(), reason.c_str()).substr(0, 79);
        // create_directory returns false without an error when the folder already exists, which is
        // what leads to the next counter.
        if (fs::create_directory(currentFolder_, error)) return true;
        if (error) {
            problem = error.message();
            return false;
        }
    }
    problem = "every name of this second is taken";
    return false;
}

// Returns the note for the caller, including a list of what failed. The ring is frozen during the
// image part only, and each way out of that part must unfreeze it.
std::string SaveWriter::write(const SaveOrder& order) {
    const auto started = std::chrono::steady_clock::now();
    FrameCapture& ring = *in_.capture;
    saveTime_ = in_.now();
    framesAtSave_ = ring.framesShown.load();
    failed_.clear();
    filesWritten_ = 0;
    auto elapsed = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    };
    ring.freeze();

    // A follow-up joins the previous folder only if that one was made and had the same reason. It
    // then adds sheets, rewrites log.txt and summary.txt, and appends to info.txt.
    const bool continued = order.followUp && !currentFolder_.empty() && lastReason_ == order.reason;
    prune(!continued);
    if (!continued) {
        lastReason_ = order.reason.substr(0, 31);
        // Zero means that no frames are saved in this folder yet.
        savedFrameMin_ = savedFrameMax_ = 0;
        sheetList_.clear();
        newestSheetTiles_.clear();
        newestSheetStart_ = -1.0;
        std::string problem;
        if (!makeFreshFolder(order.reason, problem)) {
            // Nothing of this save reaches the disk; a later stage of the
            // same trouble tries a folder of its own again.
            const std::string note = format("[blackbox] %s: nothing written, the folder %s could not be made (%s), %.0f ms",
                                            order.reason.c_str(), currentFolder_.c_str(), problem.c_str(), elapsed());
            currentFolder_.clear();
            lastReason_.clear();
            ring.unfreeze();
            in_.log->append(note.c_str(), false, ring.framesShown.load(), in_.now());
            return note;
        }
    }

    const uint64_t written = ring.thumbnailsWritten.load();
    // One slot less than the ring holds: slot written % imagesInRam is the next to be overwritten
    // and is left out. With 100 slots and 250 written, slots 49 down to 0 and 99 down to 51 are
    // taken, but not 50.
    const uint64_t n = std::min<uint64_t>({uint64_t(std::max(order.imageCount, 0)), written,
                                           uint64_t(ring.imagesInRam() - 1)});
    std::vector<int32_t> slots;
    for (uint64_t k = 0; k < n; ++k) {
        const int32_t slot = int32_t((written - 1 - k) % uint64_t(ring.imagesInRam()));
        const uint64_t frame = ring.record(slot).frame;
        // These frames were already handled by an earlier stage of the same save.
        if (continued && frame >= savedFrameMin_ && frame <= savedFrameMax_) continue;
        slots.push_back(slot);
    }
    // Collected newest first, but writeSheets names and fills its sheets oldest first.
    std::reverse(slots.begin(), slots.end());
    std::string infoLines;
    int sheets = 0;
    int images = 0;
    if (!slots.empty()) {
        sheets = writeSheets(slots, !continued, infoLines, images);
        filesWritten_ += sheets;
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

    // The note counts only the images on sheets that reached the disk whole.
    const std::string head = format("[blackbox] %s: %d images on %d sheets in %s, %.0f ms", order.reason.c_str(),
                                    images, sheets, currentFolder_.c_str(), elapsed());
    // Failures up to here are in the note logged next; later ones are logged separately at the
    // end.
    const size_t sheetFailures = failed_.size();
    const std::string logged = head + failedList(0);
    const double now = in_.now();
    in_.log->append(logged.c_str(), false, ring.framesShown.load(), now);
    // Copied after the append so that log.txt contains the note of its own save. The summary reads
    // the same snapshot.
    snapshotSequence_ = in_.log->copyTo(snapshot_);
    writeLog(now, infoLines);

    {
        SaveFile file(currentFolder_ + "/summary.txt", "wb");
        if (file.isOpen()) {
            SummaryInputs summary;
            summary.config = &config_;
            summary.saveTime = saveTime_;
            summary.now = in_.now();
            summary.framesAtSave = framesAtSave_;
            summary.reason = order.reason;
            // crashText, sentinel and progressSeen may be unset, unlike the capture, speed and log
            // sources, which are used without a test.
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
            writeSummary(file.stream(), summary);
        }
        noteText(file, "summary.txt", infoLines);
    }

    {
        SaveFile info(currentFolder_ + "/info.txt", continued ? "ab" : "wb");
        if (info.isOpen()) {
            // The text must start with "reason: ", because carriesInfo looks for exactly these
            // eight bytes.
            std::fprintf(info.stream(), "reason: %s\nframe %llu, %.2f s since the start, up to %d images asked\n",
                         order.reason.c_str(), (unsigned long long)ring.framesShown.load(), now, order.imageCount);
            const std::string crash = in_.crashText ? in_.crashText() : std::string();
            if (!crash.empty()) std::fprintf(info.stream(), "%s\n", crash.c_str());
            std::fputs(infoLines.c_str(), info.stream());
        }
        // info.txt is closed by now and cannot report its own failure; that goes only into
        // failed_.
        std::string unused;
        noteText(info, "info.txt", unused);
    }

    // What failed after the note went into the log is logged too, so a later
    // save's "log.txt" shows it.
    if (failed_.size() > sheetFailures) {
        // substr(2) drops the "; " that failedList puts in front for joining to a note. The list
        // is not empty here, so the cut is in range.
        const std::string later = format("[blackbox] %s: ", order.reason.c_str()) + failedList(sheetFailures).substr(2);
        in_.log->append(later.c_str(), false, ring.framesShown.load(), in_.now());
    }
    if (filesWritten_ == 0) {
        return format("[blackbox] %s: nothing written in %s, %.0f ms", order.reason.c_str(), currentFolder_.c_str(),
                      elapsed()) +
               failedList(0);
    }
    return head + failedList(0);
}

// Lists failures from index from onwards, starting with "; " so that it can follow a note; empty
// when there are none.
std::string SaveWriter::failedList(size_t from) const {
    if (from >= failed_.size()) return std::string();
    std::string text = "; failed to write: ";
    for (size_t k = from; k < failed_.size(); ++k) {
        if (k != from) text += ", ";
        text += failed_[k];
    }
    return text;
}

}  // namespace BlackBox
