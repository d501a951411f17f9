#include "port/checked_file.h"

#include <fstream>
#include <iterator>
#include <string>

namespace checked_file {

bool replace(const std::filesystem::path& file, std::string_view contents) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path beside = file;
    beside += ".new";
    {
        std::ofstream out(beside, std::ios::binary | std::ios::trunc);
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        out.flush();
        if (!out) {
            out.close();
            fs::remove(beside, error);
            return false;
        }
    }
    std::ifstream in(beside, std::ios::binary);
    const std::string back{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (back != contents) {
        fs::remove(beside, error);
        return false;
    }
    fs::rename(beside, file, error);
    if (error) {
        fs::remove(beside, error);
        return false;
    }
    return true;
}

}  // namespace checked_file
