#pragma once
// Guest addresses shared by the demo title's images and its guest code.
#include <cstdint>

namespace demo {
constexpr uint32_t kTextBase = 0x00100000;
constexpr uint32_t kTextSize = 0x1000;
constexpr uint32_t kDataBase = 0x00110000;  // demo data (semaphore ids, counters)
constexpr uint32_t kDataSize = 0x100;
constexpr uint32_t kBssSize = 0x1000;

// Entry of the image whose threads exchange work and then end by themselves.
constexpr uint32_t kFiniteEntry = 0x00100008;
// Entry of the image that keeps running until it is stopped.
constexpr uint32_t kEndlessEntry = 0x00100800;

constexpr const char* kFiniteImageName = "kestrava-demo.elf";
constexpr const char* kEndlessImageName = "kestrava-demo-endless.elf";
}  // namespace demo
