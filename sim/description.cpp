/*
 * Loads a description file into a string and splits such text into names and values, handing each
 * line that has content to the caller's function. Malformed lines are handed over too, with
 * wellFormed false, so the caller decides whether to warn.
 */
#include "description.h"

#include <fstream>
#include <sstream>

namespace sim {

namespace {
constexpr const char* kBlanks = " \t\r";

std::string trimmed(const std::string& s) {
    const size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string::npos) return std::string();
    return s.substr(first, s.find_last_not_of(kBlanks) + 1 - first);
}
}  // namespace

bool readDescription(const std::string& hostPath, std::string* text) {
    std::ifstream in(hostPath);
    if (!in) return false;
    std::stringstream all;
    all << in.rdbuf();
    *text = all.str();
    return true;
}

void forEachDescriptionLine(const std::string& text, const std::string& where,
                            const std::function<void(const DescriptionLine&)>& each) {
    std::istringstream in(text);
    std::string line;
    // Skipped lines are counted as well, so the number in a warning matches the file.
    for (int lineNo = 1; std::getline(in, line); ++lineNo) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        if (line.find_first_not_of(kBlanks) == std::string::npos) continue;
        DescriptionLine d;
        d.at = where + ":" + std::to_string(lineNo) + ": ";
        const size_t eq = line.find('=');
        // Without "=" the key is empty, so the name is too. For "a b = 1" the name is "a" and
        // extra holds "b", which makes the line malformed.
        std::istringstream key(line.substr(0, eq == std::string::npos ? 0 : eq));
        std::string extra;
        key >> d.name >> extra;
        d.value = eq == std::string::npos ? std::string() : trimmed(line.substr(eq + 1));
        d.wellFormed = eq != std::string::npos && !d.name.empty() && extra.empty() && !d.value.empty();
        each(d);
    }
}

}  // namespace sim
