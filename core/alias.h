// User-given names of sources, user modes, windows and crops, looked up in
// /data/configs/alias.json (a file the PC sends). Nothing is cached: every
// lookup reads the file again.
#pragma once

#include <map>
#include <string>

// One looked-up name: the entry's "id", "valid" and "name".
struct ALIAS_PARA {
    int id = 0;
    std::string valid;
    std::string name;
};

// Entry `id` of list `list` ("source", "usermode", "win" or "crop"): 1 when it
// exists, its "valid" is not "off" and its name is not empty; else 0. `out` is
// filled whenever the entry exists. A file that does not parse is deleted.
int get_json_alias_para(ALIAS_PARA* out, std::string list, int id);
// The names of list `list` by id: every id for which get_json_alias_para
// gives 1, read from the file once.
std::map<int, std::string> json_alias_names(const std::string& list);
// Writes the sample file of the format to /data/configs/alias.json.
void Json_create();
// Prints the four lists of /data/configs/alias.json.
void Json_analysis();
