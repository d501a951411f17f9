/*
 * Checks the exact bytes of the guest's date field and of the 40-byte status record that embeds
 * three of them. The expected dates are in UTC, so the fixture sets the zone first and restores it
 * after each test.
 */
#include "cdvd/fio_stat_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "cdvd/fio_date_time.h"

namespace {

// Runs the test body with the host's local time zone set to UTC.
class UtcLocalTime : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        // The C library takes up the changed TZ only once tzset has run, so the two calls belong
        // together.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            // An unset TZ differs from an empty one, so it is removed again.
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

TEST_F(UtcLocalTime, DateTimeBytes) {
    // 2024-06-10 06:13:20 UTC
    const std::array<uint8_t, 8> expected{0, 20, 13, 6, 10, 6, 0xE8, 0x07};
    // After a zero byte come second, minute, hour, day and month, then the year with its low byte
    // first: 2024 is 0x07E8.
    EXPECT_EQ(encodePs2DateTime(1718000000), expected);
    const std::array<uint8_t, 8> epoch{0, 0, 0, 0, 1, 1, 0xB2, 0x07};  // 1970-01-01
    EXPECT_EQ(encodePs2DateTime(0), epoch);
    // A time whose year cannot be represented gives eight zero bytes.
    EXPECT_EQ(encodePs2DateTime(INT64_MAX), (std::array<uint8_t, 8>{}));
}

TEST_F(UtcLocalTime, StatusRecordLayout) {
    GuestPathStatus status;
    status.size = 0x100000010ULL;
    status.createTime = status.accessTime = status.modifyTime = 1718000000;
    const auto record = encodeFioStatRecord(status);
    const auto word = [&](size_t at) {
        // The top byte is widened to unsigned before its shift, which keeps it out of an int's
        // sign bit.
        return record[at] | record[at + 1] << 8 | record[at + 2] << 16 | uint32_t(record[at + 3]) << 24;
    };
    EXPECT_EQ(word(0), 0x17u);
    EXPECT_EQ(word(4), 0u);
    EXPECT_EQ(word(8), 0x10u);
    EXPECT_EQ(word(36), 1u);
    // In each date, byte 1 is the second and byte 6 the low byte of the year.
    for (size_t at : {12u, 20u, 28u}) {
        EXPECT_EQ(record[at + 1], 20) << at;
        EXPECT_EQ(record[at + 6], 0xE8) << at;
    }

    const struct {
        bool isDirectory;
        bool readOnly;
        uint32_t mode;
    } modes[] = {{false, false, 0x17}, {false, true, 0x15}, {true, false, 0x27}, {true, true, 0x25}};
    // Read-only drops the 0x02 bit, and a folder has 0x20 in place of a file's 0x10.
    for (const auto& m : modes) {
        GuestPathStatus s;
        s.isDirectory = m.isDirectory;
        s.readOnly = m.readOnly;
        EXPECT_EQ(encodeFioStatRecord(s)[0], m.mode);
    }
}

}  // namespace
