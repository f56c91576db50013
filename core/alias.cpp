/*
 * Looks up display names for numeric ids in named lists of a JSON file, and can also write a
 * sample of that file or print it. Nothing is cached: each lookup reads and parses the file again,
 * so an edit to it shows at the next call. Both lookups go through readList, which drops malformed
 * entries, and both let the first entry of an id decide. The sample writer and the printer share
 * one table of lists.
 */
#include "alias.h"

#include <boost/property_tree/ptree.hpp>

#include <cstdio>
#include <sstream>
#include <set>
#include <utility>
#include <vector>

#include "core/file_store.h"
#include "core/global.h"
#include "core/json_file.h"
#include "core/json_parser.h"
#include "core/utils.h"

namespace pt = boost::property_tree;

namespace {

const char* const kAliasFile = "/data/configs/alias.json";

bool debugOn() { return g_debugSwitch == 254; }

// Bad means the file's removal has already been requested, so a later read normally gives Missing;
// readList treats both as no list.
enum class ReadResult { Ok, Missing, Bad };

// Reads and parses the file; one that does not parse (or cannot be read,
// or is too large or too deeply nested to parse safely) is deleted.
ReadResult readAlias(pt::ptree& tree) {
    std::string error;
    const jsonfile::Result r = jsonfile::read(kAliasFile, tree, &error);
    if (r == jsonfile::Result::Missing) return ReadResult::Missing;
    if (r == jsonfile::Result::Bad) {
        if (debugOn()) std::printf("json error: %s", error.c_str());
        Utils::system_mutex(QStringLiteral("rm -rf %1").arg(QLatin1String(kAliasFile)));
        return ReadResult::Bad;
    }
    return ReadResult::Ok;
}

// An entry with all three keys and an integer "id"; others count as no entry.
bool readEntry(const pt::ptree& entry, ALIAS_PARA* out) {
    // get_optional is empty both for an absent key and for a failed conversion, so an "id" of "x"
    // rejects the entry. The output is written only after all three checks pass.
    auto id = entry.get_optional<int>("id");
    auto valid = entry.get_optional<std::string>("valid");
    auto name = entry.get_optional<std::string>("name");
    if (!id || !valid || !name) return false;
    out->id = *id;
    out->valid = *valid;
    out->name = *name;
    return true;
}

// Compares whole keys, so a dot in a list name is not taken as a path separator. The result points
// into `namelist` and must not outlive that tree.
const pt::ptree* findList(const pt::ptree& namelist, const std::string& list) {
    for (const auto& kv : namelist)
        if (kv.first == list) return &kv.second;
    return nullptr;
}

struct SampleEntry {
    int id;
    const char* name;
};
struct SampleList {
    const char* key;
    const char* header;   // printed by Json_analysis
    std::initializer_list<SampleEntry> entries;
};

const SampleList kSample[] = {
    {"source", "\n json source :", {{0, "仓库"}, {2, "机房"}, {3, "abcdefghijkl"}}},
    {"usermode", "\n json usermode :", {{0, "User Mode 1"}, {1, "User Mode 2"}, {2, "User Mode 3"}}},
    {"win", "\n json window :", {{0, "Window 1"}, {1, "Window 2"}}},
    {"crop", "\n json crop :", {{0, "Crop 1"}, {1, "Crop 2"}, {2, "Crop 3"}}},
};

}  // namespace

namespace {
// Whether a found entry gives its name.
bool enabled(const ALIAS_PARA& entry) { return entry.valid != "off" && !entry.name.empty(); }

// The entries of list `list` (the first list of that key) read from the
// file, in their order; false when there is none.
bool readList(const std::string& list, std::vector<ALIAS_PARA>* out) {
    pt::ptree tree;
    if (readAlias(tree) != ReadResult::Ok) return false;
    auto namelist = tree.get_child_optional("namelist");
    if (!namelist) return false;
    const pt::ptree* entries = findList(*namelist, list);
    if (!entries) return false;
    for (const auto& kv : *entries) {
        ALIAS_PARA entry;
        if (readEntry(kv.second, &entry)) out->push_back(entry);
    }
    // True also when the list exists but holds no usable entry; callers then see an empty vector.
    return true;
}
}  // namespace

// An entry that is found but disabled still fills `out` while the result is 0; with no match `out`
// stays untouched. With the sample file, list "source" and id 2 give 0 and an entry whose valid is
// "off".
int get_json_alias_para(ALIAS_PARA* out, std::string list, int id) {
    std::vector<ALIAS_PARA> entries;
    if (!readList(list, &entries)) return 0;
    for (const ALIAS_PARA& entry : entries) {
        if (entry.id != id) continue;
        if (out) *out = entry;
        return enabled(entry) ? 1 : 0;
    }
    return 0;
}

std::map<int, std::string> json_alias_names(const std::string& list) {
    std::vector<ALIAS_PARA> entries;
    std::map<int, std::string> names;
    if (!readList(list, &entries)) return names;
    std::set<int> seen;   // the first entry of an id decides
    // The insert must come before the enabled check: with id 3 first "off" and later "on", the id
    // is already seen at the second entry and gets no name, matching get_json_alias_para.
    for (const ALIAS_PARA& entry : entries)
        if (seen.insert(entry.id).second && enabled(entry)) names[entry.id] = entry.name;
    return names;
}

void Json_create() {
    pt::ptree tree;
    tree.put("filename", kAliasFile);
    pt::ptree namelist;
    for (const SampleList& l : kSample) {
        pt::ptree arr;
        for (const SampleEntry& s : l.entries) {
            pt::ptree e;
            // property_tree keeps values as text, so the id is written as a quoted string;
            // readEntry converts it back to int.
            e.put("id", s.id);
            // Sample entries start disabled, so lookups yield no names until "valid" is changed in
            // the file.
            e.put("valid", "off");
            e.put("name", s.name);
            // Children with empty keys are what write_json turns into a JSON array.
            arr.push_back(std::make_pair(std::string(), e));
        }
        namelist.add_child(l.key, arr);
    }
    tree.add_child("namelist", namelist);

    std::ostringstream out;
    pt::write_json(out, tree);
    bool stored;
    {
        // The text is complete before the lock is taken, so the mutex covers only the replacement
        // of the file.
        std::lock_guard lock(Utils::_file_deal_mutex);
        stored = file_store::replace(kAliasFile, out.str());
    }
    if (!stored) {
        if (debugOn()) std::printf("\n open filed !!!");
        return;
    }
    if (debugOn()) std::printf("\n create Json OK !!!");
}

// Prints the lists named in kSample, in that table's order, and passes over others in the file.
// Entries are shown as stored: a missing key prints as blank, and a disabled entry appears too.
void Json_analysis() {
    pt::ptree tree;
    ReadResult r = readAlias(tree);
    if (r == ReadResult::Missing && debugOn()) std::printf("\n open filed !!!");
    if (r != ReadResult::Ok) return;
    auto namelist = tree.get_child_optional("namelist");
    if (namelist) {
        for (const SampleList& l : kSample) {
            const pt::ptree* entries = findList(*namelist, l.key);
            if (!entries) continue;
            if (debugOn()) std::printf("%s", l.header);
            for (const auto& kv : *entries) {
                std::printf(" id: %s    valid: %s    name: %s\n", kv.second.get<std::string>("id", "").c_str(),
                            kv.second.get<std::string>("valid", "").c_str(),
                            kv.second.get<std::string>("name", "").c_str());
            }
        }
    }
    if (debugOn()) std::printf("\n read Json over !!!");
}
