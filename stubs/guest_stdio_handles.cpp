/*
 * Maps guest handles to host FILE pointers and judges fopen mode texts. A file enters through
 * insert, is found through lookup and leaves through close, which also closes it on the host. One
 * mutex guards both the map and the counter.
 */
#include <string_view>

#include "stubs/guest_stdio.h"

namespace ps2_stubs {

GuestFileHandleTable& GuestFileHandleTable::instance() {
    // Never destroyed: files the guest leaves open stay open until the process ends.
    static GuestFileHandleTable* table = new GuestFileHandleTable();
    return *table;
}

uint32_t GuestFileHandleTable::insert(std::FILE* file) {
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t handle;
    // If the counter stands at 0xFFFFFFFF and that handle is in use, 1 is tried next, then 2.
    do {
        handle = nextHandle_;
        nextHandle_ = nextHandle_ == 0xFFFFFFFFu ? 1 : nextHandle_ + 1;
    } while (files_.count(handle) != 0);
    files_[handle] = file;
    return handle;
}

std::FILE* GuestFileHandleTable::lookup(uint32_t handle) {
    if (handle == 0) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = files_.find(handle);
    return it == files_.end() ? nullptr : it->second;
}

bool GuestFileHandleTable::close(uint32_t handle, int& result) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = files_.find(handle);
    if (it == files_.end()) return false;
    // The entry goes whatever fclose answers, because the pointer is invalid afterwards.
    result = std::fclose(it->second);
    files_.erase(it);
    return true;
}

std::FILE* lookupGuestFile(uint32_t handle) { return GuestFileHandleTable::instance().lookup(handle); }

bool isStandardFopenMode(std::string_view mode) {
    if (mode.empty() || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return false;
    const bool exclusiveAllowed = mode[0] == 'w';
    bool plus = false, binary = false;
    for (size_t i = 1; i < mode.size(); ++i) {
        const char c = mode[i];
        if (c == '+' && !plus) {
            plus = true;
        } else if (c == 'b' && !binary) {
            binary = true;
        } else if (c == 'x' && exclusiveAllowed && i == mode.size() - 1) {
            // x must come last: wbx passes, wxb fails.
            return true;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace ps2_stubs
