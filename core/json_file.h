// Reading the JSON files the device keeps (/data/configs/omenu.json, the user
// modes' OSD copies, /data/configs/alias.json), guarded against files no
// sender writes: the parser recurses once per level of nesting, so a deeply
// nested file would exhaust the stack, and a huge one the memory.
#pragma once

#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <string>

namespace jsonfile {

// Largest file accepted. The largest file the device keeps is an OSD file of
// three items of 64 lines of 127 characters, each written as \uXXXX: under
// 150 KB with its other values.
constexpr size_t kMaxBytes = 1024 * 1024;
// Deepest nesting of objects and arrays accepted; the device's files nest at
// most four levels.
constexpr int kMaxDepth = 64;

enum class Result { Ok, Missing, Bad };

// Ok with the parsed tree; Missing when nothing is at the path; Bad (with
// the reason in `error`) for a file that cannot be opened or read (a folder,
// no permission), is larger than kMaxBytes, nests deeper than kMaxDepth or
// does not parse.
Result read(const std::string& devicePath, boost::property_tree::ptree& tree, std::string* error);

// Deepest nesting of objects and arrays in `text`; brackets inside strings
// do not count.
int nestingDepth(const std::string& text);

}  // namespace jsonfile
