#pragma once
// The choice of VU1 engine (VEK_VU1) and the loading of the outside VU1
// engine library, libvek-vu.so beside the program.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

class GuestMemory;

// The raw processor identification the library's needs are read from.
struct Vu1ProcessorReadings {
    uint32_t highestLeaf = 0;
    uint32_t leaf1Ecx = 0;
    uint32_t leaf7Ebx = 0;
    uint32_t highestExtendedLeaf = 0;
    uint32_t extended1Ecx = 0;
    uint64_t xcr0 = 0;
};
Vu1ProcessorReadings readHostProcessor();

struct Vu1ProcessorCheck {
    bool sufficient = false;
    std::string description;  // "AVX yes, AVX2 no, ..."
};
Vu1ProcessorCheck checkVu1Processor(const Vu1ProcessorReadings& readings);

// What the choice reads from the host; selectVu1Engine(memory) fills it from
// the environment, the program's folder, the processor and the current folder.
struct Vu1ChoiceInputs {
    const char* engineSwitch = nullptr;  // VEK_VU1
    const char* clampSwitch = nullptr;   // VEK_VU1_CLAMP
    std::filesystem::path programFolder;  // empty when unknown
    std::filesystem::path launcherIni = "launcher.ini";
    Vu1ProcessorReadings processor;
};

inline constexpr const char* kVu1LibraryFileName = "libvek-vu.so";

// Chooses the VU1 engine and, when the library is to be used, loads it and
// fills the VU1 engine table. Called once by the entry point before the
// runtime's memory is initialised.
void selectVu1Engine(GuestMemory& memory);
void selectVu1Engine(GuestMemory& memory, const Vu1ChoiceInputs& inputs);

// The time from which VEK_VU1VERIFICA (its value in seconds, or null) turns
// the verification on: now plus the seconds, saturated at the clock's ends.
std::chrono::steady_clock::time_point vu1VerifyDeadline(std::chrono::steady_clock::time_point now,
                                                        const char* seconds);
// Why a VEK_VU1VERIFICA value is not taken (anything but a whole number of
// 0 or more, however large); null when it is, or without one.
const char* vu1VerifyRefusal(const char* seconds);
// VEK_VU1VERIFICA's value (null when unset), read once; a refused one is
// named then, and the verification runs from the first program.
const char* vu1VerifySwitch();
// The seconds after the first packet end at which VEK_VU1DUMP_DA writes the
// VU1 dump: a number of 0 or more, else (named once) 0; read once.
double vu1DumpDelaySeconds();
