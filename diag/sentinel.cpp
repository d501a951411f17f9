/*
 * Watches a stream of frames through a small grid of averaged samples and reports four kinds of
 * trouble: a black screen, a picture that does not change, flicker, and a short flash of strong
 * colours. checkFrame drives it: analyseFrame samples and measures the frame, runs the checks that
 * are switched on, and returns their findings, which checkFrame logs, records and may turn into a
 * request for a save. The checks share rings of recent frames indexed by analysed_, which moves on
 * after all of them have run. checkBlack has to run before checkSame, which reads its verdict on
 * the same frame. The zone left out of flicker counting arrives separately through one atomic word
 * and becomes a region mask at the start of checkFrame.
 */
#include "diag/sentinel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/black_box.h"

namespace {

// Indexed by the hue number that measure() computes: sector 0 is centred on red and each next one
// lies 60 degrees further round the colour wheel, so the order of the names matters.
constexpr const char* kHueNames[6] = {"red", "yellow", "green", "cyan", "blue", "magenta"};

const char* plural(int n) { return n == 1 ? "" : "s"; }

// Appends while the text still fits: a fragment is added only when the text
// so far is shorter than the buffer's last character, and cut at the buffer.
void appendFragment(char* text, size_t capacity, const char* fragment) {
    const size_t used = std::strlen(text);
    if (used + 1 >= capacity) return;
    std::snprintf(text + used, capacity - used, "%s", fragment);
}

// Maps a sample to its region, a block of 8 by 8 samples. Regions are numbered row by row: sample
// row 9, column 17 lies in region 1 * kRegionColumns + 2.
int regionOf(int row, int column) { return (row / 8) * Sentinel::kRegionColumns + column / 8; }

}  // namespace

// settings_ is a private copy, so the limits applied below do not reach the caller's
// configuration.
Sentinel::Sentinel(const BlackBoxConfig& config, BlackBox::ScreenState* screen)
    : settings_(config.sentinelSettings), config_(config), screen_(screen) {
    // The black delay comes from blackStepSeconds and replaces whatever the sentinel settings hold
    // for it.
    settings_.blackSeconds = config.blackStepSeconds;
    // At most 32, because a region's flicker history is one 32-bit word with one bit per frame.
    settings_.flickerWindow = std::clamp(settings_.flickerWindow, 2, 32);
    if (settings_.flickerWindow < 3) settings_.flickerWindow = 2;
    // Staying below the window means at least one flickering frame is needed. With an allowance
    // equal to the window, a region with an empty history would already count as flickering.
    settings_.flickerAllowance = std::clamp(settings_.flickerAllowance, 0, settings_.flickerWindow - 1);
}

// Forgets all running episodes without emitting their end findings. The sample and brightness
// rings are not cleared; instead resetIndex_ marks where valid frames begin, and the checks that
// look back compare analysed_ with it.
void Sentinel::reset() {
    resetIndex_ = analysed_;
    blackActive_ = blackReported_ = false;
    blackNow_ = false;
    haveReference_ = sameReported_ = false;
    std::memset(flickerHistory_, 0, sizeof flickerHistory_);
    std::memset(alternated_, 0, sizeof alternated_);
    std::memset(seenRegions_, 0, sizeof seenRegions_);
    flickerEpisode_ = false;
    flickerRegionsNow_ = 0;
    flashRunning_ = false;
    previousStrongShare_ = darkShare_ = strongShare_ = 0.0;
}

// Reduces the frame to three bytes per sample, each the average of four source pixels at the
// positions analyseFrame prepared; alpha is ignored. Adding 2 before the division rounds to
// nearest: 10, 10, 11 and 11 sum to 42 and give 11.
void Sentinel::sample(const uint8_t* rgba, int stride, uint8_t* out) const {
    for (int j = 0; j < kRows; ++j) {
        const uint8_t* row0 = rgba + size_t(sourceRows_[j][0]) * size_t(stride);
        const uint8_t* row1 = rgba + size_t(sourceRows_[j][1]) * size_t(stride);
        for (int i = 0; i < kColumns; ++i, out += 3) {
            const size_t c0 = size_t(sourceColumns_[i][0]) * 4;
            const size_t c1 = size_t(sourceColumns_[i][1]) * 4;
            for (int k = 0; k < 3; ++k) out[k] = uint8_t((row0[c0 + k] + row0[c1 + k] + row1[c0 + k] + row1[c1 + k] + 2) / 4);
        }
    }
}

// Gathers in one pass what the checks need from the samples: the dark and strong shares of the
// screen, the strong samples per region and per hue, and the mean brightness per region.
void Sentinel::measure(const uint8_t* f) {
    const uint64_t n = analysed_;
    int dark = 0;
    int strong = 0;
    float lumaSum[kRegions] = {};
    std::memset(regionStrong_, 0, sizeof regionStrong_);
    std::memset(hueCounts_, 0, sizeof hueCounts_);
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column, f += 3) {
            const int r = f[0], g = f[1], b = f[2];
            const int high = std::max({r, g, b});
            const int low = std::min({r, g, b});
            const int region = regionOf(row, column);
            // The brightest channel decides, so a pure blue sample above the limit is not dark,
            // however little it adds to the brightness.
            dark += high <= settings_.darkLevel;
            // The weights 2, 5 and 1 add up to 8, so the result stays within 0 to 255.
            lumaSum[region] += float(2 * r + 5 * g + b) / 8.0f;
            // Saturation is compared without a division, so a black sample does no harm. The last
            // condition keeps the span below above zero even when both limits are set to 0.
            if (high >= settings_.strongLevel && high - low >= settings_.strongSaturation * high && high > low) {
                const double span = high - low;
                double h;
                if (r >= g && r >= b) h = std::fmod((g - b) / span + 6.0, 6.0);
                else if (g >= b) h = (b - r) / span + 2.0;
                else h = (r - g) / span + 4.0;
                // The 30 degrees centre each sector on its colour instead of starting it there.
                // Red 255, green 191, blue 0 has a hue of about 45 degrees; 75 / 60 gives sector
                // 1, yellow. A hue of 350 wraps to 20 and gives sector 0, red.
                const int hue = int(std::floor(std::fmod(60.0 * h + 30.0, 360.0) / 60.0)) % 6;
                ++regionStrong_[region];
                ++hueCounts_[hue];
                ++strong;
            }
        }
    }
    // Five slots suffice because the longest look back is four frames, by flickerLag with a lag of
    // 2. Each region has 64 samples.
    for (int region = 0; region < kRegions; ++region) luma_[n % 5][region] = lumaSum[region] / 64.0f;
    darkShare_ = dark / double(kSamples);
    strongShare_ = strong / double(kSamples);
    // Cleared here for each frame; checkFlicker and checkColours, which run later, set it again
    // when something is going on.
    activeNow_ = false;
}

// Hands out the next free place in the caller's array, with the common fields filled in. When the
// array is full or absent it hands out scratch_ instead, so a check can write its texts without
// testing for room; such a finding is not counted and is lost.
SentinelFinding& Sentinel::emit(int kind, bool isEnd, uint64_t firstFrame, double firstTime, uint64_t lastFrame,
                                double lastTime) {
    SentinelFinding& finding = written_ < capacity_ ? out_[written_] : scratch_;
    if (written_ < capacity_) ++written_;
    finding = SentinelFinding{};
    finding.kind = kind;
    finding.isEnd = isEnd ? 1 : 0;
    finding.firstFrame = firstFrame;
    finding.firstTime = firstTime;
    finding.lastFrame = lastFrame;
    finding.lastTime = lastTime;
    return finding;
}

// Follows one black spell from its first dark frame. The spell is reported once, after it has
// lasted blackSeconds, and its end is reported only if its start was, so short fades pass without
// a finding.
void Sentinel::checkBlack(uint64_t frame, double time) {
    blackNow_ = darkShare_ >= settings_.blackShare;
    if (blackNow_) {
        if (!blackActive_) {
            blackActive_ = true;
            blackReported_ = false;
            blackFirstFrame_ = frame;
            blackFirstTime_ = time;
            // The lowest dark share of the spell is kept because the text promises "at least" that
            // much for the whole time.
            blackLowest_ = std::min(darkShare_, 1.0);
        } else {
            blackLowest_ = std::min(blackLowest_, darkShare_);
            if (blackReported_) return;
        }
        const double lasted = time - blackFirstTime_;
        if (lasted >= settings_.blackSeconds && !blackReported_) {
            blackReported_ = true;
            SentinelFinding& f = emit(SentinelFinding::kBlack, false, blackFirstFrame_, blackFirstTime_, frame, time);
            std::snprintf(f.text, sizeof f.text,
                          "BLACK: the screen is black or near-black (at least %.1f%% of it at brightness %d or less) for "
                          "%.1f s, since #%llu (%.2f s)",
                          blackLowest_ * 100.0, settings_.darkLevel, lasted, (unsigned long long)blackFirstFrame_,
                          blackFirstTime_);
            std::snprintf(f.shortText, sizeof f.shortText, "black (%.1f%% dark) for %.1f s since #%llu",
                          blackLowest_ * 100.0, lasted, (unsigned long long)blackFirstFrame_);
        }
    } else if (blackActive_) {
        blackActive_ = false;
        if (blackReported_) {
            const double lasted = time - blackFirstTime_;
            SentinelFinding& f = emit(SentinelFinding::kBlack, true, blackFirstFrame_, blackFirstTime_, frame, time);
            std::snprintf(f.text, sizeof f.text, "black is over at #%llu (%.2f s), after %.1f s", (unsigned long long)frame,
                          time, lasted);
            std::snprintf(f.shortText, sizeof f.shortText, "black is over, after %.1f s", lasted);
        }
    }
}

// Compares each frame with a fixed reference frame, not with the one before, so a slow drift adds
// up until it exceeds the tolerance. The frame that exceeds it becomes the new reference and the
// time starts again.
void Sentinel::checkSame(const uint8_t* current, uint64_t frame, double time) {
    if (haveReference_) {
        uint64_t sum = 0;
        for (int i = 0; i < kSamples * 3; ++i) sum += uint64_t(std::abs(int(current[i]) - int(reference_[i])));
        // The mean difference per channel over the whole picture, so small local changes weigh
        // little: a change of 40 in 1% of the samples gives 0.4.
        const double d = double(sum) / (kSamples * 3);
        if (d <= settings_.sameTolerance) {
            if (sameReported_) return;
            const double lasted = time - referenceTime_;
            // On a black screen the finding is held back, not dropped: sameReported_ stays false,
            // so it can still come once the screen no longer counts as black while the picture is
            // within the tolerance.
            if (lasted >= settings_.sameSeconds && !(settings_.checkBlack && blackNow_)) {
                sameReported_ = true;
                SentinelFinding& f =
                    emit(SentinelFinding::kSamePicture, false, referenceFrame_, referenceTime_, frame, time);
                std::snprintf(f.text, sizeof f.text,
                              "SAME PICTURE: frames keep coming but the picture has not changed for %.1f s, since #%llu "
                              "(%.2f s); if keys were pressed meanwhile, it does not react",
                              lasted, (unsigned long long)referenceFrame_, referenceTime_);
                std::snprintf(f.shortText, sizeof f.shortText, "same picture for %.1f s since #%llu", lasted,
                              (unsigned long long)referenceFrame_);
            }
            return;
        }
        if (sameReported_) {
            const double lasted = time - referenceTime_;
            SentinelFinding& f = emit(SentinelFinding::kSamePicture, true, referenceFrame_, referenceTime_, frame, time);
            std::snprintf(f.text, sizeof f.text, "the picture changes again at #%llu (%.2f s), after %.1f s",
                          (unsigned long long)frame, time, lasted);
            std::snprintf(f.shortText, sizeof f.shortText, "the picture changes again, after %.1f s", lasted);
        }
    }
    std::memcpy(reference_, current, sizeof reference_);
    referenceFrame_ = frame;
    referenceTime_ = time;
    haveReference_ = true;
    sameReported_ = false;
}

// Adds one bit per region to the history of this lag: whether the picture now differs from the one
// lag frames ago but resembles the one two lags ago. Lag 1 finds the pattern A B A B, lag 2 the
// pattern A A B B. Any one of three tests is enough: repeated alternation of single samples (lag 1
// only), the mean colour change, or the mean brightness.
void Sentinel::flickerLag(int lag, const uint8_t* c) {
    uint32_t* history = flickerHistory_[lag - 1];
    const uint64_t n = analysed_;
    // Too few frames since the reset to look back two lags, so the ring may still hold pictures
    // from before it. A zero bit is shifted in all the same, to keep one bit per frame.
    if (n - resetIndex_ < uint64_t(2 * lag)) {
        for (int region = 0; region < kRegions; ++region) history[region] <<= 1;
        return;
    }
    // With n = 7 and lag 2, the current picture is in slot 2, a is frame 5 in slot 0 and b is
    // frame 3 in slot 3.
    const uint8_t* a = history_[(n - uint64_t(lag)) % 5];
    const uint8_t* b = history_[(n - uint64_t(2 * lag)) % 5];
    int sumCA[kRegions] = {}, sumCB[kRegions] = {}, changed[kRegions] = {}, repeats[kRegions] = {};
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            const int s = row * kColumns + column;
            const int region = regionOf(row, column);
            int dCA = 0, dCB = 0;
            for (int k = 0; k < 3; ++k) {
                // The largest channel difference is taken, so a change of colour at equal
                // brightness counts too.
                dCA = std::max(dCA, std::abs(int(c[s * 3 + k]) - int(a[s * 3 + k])));
                dCB = std::max(dCB, std::abs(int(c[s * 3 + k]) - int(b[s * 3 + k])));
            }
            sumCA[region] += dCA;
            sumCB[region] += dCB;
            if (lag == 1) {
                const bool change = dCA > settings_.changeLevel;
                const bool alternates = change && dCB <= settings_.changeLevel;
                changed[region] += change;
                // A sample counts when it alternated in the previous frame as well, so the old
                // mark must be read before the next line replaces it. The values 10, 200, 10
                // alternate once, as when something passes by; 10, 200, 10, 200 makes a repeat.
                repeats[region] += alternates && alternated_[s] != 0;
                alternated_[s] = alternates ? 1 : 0;
            }
        }
    }
    for (int region = 0; region < kRegions; ++region) {
        bool flickers = false;
        if (lag == 1) {
            // Enough of the region's 64 samples must repeat, and they must also be a large enough
            // part of all that changed; otherwise ordinary movement with a few repeating points
            // would pass.
            flickers = repeats[region] >= settings_.alternateShare * 64 &&
                       repeats[region] >= settings_.alternateRatio * changed[region];
        }
        const double meanCA = sumCA[region] / 64.0;
        const double meanCB = sumCB[region] / 64.0;
        flickers = flickers || (meanCA >= settings_.meanChangeMin && settings_.meanChangeRatio * meanCA >= meanCB);
        const float now = luma_[n % 5][region];
        const float jump = std::fabs(now - luma_[(n - uint64_t(lag)) % 5][region]);
        const float back = std::fabs(now - luma_[(n - uint64_t(2 * lag)) % 5][region]);
        // Catches a region whose brightness pulses as a whole: after a jump of 10 it must be
        // within 3 of its level two lags ago.
        flickers = flickers || (jump >= float(settings_.lumaJumpMin) && 0.3f * jump >= back);
        // An excluded region gets zero bits while the zone lasts; bits from before are not wiped
        // but move out of the window frame by frame.
        history[region] = (history[region] << 1) | ((flickers && excluded_[region] == 0) ? 1u : 0u);
    }
}

// Counts the flickering frames in the window: with a window of 8 and an allowance of 2, at least 6
// of the lowest 8 bits must be set. The full window has its own mask because shifting a 32-bit
// value by 32 is undefined.
bool Sentinel::flickersNow(uint32_t history) const {
    const int window = settings_.flickerWindow;
    const uint32_t mask = window >= 32 ? 0xFFFFFFFFu : (1u << window) - 1;
    return std::popcount(history & mask) >= window - settings_.flickerAllowance;
}

// Gives left, top, right and bottom as fractions of the screen. The last column and row are
// included, hence the + 1: a place of column 3 alone reaches from 3/12 to 4/12.
void Sentinel::boxOf(const FlickerPlace& p, float area[4]) {
    area[0] = float(p.firstColumn) / kRegionColumns;
    area[1] = float(p.firstRow) / kRegionRows;
    area[2] = float(p.lastColumn + 1) / kRegionColumns;
    area[3] = float(p.lastRow + 1) / kRegionRows;
}

// Joins marked regions that touch by a side into places by flood fill, and writes the largest ones
// first. The return value is the number of all places and can exceed capacity, so callers must
// limit their loops over out themselves.
int Sentinel::places(const uint8_t* regions, FlickerPlace* out, int capacity) const {
    uint8_t visited[kRegions] = {};
    FlickerPlace found[kRegions];
    int count = 0;
    for (int start = 0; start < kRegions; ++start) {
        if (regions[start] == 0 || visited[start] != 0) continue;
        FlickerPlace place{start % kRegionColumns, start / kRegionColumns, start % kRegionColumns,
                           start / kRegionColumns, 0};
        int stack[kRegions];
        int depth = 0;
        stack[depth++] = start;
        visited[start] = 1;
        while (depth > 0) {
            const int region = stack[--depth];
            const int column = region % kRegionColumns, row = region / kRegionColumns;
            ++place.regions;
            place.firstColumn = std::min(place.firstColumn, column);
            place.lastColumn = std::max(place.lastColumn, column);
            place.firstRow = std::min(place.firstRow, row);
            place.lastRow = std::max(place.lastRow, row);
            const int neighbours[4][2] = {{column - 1, row}, {column + 1, row}, {column, row - 1}, {column, row + 1}};
            for (const auto& [nc, nr] : neighbours) {
                if (nc < 0 || nc >= kRegionColumns || nr < 0 || nr >= kRegionRows) continue;
                const int next = nr * kRegionColumns + nc;
                if (regions[next] == 0 || visited[next] != 0) continue;
                // Marked when pushed, not when popped, so a region enters the stack once and the
                // stack cannot outgrow kRegions.
                visited[next] = 1;
                stack[depth++] = next;
            }
        }
        found[count++] = place;
    }
    // Places of equal size keep the order in which the scan found them, from the top row down.
    std::stable_sort(found, found + count, [](const FlickerPlace& a, const FlickerPlace& b) { return a.regions > b.regions; });
    for (int k = 0; k < std::min(count, capacity); ++k) out[k] = found[k];
    return count;
}

void Sentinel::placeWords(const FlickerPlace& place, char* text, size_t capacity) const {
    float box[4];
    boxOf(place, box);
    if (box[2] - box[0] >= 0.8f && box[3] - box[1] >= 0.8f) {
        std::snprintf(text, capacity, "the whole screen");
        return;
    }
    const float y = (box[1] + box[3]) / 2, x = (box[0] + box[2]) / 2;
    std::snprintf(text, capacity, "%s %s", y < 1.0f / 3 ? "top" : y < 2.0f / 3 ? "middle" : "bottom",
                  x < 1.0f / 3 ? "left" : x < 2.0f / 3 ? "centre" : "right");
}

void Sentinel::placeText(const FlickerPlace& place, bool pixels, char* text, size_t capacity) const {
    float box[4];
    boxOf(place, box);
    char words[32];
    placeWords(place, words, sizeof words);
    if (!pixels) {
        std::snprintf(text, capacity, "%s (x %.0f-%.0f%%, y %.0f-%.0f%%)", words, box[0] * 100.0, box[2] * 100.0,
                      box[1] * 100.0, box[3] * 100.0);
        return;
    }
    // The pixel ranges include their last pixel, hence the - 1: a box from 0 to 0.25 on a screen
    // 1920 wide reads 0-479.
    std::snprintf(text, capacity, "%s (x %.0f-%.0f%%, y %.0f-%.0f%%; pixels %d-%d x %d-%d of %dx%d)", words,
                  box[0] * 100.0, box[2] * 100.0, box[1] * 100.0, box[3] * 100.0, int(float(width_) * box[0]),
                  int(float(width_) * box[2]) - 1, int(float(height_) * box[1]), int(float(height_) * box[3]) - 1,
                  width_, height_);
}

// Updates both flicker histories and runs the episode: it starts when a region flickers by the
// window rule, may be reported a second time when it spreads, and ends after a quiet time. The
// current samples must already be in the ring.
void Sentinel::checkFlicker(uint64_t frame, double time) {
    const uint8_t* current = history_[analysed_ % 5];
    flickerLag(1, current);
    if (settings_.checkTwoFrameFlicker) {
        flickerLag(2, current);
    } else {
        // Zero bits for the lag that is switched off let the loop below treat both lags alike.
        std::memset(flickerHistory_[1], 0, sizeof flickerHistory_[1]);
    }
    uint8_t now[2][kRegions] = {};
    int counts[2] = {0, 0};
    bool recent = false;
    for (int lag = 0; lag < 2; ++lag) {
        for (int region = 0; region < kRegions; ++region) {
            const uint32_t h = flickerHistory_[lag][region];
            if (flickersNow(h)) {
                now[lag][region] = 1;
                ++counts[lag];
            }
            // Ending is harder than starting: a single flicker bit in any region within the last 8
            // frames, at either lag, keeps the episode open, so a short pause does not split it in
            // two.
            recent = recent || (h & 0xFF) != 0;
            // Three of the last four frames are enough to call the picture active, whatever the
            // window for findings is.
            if (std::popcount(h & 0xF) >= 3) activeNow_ = true;
        }
    }
    flickerRegionsNow_ = std::max(counts[0], counts[1]);
    const auto window = uint64_t(settings_.flickerWindow);
    if (!flickerEpisode_) {
        if (counts[0] == 0 && counts[1] == 0) return;
        flickerEpisode_ = true;
        flickerSpread_ = false;
        // The lag with more regions is fixed for the whole episode, lag 1 on a tie; the later
        // counts, places and words all refer to it.
        flickerLagOfEpisode_ = counts[1] > counts[0] ? 2 : 1;
        std::memcpy(seenRegions_, now[flickerLagOfEpisode_ - 1], sizeof seenRegions_);
        flickerPeak_ = flickerRegionsNow_;
        // The window was already filling when the rule was met, so the start is dated back to its
        // first frame, 7 frames earlier for a window of 8, but not beyond the last reset.
        const uint64_t back = std::min<uint64_t>({window - 1, analysed_ - resetIndex_, 63});
        flickerFirstFrame_ = ringFrame_[(analysed_ - back) % 64];
        flickerFirstTime_ = ringTime_[(analysed_ - back) % 64];
    } else {
        const uint8_t* atLag = now[flickerLagOfEpisode_ - 1];
        for (int region = 0; region < kRegions; ++region) seenRegions_[region] |= atLag[region];
        const int count = counts[flickerLagOfEpisode_ - 1];
        // True when the episode grows from one region to several. It must be worked out before the
        // peak is raised on the next line; after that the peak is at least 2, so an episode
        // spreads once at most.
        const bool spread = count >= 2 && flickerPeak_ <= 1;
        flickerPeak_ = std::max(flickerPeak_, count);
        // The places listed at the end come from all regions seen during the episode, since by now
        // hardly any would count as flickering.
        if (!recent) {
            flickerEpisode_ = false;
            FlickerPlace list[3];
            const int total = places(seenRegions_, list, 3);
            int seen = 0;
            for (uint8_t r : seenRegions_) seen += r;
            SentinelFinding& f =
                emit(SentinelFinding::kFlicker, true, flickerFirstFrame_, flickerFirstTime_, frame, time);
            if (total > 0) boxOf(list[0], f.area);
            const double lasted = time - flickerFirstTime_;
            std::snprintf(f.text, sizeof f.text, "flicker is over at #%llu (%.2f s), after about %.1f s; %d region%s flickered in all: ",
                          (unsigned long long)frame, time, lasted, seen, plural(seen));
            char fragment[160];
            for (int k = 0; k < std::min(total, 3); ++k) {
                if (k > 0) appendFragment(f.text, sizeof f.text, "; ");
                placeText(list[k], false, fragment, sizeof fragment);
                appendFragment(f.text, sizeof f.text, fragment);
            }
            if (total > 3) {
                std::snprintf(fragment, sizeof fragment, "; and %d more places", total - 3);
                appendFragment(f.text, sizeof f.text, fragment);
            }
            char words[32] = "spread";
            if (total > 0) placeWords(list[0], words, sizeof words);
            std::snprintf(f.shortText, sizeof f.shortText, "flicker is over after about %.1f s, %d regions in all, mostly %s",
                          lasted, seen, words);
            return;
        }
        // A spread goes on to the code below and emits a second start finding with the same first
        // frame.
        if (!spread) return;
        flickerSpread_ = true;
    }
    // The start finding (also when the episode spread).
    const uint8_t* atLag = now[flickerLagOfEpisode_ - 1];
    const int regions = counts[flickerLagOfEpisode_ - 1];
    FlickerPlace list[3];
    const int total = places(atLag, list, 3);
    SentinelFinding& f = emit(SentinelFinding::kFlicker, false, flickerFirstFrame_, flickerFirstTime_, frame, time);
    // checkFrame compares this with the least number of regions for a save, so the finding of a
    // spread can ask for a save that the first, smaller one did not.
    f.regions = regions;
    if (total > 0) boxOf(list[0], f.area);
    const char* every = flickerLagOfEpisode_ == 1 ? "other frame" : "two frames";
    const char* spreadWord = flickerSpread_ ? " (it spread)" : "";
    std::snprintf(f.text, sizeof f.text,
                  "FLICKER%s: %d region%s change%s every %s and come%s back, in %d+ of the last %d frames, since about "
                  "#%llu (%.2f s): ",
                  spreadWord, regions, plural(regions), regions == 1 ? "s" : "", every, regions == 1 ? "s" : "",
                  settings_.flickerWindow - settings_.flickerAllowance, settings_.flickerWindow,
                  (unsigned long long)flickerFirstFrame_, flickerFirstTime_);
    char fragment[200];
    for (int k = 0; k < std::min(total, 3); ++k) {
        if (k > 0) appendFragment(f.text, sizeof f.text, "; ");
        // The pixel ranges are given for the largest place alone, which saves room in a text that
        // is cut at its end.
        placeText(list[k], k == 0, fragment, sizeof fragment);
        appendFragment(f.text, sizeof f.text, fragment);
    }
    if (total > 3) {
        std::snprintf(fragment, sizeof fragment, "; and %d more places", total - 3);
        appendFragment(f.text, sizeof f.text, fragment);
    }
    char words[32] = "spread";
    if (total > 0) placeWords(list[0], words, sizeof words);
    std::snprintf(f.shortText, sizeof f.shortText, "flicker every %s, %d region%s%s, mostly %s, since #%llu", every,
                  regions, plural(regions), flickerSpread_ ? " (spread)" : "", words,
                  (unsigned long long)flickerFirstFrame_);
}

// Finds a jump in the share of strong colours that falls back within a few frames. The finding
// comes when the flash is over, because its length decides whether it counts, and it has no end
// finding.
void Sentinel::checkColours(uint64_t frame, double time) {
    // Marks regions that gained at least 16 strong samples, a quarter of their 64, over the frame
    // before the flash. Marks add up while the flash lasts, so a moving flash leaves its whole
    // track.
    const auto mark = [&] {
        for (int region = 0; region < kRegions; ++region) {
            if (regionStrong_[region] >= flashStartRegions_[region] + 16) flashMarked_[region] = 1;
        }
    };
    // The first frame after a reset has no earlier share to compare with; measured against the
    // zero that reset() leaves, a colourful picture would look like a flash.
    if (analysed_ != resetIndex_) {
        if (!flashRunning_) {
            if (strongShare_ - previousStrongShare_ >= settings_.flashJump) {
                flashRunning_ = true;
                flashFrames_ = 1;
                flashFirstFrame_ = frame;
                flashFirstTime_ = time;
                flashBaseline_ = previousStrongShare_;
                flashPeak_ = strongShare_;
                std::memcpy(flashStartRegions_, previousRegionStrong_, sizeof flashStartRegions_);
                std::memcpy(flashPeakHues_, hueCounts_, sizeof flashPeakHues_);
                std::memset(flashMarked_, 0, sizeof flashMarked_);
                mark();
                activeNow_ = true;
            }
        } else {
            // The number of flash frames before this one. A jump at frame 100 that still shows at
            // 101 and is gone at 102 has d = 2 there, and is reported as 2 frames, #100 to #101.
            const int d = flashFrames_;
            flashFrames_ = d + 1;
            activeNow_ = true;
            if (strongShare_ > flashPeak_) {
                flashPeak_ = strongShare_;
                std::memcpy(flashPeakHues_, hueCounts_, sizeof flashPeakHues_);
            }
            // Falling back half of the required jump is enough: with a baseline of 0.05 and a jump
            // of 0.2 the flash is over at 0.15 or less.
            if (strongShare_ <= flashBaseline_ + settings_.flashJump * 0.5) {
                flashRunning_ = false;
                if (d <= settings_.flashMaxFrames) {
                    int order[6] = {0, 1, 2, 3, 4, 5};
                    std::stable_sort(order, order + 6, [&](int a, int b) { return flashPeakHues_[a] > flashPeakHues_[b]; });
                    int total = 0;
                    for (uint16_t count : flashPeakHues_) total += count;
                    char hues[128] = "";
                    int listed = 0;
                    // The hues are sorted by count, so the loop can stop at the first one below
                    // 10% of the strong samples.
                    for (int k = 0; k < 6 && total > 0 && flashPeakHues_[order[k]] >= 0.1 * total; ++k, ++listed) {
                        char fragment[32];
                        std::snprintf(fragment, sizeof fragment, "%s%s %.0f%%", listed > 0 ? ", " : "", kHueNames[order[k]],
                                      flashPeakHues_[order[k]] * 100.0 / total);
                        appendFragment(hues, sizeof hues, fragment);
                    }
                    const bool many = listed >= 3;
                    FlickerPlace largest;
                    // The flash's last picture is the previous analysed one, with its own time.
                    SentinelFinding& f = emit(SentinelFinding::kColours, false, flashFirstFrame_, flashFirstTime_,
                                              previousFrame_, lastTime_);
                    char place[160] = "spread over the screen";
                    char words[32] = "spread";
                    if (places(flashMarked_, &largest, 1) > 0) {
                        boxOf(largest, f.area);
                        placeText(largest, true, place, sizeof place);
                        placeWords(largest, words, sizeof words);
                    }
                    std::snprintf(f.text, sizeof f.text,
                                  "COLOURS: a sudden flash of strong colours (%s%s) over up to %.0f%% of the screen, %s, "
                                  "for %d frame%s, #%llu (%.2f s) to #%llu",
                                  many ? "many colours: " : "", hues, flashPeak_ * 100.0, place, d, plural(d),
                                  (unsigned long long)flashFirstFrame_, flashFirstTime_, (unsigned long long)previousFrame_);
                    std::snprintf(f.shortText, sizeof f.shortText, "colour flash, %s%.0f%% of the screen, %s, %d frame%s from #%llu",
                                  many ? "many colours, " : "", flashPeak_ * 100.0, words, d, plural(d),
                                  (unsigned long long)flashFirstFrame_);
                }
            } else {
                mark();
                // Strong colours that stay longer are taken for a lasting change of the picture
                // and dropped without a finding. A new flash then needs another jump from the
                // raised level.
                if (d >= settings_.flashMaxFrames) flashRunning_ = false;
            }
        }
    }
    // Kept up to date on each checked frame, also during a flash, so a jump is measured against
    // the frame just before it.
    previousStrongShare_ = strongShare_;
    std::memcpy(previousRegionStrong_, regionStrong_, sizeof previousRegionStrong_);
}

// Analyses one RGBA frame and returns how many findings were written, at most capacity. Without an
// array the checks still run and keep their state. A stride of zero or less means rows without
// padding; an empty frame changes nothing.
int Sentinel::analyseFrame(const uint8_t* rgba, int width, int height, int stride, uint64_t frame, double time,
                           SentinelFinding* findings, int capacity) {
    if (rgba == nullptr || width < 1 || height < 1) return 0;
    if (stride <= 0) stride = width * 4;
    out_ = findings;
    capacity_ = findings != nullptr ? capacity : 0;
    written_ = 0;
    // Samples of another size do not match the stored ones point for point, so a change rebuilds
    // the source positions and starts all checks afresh.
    if (width != width_ || height != height_ || stride != stride_) {
        width_ = width;
        height_ = height;
        stride_ = stride;
        for (int i = 0; i < kColumns; ++i) {
            // The two positions lie at a quarter and three quarters of the sample's cell: at a
            // width of 1920 a cell is 20 pixels wide and the first one reads columns 5 and 15. The
            // fraction stays below 1, so the index stays inside the row.
            sourceColumns_[i][0] = int(unsigned(width) * unsigned(4 * i + 1) / 384u);
            sourceColumns_[i][1] = int(unsigned(width) * unsigned(4 * i + 3) / 384u);
        }
        for (int j = 0; j < kRows; ++j) {
            sourceRows_[j][0] = int(unsigned(height) * unsigned(4 * j + 1) / 256u);
            sourceRows_[j][1] = int(unsigned(height) * unsigned(4 * j + 3) / 256u);
        }
        reset();
    }
    uint8_t* current = history_[analysed_ % 5];
    sample(rgba, stride, current);
    ringFrame_[analysed_ % 64] = frame;
    ringTime_[analysed_ % 64] = time;
    measure(current);
    if (settings_.checkBlack) {
        checkBlack(frame, time);
    } else {
        blackNow_ = false;
    }
    if (settings_.checkSamePicture) checkSame(current, frame, time);
    if (settings_.checkFlicker) checkFlicker(frame, time);
    if (settings_.checkColours) checkColours(frame, time);
    // Set after the checks, because checkColours needs the number and time of the previous frame
    // to say where a flash ended.
    lastTime_ = time;
    previousFrame_ = frame;
    // Last of all, since the checks use analysed_ as the index of the current frame in the rings.
    ++analysed_;
    return written_;
}

// Takes the corners as fractions of the screen and packs them as thousandths, 16 bits each, into
// one word, so a reader gets all four from the same call: 0.25 becomes 250. A rectangle without
// width or height gives 0, which means no zone.
void Sentinel::setExclusionZone(float x0, float y0, float x1, float y1) {
    uint64_t word = 0;
    if (x1 > x0 && y1 > y0) {
        const auto pack = [](float v) { return uint64_t(std::clamp(v, 0.0f, 1.0f) * 1000.0f + 0.5f); };
        word = pack(x0) << 48 | pack(y0) << 32 | pack(x1) << 16 | pack(y1);
    }
    // A call that changes nothing ends here, so repeating the same zone does not fill the log.
    if (zone_.exchange(word) == word) return;
    if (word != 0) {
        BlackBox::log("[sentinel] flicker not counted in x %.0f-%.0f%%, y %.0f-%.0f%% (blinks on purpose now)", x0 * 100.0,
                      x1 * 100.0, y0 * 100.0, y1 * 100.0);
    } else {
        BlackBox::log("[sentinel] flicker counted again everywhere");
    }
}

// Excludes each region that the zone overlaps, even in part. Merely touching does not count: a
// zone that ends at x = 0.25 takes in column 2 but not column 3, which starts at 3/12.
void Sentinel::rebuildMask(uint64_t zone) {
    maskZone_ = zone;
    std::memset(excluded_, 0, sizeof excluded_);
    if (zone == 0) return;
    const double x0 = double((zone >> 48) & 0xFFFF) / 1000, y0 = double((zone >> 32) & 0xFFFF) / 1000;
    const double x1 = double((zone >> 16) & 0xFFFF) / 1000, y1 = double(zone & 0xFFFF) / 1000;
    for (int r = 0; r < kRegionRows; ++r) {
        for (int c = 0; c < kRegionColumns; ++c) {
            excluded_[r * kRegionColumns + c] = double(c) / 12 < x1 && x0 < double(c + 1) / 12 && double(r) / 8 < y1 &&
                                                y0 < double(r + 1) / 8;
        }
    }
}

// Describes the state after the last analysed frame. The flicker part can read "NOW" with 0
// regions while an episode waits for its quiet time.
void Sentinel::statusLine(char* text, size_t capacity) const {
    char flicker[64] = "none";
    if (flickerEpisode_) {
        std::snprintf(flicker, sizeof flicker, "NOW (every %s, %d region%s)",
                      flickerLagOfEpisode_ == 1 ? "other frame" : "two frames", flickerRegionsNow_,
                      plural(flickerRegionsNow_));
    }
    std::snprintf(text, capacity, "dark points %.0f%%%s; same picture for %.1f s; flicker %s; strong colours %.0f%%%s",
                  darkShare_ * 100.0, blackNow_ ? " (BLACK)" : "", haveReference_ ? lastTime_ - referenceTime_ : 0.0,
                  flicker, strongShare_ * 100.0, flashRunning_ ? " (FLASH)" : "");
}

// Checks one frame with tightly packed rows and passes the results on to the black box. Returns
// whether flicker or a colour flash is going on, which can be true without any finding.
bool Sentinel::checkFrame(const uint8_t* rgba, int width, int height, uint64_t frame, double now) {
    // Read once, so the whole frame is judged with one zone; the mask is rebuilt only when the
    // zone has changed.
    const uint64_t zone = zone_.load();
    if (zone != maskZone_) rebuildMask(zone);
    // Each of the four checks emits at most one finding per frame, so eight places cannot
    // overflow.
    SentinelFinding findings[8];
    const int count = analyseFrame(rgba, width, height, width * 4, frame, now, findings, 8);
    uint32_t bits = 0;
    for (int k = 0; k < count; ++k) {
        const SentinelFinding& f = findings[k];
        BlackBox::log("[sentinel] %s", f.shortText);
        // The end of a trouble is logged and recorded but does not ask for a save.
        if (f.isEnd != 0) continue;
        // Black has no case here, because it goes to the screen state at the end of this method
        // instead.
        if ((f.kind == SentinelFinding::kFlicker && config_.saveOnFlicker && f.regions >= config_.flickerSaveMinRegions) ||
            (f.kind == SentinelFinding::kColours && config_.saveOnColours) ||
            (f.kind == SentinelFinding::kSamePicture && config_.saveOnSamePicture)) {
            bits |= 1u << f.kind;
        }
    }
    // The status text is renewed on every tenth frame number, and at once when there are findings,
    // so it matches what is recorded with them.
    if (frame % 10 == 0 || count > 0) {
        for (int k = 0; k < count; ++k) BlackBox::recordFinding(findings[k]);
        char status[200];
        statusLine(status, sizeof status);
        BlackBox::setSentinelStatus(status);
    }
    if (bits != 0) BlackBox::askSentinelSave(bits);
    // The screen state is told about each frame, black or not, independently of whether checkBlack
    // has already reported the spell.
    if (settings_.checkBlack && screen_ != nullptr) {
        if (blackNow_) {
            screen_->markBlack(now);
        } else {
            screen_->markNotBlack();
        }
    }
    return activeNow_;
}
