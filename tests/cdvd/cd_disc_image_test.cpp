#include "cdvd/cd_sector_source_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

std::string readAll(ps2_stubs::CdDiscImage& image, const std::string& path, size_t length) {
    std::string bytes(length, '\0');
    if (!image.read(path, 0, reinterpret_cast<uint8_t*>(bytes.data()), length)) return "<failed>";
    return bytes;
}

// The image stays open between reads, yet a new file renamed over its path is
// what the next read sees.
TEST(CdDiscImageTest, AnImageReplacedAtItsPathIsReopened) {
    vektest::TempDir temp;
    const std::string path = temp.write("disc.iso", "old image bytes!").string();
    ps2_stubs::CdDiscImage image;
    EXPECT_EQ(readAll(image, path, 16), "old image bytes!");

    const std::filesystem::path fresh = temp.write("disc.iso.new", "new image bytes?");
    std::filesystem::rename(fresh, path);
    EXPECT_EQ(readAll(image, path, 16), "new image bytes?");

    // A path left without a file keeps the held image readable.
    std::filesystem::remove(path);
    EXPECT_EQ(readAll(image, path, 16), "new image bytes?");
}

}  // namespace
