/*
 * Drives the guest-facing MPEG and IPU stubs through a simulated guest and checks the return
 * register, guest memory and the decoder state behind them. Handlers get guest addresses; their
 * effects are then read back with word() or, under mpegStateLock(), through getMpegDecoder() and
 * mpegModule(). That state outlives a single call, so the fixture resets it before and after each
 * of its tests, and loops over unrelated cases reset it again per case. The film tests also move
 * SoundClock, which has to advance in step with the vsync count for the pacing results to hold.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <map>
#include <mutex>
#include <sys/resource.h>
#include <vector>

#include "audio/sound_clock.h"
#include "movies/film_pacing.h"
#include "movies/film_state.h"
#include "movies/mpeg_decoder.h"
#include "movies/mpeg_handlers.h"
#include "movies/mpeg_state.h"
#include "stubs/ipu_reset.h"
#include "tests/stubs/stub_test_support.h"
#include "tests/support/film_fixture.h"

namespace {

using namespace ps2_stubs;

constexpr uint32_t kHandle = 0x300000;

class MpegCallsTest : public vektest::StubTest {
protected:
    MpegCallsTest() {
        resetMpegState();
        // Create takes its control block from this guest heap, which is why the tests can expect
        // the block's address to be at least 0x1000000.
        guest.runtime().setupGuestHeap(0x1000000, 0x1800000);
    }
    ~MpegCallsTest() override { resetMpegState(); }
    uint32_t word(uint32_t address) {
        uint32_t value = 0;
        std::memcpy(&value, host(address), 4);
        return value;
    }
    uint64_t dword(uint32_t address) {
        uint64_t value = 0;
        std::memcpy(&value, host(address), 8);
        return value;
    }
};

TEST_F(MpegCallsTest, CreateWritesTheRecordTheWorkAreaAndTheLibraryWords) {
    std::memset(host(kHandle), 0xAA, 0x48);
    std::memset(host(0x100000), 0xAA, 0x200);
    // The odd start and size exercise the alignment: 0x100002 is rounded up to 0x100004, which
    // costs 2 of the 290 bytes, and the work area takes 0x118 (280) more. The 8 bytes left over
    // are the value expected at work +0x10C, and they begin at w + 0x118, the address returned.
    call(sceMpegCreate, kHandle, 0x100002, 290);
    const uint32_t w = 0x100004;
    EXPECT_EQ(v0u(), w + 0x118);
    const uint32_t block = word(w + 0x44);
    EXPECT_GE(block, 0x1000000u);
    EXPECT_EQ(block % 8, 0u);

    // Every byte of the record and the control block: the words written, and 0xAA where nothing is.
    std::map<uint32_t, uint32_t> record = {{0, 0}, {4, 0}, {8, 0}, {0x10, ~0u}, {0x14, ~0u}, {0x18, ~0u}, {0x1C, ~0u},
                                           {0x20, 0}, {0x24, 0}, {0x28, ~0u}, {0x2C, ~0u}, {0x30, ~0u}, {0x34, ~0u},
                                           {0x38, 0}, {0x3C, 0}, {0x40, w}};
    std::map<uint32_t, uint32_t> work = {{0x108, w + 0x118}, {0x10C, 8}, {0x110, w + 0x118}, {0x114, w + 0x118},
                                         {0x44, block}, {0x78, 0}, {0x7C, 0}, {0x88, 0}, {0x8C, 0}, {0xF0, ~0u},
                                         {0xF4, ~0u}, {0x1C, 0x1209F8}, {0x24, 0x120A08}, {0xB0, 1}, {0x9C, ~0u},
                                         {0x80, ~0u}, {0x94, ~0u}, {0x98, ~0u}};
    // Words that must be cleared. An offset missing from both this list and the map above is
    // expected to keep its 0xAA fill, so a new write in create needs an entry here or there.
    for (const uint32_t zero : {0xB4u, 0xB8u, 0xBCu, 0xC0u, 0xC4u, 0xC8u, 0xCCu, 0xD0u, 0xD4u, 0xD8u, 0xDCu, 0xE0u,
                                0xE4u, 0xE8u, 0xF8u, 0x0Cu, 0x14u, 0x2Cu, 0x34u, 0x3Cu, 0x48u, 0xFCu, 0x100u, 0x104u,
                                0x70u, 0x90u, 0xACu}) {
        work[zero] = 0;
    }
    for (uint32_t offset = 0; offset < 0x48; offset += 4) {
        const auto found = record.find(offset);
        EXPECT_EQ(word(kHandle + offset), found != record.end() ? found->second : 0xAAAAAAAAu) << "record +" << offset;
    }
    for (uint32_t offset = 0; offset < 0x118; offset += 4) {
        const auto found = work.find(offset);
        EXPECT_EQ(word(w + offset), found != work.end() ? found->second : 0xAAAAAAAAu) << "work +" << offset;
    }
    EXPECT_EQ(word(0x1717BC), kHandle);
    // The order matters, as the list is not sorted by address: 0x171AB8 is entry 5 and so belongs
    // at 0x171800 + 4 * 5 = 0x171814.
    const uint32_t references[9] = {0x171A50, 0x171C58, 0x171CC0, 0x171D28, 0x171D90,
                                    0x171AB8, 0x171B20, 0x171B88, 0x171BF0};
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(word(0x171800 + 4 * i), references[i]);
}

TEST_F(MpegCallsTest, CreateWithTooLittleSpaceChangesNothing) {
    std::memset(host(kHandle), 0xAA, 0x48);
    // One byte short of the 0x118 (280) the work area needs. The start is already aligned, so
    // nothing is lost to rounding and 279 is the largest size that fails here.
    call(sceMpegCreate, kHandle, 0x100000, 279);
    EXPECT_EQ(v0(), 0);
    EXPECT_EQ(word(kHandle + 0x40), 0xAAAAAAAAu);
}

TEST_F(MpegCallsTest, DeleteGivesTheGuestBlockBack) {
    // Repeated films: each create's block is freed by its delete, so the same block comes back.
    call(sceMpegCreate, kHandle, 0x100000, 0x400);
    // The work area starts at 0x100000 itself, so +0x44 is the word holding the control block's
    // address. A leaked block would push the next create to a different address.
    const uint32_t first = word(0x100000 + 0x44);
    for (int film = 0; film < 50; ++film) {
        call(sceMpegDelete, kHandle);
        call(sceMpegCreate, kHandle, 0x100000, 0x400);
        ASSERT_EQ(word(0x100000 + 0x44), first) << film;
    }
    // A second create without a delete frees the first block too.
    call(sceMpegCreate, kHandle, 0x100000, 0x400);
    EXPECT_EQ(word(0x100000 + 0x44), first);
}

TEST_F(MpegCallsTest, ResetOfAnEndedHandleKeepsItEnded) {
    call(sceMpegCreate, kHandle, 0x100000, 0x400);
    {
        // The inner scope releases the lock before the handlers run. The mutex is not recursive,
        // so a handler that takes it would otherwise deadlock.
        std::lock_guard<std::mutex> lock(mpegStateLock());
        MpegDecoderState& state = getMpegDecoder(kHandle);
        state.ended = state.hasData = true;
        state.width = 640;
    }
    call(sceMpegReset, kHandle);
    call(sceMpegIsEnd, kHandle);
    EXPECT_EQ(v0(), 1);
    // The width set above survives the reset along with the ended flag.
    call(sceMpegDispWidth, kHandle);
    EXPECT_EQ(v0(), 640);
    EXPECT_EQ(word(0x100000 + 0x80), 0xFFFFFFFFu);
}

TEST_F(MpegCallsTest, InitKeepsTheStreamBookkeeping) {
    {
        std::lock_guard<std::mutex> lock(mpegStateLock());
        mpegModule().bytesDelivered = 10000;
        mpegModule().streamEndReported = true;
        // Called only for its side effect: it makes an entry for the handle, so that init has
        // something to drop.
        getMpegDecoder(kHandle);
    }
    call(sceMpegInit);
    std::lock_guard<std::mutex> lock(mpegStateLock());
    EXPECT_EQ(mpegModule().bytesDelivered, 10000u);
    EXPECT_TRUE(mpegModule().streamEndReported);
    // Looked up with findMpegDecoder, which reports a missing handle as null; getMpegDecoder would
    // supply an entry and hide the result.
    EXPECT_EQ(findMpegDecoder(kHandle), nullptr);
    EXPECT_EQ(mpegModule().nextSerial, 1u);
}

TEST_F(MpegCallsTest, DemuxResults) {
    // An audio packet with an end code after it: the handle ends inside the call.
    const uint8_t pss[] = {0, 0, 1, 0xC0, 0, 4, 0x0F, 1, 2, 3, 0, 0, 1, 0xB9};
    put(0x400000, pss, sizeof(pss));
    call(sceMpegDemuxPss, kHandle, 0x400000, sizeof(pss));
    EXPECT_EQ(v0(), int64_t(sizeof(pss)) - 1) << "an ended handle answers one less";
    // The ring variant reports the full 14 for the same, already ended handle; the deduction
    // belongs to sceMpegDemuxPss alone. With a size of 0 there is no deduction either, so the
    // answer is 0 and not -1.
    call(sceMpegDemuxPssRing, kHandle, 0x400000, sizeof(pss), 0x400000, 0x100);
    EXPECT_EQ(v0(), int64_t(sizeof(pss)));
    call(sceMpegDemuxPss, kHandle, 0x400000, 0);
    EXPECT_EQ(v0(), 0);
}

TEST_F(MpegCallsTest, RingReadsWrapAtTheRingsEnd) {
    struct Case {
        const char* name;
        uint32_t read, size, ringStart, ringSize;
        std::vector<uint32_t> firstAddresses;  // of the bytes taken, in order (first, and after the wrap)
    };
    const uint32_t ring = 0x500000;
    const Case cases[] = {
        {"wraps", ring + 0xF0, 0x20, ring, 0x100, {ring + 0xF0, ring}},
        {"inside", ring + 0x10, 0x20, ring, 0x100, {ring + 0x10}},
        {"offset past the ring size", ring + 0x200, 0x20, ring, 0x100, {ring + 0x200}},
        {"no ring", ring + 0xF0, 0x20, 0, 0x100, {ring + 0xF0}},
    };
    for (const Case& c : cases) {
        resetMpegState();
        // The ring size is the fifth argument and travels in t0, set by hand here because the call
        // below passes only four.
        ctx().gpr[kRegT0].u64[0] = c.ringSize;
        call(sceMpegDemuxPssRing, kHandle, c.read, c.size, c.ringStart);
        EXPECT_EQ(v0(), int64_t(c.size)) << c.name;
        std::lock_guard<std::mutex> lock(mpegStateLock());
        const MpegDecoderState& state = getMpegDecoder(kHandle);
        // No start code: the last 3 bytes are held, with their addresses.
        ASSERT_EQ(state.pssSize(), 3u) << c.name;
        const uint32_t last = state.pssAddresses.back();
        // In the wrapping case 0x10 bytes fit before the ring's end and the other 0x10 come from
        // its start, so the last byte is at ring + 0x0F. The other cases read straight on:
        // "inside" ends at ring + 0x10 + 0x20 - 1 = ring + 0x2F.
        const uint32_t expectedLast = c.firstAddresses.size() == 2 ? ring + (c.size - (0x100 - 0xF0)) - 1
                                                                    : c.firstAddresses[0] + c.size - 1;
        EXPECT_EQ(last, expectedLast) << c.name;
    }
    // The ring size from the stack when t0 is 0.
    resetMpegState();
    ctx().gpr[kRegT0].u64[0] = 0;
    const uint32_t sp = ctx().u32(kRegSp);
    const uint32_t ringSize = 0x100;
    // With t0 at 0 the size is taken from the stack at sp + 16, and the read has to wrap just as
    // in the first case.
    put(sp + 16, &ringSize, 4);
    call(sceMpegDemuxPssRing, kHandle, ring + 0xF0, 0x20, ring);
    std::lock_guard<std::mutex> lock(mpegStateLock());
    EXPECT_EQ(getMpegDecoder(kHandle).pssAddresses.back(), ring + 0x0F);
}

TEST_F(MpegCallsTest, AddBsFeedsRawVideoBytes) {
    call(sceMpegAddBs, kHandle, 0x400000, 0);
    EXPECT_EQ(v0(), 0);
    call(sceMpegAddBs, kHandle, 0x400000, 64);
    EXPECT_EQ(v0(), 64);
    std::lock_guard<std::mutex> lock(mpegStateLock());
    EXPECT_EQ(getMpegDecoder(kHandle).bitstream.size(), 64u);  // held: no sequence header yet
}

// What a film's pictures were, as the game and the HD hooks see them.
struct FilmSeen {
    std::vector<uint32_t> indices;
    std::vector<uint8_t> numbers;  // each picture's first pixel byte: its place in the film
    uint32_t leftOut = 0;
    uint32_t shownAgain = 0;
    // In milliseconds, copied from the pacing state after the last picture.
    double drift = 0.0;
};

class FilmBetweenFilmsTest : public MpegCallsTest {
protected:
    // A member and not a local of play(), so a second film continues on the same running clock
    // instead of starting again at 100.
    uint64_t vsync = 100;

    // count pictures of a film in step with its sound, three queued ahead
    // of each call, each numbered by its place in the film.
    FilmSeen play(uint32_t count) {
        FilmSeen seen;
        uint8_t next = 0;
        for (uint32_t call = 0; call < count; ++call) {
            {
                std::lock_guard<std::mutex> lock(mpegStateLock());
                MpegDecoderState& state = getMpegDecoder(kHandle);
                // Tops the queue up and leaves older pictures in place. After 40 calls, 42
                // pictures have been made and numbers 40 and 41 are still queued; if they leaked
                // into the next film, its first number would be 40 and not 0.
                while (state.pictures.size() < 3) {
                    MpegPicture picture;
                    picture.width = picture.height = 16;
                    picture.pixels.assign(16 * 16 * 4, next++);
                    state.pictures.push_back(std::move(picture));
                }
            }
            PictureRequest request;
            request.handle = kHandle;
            request.vsyncCount = vsync;
            PictureChoice choice = chooseMpegPicture(request);
            EXPECT_EQ(choice.step, PictureStep::Picture);
            if (choice.step != PictureStep::Picture) break;
            seen.indices.push_back(choice.index);
            // Has to be read before the picture is moved into keepLastShownPicture below.
            seen.numbers.push_back(choice.picture.pixels[0]);
            keepLastShownPicture(kHandle, std::move(choice.picture));
            // Two vsyncs and 1602 samples at 48000 Hz are both about 33.37 ms, so picture and
            // sound stay level and no picture should be dropped or repeated.
            vsync += 2;
            SoundClock::advance(1602);  // 33.37 ms of sound a picture
        }
        std::lock_guard<std::mutex> lock(mpegStateLock());
        seen.leftOut = mpegModule().pacing.leftOut;
        seen.shownAgain = mpegModule().pacing.shownAgain;
        seen.drift = mpegModule().pacing.drift;
        return seen;
    }
};

TEST_F(FilmBetweenFilmsTest, TheNextFilmStartsAtItsFirstPictureAfterADeleteAResetOrANewStream) {
    overrideFilmPacing(1);
    struct Case {
        const char* name;
        std::function<void()> between;
    };
    const Case cases[] = {
        {"sceMpegDelete", [&] { call(sceMpegDelete, kHandle); }},
        {"sceMpegReset", [&] { call(sceMpegReset, kHandle); }},
        {"a new CD stream", [&] { onCdStreamStart(&guest.runtime()); }},
    };
    std::vector<FilmSeen> filmB;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetMpegState();
        call(sceMpegCreate, kHandle, 0x100000, 0x400);
        // Captures what ending film A prints, since the between step is expected to report the
        // film as stopped after its 40 pictures.
        testing::internal::CaptureStdout();
        play(40);
        c.between();
        const std::string ended = testing::internal::GetCapturedStdout();
        EXPECT_NE(ended.find("stopped before its end; 40 pictures"), std::string::npos) << ended;
        // Three seconds of nothing: neither pictures nor sound.
        vsync += 180;
        // Both clocks jump by the same three seconds, the length of about 90 pictures at two
        // vsyncs each. Film B must still start at index 0, so its timing cannot be carried over
        // from film A.
        SoundClock::advance(3 * 48000);
        filmB.push_back(play(120));
        std::lock_guard<std::mutex> lock(mpegStateLock());
        logFilmStatistics("stopped before its end");
    }
    std::vector<uint32_t> everyIndex(120);
    for (uint32_t i = 0; i < 120; ++i) everyIndex[i] = i;
    for (size_t i = 0; i < filmB.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(filmB[i].indices, everyIndex) << "film B from its picture 0, none left out";
        // The numbers come from the pixels and the indices from the pacing, so this also catches a
        // correct index paired with the wrong picture. 119 is the highest number and fits a byte.
        EXPECT_EQ(filmB[i].numbers, std::vector<uint8_t>(everyIndex.begin(), everyIndex.end()));
        EXPECT_EQ(filmB[i].leftOut, 0u);
        EXPECT_EQ(filmB[i].shownAgain, 0u);
        EXPECT_LT(std::abs(filmB[i].drift), 5.0) << "drift in ms";
    }
    // The checks above are EXPECTs, which do not leave the test on failure, so this line is still
    // reached and later tests do not run with the override of 1.
    overrideFilmPacing(-1);
}

// What the allocator itself may keep resident beyond the live bytes, in KiB:
// AddressSanitizer holds freed blocks in a quarantine of up to 256 MB.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kAllocatorSlackKiB = 320 * 1024;
#else
constexpr long kAllocatorSlackKiB = 0;
#endif

// The process's peak resident memory, in KiB.
long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports this in KiB. It is a high-water mark that never falls, so a difference of two
    // readings shows only growth past the earlier peak.
    return usage.ru_maxrss;
}

TEST_F(MpegCallsTest, AddBsOfAnOutOfRangeSizeKeepsMemoryBounded) {
    // From 0x40000000 every address folds onto RDRAM byte 0: 768 MB of one
    // byte, up to the scratchpad. From 0x100000, 128 MB walk RDRAM four
    // times over, zeros without a start code. Fed to a handle that awaits its
    // sequence header, and to one whose decoder is open.
    struct Case {
        const char* name;
        bool open;
        uint32_t address, size;
    };
    const Case cases[] = {
        {"one folded byte, awaiting a sequence header", false, 0x40000000, 0x30000000},
        {"one folded byte, decoder open", true, 0x40000000, 0x30000000},
        {"RDRAM over and over, decoder open", true, 0x100000, 0x08000000},
    };
    const std::vector<uint8_t>& film = vektest::testFilm({});
    ASSERT_FALSE(film.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetMpegState();
        if (c.open) {
            // Half a film is enough to get past the sequence header and open the decoder, which
            // the assertion below confirms.
            put(0x400000, film.data(), film.size() / 2);
            call(sceMpegAddBs, kHandle, 0x400000, film.size() / 2);
            // Wipes the film from guest memory again. The 128 MB case walks the 32 MB of RDRAM
            // four times and would otherwise meet the film's start codes.
            std::memset(host(0x400000), 0, film.size() / 2);
            std::lock_guard<std::mutex> lock(mpegStateLock());
            ASSERT_FALSE(getMpegDecoder(kHandle).awaitingSequenceHeader);
        }
        *host(0) = 0x5A;
        const long before = peakResidentKiB();
        call(sceMpegAddBs, kHandle, c.address, c.size);
        EXPECT_EQ(v0u(), c.size) << "the whole range counts as fed";
        // The ranges are 768 MB and 128 MB, so the input has to be taken in pieces and surplus
        // bytes let go as it is fed.
        EXPECT_LT(peakResidentKiB() - before, 48 * 1024 + kAllocatorSlackKiB) << "KiB more at the peak";
        std::lock_guard<std::mutex> lock(mpegStateLock());
        // Checks capacity, not size, because a vector keeps its storage after it shrinks.
        EXPECT_LE(getMpegDecoder(kHandle).bitstream.capacity(), 2 * kHeldBitstreamBytes + (1u << 20));
    }
}

TEST(IpuReset, WritesTheRegistersAndNineQuadwordsInOrder) {
    // The reader stands in for guest memory and returns the address it was asked for, with the
    // complement in the top word. Each quadword written thus shows which table entry it came from
    // and that its upper end was passed on too.
    const std::vector<IpuWrite> writes = ipuResetWrites([](uint32_t address) {
        GuestReg128 value{};
        value.u32[0] = address;
        value.u32[3] = ~address;
        return value;
    });
    struct Expected {
        uint32_t address;
        uint32_t value;  // the register value, or the table address a quadword came from
    };
    // Order and repeats are part of the expectation: the entry at 0x172220 is written four times
    // in a row, and the control and command writes at the start are made again at the end.
    const Expected expected[] = {
        {kIpuControl, 0x40000000}, {kIpuCommand, 0},          {kIpuInputFifo, 0x1721E0}, {kIpuInputFifo, 0x1721F0},
        {kIpuInputFifo, 0x172200}, {kIpuInputFifo, 0x172210}, {kIpuInputFifo, 0x172220}, {kIpuInputFifo, 0x172220},
        {kIpuInputFifo, 0x172220}, {kIpuInputFifo, 0x172220}, {kIpuCommand, 0x50000000}, {kIpuCommand, 0x58000000},
        {kIpuInputFifo, 0x172230}, {kIpuInputFifo, 0x172240}, {kIpuCommand, 0x60000000}, {kIpuCommand, 0x90000000},
        {kIpuControl, 0x40000000}, {kIpuCommand, 0},
    };
    // Has to stop the test on a mismatch, as the loop indexes expected by the number of writes.
    ASSERT_EQ(writes.size(), std::size(expected));
    for (size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].address, expected[i].address) << i;
        EXPECT_EQ(writes[i].quadword, expected[i].address == kIpuInputFifo) << i;
        EXPECT_EQ(writes[i].value.u32[0], expected[i].value) << i;
        if (writes[i].quadword) {
            EXPECT_EQ(writes[i].value.u32[3], ~expected[i].value) << i;
        }
    }
}

TEST_F(MpegCallsTest, IpuInitWithoutTheGamesRoutineResetsAtOnce) {
    // A value the call must overwrite, so the 0 below is known to come from sceIpuInit and not
    // from an untouched register.
    ctx().setV0Signed(-7);
    call(sceIpuInit);
    EXPECT_EQ(v0(), 0);
    EXPECT_EQ(guest.runtime().memory.readIORegister(kIpuCommand), 0u);
}

}  // namespace
