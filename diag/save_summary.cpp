/*
 * Writes a save's summary as plain text, turning per-second records and captured log lines into
 * short verdicts on speed, logic, loading and errors. writeSummary first settles the moment the
 * summary speaks for and copies the records up to it; the helpers then judge that copy, or the log
 * through a LogWindow, mostly by walking from the newest entry back. The records must be in
 * ascending time, as the last one is taken for the newest. Several lines appear only when the
 * configuration provides their hook or prefixes, and the configuration pointer must not be null.
 * The inputs are only read.
 */
#include "diag/save_summary.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace BlackBox {

namespace {

// The log window, newest first.
class LogWindow {
public:
    // logSequence numbers the entries and the ring keeps the last kCapacity of them. With a
    // capacity of 100 and a sequence of 250, first_ is 150 and entries 249 down to 150 can be
    // visited.
    explicit LogWindow(const SummaryInputs& in) : in_(in) {
        const uint64_t s = in.logSequence;
        first_ = s > CapturedLog::kCapacity ? s - CapturedLog::kCapacity : 0;
    }
    template <typename Visit>  // Visit returns false to stop
    void newestFirst(Visit&& visit) const {
        // Without a ring the visitor is not called, and the lines built on the log report that it
        // holds nothing.
        if (in_.logRing == nullptr) return;
        // n is one past the entry it visits, hence the n - 1 below. This lets the unsigned counter
        // stop at first_ even when that is 0, without wrapping.
        for (uint64_t n = in_.logSequence; n > first_; --n) {
            if (!visit((*in_.logRing)[(n - 1) % CapturedLog::kCapacity])) return;
        }
    }

private:
    const SummaryInputs& in_;
    uint64_t first_ = 0;
};

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

void speedVerdict(std::FILE* f, const SummaryInputs& in, const std::vector<SpeedRecord>& h, double t) {
    const double best = in.bestFramesPerSecond;
    // Tested first, because once frames have stopped the recorded rates describe an earlier time.
    if (t - in.lastFrameTime >= 1.0) {
        std::fprintf(f, "speed: NO NEW FRAME for %.1f s (best %.0f/s)\n", t - in.lastFrameTime, best);
        return;
    }
    // Looks for the newest run of at least two slow records within 30 s of the last record. Its
    // length is printed as seconds, which relies on one record a second.
    const double threshold = slowThresholdFor(*in.config, best);
    int runCount = 0;
    double runSum = 0.0;
    double runNewest = 0.0;
    bool runAtNewest = false;
    if (!h.empty()) {
        const double from = h.back().time - 30.0;
        // The test comes before the decrement, so the unsigned index ends at 0 without wrapping.
        for (size_t k = h.size(); k-- > 0 && h[k].time >= from;) {
            const SpeedRecord& r = h[k];
            // A second with less than one frame does not count as slow, so it breaks a run like a
            // normal second.
            const bool slow = r.framesPerSecond >= 1.0f && r.framesPerSecond < threshold;
            if (slow) {
                // The walk goes backwards, so the first record met is the run's newest. Both
                // values are set again whenever a run starts, which leaves nothing of a discarded
                // one.
                if (runCount == 0) {
                    runNewest = r.time;
                    runAtNewest = k == h.size() - 1;
                }
                ++runCount;
                runSum += r.framesPerSecond;
            } else if (runCount >= 2) {
                break;
            } else {
                runCount = 0;
                runSum = 0.0;
            }
        }
    }
    if (h.empty() || runCount < 2) {
        std::fprintf(f, "speed: normal, no drop in the last 30 s (best %.0f/s)\n", best);
    } else if (runAtNewest) {
        // A mean of 30 against a best of 60 is printed as 50%; the guard below avoids a division
        // by a best of zero.
        const double mean = runSum / runCount;
        std::fprintf(f,
                     "speed: SLOW NOW, about %.0f frames/s for the last %d s, against a best of %.0f/s (%.0f%%). The "
                     "pictures can look normal: this line is what tells it\n",
                     mean, runCount, best, best > 0.0 ? mean * 100.0 / best : 0.0);
    } else {
        std::fprintf(f, "speed: normal now, %.0f frames/s; it dropped to about %.0f/s for %d s, until %.1f s (best %.0f/s)\n",
                     double(h.back().framesPerSecond), runSum / runCount, runCount, runNewest, best);
    }
}

void sentinelLines(std::FILE* f, const SummaryInputs& in) {
    std::fprintf(f, "sentinel (checks on every frame): %s\n",
                 in.sentinelStatus.empty() ? "no frame yet" : in.sentinelStatus.c_str());
    if (in.findingCount == 0) {
        std::fprintf(f, "sentinel found: nothing (black, same picture, flicker, colour flashes)\n");
        return;
    }
    const uint64_t shown = std::min<uint64_t>(in.findingCount, 6);
    std::fprintf(f, "sentinel found (last %llu of %llu):\n", (unsigned long long)shown,
                 (unsigned long long)in.findingCount);
    // The vector may hold more findings than are shown, or fewer than were counted. With 8 of them
    // the first 2 are skipped and the last 6 printed.
    const size_t skip = in.findings.size() > shown ? in.findings.size() - shown : 0;
    for (size_t k = skip; k < in.findings.size(); ++k) {
        const SentinelFinding& finding = in.findings[k];
        std::fprintf(f, "  #%llu %.2f %s\n", (unsigned long long)finding.lastFrame, finding.lastTime, finding.text);
    }
}

void logicLine(std::FILE* f, const SummaryInputs& in, const std::vector<SpeedRecord>& h) {
    const char* name = in.config->progressName;
    if (!in.progressSeen) {
        std::fprintf(f, "logic (%s): the counter never moved\n", name);
        return;
    }
    int stopped = 0;
    // A negative value marks that no moving second was found.
    double before = -1.0;
    for (size_t k = h.size(); k-- > 0;) {
        // Below 0.5 the rate would print as 0, so it counts as stopped. Rates of 30, 0 and 0 in
        // time order give two stopped seconds and 30/s before them.
        if (h[k].progressPerSecond < 0.5f) {
            ++stopped;
        } else {
            before = h[k].progressPerSecond;
            break;
        }
    }
    if (stopped > 0) {
        // With no record at 0.5 or above the rate before the stop is unknown.
        if (before < 0.0) {
            std::fprintf(f, "logic (%s per second): STOPPED, 0 for the last %d s (rate before not recorded)\n", name,
                         stopped);
        } else {
            std::fprintf(f, "logic (%s per second): STOPPED, 0 for the last %d s (%.0f/s before)\n", name, stopped, before);
        }
    } else if (!h.empty()) {
        std::fprintf(f, "logic (%s per second): running, %.0f in the last second\n", name, double(h.back().progressPerSecond));
    } else {
        std::fprintf(f, "logic (%s per second): running, no second recorded yet\n", name);
    }
}

void loadingLine(std::FILE* f, const SummaryInputs& in, const LogWindow& window, double t) {
    int count = 0;
    double newest = 0.0;
    double oldest = 0.0;
    // Collects the newest group of reads: going back, a gap of more than 3 s before the oldest
    // read so far ends it. Reads at 3, 7.5, 9 and 10 s give a group of three, from 7.5 to 10 s,
    // since 7.5 - 3 is above 3.
    window.newestFirst([&](const LogEntry& entry) {
        if (entry.periodic || !beginsWithAny(entry.text, in.config->loadPrefixes)) return true;
        if (count == 0) {
            newest = oldest = entry.time;
        } else if (oldest - entry.time > 3.0) {
            return false;
        } else {
            oldest = entry.time;
        }
        ++count;
        return true;
    });
    const char* plural = count == 1 ? "" : "s";
    if (count == 0) {
        std::fprintf(f, "loading: no read in the log\n");
    } else if (t - newest < 2.0 && count >= in.config->loadMinReads && newest - oldest >= in.config->loadMinSeconds) {
        std::fprintf(f, "loading: YES, reads going on for %.1f s (%d since %.2f s)\n", t - oldest, count, oldest);
    } else if (t - newest < 2.0) {
        std::fprintf(f, "loading: no, only %d read%s around %.2f s (a load means reads that continue)\n", count, plural,
                     newest);
    } else {
        std::fprintf(f, "loading: no, no read for the last %.1f s (the last group: %d read%s, %.2f-%.2f s)\n", t - newest,
                     count, plural, oldest, newest);
    }
}

void sceneLine(std::FILE* f, const LogWindow& window) {
    const LogEntry* newest = nullptr;
    const LogEntry* before = nullptr;
    // The first match is the current scene and the second the one before it, where the walk stops.
    // The pointers lead into the log ring, so it must not change before the line is printed.
    window.newestFirst([&](const LogEntry& entry) {
        if (!startsWith(entry.text, "[scene] ")) return true;
        if (newest == nullptr) {
            newest = &entry;
            return true;
        }
        before = &entry;
        return false;
    });
    if (newest == nullptr) return;
    // The + 8 skips the prefix "[scene] ", which is 8 characters long.
    std::fprintf(f, "scene: %s since %.2f s%s%s\n", newest->text + 8, newest->time, before != nullptr ? "; before: " : "",
                 before != nullptr ? before->text + 8 : "");
}

// A row of the table: neighbouring seconds of the same class. The rates and new pictures are sums
// until they are printed as means, while worst is a maximum and reads and errors stay totals.
struct Group {
    double start = 0.0, end = 0.0;
    double fps = 0.0, progress = 0.0, newImages = 0.0, worst = 0.0;
    unsigned reads = 0, errors = 0;
    int records = 0;
    int klass[6] = {};
};

void classOf(const SpeedRecord& r, int out[6]) {
    // Rounding to steps of five keeps small jitter from splitting a row: 58 and 61 frames/s both
    // give 12, while 52 gives 10. The waits and new pictures fall into four coarse bands, and
    // reads and errors count only as present or absent.
    out[0] = int(std::lround(r.framesPerSecond / 5.0));
    out[1] = int(std::lround(r.progressPerSecond / 5.0));
    out[2] = r.newImages <= 0 ? 0 : r.newImages <= 5 ? 1 : r.newImages <= 15 ? 2 : 3;
    out[3] = r.worstGapMs < 40.0f ? 0 : r.worstGapMs < 100.0f ? 1 : r.worstGapMs < 1000.0f ? 2 : 3;
    out[4] = r.loadReads != 0;
    out[5] = r.errors != 0;
}

void perSecondTable(std::FILE* f, const SummaryInputs& in, const std::vector<SpeedRecord>& h) {
    const BlackBoxConfig& config = *in.config;
    std::fprintf(f,
                 "per second (fps: frames shown; logic: %s; new: different pictures among %d samples; worst: longest "
                 "wait between two frames; reads: loading lines):\n",
                 config.progressName, config.imagesPerSecond);
    // Starts with the newest sheet, so that the table covers the same time as its tiles. A
    // negative start means there is none, and the last 12 s are taken.
    const double from = in.newestSheetStart >= 0.0 ? in.newestSheetStart : in.now - 12.0;
    std::vector<Group> groups;
    for (const SpeedRecord& r : h) {
        if (r.time < from) continue;
        int klass[6];
        classOf(r, klass);
        // Only neighbours are joined, so a class that returns later opens a new row. An int array
        // has no padding, which makes the byte comparison exact.
        if (groups.empty() || std::memcmp(groups.back().klass, klass, sizeof klass) != 0) {
            Group group;
            // A record carries the time at which its second ended. Three alike at 10, 11 and 12 s
            // become the row 9.0-12.0 s.
            group.start = r.time - 1.0;
            std::memcpy(group.klass, klass, sizeof klass);
            groups.push_back(group);
        }
        Group& g = groups.back();
        g.end = r.time;
        g.fps += r.framesPerSecond;
        g.progress += r.progressPerSecond;
        g.newImages += r.newImages;
        g.worst = std::max(g.worst, double(r.worstGapMs));
        g.reads += unsigned(r.loadReads);
        g.errors += unsigned(r.errors);
        ++g.records;
    }
    size_t first = 0;
    if (groups.size() > 14) {
        // The newest 14 rows are kept: of 20, the first 6 are left out and their number is
        // printed.
        first = groups.size() - 14;
        std::fprintf(f, "  (%zu earlier groups left out)\n", first);
    }
    for (size_t k = first; k < groups.size(); ++k) {
        const Group& g = groups[k];
        // records is at least 1, because a group is created only for a record that is counted at
        // once.
        std::fprintf(f, "  %.1f-%.1f s: fps %.0f", g.start, g.end, g.fps / g.records);
        if (config.progressCounterHook != nullptr) std::fprintf(f, ", logic %.0f", g.progress / g.records);
        std::fprintf(f, ", new %.0f, worst %.0f ms", g.newImages / g.records, g.worst);
        if (g.reads != 0) std::fprintf(f, ", reads %u", g.reads);
        if (g.errors != 0) std::fprintf(f, ", errors %u", g.errors);
        std::fprintf(f, "\n");
    }
}

void inputsLine(std::FILE* f, const LogWindow& window) {
    std::vector<const LogEntry*> lines;
    window.newestFirst([&](const LogEntry& entry) {
        if (startsWith(entry.text, "[input] ")) lines.push_back(&entry);
        // False after the sixth line, which ends the walk through the log.
        return lines.size() < 6;
    });
    std::fprintf(f, "inputs (last changes):");
    if (lines.empty()) std::fprintf(f, " none in the log");
    // Collected from the newest back, so this runs from the end to print them in the order they
    // happened.
    for (size_t k = lines.size(); k-- > 0;) std::fprintf(f, " %.2f %s;", lines[k]->time, lines[k]->text + 8);
    std::fprintf(f, "\n");
}

void errorLines(std::FILE* f, const SummaryInputs& in, const LogWindow& window) {
    std::vector<const LogEntry*> lines;
    window.newestFirst([&](const LogEntry& entry) {
        // Periodic lines are passed over, as a repeated status line containing an error word would
        // otherwise fill the three places.
        if (!entry.periodic && matchesErrorWord(entry.text, in.config->errorWords)) lines.push_back(&entry);
        return lines.size() < 3;
    });
    std::fprintf(f, "errors (last 3):%s\n", lines.empty() ? " none in the log" : "");
    for (size_t k = lines.size(); k-- > 0;) {
        std::fprintf(f, "  #%llu %.2f %.110s\n", (unsigned long long)lines[k]->frame, lines[k]->time, lines[k]->text);
    }
}

}  // namespace

void writeSummary(std::FILE* f, const SummaryInputs& in) {
    const BlackBoxConfig& config = *in.config;
    // The verdicts refer to the moment of the save, not to the later time at which its files have
    // been written; now serves when no save time is set.
    const double t = in.saveTime > 0.0 ? in.saveTime : in.now;
    std::vector<SpeedRecord> h;
    for (const SpeedRecord& r : in.history) {
        // Half a second of slack admits the record of the second in progress at the save. For a
        // save at 100 s, a record at 100.4 is kept and one at 101 is left out.
        if (r.time <= t + 0.5) h.push_back(r);
    }
    const LogWindow window(in);

    std::fprintf(f, "TAVO INSIGHT SUMMARY. Read it with the sheets. Times: seconds since the program started; #N: frame "
                    "number, as on the tiles.\n");
    std::fprintf(f, "reason: %s; saved at #%llu, %.2f s (writing the files took %.1f s)\n", in.reason.c_str(),
                 (unsigned long long)in.framesAtSave, t, in.now - t);
    if (!in.crashText.empty()) {
        // Only the first line of the crash text, at most 150 bytes. Without a newline find gives
        // npos, which the minimum turns into 150, and the size limits it again below.
        const size_t end = std::min<size_t>(in.crashText.find('\n'), 150);
        std::fprintf(f, "crash: %.*s\n", int(std::min(end, in.crashText.size())), in.crashText.c_str());
    }
    if (in.hasNewestRecord) {
        // The picture is known to have stayed only while frames still came. With the newest
        // picture at 90 s, the last frame at 95 and the save at 100, it lasted 5 s.
        const double same = std::min(t, in.lastFrameTime) - in.newestRecord.time;
        std::fprintf(f, "picture: the newest different picture is #%llu at %.2f s%s; then the same picture for %.1f s\n",
                     (unsigned long long)in.newestRecord.frame, in.newestRecord.time,
                     in.newestRecord.dark ? " (black)" : "", same > 0.0 ? same : 0.0);
    }
    // Frames can go on while the files are written, so the last one may be later than the save;
    // the negative difference is printed as 0.
    const double sinceLast = t - in.lastFrameTime;
    std::fprintf(f, "frames shown: %.1f/s in the last second, best %.1f/s; last frame %.1f s before the save\n",
                 h.empty() ? 0.0 : double(h.back().framesPerSecond), in.bestFramesPerSecond,
                 sinceLast > 0.0 ? sinceLast : 0.0);
    speedVerdict(f, in, h, t);
    if (in.sentinelExists) sentinelLines(f, in);
    if (config.progressCounterHook != nullptr) logicLine(f, in, h);
    if (config.loadPrefixes != nullptr) loadingLine(f, in, window, t);
    if (config.sceneTextHook != nullptr) sceneLine(f, window);
    if (!in.sheetList.empty()) std::fprintf(f, "sheets: %s\n", in.sheetList.c_str());
    if (!in.newestSheetTiles.empty()) {
        std::fprintf(f, "newest sheet, tile by tile (xN: same picture for N samples; B: black):\n%s",
                     in.newestSheetTiles.c_str());
    }
    perSecondTable(f, in, h);
    if (config.inputTextHook != nullptr) inputsLine(f, window);
    errorLines(f, in, window);
    std::fprintf(f, "more: log.txt (last lines), state.txt (threads)\n");
}

}  // namespace BlackBox
