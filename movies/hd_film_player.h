#pragma once
// The player of one HD replacement film: decodes the ".mp4" file with FFmpeg
// and shows each frame over the game's picture when the game's own film
// (whose clock the Session carries) reaches that frame's time.
//
// The media layer has no owned, click-through window over the game window:
// the player publishes its latest BGRA frame and where it goes (the overlay
// below), and the main thread draws it over the picture inside the game
// window in the same placement.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "movies/hd_film.h"

namespace HdFilm {

// The game window's client area as the main thread saw it last.
struct GameWindowState {
    bool exists = false;
    bool visible = false;
    bool minimised = false;
    int width = 0;
    int height = 0;
};

// A rectangle of the client area, in pixels.
struct Placement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Placement&) const = default;
};

// BGRA pixels, rows of `stride` bytes (at least width * 4).
struct Picture {
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// The film's box: the width of the 4:3 area of the client area, letterboxed
// when the film is wider than 4:3, centred. False when the window is
// missing, minimised, invisible or smaller than 16 pixels either way.
bool fitToGameWindow(const GameWindowState& window, double aspect, Placement& out);

// --- the overlay the main thread draws ------------------------------------
// Main thread, every window-loop turn.
void noteGameWindow(const GameWindowState& window);
GameWindowState gameWindow();
// The latest frame to draw and its placement; false when nothing is shown.
// `sequence` tells a new frame from the one taken before.
bool overlayFrame(Picture& out, Placement& where, uint64_t& sequence);

// Where a player's pictures go.
class Surface {
public:
    virtual ~Surface() = default;
    virtual GameWindowState gameWindow() = 0;
    virtual void show(const Picture& picture, const Placement& where) = 0;
    virtual void place(const Placement& where) = 0;
    virtual void hide() = 0;
};
// The overlay above.
Surface& overlaySurface();

// Decoded frames of the file: two slots, the one being decoded and the one
// on display.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Decodes the next frame into slot 0 or 1 with its time in seconds;
    // false when decoding has ended.
    virtual bool receiveFrame(int slot, double& seconds) = 0;
    // The frame in slot as BGRA at width x height; false when the scaler fails.
    virtual bool convert(int slot, int width, int height, Picture& out) = 0;
    virtual double frameDuration() const = 0;
    virtual double aspect() const = 0;
};

// The FFmpeg decoder of an H.264 file.
class HdFilmDecoder final : public FrameSource {
public:
    HdFilmDecoder();
    ~HdFilmDecoder() override;
    // Opens the file, checks it and decodes its first frame into slot 0; on
    // failure the reason (the system's own words) and false.
    bool open(const std::string& path, std::string& reason, double& firstFrameTime);
    bool receiveFrame(int slot, double& seconds) override;
    bool convert(int slot, int width, int height, Picture& out) override;
    double frameDuration() const override { return frameDuration_; }
    double aspect() const override { return aspect_; }
    // "%dx%d, %.2f frames/s, %s".
    std::string description() const;
    void close();

private:
    struct Objects;
    std::unique_ptr<Objects> objects_;
    double frameDuration_ = 1.0 / 29.97;
    double aspect_ = 1.0;
};

// One pass of the player's loop at nowMs (steady milliseconds): shows due
// frames, skips late ones, hides the picture while the game gives none and
// stops at the end of the file. False when the player is to end.
class Playback {
public:
    Playback(Session& session, FrameSource& source, Surface& surface, double firstFrameTime);
    bool pass(int64_t nowMs);
    uint32_t framesShown() const { return framesShown_; }
    bool ended() const { return ended_; }

private:
    void showDisplayFrame();
    void upkeep(int64_t nowMs);
    void stopFilm(double gameSeconds);
    bool due(double seconds, double gameSeconds) const;

    Session& session_;
    FrameSource& source_;
    Surface& surface_;
    int pendingSlot_ = 0;
    int displaySlot_ = 1;
    double pendingTime_ = 0.0;
    double displayTime_ = 0.0;
    bool pending_ = true;
    bool shown_ = false;
    bool ended_ = false;
    int64_t lastPlacement_ = 0;
    double lastShownTime_ = 0.0;
    uint32_t framesShown_ = 0;
    Placement placement_;
    Picture picture_;
};

// The player thread of one Session: opens the file, runs the loop with a
// 20 ms wait between passes, and signals the Session's done event on every
// way out.
void playerThread(std::shared_ptr<Session> session);
// The same with another surface and clock (the tests').
void runPlayer(Session& session, Surface& surface, int64_t (*nowMs)());

}  // namespace HdFilm
