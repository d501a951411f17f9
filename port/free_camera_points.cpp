// The free camera's points file: "pointN=x,y,z,dx,dy,dz,area" lines among
// comments and other lines.

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "platform/regular_file.h"
#include "port/checked_file.h"
#include "port/free_camera.h"

namespace FreeCamera {

// The early return for blank text keeps npos out of substr, which would throw on it.
std::string trimWhitespace(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return "";
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

// Splits at the first '=', so a value may itself hold '='. " Point1 = 1,2,3 " gives "point1" and
// "1,2,3"; lines that return early leave *value untouched.
std::string parseIniLine(std::string_view line, std::string* value) {
    const std::string trimmed = trimWhitespace(line);
    if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') return "";
    const size_t equals = trimmed.find('=');
    if (equals == std::string::npos) return "";
    std::string key = trimWhitespace(std::string_view(trimmed).substr(0, equals));
    // The cast matters: tolower on a negative char is undefined.
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (value) *value = trimWhitespace(std::string_view(trimmed).substr(equals + 1));
    return key;
}

// lines is replaced whatever the outcome, so a caller's earlier lines do not survive a failed
// read.
bool loadPoints(const std::filesystem::path& file, std::vector<std::string>& lines, std::string* refusal) {
    checked_file::settle(file);
    platform::TextLines text = platform::readTextLines(file.string(), kMaxPointsFileBytes);
    lines = std::move(text.lines);
    if (refusal) *refusal = text.why;
    return text.found && !text.refused;
}

// Works on a copy because strtof and strtoul need a terminated string. Four or five numbers still
// make a point, but without a direction.
std::optional<CameraPoint> parsePoint(std::string_view value) {
    const std::string text(value);
    const char* at = text.c_str();
    float numbers[6];
    int count = 0;
    while (count < 6) {
        while (*at == '\t' || *at == ' ' || *at == ',' || *at == ';') ++at;
        char* end = nullptr;
        const float number = std::strtof(at, &end);
        if (end == at) break;
        // Catches "nan" and "inf" as well as a number too large for a float, such as 1e50, which
        // strtof turns into infinity.
        if (!std::isfinite(number)) return std::nullopt;
        numbers[count++] = number;
        at = end;
    }
    if (count < 3) return std::nullopt;
    CameraPoint point;
    for (int i = 0; i < 3; ++i) point.position[i] = numbers[i];
    if (count == 6) {
        point.hasDirection = true;
        for (int i = 0; i < 3; ++i) point.direction[i] = numbers[3 + i];
    }
    while (*at == '\t' || *at == ' ' || *at == ',') ++at;
    char* end = nullptr;
    // The area is hexadecimal: "1,2,3,0,0,1,089" gives area 0x89. When no digits follow, end stays
    // at the start and area stays unset.
    const unsigned long area = std::strtoul(at, &end, 16);
    if (end != at) point.area = static_cast<uint32_t>(area);
    return point;
}

std::string formatPoint(const float position[3], const float direction[3], uint32_t area) {
    // Sized to what the format makes of these values: a float near its
    // largest takes some 45 characters in fixed notation.
    static constexpr const char* kFormat = "%.3f,%.3f,%.3f,%.5f,%.5f,%.5f,%03x";
    const auto print = [&](char* text, size_t size) {
        return std::snprintf(text, size, kFormat, double{position[0]}, double{position[1]}, double{position[2]},
                             double{direction[0]}, double{direction[1]}, double{direction[2]}, area);
    };
    // The first pass only measures; the second writes the same text into a buffer of that size.
    const int length = print(nullptr, 0);
    if (length <= 0) return {};
    // One byte more for the terminator snprintf writes; the resize below drops it again.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    print(text.data(), text.size());
    text.resize(static_cast<size_t>(length));
    return text;
}

}  // namespace FreeCamera
