#pragma once
// Guest addresses shared by the demo title's images and its guest code.
#include <cstdint>

namespace demo {
constexpr uint32_t kTextBase = 0x00100000;
constexpr uint32_t kTextSize = 0x1000;
constexpr uint32_t kDataBase = 0x00110000;  // texts and kernel parameter blocks, then counters in bss
constexpr uint32_t kDataSize = 0x240;
constexpr uint32_t kBssSize = 0x1000;

// Entry of the image whose threads exchange work and then end by themselves.
constexpr uint32_t kFiniteEntry = 0x00100008;
// The second thread of the finite image, and the work routine it calls.
constexpr uint32_t kWorkerEntry = 0x00100200;
constexpr uint32_t kWorkEntry = 0x00100100;
// Entry of the image that keeps running until it is stopped.
constexpr uint32_t kEndlessEntry = 0x00100800;
// Entry of the image that shows a test picture and then runs until stopped.
constexpr uint32_t kPictureEntry = 0x00100A00;
// Bound entries of the library routines that the demo calls.
constexpr uint32_t kPutsEntry = 0x00100F00;
constexpr uint32_t kExitEntry = 0x00100F08;
constexpr uint32_t kSyncVEntry = 0x00100F10;  // sceGsSyncV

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
constexpr const char* kEndlessText = "[demo] endless: running until stopped";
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

constexpr const char* kFiniteImageName = "kestrava-demo.elf";
constexpr const char* kEndlessImageName = "kestrava-demo-endless.elf";
constexpr const char* kPictureImageName = "kestrava-demo-picture.elf";
}  // namespace demo
