#pragma once
// A line put together inside a signal handler: fixed text and numbers written
// into a buffer of its own, with no locale, no allocation and no lock, for one
// write(2). What does not fit is cut.

#include <cstddef>
#include <cstdint>

namespace platform {

class SignalSafeLine {
public:
    void add(const char* text) {
        while (*text != '\0' && used_ + 1 < sizeof text_) text_[used_++] = *text++;
    }
    void hex(uint64_t value) { digits(value, 16); }
    void decimal(uint64_t value) { digits(value, 10); }

    const char* data() const { return text_; }
    std::size_t size() const { return used_; }

private:
    void digits(uint64_t value, unsigned base) {
        char reversed[20];
        int count = 0;
        do {
            reversed[count++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value != 0);
        while (count > 0 && used_ + 1 < sizeof text_) text_[used_++] = reversed[--count];
    }

    char text_[1024];
    std::size_t used_ = 0;
};

}  // namespace platform
