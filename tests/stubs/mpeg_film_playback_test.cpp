// A PSS film made by the tests plays through the MPEG handlers from a guest
// program in the generated form: the program creates a handle, registers an
// audio stream callback and a no-data callback that demultiplexes the next
// piece of the film, and takes a picture every two vblanks. The sound clock
// moves with the pictures, as the SPU2 would with the film's sound.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/sound_clock.h"
#include "demo/pss_writer.h"
#include "kernel/vblank_period.h"
#include "movies/film_pacing.h"
#include "movies/film_state.h"
#include "movies/mpeg_decoder.h"
#include "movies/mpeg_handlers.h"
#include "movies/mpeg_state.h"
#include "movies/picture_layout.h"
#include "tests/support/film_fixture.h"
#include "tests/support/kernel/guest_calls.h"
#include "tests/support/kernel/scheduler_fixture.h"

namespace {

using namespace ps2_stubs;
using vektest::guestJal;

// These fixed guest areas all lie below the heap, which the fixture opens at 0x1000000. The film
// owns the 0x400000 bytes from here up to kImage; a longer one would be overwritten by the
// pictures while it is still being read.
constexpr uint32_t kHandle = 0x300000;
constexpr uint32_t kWork = 0x301000;
constexpr uint32_t kNoDataRecord = 0x303000;
constexpr uint32_t kFilm = 0x400000;
constexpr uint32_t kImage = 0x800000;
constexpr uint32_t kImageMacroblocks = 300;
constexpr uint32_t kPiece = 2048;

// Handlers at their own addresses, as the name tables bind them.
constexpr uint32_t kCreatePc = 0x110000, kAddStrPc = 0x110010, kAddCallbackPc = 0x110020, kGetPicturePc = 0x110030,
                   kDemuxPc = 0x110040, kDeletePc = 0x110050;
// The program's steps: each step's address is the return address of the call before it.
constexpr uint32_t kMainPc = 0x120000, kRegisterStreamPc = 0x120108, kRegisterNoDataPc = 0x120208,
                   kTakePicturePc = 0x120308, kAfterPicturePc = 0x120408, kWaitPc = 0x120500, kEndPc = 0x120608,
                   kAfterDeletePc = 0x120708;
constexpr uint32_t kAudioCallbackPc = 0x130000, kNoDataCallbackPc = 0x131000, kNoDataAfterDemuxPc = 0x131108;

// One entry for each picture the guest program took. The pixels are copied out because every
// picture lands in the same kImage buffer and the next one replaces them.
struct Shown {
    uint32_t index;
    uint64_t vsync;
    std::vector<uint8_t> bytes;
};

// The guest steps are separate functions dispatched by address, so whatever must outlive one step
// is kept here. It has to be reset before each film, or the read offset, the ended flag and the
// pictures of the last one carry over.
struct Playback {
    uint32_t filmSize = 0;
    uint32_t offset = 0;
    uint64_t soundPerPicture = 0;
    // The vblank count at which waitStep moves on, either to the next picture or, once ended is
    // set, to the delete.
    uint64_t waitUntil = 0;
    bool ended = false;
    uint64_t endedAtVsync = 0;
    std::vector<Shown> shown;
    std::vector<uint32_t> audioKinds;
    std::vector<uint32_t> audioRecords;
    std::vector<int64_t> vblankStarts;  // host time at the first dispatch of each vblank
    uint64_t lastVsync = 0;
} playback;

EeScheduler* schedulerOf(PS2Runtime* runtime) { return &runtime->scheduler(); }

// Register numbers run on from a0, so a fifth value lands in register 8. Only the low 64 bits are
// written, with the word zero-extended; the upper half of each register keeps what it held.
void setArgs(R5900Context* ctx, std::initializer_list<uint32_t> values) {
    int reg = kRegA0;
    for (const uint32_t value : values) ctx->gpr[reg++].u64[0] = value;
}

// Calls target from the site whose return address is next.
void callThenGoOn(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t next, uint32_t target) {
    // A MIPS jal returns to the address 8 bytes past itself, beyond its delay slot, so for a
    // return to 0x120108 the site is 0x120100. When guestJal answers false, pc must stay as the
    // call left it, and for that reason each step makes its call last.
    if (guestJal(rdram, ctx, runtime, next - 8, target)) ctx->pc = next;
}

// Start of the chain. Each step loads its arguments and names the next step's address as the
// return address, so control passes from create through the two registrations to the first picture
// without any step calling another directly.
void mainStep(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    setArgs(ctx, {kHandle, kWork, 0x2000});
    callThenGoOn(rdram, ctx, runtime, kRegisterStreamPc, kCreatePc);
}

void registerStreamStep(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    // The last value, 0x5151, is a marker that audioCallback expects to get back in a2.
    setArgs(ctx, {kHandle, kStreamKindPcmAudio, 0, kAudioCallbackPc, 0x5151});
    callThenGoOn(rdram, ctx, runtime, kRegisterNoDataPc, kAddStrPc);
}

void registerNoDataStep(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    setArgs(ctx, {kHandle, kNoDataCallbackType, kNoDataCallbackPc, kNoDataRecord});
    callThenGoOn(rdram, ctx, runtime, kTakePicturePc, kAddCallbackPc);
}

void takePictureStep(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    setArgs(ctx, {kHandle, kImage, kImageMacroblocks});
    callThenGoOn(rdram, ctx, runtime, kAfterPicturePc, kGetPicturePc);
}

uint32_t guestWord(uint8_t* rdram, uint32_t address) {
    uint32_t value = 0;
    std::memcpy(&value, rdram + address, 4);
    return value;
}

// Runs after each picture call. It reads the width, height and picture index from the handle's
// first three words and the end flag from the first word of the work area, records the picture,
// moves the sound on and sets the next wait.
void afterPictureStep(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint64_t vsync = schedulerOf(runtime)->vsyncCount();
    const uint32_t index = guestWord(rdram, kHandle + 8);
    // A new index is recorded whatever the flag says. A repeated index is recorded only while the
    // work word is 0, so a picture delivered twice adds an entry and breaks the test's count; with
    // the word at 1 it means the call brought nothing new. A width of 0 means no picture has been
    // laid out yet.
    if (playback.shown.empty() || playback.shown.back().index != index || guestWord(rdram, kWork) == 0) {
        const size_t bytes = guestPictureBytes(int32_t(guestWord(rdram, kHandle)), int32_t(guestWord(rdram, kHandle + 4)));
        if (guestWord(rdram, kHandle) != 0 && !(guestWord(rdram, kWork) == 1 && !playback.shown.empty() &&
                                                 playback.shown.back().index == index)) {
            playback.shown.push_back(Shown{index, vsync, std::vector<uint8_t>(rdram + kImage, rdram + kImage + bytes)});
        }
    }
    // The clock moves by one picture's worth of sound for each picture call, so sound and pictures
    // advance at the same rate.
    SoundClock::advance(playback.soundPerPicture);
    if (guestWord(rdram, kWork) == 1) {
        playback.ended = true;
        playback.endedAtVsync = vsync;
        playback.waitUntil = vsync + 40;  // about two thirds of a second after the last picture
    } else {
        playback.waitUntil = vsync + 2;
    }
    ctx->pc = kWaitPc;
}

// Polls the vblank count. A dispatch that sees a new count notes the host time first, and only
// then checks whether the wait is over, so the vblank that ends a wait is noted too.
void waitStep(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    EeScheduler& s = *schedulerOf(runtime);
    if (s.vsyncCount() != playback.lastVsync) {
        playback.lastVsync = s.vsyncCount();
        playback.vblankStarts.push_back(vektest::SchedulerTest::world().clock.nowNanoseconds());
    }
    if (s.vsyncCount() >= playback.waitUntil) {
        // endStep is registered at kEndPc - 8, that is 0x120600, so the jump has to use the same
        // expression.
        ctx->pc = playback.ended ? kEndPc - 8 : kTakePicturePc;
        return;
    }
    // pc is set before the cycles are spent, so that when consumeCycles ends the loop and this
    // step returns, the next dispatch comes back here to look at the count again.
    ctx->pc = kWaitPc;
    while (!s.consumeCycles(50'000)) {
    }
}

void endStep(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    setArgs(ctx, {kHandle});
    callThenGoOn(rdram, ctx, runtime, kAfterDeletePc, kDeletePc);
}

void afterDeleteStep(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    // A pc of 0 ends the guest code here, as it does in the callbacks below. The stop request then
    // lets run() return to the test.
    ctx->pc = 0;
    schedulerOf(runtime)->requestStop();
}

// Checks the handle and the registered marker, then keeps the address of the record passed in a1
// and the stream kind in its first word.
void audioCallback(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    EXPECT_EQ(ctx->u32(kRegA0), kHandle);
    EXPECT_EQ(ctx->u32(kRegA2), 0x5151u);
    playback.audioRecords.push_back(ctx->u32(kRegA1));
    playback.audioKinds.push_back(guestWord(rdram, ctx->u32(kRegA1)));
    ctx->pc = 0;
}

// The game's no-data callback: the next piece of the film into the demultiplexer.
void noDataCallback(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    // The last piece is shorter, and after it the length is 0: a film of 5000 bytes goes in as
    // 2048, 2048, 904 and then 0. The offset stops exactly at filmSize, so the subtraction cannot
    // wrap.
    const uint32_t length = std::min(kPiece, playback.filmSize - playback.offset);
    // The list is built before setArgs writes any register, so a0 is still the handle the callback
    // was given when it is read here.
    setArgs(ctx, {ctx->u32(kRegA0), kFilm + playback.offset, length});
    playback.offset += length;
    callThenGoOn(rdram, ctx, runtime, kNoDataAfterDemuxPc, kDemuxPc);
}

void noDataAfterDemux(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->pc = 0; }

class MpegFilmPlaybackTest : public vektest::SchedulerTest {
protected:
    // Sets up state that lives outside the fixture: the MPEG module, the film clock and the pacing
    // override, along with the shared playback record. The guest heap is opened here once, so
    // several films within one test share it.
    MpegFilmPlaybackTest() {
        resetMpegState();
        setFilmClock(&clock);
        overrideFilmPacing(1);
        playback = Playback{};
        guest.runtime().setupGuestHeap(0x1000000, 0x1800000);
        for (const auto& [pc, fn] : std::initializer_list<std::pair<uint32_t, GuestFunction>>{
                 {kCreatePc, sceMpegCreate}, {kAddStrPc, sceMpegAddStrCallback}, {kAddCallbackPc, sceMpegAddCallback},
                 {kGetPicturePc, sceMpegGetPicture}, {kDemuxPc, sceMpegDemuxPss}, {kDeletePc, sceMpegDelete},
                 {kMainPc, mainStep}, {kRegisterStreamPc, registerStreamStep}, {kRegisterNoDataPc, registerNoDataStep},
                 {kTakePicturePc, takePictureStep}, {kAfterPicturePc, afterPictureStep}, {kWaitPc, waitStep},
                 {kEndPc - 8, endStep}, {kAfterDeletePc, afterDeleteStep}, {kAudioCallbackPc, audioCallback},
                 {kNoDataCallbackPc, noDataCallback}, {kNoDataAfterDemuxPc, noDataAfterDemux}}) {
            guest.registerFunction(pc, fn);
        }
        // The game record the no-data callback's argument points at: it wants data.
        guest.rdram()[kNoDataRecord + 0x108] = 1;
    }
    ~MpegFilmPlaybackTest() override {
        resetMpegState();
        // The film clock points at a member of this fixture, so it must be cleared before that
        // member is destroyed.
        setFilmClock(nullptr);
        overrideFilmPacing(-1);
    }
};

TEST_F(MpegFilmPlaybackTest, EveryPictureReachesGuestMemoryInOrderAndTheVblankFollowsTheFilm) {
    struct Case {
        vektest::FilmSpec spec;
        double picturesPerSecond;
        uint64_t soundPerPicture;  // 48 kHz frames
        int64_t vblankNanos;
    };
    // The figures follow from the rate. At 30000/1001 pictures a second, one picture spans 48000 *
    // 1001 / 30000 = 1601.6 sound frames, rounded to 1602, and half its period is 16,683,333 ns.
    // At 25 it is 1920 frames and half of 40 ms.
    const Case cases[] = {
        {{.picturesPerSecond = 30, .ntsc = true}, 30000.0 / 1001.0, 1602, 16'683'333},
        {{.picturesPerSecond = 25}, 25.0, 1920, 20'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picturesPerSecond);
        const std::vector<uint8_t>& film = vektest::testFilm(c.spec);
        ASSERT_FALSE(film.empty());
        const std::vector<uint8_t> pss = demo::wrapVideoInPss(film, {.picturesPerSecond = c.picturesPerSecond});
        ASSERT_LT(pss.size(), 0x400000u);
        std::memcpy(guest.rdram() + kFilm, pss.data(), pss.size());
        playback = Playback{};
        playback.filmSize = uint32_t(pss.size());
        playback.soundPerPicture = c.soundPerPicture;
        resetMpegState();

        // The pictures as the decoder makes them, laid out as the game's buffer holds them.
        std::vector<std::vector<uint8_t>> expected;
        {
            // The reference decoder takes the bare video stream under key 1, not the PSS and not
            // kHandle. The lock covers only this block, so it is released before the guest program
            // runs.
            std::lock_guard<std::mutex> lock(mpegStateLock());
            MpegDecoderState& reference = getMpegDecoder(1);
            feedBitstream(reference, film.data(), film.size(), -1, -1);
            decodePendingPictures(*reference.codec, reference.pictures);
            std::vector<uint8_t> memory(0x2000000);
            for (const MpegPicture& picture : reference.pictures) {
                writeGuestPicture(memory.data(), 0, picture.width, picture.height, picture.pixels.data());
                expected.emplace_back(memory.begin(), memory.begin() + guestPictureBytes(picture.width, picture.height));
            }
            // Removes the reference decoder, so that playback starts with only what the guest
            // program creates.
            mpegModule().decoders.erase(1);
        }
        ASSERT_EQ(expected.size(), 12u);

        start(kMainPc);
        run();

        ASSERT_TRUE(playback.ended);
        ASSERT_EQ(playback.shown.size(), 12u);
        for (size_t i = 0; i < playback.shown.size(); ++i) {
            EXPECT_EQ(playback.shown[i].index, i);
            EXPECT_TRUE(playback.shown[i].bytes == expected[i]) << "picture " << i;
            if (i > 0) {
                // A picture call that had to wait for data past a vblank would make this gap
                // larger than the 2 that waitStep allows for.
                EXPECT_EQ(playback.shown[i].vsync - playback.shown[i - 1].vsync, 2u) << "one picture per two vblanks";
            }
        }
        EXPECT_EQ(playback.audioKinds, std::vector<uint32_t>(5, kStreamKindPcmAudio));
        // While the film plays each vblank lasts one film period's share; 250 ms after the last
        // picture the nominal period is back.
        ASSERT_GT(playback.vblankStarts.size(), 40u);
        // Twelve pictures two vblanks apart span 22 vblanks, so entries 9 and 10 fall inside the
        // film. The last two entries come at the end of the 40 idle vblanks that follow it.
        EXPECT_EQ(playback.vblankStarts[10] - playback.vblankStarts[9], c.vblankNanos);
        const int64_t last = playback.vblankStarts.back() - playback.vblankStarts[playback.vblankStarts.size() - 2];
        EXPECT_EQ(last, int64_t{vblankPeriodMicros.load()} * 1000);
        // The handle's block and every callback record went back to the heap: a block larger
        // than the handle's fits at the heap's start again.
        ASSERT_FALSE(playback.audioRecords.empty());
        EXPECT_GT(playback.audioRecords.front(), 0x1000000u);
        const uint32_t probe = guest.runtime().guestMalloc(0x700, 16);
        EXPECT_EQ(probe, 0x1000000u);
        // The probe is given back so that the next case finds the heap's start free again.
        guest.runtime().guestFree(probe);
        std::lock_guard<std::mutex> lock(mpegStateLock());
        EXPECT_EQ(findMpegDecoder(kHandle), nullptr) << "deleted at the end";
        EXPECT_FALSE(mpegModule().pacing.active);
    }
}

}  // namespace

namespace {

constexpr uint32_t kWaiterPc = 0x140000, kWaiterAfterPc = 0x140108, kOtherPc = 0x141000, kOtherAfterPc = 0x141108;
// Starts at 1, which neither outcome gives, so a waiter that never resumed is told apart from one
// that was answered.
int64_t waiterAnswer = 1;
uint32_t waiterIndex = 0;
bool otherDeletes = true;

void waiterStep(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    setArgs(ctx, {kHandle, kImage, kImageMacroblocks});
    callThenGoOn(rdram, ctx, runtime, kWaiterAfterPc, kGetPicturePc);
}

void waiterAfter(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    waiterAnswer = ctx->s32(kRegV0);
    waiterIndex = guestWord(rdram, kHandle + 8);
    ctx->pc = 0;
}

// The lower-priority thread, once the waiter blocks: deletes the handle or brings it data.
void otherStep(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    if (otherDeletes) {
        setArgs(ctx, {kHandle});
        return callThenGoOn(rdram, ctx, runtime, kOtherAfterPc, kDeletePc);
    }
    setArgs(ctx, {kHandle, kFilm, playback.filmSize});
    callThenGoOn(rdram, ctx, runtime, kOtherAfterPc, kDemuxPc);
}

void otherAfter(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    ctx->pc = 0;
    schedulerOf(runtime)->requestStop();
}

TEST_F(MpegFilmPlaybackTest, AWaitingThreadIsWokenByDataOrByTheDelete) {
    // The state is reset for each outcome, so the handle deleted in the first round does not
    // affect the second.
    for (const bool deletes : {true, false}) {
        SCOPED_TRACE(deletes ? "delete" : "data");
        resetMpegState();
        otherDeletes = deletes;
        waiterAnswer = 1;
        const std::vector<uint8_t> pss = demo::wrapVideoInPss(vektest::testFilm(vektest::FilmSpec{}));
        std::memcpy(guest.rdram() + kFilm, pss.data(), pss.size());
        playback.filmSize = uint32_t(pss.size());
        guest.registerFunction(kWaiterPc, waiterStep);
        guest.registerFunction(kWaiterAfterPc, waiterAfter);
        guest.registerFunction(kOtherPc, otherStep);
        guest.registerFunction(kOtherAfterPc, otherAfter);
        start();
        // The smaller number is the higher priority, so the waiter runs first and blocks. Once
        // woken it also runs ahead of the other thread, which matters because otherAfter stops the
        // scheduler and an answer not stored by then would be lost.
        addThread(2, 10, kWaiterPc);
        addThread(3, 20, kOtherPc);
        run();
        // No registration of type 1: the waiter blocked until the other thread acted.
        EXPECT_EQ(waiterAnswer, deletes ? -425 : 0);
        if (!deletes) {
            EXPECT_EQ(waiterIndex, 0u);
        }
    }
}

}  // namespace

namespace {

int noDataCalls = 0;
void countingNoData(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    ++noDataCalls;
    ctx->pc = 0;
}

TEST_F(MpegFilmPlaybackTest, ANoDataCallbackWithoutItsRecordIsSkipped) {
    // A guest heap with no room for the callback's 32-byte record.
    guest.runtime().setupGuestHeap(0x1000000, 0x1000010);
    // Uses up whatever the tiny heap can still give, so that the 32-byte request below is certain
    // to fail.
    while (guest.runtime().guestMalloc(16, 16) != 0) {
    }
    ASSERT_EQ(guest.runtime().guestMalloc(32, 16), 0u);
    noDataCalls = 0;
    // This flag outlives a test, so it is set here and not left to the order in which tests run.
    otherDeletes = false;
    waiterAnswer = 1;
    const std::vector<uint8_t> pss = demo::wrapVideoInPss(vektest::testFilm(vektest::FilmSpec{}));
    std::memcpy(guest.rdram() + kFilm, pss.data(), pss.size());
    playback.filmSize = uint32_t(pss.size());
    guest.registerFunction(kWaiterPc, waiterStep);
    guest.registerFunction(kWaiterAfterPc, waiterAfter);
    guest.registerFunction(kOtherPc, otherStep);
    guest.registerFunction(kOtherAfterPc, otherAfter);
    guest.registerFunction(kNoDataCallbackPc, countingNoData);
    {
        // The registration is entered directly under the lock, without a guest call, so the waiter
        // finds a type 1 callback in place from its first picture call.
        std::lock_guard<std::mutex> lock(mpegStateLock());
        MpegRegisteredCallback registration;
        registration.type = kNoDataCallbackType;
        registration.function = kNoDataCallbackPc;
        addCallbackRegistration(kHandle, registration);
    }
    start();
    addThread(2, 10, kWaiterPc);
    addThread(3, 20, kOtherPc);
    run();
    // The call went on without the callback: it waited, and the data woke it with a picture.
    EXPECT_EQ(noDataCalls, 0);
    EXPECT_EQ(waiterAnswer, 0);
    EXPECT_EQ(waiterIndex, 0u);
    std::lock_guard<std::mutex> lock(mpegStateLock());
    EXPECT_EQ(getMpegDecoder(kHandle).emptyPolls, 0u);
}

}  // namespace
