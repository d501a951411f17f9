#pragma once
// The four EE timers T0-T3, advanced in guest cycles.

#include <array>
#include <cstdint>

inline constexpr uint64_t kEeCyclesPerSecond = 294912000;

struct EeTimer {
    uint16_t count = 0;
    uint32_t mode = 0;  // bits 0-11
    uint16_t compare = 0;
    uint16_t hold = 0;
    uint64_t remainder = 0;  // fraction of a tick carried between advances, in cycle units
};

// MODE bits.
namespace ee_timer_mode {
inline constexpr uint32_t kClks = 0x3;
inline constexpr uint32_t kZret = 1u << 6;
inline constexpr uint32_t kCue = 1u << 7;
inline constexpr uint32_t kCmpe = 1u << 8;
inline constexpr uint32_t kOvfe = 1u << 9;
inline constexpr uint32_t kEquf = 1u << 10;
inline constexpr uint32_t kOvff = 1u << 11;
}  // namespace ee_timer_mode

class EeTimers {
public:
    static constexpr uint64_t kNoInterrupt = ~0ull;

    // Ticks per second for a CLKS value.
    static uint64_t tickRate(uint32_t clks);

    // Whether the address is a COUNT, MODE, COMP or HOLD register (T2 and T3 have no HOLD).
    static bool isRegister(uint32_t address);
    uint32_t read(uint32_t address) const;
    void write(uint32_t address, uint32_t value);

    // Advances every counting timer; bit n of the result is set when timer n raised its interrupt.
    uint32_t advance(uint64_t cycles);
    // Guest cycles until the nearest interrupt any timer can raise, kNoInterrupt when none.
    uint64_t cyclesToNextInterrupt() const;
    void reset() { timers_ = {}; }

    EeTimer& timer(unsigned index) { return timers_[index]; }
    const EeTimer& timer(unsigned index) const { return timers_[index]; }

private:
    // Timer index and register offset (0 COUNT, 1 MODE, 2 COMP, 3 HOLD) of an address; false when none.
    static bool decode(uint32_t address, unsigned& index, unsigned& field);

    std::array<EeTimer, 4> timers_{};
};
