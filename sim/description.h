// The board description files under the device root's sim/ folder (such as
// sim/fpga.conf): lines of "name = value", "#" starting a comment.
#pragma once

#include <functional>
#include <string>

namespace sim {

// One line that is neither blank nor a comment.
struct DescriptionLine {
    std::string at;      // "<where>:<line number>: ", for a warning
    std::string name;    // the word before "="
    std::string value;   // what follows "=", without blanks around it
    bool wellFormed;     // one word, "=" and a value
};

// The text of a description file; false when there is none.
bool readDescription(const std::string& hostPath, std::string* text);
// Calls `each` for every line of `text` that is neither blank nor a comment.
void forEachDescriptionLine(const std::string& text, const std::string& where,
                            const std::function<void(const DescriptionLine&)>& each);

}  // namespace sim
