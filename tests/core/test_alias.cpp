// The alias names file: lookups in the sample file and in hand-written ones,
// and files that do not parse or lack parts.
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "core/alias.h"
#include "core/json_file.h"
#include "param_support.h"
#include "support/file_faults.h"

namespace {
const char* const kAlias = "/data/configs/alias.json";
}

TEST_F(ParamTest, LookupsInTheSampleFile) {
    writeFile(kAlias, "");   // the folder must exist for the sample
    Json_create();
    const std::string text = readFile(kAlias);
    EXPECT_NE(text.find("仓库"), std::string::npos);   // written as UTF-8

    ALIAS_PARA a;
    EXPECT_EQ(get_json_alias_para(&a, "source", 1), 0);   // no entry

    a = ALIAS_PARA();
    EXPECT_EQ(get_json_alias_para(&a, "usermode", 0), 0);   // found, but "off"
    EXPECT_EQ(a.id, 0);
    EXPECT_EQ(a.valid, "off");
    EXPECT_EQ(a.name, "User Mode 1");

    a = ALIAS_PARA();
    EXPECT_EQ(get_json_alias_para(&a, "source", 0), 0);
    EXPECT_EQ(a.name, "仓库");
    EXPECT_EQ(get_json_alias_para(&a, "crop", 2), 0);
    EXPECT_EQ(a.name, "Crop 3");
    EXPECT_EQ(get_json_alias_para(&a, "Source", 0), 0);   // list keys match exactly
    EXPECT_TRUE(exists(kAlias));
}

TEST_F(ParamTest, LookupRules) {
    writeFile(kAlias, R"({
        "namelist": {
            "usermode": [ {"id": "0", "valid": "on", "name": "Stage"} ],
            "source": [
                {"id": 3, "valid": "yes", "name": "Camera"},
                {"id": "4", "valid": "on", "name": ""},
                {"id": "x", "valid": "on", "name": "bad id"},
                {"id": "5", "name": "no valid"},
                {"id": "5", "valid": "on", "name": "second five"}
            ],
            "source": [ {"id": "1", "valid": "on", "name": "in the second list"} ],
            "sources": [ {"id": "1", "valid": "on", "name": "other key"} ]
        }
    })");
    struct Case {
        const char* list;
        int id;
        int result;
        const char* name;   // filled name, nullptr when nothing is filled
    };
    const Case cases[] = {
        {"usermode", 0, 1, "Stage"},             // "valid" "on"
        {"source", 3, 1, "Camera"},              // id written as a number; "yes" enables
        {"source", 4, 0, ""},                    // empty name
        {"source", 5, 1, "second five"},         // an entry lacking "valid" is no entry
        {"source", 1, 0, nullptr},               // only the first "source" list is searched
        {"win", 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " " + std::to_string(c.id));
        ALIAS_PARA a;
        a.name = "untouched";
        EXPECT_EQ(get_json_alias_para(&a, c.list, c.id), c.result);
        EXPECT_EQ(a.name, c.name ? c.name : "untouched");
    }
    // A list's names read at once are those the lookups give one by one.
    EXPECT_EQ(json_alias_names("source"), (std::map<int, std::string>{{3, "Camera"}, {5, "second five"}}));
    EXPECT_EQ(json_alias_names("usermode"), (std::map<int, std::string>{{0, "Stage"}}));
    EXPECT_TRUE(json_alias_names("win").empty());
    EXPECT_TRUE(exists(kAlias));
}

TEST_F(ParamTest, BadAliasFilesAreDeletedOrIgnored) {
    ALIAS_PARA a;
    EXPECT_EQ(get_json_alias_para(&a, "source", 0), 0);   // no file, no folder
    EXPECT_EQ(pf::shell::history().size(), 0u);

    writeFile(kAlias, "{ \"namelist\": { \"source\": [ {\"id\": 0, ");
    EXPECT_EQ(get_json_alias_para(&a, "source", 0), 0);
    EXPECT_FALSE(exists(kAlias));
    EXPECT_EQ(count(pf::shell::history(), "rm -rf /data/configs/alias.json"), 1u);
    EXPECT_EQ(get_json_alias_para(&a, "source", 0), 0);

    // Well-formed but without the lists: no name, and the file stays.
    writeFile(kAlias, R"({"filename": "x"})");
    EXPECT_EQ(get_json_alias_para(&a, "source", 0), 0);
    writeFile(kAlias, R"({"namelist": "text"})");
    EXPECT_EQ(get_json_alias_para(&a, "source", 0), 0);
    EXPECT_TRUE(exists(kAlias));
}

TEST_F(ParamTest, AliasFilesThatCannotBeReadSafelyAreDeleted) {
    const std::string named = R"({"namelist": {"source": [{"id": 0, "valid": "on", "name": "Stage"}]}})";
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a folder", [&] { std::filesystem::create_directories(host(kAlias) + "/inner"); }},
        {"no read permission", [&] { writeFile(kAlias, named); ::chmod(host(kAlias).c_str(), 0); }},
        {"nested 100000 levels", [&] { writeFile(kAlias, std::string(100000, '[') + std::string(100000, ']')); }},
        {"larger than the bound", [&] { writeFile(kAlias, named + std::string(jsonfile::kMaxBytes, ' ')); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pf::shell::clearHistory();
        c.make();
        ALIAS_PARA a;
        {
            NoPermissionOverride asUser;
            EXPECT_EQ(get_json_alias_para(&a, "source", 0), 0);
        }
        EXPECT_FALSE(exists(kAlias));
        EXPECT_EQ(count(pf::shell::history(), "rm -rf /data/configs/alias.json"), 1u);
    }
    writeFile(kAlias, named);
    ALIAS_PARA a;
    EXPECT_EQ(get_json_alias_para(&a, "source", 0), 1);
}

TEST_F(ParamTest, AnalysisPrintsAndSurvivesBadFiles) {
    writeFile(kAlias, "");
    Json_create();
    testing::internal::CaptureStdout();
    Json_analysis();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" id: 1    valid: off    name: User Mode 2\n"), std::string::npos);

    writeFile(kAlias, "not json");
    Json_analysis();
    EXPECT_FALSE(exists(kAlias));
}
