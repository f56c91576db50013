// Replacing the files the device keeps under its root so that a kill or a
// power cut at any moment of a store leaves the previous content or the new
// one, whole: never an empty, short or mixed file that the next start would
// take for a missing or damaged one.
//
// A store writes the new content to a temporary file in the target's own
// folder, flushes it to the medium, renames it over the target and flushes
// the folder, so that the rename itself is kept. Up to the rename the target
// holds its old content, from it on the new one. Every reader opens its file
// by name, so a temporary that a cut leaves behind is never read; the next
// start removes it (removeTemporaries).
//
// The temporary is named ".store" and six unique characters: hidden, so
// that no listing of a folder (the received packages) shows it; of one
// length whatever the target's name, so that it fits wherever the target
// does; unique, so that two stores of one file never mix their bytes.
//
// The caller holds whatever lock orders its writers (Utils::_file_deal_mutex
// for the files of several threads); the functions here take none. A store
// is slow work (its write and its syncs): no lock held for short steps only
// may be held across it (platform/lock_rank.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace file_store {

enum class Check {
    None,
    // The temporary is read back and compared with the bytes before the
    // rename: a medium that stores what it was not given keeps the old file.
    ReadBack,
};

// Replaces the file at `devicePath` (an absolute device path) by `len`
// bytes, creating missing folders. True when the file holds them; else the
// failure is logged, the file keeps what it held and no temporary stays.
bool replace(const std::string& devicePath, const void* data, size_t len, Check check = Check::None);
inline bool replace(const std::string& devicePath, const std::string& content, Check check = Check::None) {
    return replace(devicePath, content.data(), content.size(), check);
}

// Whether `name` (a file name without folder) is that of a store's
// temporary.
bool isTemporary(const std::string& name);

// Removes from a folder the temporaries that stores cut short have left,
// and those of files received by earlier versions (".<name>.part"). Run at
// start, before any store of the folder can begin.
void removeTemporaries(const std::string& deviceFolder);
// Removes the temporaries that stores cut short have left in the folder of
// each of these files (device paths of files that only this program
// writes), and beside each file those of earlier versions' stores of it:
// "<file>.tmp" and "<file>.tmp" followed by six characters.
void removeTemporariesBeside(const std::vector<std::string>& devicePaths);

}  // namespace file_store
