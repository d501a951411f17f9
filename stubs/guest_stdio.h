#pragma once
// The guest C library's stdio on host files, and puts. The guest holds an
// opaque 32-bit handle that GuestFileHandleTable maps to a host FILE; this is
// separate from the fio descriptors of the open-file table.

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <unordered_map>

struct R5900Context;
class PS2Runtime;

namespace ps2_stubs {

// Handles count from 1 and wrap back to 1 after 0xFFFFFFFF; a value still in
// use is skipped, so 0 never names a file and a closed handle is reused only
// when the counter comes round again.
class GuestFileHandleTable {
public:
    // The process-wide table.
    static GuestFileHandleTable& instance();

    // Enters an open file and answers its new handle.
    uint32_t insert(std::FILE* file);
    // The file of a handle, or null; handle 0 is never looked up.
    std::FILE* lookup(uint32_t handle);
    // Closes and removes a handle's file under the table's lock; false when
    // the handle is unknown. result is the host close result.
    bool close(uint32_t handle, int& result);

private:
    std::mutex mutex_;
    std::unordered_map<uint32_t, std::FILE*> files_;
    uint32_t nextHandle_ = 1;
};

std::FILE* lookupGuestFile(uint32_t handle);

// True for the mode texts the C library defines for fopen: r, w, a, each
// with an optional '+' and 'b' in either order, and the exclusive w forms
// with a final 'x'.
bool isStandardFopenMode(std::string_view mode);

void fopen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fclose(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fwrite(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fprintf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void vfprintf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fseek(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void ftell(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fflush(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void puts(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs
