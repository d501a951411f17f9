#pragma once
// Guest addresses shared by the demo title's images and its guest code.
#include <cstdint>

namespace demo {
constexpr uint32_t kTextBase = 0x00100000;
constexpr uint32_t kTextSize = 0x1000;
constexpr uint32_t kDataBase = 0x00110000;  // texts and kernel parameter blocks, then counters in bss
constexpr uint32_t kDataSize = 0x240;
constexpr uint32_t kBssSize = 0x1000;

// Every code address of the demo, in address order: the images' entries,
// their routines and the bound entries of the library routines they call.
// One table, so that a new routine cannot take an address already in use
// (checked below).
constexpr uint32_t kFiniteEntry = 0x00100008;   // the image whose threads exchange work and end
constexpr uint32_t kWorkEntry = 0x00100100;     // the finite image's work routine
constexpr uint32_t kWorkerEntry = 0x00100200;   // its second thread
constexpr uint32_t kAfterStartSound = 0x001007F8;  // where the endless main thread goes on after kStartSoundEntry
constexpr uint32_t kEndlessEntry = 0x00100800;  // the image that keeps running until it is stopped
constexpr uint32_t kDrawFrameEntry = 0x00100900;  // the endless image's frame: builds its GIF chain and sends it
constexpr uint32_t kPictureEntry = 0x00100A00;  // the image that shows a test picture, then runs until stopped
constexpr uint32_t kStartSoundEntry = 0x00100B00;  // loads the sound driver IRX, once, before the drawing
constexpr uint32_t kFilmEntry = 0x00100C00;     // the endless image's entry: its opening film, then kEndlessEntry
constexpr uint32_t kPadStepEntry = 0x00100D80;  // reads pad 0 each frame and moves the sprite
constexpr uint32_t kFilmFeedEntry = 0x00100E00;  // the film's no-data callback
// Bound entries.
constexpr uint32_t kPutsEntry = 0x00100F00;
constexpr uint32_t kExitEntry = 0x00100F08;
constexpr uint32_t kSyncVEntry = 0x00100F10;  // sceGsSyncV
constexpr uint32_t kResetGraphEntry = 0x00100F18;
constexpr uint32_t kSetDefDBuffDcEntry = 0x00100F20;
constexpr uint32_t kSwapDBuffDcEntry = 0x00100F28;
constexpr uint32_t kExecLoadImageEntry = 0x00100F30;
constexpr uint32_t kGifPkInitEntry = 0x00100F38;
constexpr uint32_t kGifPkCntEntry = 0x00100F40;
constexpr uint32_t kGifPkOpenGifTagEntry = 0x00100F48;
constexpr uint32_t kGifPkAddGsADEntry = 0x00100F50;
constexpr uint32_t kGifPkCloseGifTagEntry = 0x00100F58;
constexpr uint32_t kGifPkEndEntry = 0x00100F60;
constexpr uint32_t kGifPkTerminateEntry = 0x00100F68;
constexpr uint32_t kDmaSendEntry = 0x00100F70;
constexpr uint32_t kMpegCreateEntry = 0x00100F78;
constexpr uint32_t kMpegAddCallbackEntry = 0x00100F80;
constexpr uint32_t kMpegGetPictureEntry = 0x00100F88;
constexpr uint32_t kMpegDemuxPssEntry = 0x00100F90;
constexpr uint32_t kMpegDeleteEntry = 0x00100F98;
constexpr uint32_t kSifLoadModuleEntry = 0x00100FA0;
constexpr uint32_t kPadInitEntry = 0x00100FD0;
constexpr uint32_t kPadPortOpenEntry = 0x00100FD8;
constexpr uint32_t kPadReadEntry = 0x00100FE0;

constexpr uint32_t kCodeAddresses[] = {
    kFiniteEntry, kWorkEntry, kWorkerEntry, kAfterStartSound, kEndlessEntry, kDrawFrameEntry, kPictureEntry,
    kStartSoundEntry, kFilmEntry, kPadStepEntry, kFilmFeedEntry, kPutsEntry, kExitEntry, kSyncVEntry,
    kResetGraphEntry, kSetDefDBuffDcEntry, kSwapDBuffDcEntry, kExecLoadImageEntry, kGifPkInitEntry, kGifPkCntEntry,
    kGifPkOpenGifTagEntry, kGifPkAddGsADEntry, kGifPkCloseGifTagEntry, kGifPkEndEntry, kGifPkTerminateEntry,
    kDmaSendEntry, kMpegCreateEntry, kMpegAddCallbackEntry, kMpegGetPictureEntry, kMpegDemuxPssEntry,
    kMpegDeleteEntry, kSifLoadModuleEntry, kPadInitEntry, kPadPortOpenEntry, kPadReadEntry,
};
// Rising (so distinct), word-aligned and inside the text segment.
constexpr bool codeAddressesInOrder() {
    uint32_t previous = kTextBase;
    for (const uint32_t address : kCodeAddresses) {
        if (address <= previous || (address & 3) != 0 || address >= kTextBase + kTextSize) return false;
        previous = address;
    }
    return true;
}
static_assert(codeAddressesInOrder(), "the demo's code addresses must rise and lie in its text segment");

// EE kernel calls, by syscall number.
constexpr uint32_t kCreateThread = 32;
constexpr uint32_t kStartThread = 34;
constexpr uint32_t kExitThread = 35;
constexpr uint32_t kCreateSema = 64;
constexpr uint32_t kSignalSema = 66;
constexpr uint32_t kWaitSema = 68;

// The texts, 64 bytes each (terminator included), that the images carry.
constexpr uint32_t kTextSlotBytes = 0x40;
constexpr uint32_t kStartTextAddress = kDataBase + 0x000;
constexpr uint32_t kDoneTextAddress = kDataBase + 0x040;
constexpr uint32_t kWrongTextAddress = kDataBase + 0x080;
constexpr uint32_t kEndlessTextAddress = kDataBase + 0x0C0;
constexpr uint32_t kWorkerTextAddress = kDataBase + 0x100;
constexpr uint32_t kFailedTextAddress = kDataBase + 0x140;
constexpr const char* kStartText = "[demo] main thread: starting the worker";
constexpr const char* kDoneText = "[demo] main thread: 8 rounds done by the worker, total 148";
constexpr const char* kWrongText = "[demo] main thread: work total is WRONG";
constexpr const char* kEndlessText = "[demo] endless: drawing until stopped";
constexpr const char* kWorkerText = "[demo] worker thread: running";
constexpr const char* kFailedText = "[demo] main thread: a kernel call failed";
constexpr uint32_t kPictureTextAddress = kDataBase + 0x200;
constexpr const char* kPictureText = "[demo] picture: a 64x64 test image on read circuit 1";

// Kernel parameter blocks in the data segment: a semaphore of maximum 1 and
// initial count 0 (24 bytes), and the worker thread (36 bytes: entry, a
// 4 KB stack from the guest heap, priority 32).
constexpr uint32_t kSemaParamAddress = kDataBase + 0x180;
constexpr uint32_t kWorkerParamAddress = kDataBase + 0x1A0;
constexpr uint32_t kWorkerStackSize = 0x1000;
constexpr uint32_t kWorkerPriority = 32;

// Counters and mailboxes in bss.
constexpr uint32_t kBssBase = kDataBase + kDataSize;
constexpr uint32_t kResultAddress = kBssBase + 0x00;       // the main thread's total
constexpr uint32_t kWorkCallsAddress = kBssBase + 0x04;    // calls of the work routine
constexpr uint32_t kLoopCountAddress = kBssBase + 0x08;    // frames of the endless loop
constexpr uint32_t kRequestSemaAddress = kBssBase + 0x0C;  // id: main -> worker
constexpr uint32_t kReplySemaAddress = kBssBase + 0x10;    // id: worker -> main
constexpr uint32_t kRequestAddress = kBssBase + 0x14;      // the round the worker is to do
constexpr uint32_t kReplyAddress = kBssBase + 0x18;        // the worker's answer

// Round i of the work gives i * i + 1; eight rounds total 148.
constexpr uint32_t kWorkRounds = 8;
constexpr uint32_t kExpectedTotal = 148;

// The picture image's GIF packet, sent by one normal-mode GIF DMA: an A+D
// set-up (BITBLTBUF, TRXPOS, TRXREG, TRXDIR) of a host-to-local PSMCT32
// upload to (0, 0) of the buffer at frame page 0x20, width 64; the IMAGE
// data; then DISPFB1 and DISPLAY1 showing that buffer at 64 x 64. PMODE is
// written directly to turn read circuit 1 on.
constexpr uint32_t kPictureSide = 64;
constexpr uint32_t kPictureFramePage = 0x20;
constexpr uint32_t kPicturePacketAddress = 0x00120000;
constexpr uint32_t kPictureImageQwords = kPictureSide * kPictureSide * 4 / 16;
constexpr uint32_t kPicturePacketQwords = 5 + 1 + kPictureImageQwords + 3;
// RGBA (R in bits 0-7) of pixel (x, y) of the test picture, alpha included.
constexpr uint32_t pictureColour(uint32_t x, uint32_t y) {
    return (x * 4) | (y * 4) << 8 | (((x / 8 + y / 8) & 1) ? 0xE0u : 0x20u) << 16 | 0x80u << 24;
}

// The endless image's drawing area (one read-write segment): the double
// buffer with clear, the texture's load record and texels (carried by the
// image), the packet record, the table of A+D pairs of the frame and the
// buffer the chain is built in. It draws a double-buffered 640 x 448
// PSMCT32 picture: a textured sprite, a shaded triangle and a flat square,
// each moving with the frame count, over the clear colour.
constexpr uint32_t kDrawAreaAddress = 0x00130000;
constexpr uint32_t kDrawAreaSize = 0x2000;
constexpr uint32_t kDoubleBufferAddress = kDrawAreaAddress + 0x000;   // 816 bytes
constexpr uint32_t kTextureRecordAddress = kDrawAreaAddress + 0x400;  // BITBLTBUF +16, TRXPOS +32, TRXREG +48
constexpr uint32_t kTextureAddress = kDrawAreaAddress + 0x800;        // 16 x 16 PSMCT32
constexpr uint32_t kPacketRecordAddress = kDrawAreaAddress + 0xC00;   // 16 bytes
constexpr uint32_t kAdCountAddress = kDrawAreaAddress + 0xD00;        // pairs in the table
constexpr uint32_t kAdTableAddress = kDrawAreaAddress + 0xD10;        // {register, 0, value} x 32
constexpr uint32_t kAdTableSlots = 32;
constexpr uint32_t kPacketBufferAddress = kDrawAreaAddress + 0x1000;
constexpr uint32_t kTextureSide = 16;
constexpr uint32_t kTextureBlock = 150 * 32;  // page 150: between the two frame buffers
constexpr uint32_t kEndlessClearColour = 0x00402010;  // RGBA: R 0x10, G 0x20, B 0x40
constexpr uint32_t textureColour(uint32_t x, uint32_t y) {
    return (((x / 4 + y / 4) & 1) ? 0x0000E0F0u : 0x00F0F0F0u) | (x * 12) << 16 | 0x80u << 24;
}

constexpr const char* kFiniteImageName = "kestrava-demo.elf";
constexpr const char* kEndlessImageName = "kestrava-demo-endless.elf";
constexpr const char* kPictureImageName = "kestrava-demo-picture.elf";
}  // namespace demo
