#pragma once
// The black box's one save request slot: at most one request waits for the
// saver; others are dropped, except fatal ones, which wait for the slot up
// to 3 s and then take it over.

#include <atomic>
#include <cstdint>

#include "diag/save_writer.h"
#include "diag/spin_flag.h"

namespace BlackBox {

class SaveRequestSlot {
public:
    // An ordinary request (count below 1 means 25); true when it was taken.
    bool request(const char* reason, int32_t imageCount, bool followUp = false);
    // A fatal request: waits (10 ms steps, at most 300) for a pending request
    // to be served, then writes a crash request of 100 images. It replaces a
    // request still waiting for the saver; one the saver is already writing
    // is finished first and the fatal one is written after it. Safe in a
    // signal handler: no lock, no allocation.
    void requestFatal(const char* reason);
    // Waits (10 ms steps, at most 2,000) until every counted request is done.
    void waitUntilDone();
    // For every fatal event after the first: waits until the first one's
    // request is counted and then until its save is done (10 ms steps, at
    // most 2,300, the first event's two waits together).
    void waitForFatalSave();

    bool pending() const { return pending_.load(); }
    // The saver's copy of the pending request.
    SaveOrder copy();
    // The saver's end of the save it copied: that request is done (its
    // files are written), and nothing is pending unless a fatal request came
    // in meanwhile.
    void finish();
    // The saver's word that the note of the save it finished last is out on
    // the console.
    void noteOut();
    // For a fatal event whose save is done: waits (10 ms steps, at most 100)
    // for that save's note, so that the process does not end before it; a
    // console that takes nothing holds the end for no more than that.
    void waitForNote();

    uint64_t requested() const { return requested_.load(); }
    uint64_t done() const { return done_.load(); }

private:
    void write(const char* reason, int32_t imageCount, bool followUp, bool crash);

    SpinFlag flag_;
    char reason_[32] = {};
    int32_t imageCount_ = 0;
    bool followUp_ = false;
    bool crash_ = false;
    std::atomic<bool> pending_{false};
    std::atomic<uint64_t> requested_{0};
    std::atomic<uint64_t> done_{0};
    std::atomic<uint64_t> noted_{0};           // the last done request whose note is out
    uint64_t copiedNumber_ = 0;                // the request the saver copied last, under flag_
    std::atomic<uint64_t> fatalNumber_{0};     // the fatal request's number once it is counted
};

// One line of the remote control for the black box, scanned as two words
// (at most 31 characters) and a decimal number.
struct RemoteCommand {
    char first[32] = {};
    char second[32] = {};
    int32_t number = 0;
};
RemoteCommand scanRemoteCommand(const char* line);

// The test pictures of the remote control's "bbtest" commands, in place on an
// RGBA picture.
void blankTopLeftQuarter(uint8_t* rgba, int width, int height);
void paintColourSquares(uint8_t* rgba, int width, int height);

}  // namespace BlackBox
