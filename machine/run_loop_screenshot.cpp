#include "machine/run_loop_screenshot.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <utility>

#include "platform/env_switch.h"
#include "platform/host_thread.h"
#include "platform/media_png.h"
#include "platform/numbered_file.h"

namespace {
constexpr double kNanosPerSecond = 1e9;
constexpr int64_t kRepeatPeriodNs = 1'000'000'000;
constexpr size_t kFileNameChars = 512;

// The first Screenshots alive (the window loop's), for an immediate end of
// the process; the lock keeps it from going while its shots are awaited.
std::mutex activeMutex;
Screenshots* active = nullptr;

std::string fileName(const std::string& prefix, uint32_t number, const char* extension) {
    char name[kFileNameChars];
    std::snprintf(name, sizeof(name), "%s_%02u.%s", prefix.c_str(), number, extension);
    return name;
}

// The highest number of a shot (or its .vram) already beside the prefix.
uint32_t highestShotNumber(const std::string& prefix) {
    const std::filesystem::path path(prefix);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::string stem = path.filename().string() + "_";
    return platform::highestNumberIn(folder, [&](std::string_view name) {
        return std::max(platform::numberInSeries(name, stem, ".png"), platform::numberInSeries(name, stem, ".vram"));
    });
}
}  // namespace

bool RepeatedLine::occurs(const std::string& reason, int64_t nowNs) {
    if (!said_ || reason != reason_) {
        sayCount();
        said_ = true;
        reason_ = reason;
        lastSaidNs_ = nowNs;
        return true;
    }
    ++unsaid_;
    tick(nowNs);
    return false;
}

void RepeatedLine::tick(int64_t nowNs) {
    if (unsaid_ == 0 || nowNs - lastSaidNs_ < kRepeatPeriodNs) return;
    sayCount();
    lastSaidNs_ = nowNs;
}

void RepeatedLine::sayCount() {
    if (unsaid_ == 0) return;
    std::printf(countFormat_, unsaid_, reason_.c_str());
    std::fflush(stdout);
    unsaid_ = 0;
}

struct Screenshots::Writer {
    Writer(ScreenshotSettings settings, platform::HostClock& clock) : settings(std::move(settings)), clock(clock) {}

    struct Finish {
        bool written = false;  // every shot taken was written (or failed)
        bool stopped = false;  // and the writer thread ended (or never began)
    };
    // The end of the shots: takes no more, waits at most timeoutNs for the
    // ones taken, then for the writer thread to end; gives them up when the
    // wait runs out.
    // With stop, the writer thread is then asked to end and waited for
    // within the same bound.
    Finish finishAll(int64_t timeoutNs, bool stop);
    void loop();
    void write(Shot& shot);
    // Whether the shot's file may be written: false when the shots were
    // given up. The file then is the one being written.
    bool begin(const std::string& path);
    // After the file: false (and the file removed) when the shots were given
    // up meanwhile, so that no line claims it.
    bool end(const std::string& path);
    void writeVram(const Shot& shot, uint32_t number);
    void failed(const std::string& path, const Shot& shot, const std::string& why);
    // Gives the shots up after waitedNs: names the ones not written and
    // removes the file being written. Called with the lock not held.
    void abandon(int64_t waitedNs);

    const ScreenshotSettings settings;
    platform::HostClock& clock;

    std::mutex mutex;
    std::condition_variable wake;  // a shot queued, the stop, or the shots given up
    std::condition_variable idle;  // the queue emptied and nothing is being written, or the writer ended
    std::deque<Shot> queue;
    std::vector<std::vector<uint8_t>> spare;  // written shots' buffers, reused
    bool writing = false;
    bool stopping = false;
    bool closed = false;     // the end began: no shot is taken any more
    bool abandoned = false;  // the end gave the shots up
    bool started = false;    // the writer thread began
    bool countSaid = false;  // after the end began, the writer said its last count
    uint64_t queued = 0;     // shots queued so far
    uint64_t done = 0;       // shots written or failed so far
    bool ended = false;
    std::string current;  // the file being written, while one is
    bool currentRemoved = false;

    // The writer thread's own.
    uint32_t lastNumber = 0;
    bool numbered = false;  // a shot was named: the numbers already there are known
    std::vector<uint8_t> png;
    RepeatedLine failures{"[vek] foto: %llu more not written (%s)\n"};
};

ScreenshotSettings ScreenshotSettings::fromEnvironment() {
    ScreenshotSettings settings;
    if (const char* prefix = platform::envValue("VEK_FOTO")) settings.prefix = prefix;
    settings.periodSeconds = platform::envSeconds("VEK_FOTO_OGNI", settings.periodSeconds, "a screenshot every 5 s");
    settings.saveVram = platform::envExists("VEK_FOTO_VRAM");
    return settings;
}

Screenshots::Screenshots(ScreenshotSettings settings, platform::HostClock& clock, std::atomic<uint32_t>& requests)
    : settings_(std::move(settings)),
      clock_(clock),
      requests_(requests),
      dropped_("[vek] foto dropped: %llu more (%s)\n"),
      writer_(std::make_shared<Writer>(settings_, clock)) {
    const std::lock_guard<std::mutex> lock(activeMutex);
    if (active == nullptr) active = this;
}

Screenshots::~Screenshots() {
    {
        const std::lock_guard<std::mutex> lock(activeMutex);
        if (active == this) active = nullptr;
    }
    const Writer::Finish finish = writer_->finishAll(kEndWaitNs, true);
    // A writer that does not end in time is left to the end of the process;
    // it holds its own share of the state.
    if (thread_.joinable()) {
        if (finish.stopped) {
            thread_.join();
        } else {
            thread_.detach();
        }
    }
    dropped_.sayCount();
}

bool Screenshots::takeRequest() {
    uint32_t pending = requests_.load();
    while (pending != 0 && !requests_.compare_exchange_weak(pending, pending - 1)) {
    }
    return pending != 0;
}

void Screenshots::onPicture(const std::vector<uint8_t>& picture, uint32_t width, uint32_t height,
                            uint32_t frameBase, const uint8_t* gsMemory) {
    if (settings_.prefix.empty()) return;
    const int64_t now = clock_.nowNanoseconds();
    dropped_.tick(now);
    const int64_t period = int64_t(settings_.periodSeconds * kNanosPerSecond);
    const bool periodic = settings_.periodSeconds > 0.0;
    if (!scheduled_) {
        scheduled_ = true;
        nextShotNs_ = now + period;
    }
    const bool requested = takeRequest();
    if (!requested && !(periodic && now >= nextShotNs_)) return;
    const size_t bytes = size_t(width) * height * 4;
    if (width == 0 || height == 0 || picture.size() < bytes) return;
    nextShotNs_ = now + period;

    Writer& writer = *writer_;
    std::unique_lock<std::mutex> lock(writer.mutex);
    if (writer.closed) return;  // the process is ending
    if (writer.queue.size() >= kMaxPendingShots) {
        lock.unlock();
        const std::string reason = std::to_string(kMaxPendingShots) + " shots are still being written";
        if (dropped_.occurs(reason, now)) {
            std::printf("[vek] foto dropped: %s\n", reason.c_str());
            std::fflush(stdout);
        }
        return;
    }
    Shot shot;
    ++counter_;
    shot.width = width;
    shot.height = height;
    shot.frameBase = frameBase;
    if (!writer.spare.empty()) {
        shot.pixels = std::move(writer.spare.back());
        writer.spare.pop_back();
    }
    lock.unlock();
    // The copy is all the window thread does: the writer encodes it.
    shot.pixels.assign(picture.begin(), picture.begin() + ptrdiff_t(bytes));
    for (size_t alpha = 3; alpha < bytes; alpha += 4) shot.pixels[alpha] = 255;
    if (settings_.saveVram && gsMemory != nullptr) shot.vram.assign(gsMemory, gsMemory + kVramBytes);
    lock.lock();
    if (writer.closed) return;
    writer.queue.push_back(std::move(shot));
    ++writer.queued;
    if (!writer.started) {
        writer.started = true;
        thread_ = platform::HostThread([writer = writer_] {
            platform::setCurrentThreadName("vek-foto");
            writer->loop();
        });
    }
    lock.unlock();
    writer.wake.notify_one();
}

void Screenshots::finishWriting() {
    Writer& writer = *writer_;
    std::unique_lock<std::mutex> lock(writer.mutex);
    writer.idle.wait(lock, [&] { return writer.abandoned || (writer.queue.empty() && !writer.writing); });
}

bool Screenshots::finishWithin(int64_t timeoutNs) { return writer_->finishAll(timeoutNs, false).written; }

bool Screenshots::finishPendingBeforeEnd(int64_t timeoutNs) {
    const std::lock_guard<std::mutex> activeLock(activeMutex);
    return active == nullptr || active->finishWithin(timeoutNs);
}

Screenshots::Writer::Finish Screenshots::Writer::finishAll(int64_t timeoutNs, bool stop) {
    std::unique_lock<std::mutex> lock(mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(timeoutNs);
    // The shots taken so far are waited for (and the writer's last count
    // said), and no more are taken.
    closed = true;
    const uint64_t taken = queued;
    wake.notify_all();
    const auto finished = [&] { return done >= taken && (countSaid || !started); };
    idle.wait_until(lock, deadline, [&] { return abandoned || finished(); });
    if (abandoned) return {};
    if (!finished()) {
        lock.unlock();
        abandon(timeoutNs);
        return {};
    }
    if (!stop) return {true, false};
    stopping = true;
    wake.notify_all();
    const bool stopped = idle.wait_until(lock, deadline, [&] { return !started || ended; });
    return {true, stopped};
}

void Screenshots::Writer::loop() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || abandoned || !queue.empty() || (closed && !countSaid); });
        if (abandoned) return;
        if (!queue.empty()) {
            Shot shot = std::move(queue.front());
            queue.pop_front();
            writing = true;
            lock.unlock();
            write(shot);
            lock.lock();
            writing = false;
            ++done;
            if (spare.size() < kMaxPendingShots) spare.push_back(std::move(shot.pixels));
            idle.notify_all();
        } else if (closed && !countSaid) {
            // The end began and every shot is written: the count not said yet.
            lock.unlock();
            failures.sayCount();
            lock.lock();
            countSaid = true;
            idle.notify_all();
        } else {
            break;  // stopping, with every shot written
        }
    }
    ended = true;
    idle.notify_all();
}

bool Screenshots::Writer::begin(const std::string& path) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (abandoned) return false;
    current = path;
    currentRemoved = false;
    return true;
}

bool Screenshots::Writer::end(const std::string& path) {
    std::unique_lock<std::mutex> lock(mutex);
    const bool givenUp = abandoned;
    const bool removed = currentRemoved;
    current.clear();
    lock.unlock();
    if (givenUp && !removed) ::unlink(path.c_str());
    return !givenUp;
}

void Screenshots::Writer::failed(const std::string& path, const Shot& shot, const std::string& why) {
    if (failures.occurs(why, clock.nowNanoseconds())) {
        std::printf("[vek] foto %s %dx%d fbp=0x%x: ERRORE: %s\n", path.c_str(), int(shot.width), int(shot.height),
                    shot.frameBase, why.c_str());
    }
}

void Screenshots::Writer::write(Shot& shot) {
    std::string error;
    failures.tick(clock.nowNanoseconds());
    if (!media::encodePngRgba(shot.pixels.data(), int(shot.width), int(shot.height), 0, png, &error)) {
        failed(fileName(settings.prefix, lastNumber + 1, "png"), shot, error);
        std::fflush(stdout);
        return;
    }
    if (!numbered) lastNumber = std::max(lastNumber, highestShotNumber(settings.prefix));
    platform::NumberedOutput out = platform::createNumbered(
        [this](uint32_t number) { return fileName(settings.prefix, number, "png"); }, lastNumber, &error);
    if (!out.file.isOpen()) {
        failed(out.path, shot, error);
        std::fflush(stdout);
        return;
    }
    numbered = true;
    lastNumber = out.number;
    if (!begin(out.path)) {
        out.file.close();
        ::unlink(out.path.c_str());
        return;
    }
    if (settings.beforeWrite) settings.beforeWrite(out.path);
    out.file.write(png.data(), png.size());
    // A shot not written whole is removed by the close.
    const bool saved = out.file.close();
    if (!end(out.path)) return;
    if (saved) {
        std::printf("[vek] foto %s %dx%d fbp=0x%x: salvata\n", out.path.c_str(), int(shot.width), int(shot.height),
                    shot.frameBase);
    } else {
        failed(out.path, shot, out.file.error());
    }
    if (!shot.vram.empty()) writeVram(shot, out.number);
    std::fflush(stdout);
}

void Screenshots::Writer::writeVram(const Shot& shot, uint32_t number) {
    const std::string name = fileName(settings.prefix, number, "vram");
    std::string error;
    platform::OutputFile file = platform::OutputFile::open(name, platform::OutputOpen::CreateNew, &error);
    if (file.isOpen()) {
        if (!begin(name)) {
            file.close();
            ::unlink(name.c_str());
            return;
        }
        if (settings.beforeWrite) settings.beforeWrite(name);
        file.write(shot.vram.data(), shot.vram.size());
        const bool saved = file.close();
        if (!end(name) || saved) return;
        error = file.error();
    }
    if (failures.occurs(error, clock.nowNanoseconds())) {
        std::printf("[vek] foto %s: ERRORE: %s\n", name.c_str(), error.c_str());
    }
}

void Screenshots::Writer::abandon(int64_t waitedNs) {
    std::unique_lock<std::mutex> lock(mutex);
    if (abandoned) return;
    abandoned = true;
    closed = true;
    const std::string path = current;
    currentRemoved = !path.empty();
    const size_t notWritten = queue.size() + (writing && path.empty() ? 1 : 0);
    queue.clear();
    lock.unlock();
    wake.notify_all();
    idle.notify_all();
    const double seconds = double(waitedNs) / kNanosPerSecond;
    if (!path.empty()) {
        ::unlink(path.c_str());
        std::printf("[vek] foto %s: ERRORE: not written within %g s, removed\n", path.c_str(), seconds);
    }
    if (notWritten != 0) {
        std::printf("[vek] foto: %zu %s%s not written within %g s\n", notWritten, path.empty() ? "" : "more ",
                    notWritten == 1 ? "shot" : "shots", seconds);
    }
    std::fflush(stdout);
}
