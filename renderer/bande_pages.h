#pragma once
// Sets of GS local memory pages (512 pages of 8 KiB, one bit each) and the
// pages that a rectangle of a buffer covers.

#include <cstdint>

inline constexpr uint32_t kGSPages = 512;

struct GSPageMask {
    uint64_t words[8] = {};

    void set(uint32_t page) { words[(page >> 6) & 7] |= uint64_t(1) << (page & 63); }
    bool test(uint32_t page) const { return (words[(page >> 6) & 7] >> (page & 63)) & 1; }
    void clear() {
        for (uint64_t& w : words) w = 0;
    }
    bool any() const {
        uint64_t all = 0;
        for (uint64_t w : words) all |= w;
        return all != 0;
    }
    bool intersects(const GSPageMask& other) const {
        uint64_t common = 0;
        for (int i = 0; i < 8; ++i) common |= words[i] & other.words[i];
        return common != 0;
    }
    GSPageMask& operator|=(const GSPageMask& other) {
        for (int i = 0; i < 8; ++i) words[i] |= other.words[i];
        return *this;
    }
    GSPageMask minus(const GSPageMask& other) const {
        GSPageMask out;
        for (int i = 0; i < 8; ++i) out.words[i] = words[i] & ~other.words[i];
        return out;
    }
};

// Calls visit(page, pageRow) for every page that pixels x0-x1, y0-y1 of a
// buffer touch: the buffer starts at firstPage and has pagesPerRow pages per
// row of pages (the stride its addressing uses, which may be 0), pages being
// pageWidth x pageHeight pixels. With extend, one more page column and row is
// included (a base that is not page-aligned spills into the next pages).
template <typename Visit>
void gsVisitBoxPages(uint32_t firstPage, uint32_t pagesPerRow, uint32_t pageWidth, uint32_t pageHeight, int32_t x0,
                     int32_t y0, int32_t x1, int32_t y1, bool extend, Visit visit) {
    if (x1 < x0 || y1 < y0) return;
    const uint32_t c0 = uint32_t(x0) / pageWidth, c1 = uint32_t(x1) / pageWidth + (extend ? 1 : 0);
    const uint32_t r0 = uint32_t(y0) / pageHeight, r1 = uint32_t(y1) / pageHeight + (extend ? 1 : 0);
    // More columns than pages wrap onto pages already visited.
    const uint32_t c1Limited = c1 - c0 >= kGSPages ? c0 + kGSPages - 1 : c1;
    for (uint32_t r = r0; r <= r1; ++r) {
        for (uint32_t c = c0; c <= c1Limited; ++c) visit((firstPage + r * pagesPerRow + c) & (kGSPages - 1), r);
    }
}
