#pragma once
// What "isoinfo -l" lists of a disc image: each file and folder's path (as
// listed, version included) with its first sector and size.

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vektest {

struct IsoListed {
    uint32_t sector = 0;
    uint32_t size = 0;
    bool directory = false;
};

// Empty when isoinfo did not run.
inline std::map<std::string, IsoListed> isoinfoListing(const std::filesystem::path& image) {
    std::map<std::string, IsoListed> listed;
    const std::string command = "isoinfo -l -i '" + image.string() + "' 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return listed;
    std::string directory;
    char line[512];
    while (std::fgets(line, sizeof(line), pipe)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        if (text.rfind("Directory listing of ", 0) == 0) {
            directory = text.substr(21);
            continue;
        }
        const size_t open = text.find('[');
        const size_t close = text.find(']');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::string name = text.substr(close + 1);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        if (name == "." || name == "..") continue;
        std::istringstream fields(text.substr(0, open));
        std::vector<std::string> words;
        for (std::string word; fields >> word;) words.push_back(word);
        if (words.size() < 5) continue;  // mode, user, group, links, size, date [ sector flags ]
        IsoListed entry;
        entry.size = static_cast<uint32_t>(std::stoul(words[4]));
        entry.sector = static_cast<uint32_t>(std::stoul(text.substr(open + 1)));
        entry.directory = !words[0].empty() && words[0][0] == 'd';
        listed[directory + name] = entry;
    }
    if (pclose(pipe) != 0) listed.clear();
    return listed;
}

}  // namespace vektest
