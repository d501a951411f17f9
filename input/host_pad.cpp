/*
 * Builds a 32-byte pad frame in layers: an idle frame, then the action map's buttons and sticks
 * from the published snapshot, then mouse look on the right stick. Each read uses up the port's
 * pending presses, and spendPresses does the same without using them. The remembered presence
 * limits the controller line to changes.
 */
#include "input/host_pad.h"

#include <cstdio>
#include <cstring>

#include "input/input_hooks.h"
#include "input/input_map.h"
#include "input/mouse_look.h"
#include "platform/media_published_input.h"

HostPad& hostPad() {
    static HostPad pad;
    return pad;
}

namespace {

media::InputReader readerOf(int port) { return port == 1 ? media::InputReader::padPort1 : media::InputReader::padPort0; }

}  // namespace

void HostPad::spendPresses(int port) {
    (void)media::publishedInput().takeLatest(readerOf(port));
    (void)MouseLook::takeMouseInputs(port);
}

bool HostPad::fillPadData(int port, int slot, uint8_t* frame, size_t size) {
    (void)slot;
    // Refused before any press is taken, so the presses wait for the next read.
    if (frame == nullptr || size < 32) return false;
    static constexpr uint8_t kIdle[8] = {0x01, 0x73, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80};
    std::memcpy(frame, kIdle, sizeof(kIdle));
    std::memset(frame + 8, 0, 24);
    uint16_t word = 0xFFFF;

    // Each port reads every press once, even one that went down and up
    // before this read.
    const media::InputSnapshot host = media::publishedInput().takeLatest(readerOf(port));
    const uint32_t mouseInputs = MouseLook::takeMouseInputs(port);
    bool available = false;
    // Under remote control the gamepad counts as absent, though this port's presses have already
    // been taken above.
    if (input_hooks::remoteControlActive()) {
        if (presence_ != Presence::absent) {
            presence_ = Presence::absent;
            std::printf("[vek] controller: %s\n", "nessuno");
            std::fflush(stdout);
        }
    } else {
        available = host.isGamepadAvailable();
        const Presence now = available ? Presence::present : Presence::absent;
        if (now != presence_) {
            presence_ = now;
            std::printf("[vek] controller: %s\n", available ? host.gamepadName() : "nessuno");
            std::fflush(stdout);
        }
    }
    InputMap::get().readPadFromHost(host, mouseInputs, available, 0, word, frame);
    // Comes after the map, which fills the stick bytes that this call works on.
    MouseLook::mixIntoRightStick(port, frame);
    frame[2] = uint8_t(word);
    frame[3] = uint8_t(word >> 8);
    return true;
}
