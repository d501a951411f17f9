#pragma once
// The guest call tracer (VEK_TRACCIA names a map file of the game's
// functions): every listed function gets a wrapper that records its calls in
// a ring of the last 400 and counts them, and runs the watch points of
// VEK_SENTINELLA, VEK_RAMDUMP, VEK_SPIA and VEK_GUARDIA around each call.

#include <cstdint>
#include <string>
#include <vector>

class PS2Runtime;
struct R5900Context;

namespace CallTrace {

// Wraps the functions of the VEK_TRACCIA map file.
void install(PS2Runtime* runtime);
// Wraps the functions of a map file's text: a header line, then lines whose
// second comma-separated field is a function's guest address in hexadecimal.
// Returns the number of functions wrapped.
size_t installFromMap(PS2Runtime* runtime, const std::string& mapText);

void traceCall(uint8_t* rdram, R5900Context* context, PS2Runtime* runtime);
void exitHook(uint8_t* rdram, R5900Context* context, PS2Runtime* runtime);

// The last calls and the most called functions, on standard output.
void printReport();

struct Spy {
    uint32_t pc = 0;
    uint32_t caller = 0;  // 0: any
    int reports = 0;
};
struct Guard {
    uint32_t address = 0;
    uint32_t last = 0;
    int reports = 0;
};
struct RamDump {
    uint32_t pc = 0;
    uint32_t callNumber = 0;  // 0 never dumps
    std::string path;
    uint32_t calls = 0;
};
// The lists stop at the first entry that does not fit; with rest given, it
// receives the text from that entry on (empty when all was read).
std::vector<Spy> parseSpyList(const char* text, std::string* rest = nullptr);
std::vector<Guard> parseGuardList(const char* text, std::string* rest = nullptr);
RamDump parseRamDump(const char* text);
// Why a VEK_RAMDUMP value does not name a function, a call number and a
// file ("2A0010,3,ram.bin"); null when it does, or without one.
const char* ramDumpRefusal(const char* text);

}  // namespace CallTrace
