#include "diag/save_request.h"

#include <cstdio>
#include <cstring>

#include "platform/host_clock.h"

namespace BlackBox {

namespace {
constexpr int64_t kStepNs = 10'000'000;
}  // namespace

void SaveRequestSlot::write(const char* reason, int32_t imageCount, bool followUp, bool crash) {
    // A plain copy, cut to the field: this runs in crash handlers too.
    size_t length = 0;
    for (; length + 1 < sizeof reason_ && reason[length] != '\0'; ++length) reason_[length] = reason[length];
    reason_[length] = '\0';
    imageCount_ = imageCount;
    followUp_ = followUp;
    crash_ = crash;
}

bool SaveRequestSlot::request(const char* reason, int32_t imageCount, bool followUp) {
    SpinFlagHold hold(flag_);
    if (pending_.load()) return false;
    write(reason, imageCount < 1 ? 25 : imageCount, followUp, false);
    pending_.store(true);
    requested_.fetch_add(1);
    return true;
}

void SaveRequestSlot::requestFatal(const char* reason) {
    for (int i = 0; i < 300 && pending_.load(); ++i) platform::sleepNanoseconds(kStepNs);
    // Bounded: a thread that crashed while it held the flag must not keep
    // this one from its save (after 2,000 tries it goes on without it).
    const bool held = flag_.tryTake(2000);
    write(reason, 100, false, true);
    // A request still waiting is replaced and keeps its number; one the saver
    // has copied is being written, and would be marked done with this one
    // unwritten: this request then counts as the next one.
    if (!pending_.exchange(true) || copiedNumber_ == requested_.load()) requested_.fetch_add(1);
    fatalNumber_.store(requested_.load());
    if (held) flag_.release();
}

void SaveRequestSlot::waitUntilDone() {
    for (int i = 0; i < 2000 && done_.load() < requested_.load(); ++i) platform::sleepNanoseconds(kStepNs);
}

void SaveRequestSlot::waitForFatalSave() {
    for (int i = 0; i < 2300; ++i) {
        const uint64_t number = fatalNumber_.load();
        if (number != 0 && done_.load() >= number) return;
        platform::sleepNanoseconds(kStepNs);
    }
}

SaveOrder SaveRequestSlot::copy() {
    SpinFlagHold hold(flag_);
    copiedNumber_ = requested_.load();
    return SaveOrder{reason_, imageCount_, followUp_, crash_};
}

void SaveRequestSlot::finish() {
    SpinFlagHold hold(flag_);
    done_.store(copiedNumber_);
    if (requested_.load() == copiedNumber_) pending_.store(false);
}

void SaveRequestSlot::noteOut() { noted_.store(done_.load()); }

void SaveRequestSlot::waitForNote() {
    const uint64_t done = done_.load();
    for (int i = 0; i < 100 && noted_.load() < done; ++i) platform::sleepNanoseconds(kStepNs);
}

RemoteCommand scanRemoteCommand(const char* line) {
    RemoteCommand command;
    std::sscanf(line, "%31s %31s %d", command.first, command.second, &command.number);
    return command;
}

void blankTopLeftQuarter(uint8_t* rgba, int width, int height) {
    if (height < 2) return;
    for (int row = 0; row < height / 2; ++row) std::memset(rgba + size_t(row) * size_t(width) * 4, 0, size_t(width / 2) * 4);
}

void paintColourSquares(uint8_t* rgba, int width, int height) {
    if (width < 4) return;
    static constexpr uint8_t kColours[3][3] = {{255, 0, 255}, {0, 255, 0}, {0, 0, 255}};
    for (int row = height / 4; row < 3 * height / 4; ++row) {
        for (int column = width / 4; column < 3 * width / 4; ++column) {
            const uint8_t* colour = kColours[(row / 16 + column / 16) % 3];
            uint8_t* pixel = rgba + (size_t(row) * size_t(width) + size_t(column)) * 4;
            pixel[0] = colour[0];
            pixel[1] = colour[1];
            pixel[2] = colour[2];
        }
    }
}

}  // namespace BlackBox
