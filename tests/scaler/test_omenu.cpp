// The OSD configuration file: reading omenu.json (and a mode's copy) and
// applying its first item to the scaler's OSD.
#include <sys/stat.h>

#include <filesystem>

#include "core/json_file.h"
#include "picture_support.h"
#include "platform/host.h"
#include "scaler/omenu.h"
#include "support/file_faults.h"

namespace {

// Tests hand this device path to the helpers and the reader as it stands; direct file system calls
// turn it into a real one with host() first.
const char* const kOmenu = "/data/configs/omenu.json";

// One text item; `extra` replaces parts through the small substitutions below.
std::string textItem(const std::string& pos = R"("pos": {"x": 10, "y": 20, "w": 800, "h": 100, "layer": "buttom"})",
                     const std::string& act = R"("act": {"effect": 1, "speed": 3, "staytime": 5})",
                     const std::string& font = R"("fontpara": {"startx": 4, "starty": 6, "fontw": 64, "fonth": 64, "wordspace": 2, "verticalspace": 3, "color": "FF0000"})",
                     const std::string& texts = R"("texts": ["Hi\n\u4f60\u597d"])",
                     const std::string& back = R"("backpara": {"enable": "on", "color": "00FF00"})") {
    // Each parameter is a complete "key": value pair, not a bare value, because the pieces are
    // only joined with commas here. A replacement may leave out inner members, such as "layer",
    // and the item stays valid JSON. The type is fixed at 0 and the status at "on".
    return R"({"type": 0, "status": "on", )" + pos + ", " + act + ", " + back + ", " + font + ", " + texts + "}";
}

// osdcount is written as given and not derived from the items, so a test can declare 0 with an
// item present, or 1 with four of them. An empty vector gives "menu": [].
std::string file(const std::vector<std::string>& items, int osdcount = 1) {
    std::string menu;
    for (const auto& i : items) menu += (menu.empty() ? "" : ", ") + i;
    return R"({"name": "screen", "osdcount": )" + std::to_string(osdcount) + R"(, "oactcount": 1, "menu": [)" + menu +
           "]}";
}

// `json` (an object) with an extra value of `levels` nested arrays first.
std::string nested(const std::string& json, int levels) {
    // The substr drops the opening brace of `json`, whose members then follow the extra one.
    // `json` must therefore hold at least one member, or a comma would be left hanging. The
    // surrounding object counts as a level too: nested("{\"a\": 1}", 2) gives {"extra": [[]], "a":
    // 1}, which is 3 deep.
    return "{\"extra\": " + std::string(size_t(levels), '[') + std::string(size_t(levels), ']') + ", " + json.substr(1);
}

// Turns row i of the text table back into 16-bit codes, high byte first, up to the end mark or the
// full 128 cells.
std::vector<unsigned> lineCodes(const c331_manage* m, int i) {
    std::vector<unsigned> out;
    for (int k = 0; k < 128; ++k) {
        // The table holds plain char, which may be signed. Without the cast a byte such as 0xD8
        // would widen to 0xFFFFFFD8 and spoil the joined code.
        const unsigned hi = static_cast<uint8_t>(m->g_unicode_text[i][k][0]);
        const unsigned lo = static_cast<uint8_t>(m->g_unicode_text[i][k][1]);
        // Only two zero bytes end a line. A code such as 0x4E00 has a zero low byte and must not
        // stop the loop.
        if (!hi && !lo) break;
        out.push_back(hi << 8 | lo);
    }
    return out;
}

}  // namespace

class OmenuTest : public PictureTest {
protected:
    // Panel and LED size get the same 1920 x 1080, so expected margins and cut values can be
    // worked out from one size. The command history is cleared last, so that tests which expect it
    // to be empty see only commands run after the set-up.
    void SetUp() override {
        PictureTest::SetUp();
        m->PS_PANEL_HW = 1920;
        m->PS_PANEL_VW = 1080;
        para->setWord(RAM_LED_WIDTH, 1920);
        para->setWord(RAM_LED_HEIGHT, 1080);
        pf::shell::clearHistory();
    }
    // Reads `content` as omenu.json and applies the first item.
    OSD_LIST apply(const std::string& content) {
        // The item is applied even when the reading failed. The tests with broken files build on
        // this: a count of 0 in the first record must make set_OSD_para leave the OSD alone. The
        // list is returned so that the parsed values can be checked beside the applied ones.
        writeFile(kOmenu, content);
        OSD_LIST list;
        get_json_omenu_para(kOmenu, &list);
        set_OSD_para(&list.osd[0]);
        return list;
    }
    // Asks for both the command and its effect: a file that never existed does not pass, nor does
    // a command that left the file behind. The command text must match exactly, with the path
    // unquoted.
    bool removed(const std::string& path) const {
        const auto h = pf::shell::history();
        return std::find(h.begin(), h.end(), "rm -rf " + path) != h.end() && !exists(path);
    }
};

// Follows one complete item through to the manager's fields; the later tests vary parts of it.
TEST_F(OmenuTest, ValidFileSetsTheOsd) {
    const OSD_LIST list = apply(file({textItem()}));
    EXPECT_EQ(list.osd[0].osdcount, 1);
    EXPECT_EQ(list.osd[0].backpara_layer, "buttom");
    EXPECT_EQ(m->PM_OSD_OUTPUT_OFFSET[0], 10);
    // The right margin is what the panel has left after the width and the left position: 1920 -
    // 800 - 10 = 1110. The bottom margin follows the same way: 1080 - 100 - 20 = 960.
    EXPECT_EQ(m->PM_OSD_OUTPUT_OFFSET[1], 1920 - 800 - 10);
    EXPECT_EQ(m->PM_OSD_OUTPUT_OFFSET[2], 20);
    EXPECT_EQ(m->PM_OSD_OUTPUT_OFFSET[3], 1080 - 100 - 20);
    EXPECT_EQ(m->PM_OSD_DATA_MODE, 1);
    // A 64 x 64 font needs only the 64-dot glyphs. The zoom stays off here and comes on for 128 x
    // 128, in the transparent background case below.
    EXPECT_EQ(m->PM_OSD_CHAR_64DOT, 1);
    EXPECT_EQ(m->PM_OSD_HZOOM_EN, 0);
    EXPECT_EQ(m->PS_CHAR_HST, 4);
    EXPECT_EQ(m->PS_CHAR_VST, 6);
    // The \n inside the JSON string splits the text into two table lines.
    EXPECT_EQ(m->g_unicode_line, 2);
    EXPECT_EQ(lineCodes(m, 0), (std::vector<unsigned>{'H', 'i'}));
    EXPECT_EQ(lineCodes(m, 1), (std::vector<unsigned>{0x4F60, 0x597D}));
    EXPECT_EQ(m->PS_CHAR_COLOR, 0x0000FF);   // red as BBGGRR
    EXPECT_EQ(m->PS_BG_COLOR, 0x00FF00);
    EXPECT_EQ(m->PS_BG_TRANS, 0);
    // The scroll speed is ten times the item's speed: 3 gives 30 here, and 1 gives 10 in a later
    // case.
    EXPECT_EQ(m->PM_OSD_SCROLL_SPEED, 30);
    // Effects are not scroll modes. The cases in this file pair effect 0 with mode 0, 1 with 3, 2
    // with 4 and 3 with 1.
    EXPECT_EQ(m->PM_OSD_SCROLL_MODE, 3);     // effect 1
    EXPECT_EQ(m->PM_OSD_EN, 1);
    EXPECT_EQ(m->osd_layer_bottom, 1);
    EXPECT_EQ(m->osd_char_space, 2);
    EXPECT_EQ(m->osd_line_space, 3);
    EXPECT_EQ(m->osd_redraw, 1);
    // A readable file has to stay where it is, and no shell command may run for it.
    EXPECT_TRUE(exists(kOmenu));
    EXPECT_TRUE(pf::shell::history().empty());
}

TEST_F(OmenuTest, ItemVariants) {
    // The check gets both the parsed list and the manager, since some cases show in what was read
    // and others only in what was applied.
    struct Case {
        const char* name;
        std::string content;
        std::function<void(const OSD_LIST&, const c331_manage*)> check;
    };
    // A plain item in which only the text varies. Its position has no "layer", and the background
    // part keeps textItem's default.
    auto item = [](const std::string& texts) { return textItem(R"("pos": {"x": 0, "y": 0, "w": 100, "h": 50})",
                                                             R"("act": {"effect": 0, "speed": 1, "staytime": 0})",
                                                             R"("fontpara": {"startx": 0, "starty": 0, "fontw": 32, "fonth": 32, "wordspace": 0, "verticalspace": 0, "color": "00FF00"})",
                                                             texts); };
    std::string seventy;
    // The doubled backslash puts the two characters \n into the file, and the JSON parser makes
    // the line break of them. The lines read L0 to L69, so the number in a line tells which one
    // was kept.
    for (int i = 0; i < 70; ++i) seventy += (i ? "\\n" : "") + std::string("L") + std::to_string(i);
    std::string longLine;
    // Six characters in the file for each character of text, so the 200 here count after parsing.
    for (int i = 0; i < 200; ++i) longLine += "\\u4e00";
    const std::vector<Case> cases = {
        {"osdcount 0 applies nothing", file({textItem()}, 0),
         [](const OSD_LIST& l, const c331_manage* c) {
             EXPECT_EQ(l.osd[0].osdcount, 0);
             // The item in the file has status "on"; the empty string shows that it is not read at
             // all when the count is 0.
             EXPECT_EQ(l.osd[0].status, "");
             EXPECT_EQ(c->PM_OSD_EN, 0);
             EXPECT_EQ(c->g_unicode_line, 0);
         }},
        {"four items fill three records", file({textItem(), item(R"("texts": ["two"])"), item(R"("texts": ["three"])"), item(R"("texts": ["four"])")}),
         [](const OSD_LIST& l, const c331_manage*) {
             // The file still says osdcount 1 here, so the records are filled from the items
             // present and not up to that count.
             EXPECT_EQ(l.osd[1].texts, "two");
             EXPECT_EQ(l.osd[2].texts, "three");
         }},
        {"no layer: upper layer", file({item(R"("texts": ["x"])")}),
         [](const OSD_LIST& l, const c331_manage* c) {
             // A position without "layer" is a valid item: the field stays empty and the file is
             // not treated as broken.
             EXPECT_EQ(l.osd[0].backpara_layer, "");
             EXPECT_EQ(c->osd_layer_bottom, 0);
         }},
        {"empty line kept", file({item(R"("texts": ["A\n\nB"])")}),
         [](const OSD_LIST&, const c331_manage* c) {
             // The empty line must keep its row, or B would move up to row 1.
             EXPECT_EQ(c->g_unicode_line, 3);
             EXPECT_EQ(lineCodes(c, 1), std::vector<unsigned>{});
             EXPECT_EQ(lineCodes(c, 2), std::vector<unsigned>{'B'});
         }},
        {"70 lines give 64", file({item(R"("texts": [")" + seventy + R"("])")}),
         [](const OSD_LIST&, const c331_manage* c) {
             // Row 63 holds L63, so the first 64 lines are kept and the last six dropped.
             EXPECT_EQ(c->g_unicode_line, 64);
             EXPECT_EQ(lineCodes(c, 63), (std::vector<unsigned>{'L', '6', '3'}));
         }},
        {"200 characters give 127", file({item(R"("texts": [")" + longLine + R"("])")}),
         [](const OSD_LIST&, const c331_manage* c) {
             // A row has 128 cells and the last one is needed for the end mark, which leaves 127
             // characters.
             EXPECT_EQ(lineCodes(c, 0).size(), 127u);
             EXPECT_EQ(lineCodes(c, 0)[126], 0x4E00u);
         }},
        {"character beyond 16 bits", file({item(R"("texts": ["a\ud83d\ude00b"])")}),
         [](const OSD_LIST&, const c331_manage* c) {
             // The character takes two cells, as its UTF-16 pair D83D DE00, and the b after it
             // must still follow in the next cell.
             EXPECT_EQ(lineCodes(c, 0), (std::vector<unsigned>{'a', 0xD83D, 0xDE00, 'b'}));
         }},
        {"green stays green", file({item(R"("texts": ["g"])")}),
         [](const OSD_LIST&, const c331_manage* c) {
             // Changing RRGGBB to BBGGRR swaps the outer bytes, so a pure green reads the same
             // both ways.
             EXPECT_EQ(c->PS_CHAR_COLOR, 0x00FF00);
             EXPECT_EQ(c->PM_OSD_SCROLL_SPEED, 10);
             EXPECT_EQ(c->PM_OSD_SCROLL_MODE, 0);
         }},
        {"numbers as text", R"({"name": "n", "osdcount": "1", "oactcount": "1", "menu": {"a": )" + item(R"("texts": ["q"])") + "}}",
         [](const OSD_LIST& l, const c331_manage* c) {
             // Both counts are strings and the menu is an object instead of an array, yet the item
             // is read as usual.
             EXPECT_EQ(l.osd[0].osdcount, 1);
             EXPECT_EQ(c->g_unicode_line, 1);
         }},
        {"bitmap item", file({R"({"type": 1, "status": "on", "pos": {"x": 5, "y": 6, "w": 7, "h": 8}, "act": {"effect": 2, "speed": 1, "staytime": 1}, "bmppara": {}, "start": 3, "end": 9})"}),
         [](const OSD_LIST& l, const c331_manage* c) {
             // The empty "bmppara" has to be there although nothing is in it: the same item
             // without it counts as broken in a test below.
             EXPECT_EQ(l.osd[0].bmp_start, 3);
             EXPECT_EQ(l.osd[0].bmp_end, 9);
             EXPECT_EQ(c->PM_OSD_DATA_MODE, 0);
             EXPECT_EQ(c->PM_OSD_SCROLL_MODE, 4);
         }},
        {"width and top cut to the LED size", file({textItem(R"("pos": {"x": 3000, "y": 5000, "w": 5000, "h": 4000})")}),
         [](const OSD_LIST& l, const c331_manage* c) {
             // Only w and y are cut, to 1920 and 1080; x and h pass unchanged. The right margin
             // then becomes 1920 - 1920 - 3000 = -3000, so a negative margin is a value that later
             // steps have to cope with.
             EXPECT_EQ(l.osd[0].pos_w, 1920);
             EXPECT_EQ(l.osd[0].pos_y, 1080);
             EXPECT_EQ(l.osd[0].pos_x, 3000);
             EXPECT_EQ(l.osd[0].pos_h, 4000);
             EXPECT_EQ(c->PM_OSD_OUTPUT_OFFSET[1], 1920 - 1920 - 3000);
         }},
        {"transparent background", file({textItem(R"("pos": {"x": 0, "y": 0, "w": 1, "h": 1})",
                                                  R"("act": {"effect": 3, "speed": 0, "staytime": 0})",
                                                  R"("fontpara": {"startx": 0, "starty": 0, "fontw": 128, "fonth": 128, "wordspace": 0, "verticalspace": 0, "color": "0x123456"})",
                                                  R"("texts": ["t"])", R"("backpara": {"enable": "off", "color": "FFFFFF"})")}),
         [](const OSD_LIST&, const c331_manage* c) {
             // With "enable" off the file's colour FFFFFF is not taken over. The character colour
             // shows that a 0x prefix is accepted: 123456 becomes 563412. A 128 x 128 font is
             // drawn as 64-dot glyphs with both zooms on.
             EXPECT_EQ(c->PS_BG_TRANS, 1);
             EXPECT_EQ(c->PS_BG_COLOR, 0xFF0000);   // the default stays
             EXPECT_EQ(c->PS_CHAR_COLOR, 0x563412);
             EXPECT_EQ(c->PM_OSD_HZOOM_EN, 1);
             EXPECT_EQ(c->PM_OSD_VZOOM_EN, 1);
             EXPECT_EQ(c->PM_OSD_CHAR_64DOT, 1);
             EXPECT_EQ(c->PM_OSD_SCROLL_MODE, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh manager, because several expect defaults such as PM_OSD_EN 0
        // that an earlier case would have changed. `m` must follow at once, since it still points
        // to the deleted object, and the panel size has to be set again. `para` is not rebuilt and
        // keeps its LED size.
        delete c331_manage::p_c331_manage;
        c331_manage::p_c331_manage = c331_manage::construct();
        m = c331_manage::p_c331_manage;
        m->PS_PANEL_HW = 1920;
        m->PS_PANEL_VW = 1080;
        const OSD_LIST l = apply(c.content);
        c.check(l, m);
        EXPECT_TRUE(exists(kOmenu));
    }
}

TEST_F(OmenuTest, UnknownEffectAndFontSizeKeepTheirSettings) {
    // Values that the item would not produce, so a field that was wrongly written shows.
    m->PM_OSD_SCROLL_MODE = 6;
    m->PM_OSD_HZOOM_EN = 1;
    m->PM_OSD_VZOOM_EN = 1;
    apply(file({textItem(R"("pos": {"x": 0, "y": 0, "w": 10, "h": 10})", R"("act": {"effect": 7, "speed": 0, "staytime": 0})",
                         R"("fontpara": {"startx": 0, "starty": 0, "fontw": 64, "fonth": 32, "wordspace": 0, "verticalspace": 0, "color": ""})")}));
    EXPECT_EQ(m->PM_OSD_SCROLL_MODE, 6);
    EXPECT_EQ(m->PM_OSD_HZOOM_EN, 1);
    EXPECT_EQ(m->PM_OSD_VZOOM_EN, 1);
    // 64 x 32 matches no known size, so the zooms stay as they were, but the 64-dot flag still
    // reads 0: the width alone does not select those glyphs.
    EXPECT_EQ(m->PM_OSD_CHAR_64DOT, 0);
    EXPECT_EQ(m->PS_CHAR_COLOR, 0);   // nothing readable gives 0
}

TEST_F(OmenuTest, BrokenFilesAreRemovedAndTheOsdKeepsItsState) {
    const std::string good = file({textItem()});
    // The binary case passes its length, since a literal starting with a zero byte would otherwise
    // give an empty string. In the last case the spaces after the object are valid JSON, so only
    // the size can be the reason for refusing it.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"truncated", good.substr(0, good.size() / 2)},
        {"not JSON", "this is not a menu"},
        {"empty", ""},
        {"binary", std::string("\x00\xff\x7b\x22", 4)},
        {"missing fontpara", file({R"({"type": 0, "status": "on", "pos": {"x": 1, "y": 1, "w": 1, "h": 1}, "act": {"effect": 0, "speed": 0, "staytime": 0}, "backpara": {"enable": "on", "color": "0"}, "texts": ["x"]})"})},
        {"speed not a number", file({textItem(R"("pos": {"x": 0, "y": 0, "w": 1, "h": 1})", R"("act": {"effect": 0, "speed": "fast", "staytime": 0})")})},
        {"texts without element", file({textItem(R"("pos": {"x": 0, "y": 0, "w": 1, "h": 1})", R"("act": {"effect": 0, "speed": 0, "staytime": 0})",
                                                 R"("fontpara": {"startx": 0, "starty": 0, "fontw": 32, "fonth": 32, "wordspace": 0, "verticalspace": 0, "color": "0"})",
                                                 R"("texts": [])")})},
        {"no osdcount", R"({"name": "x", "menu": []})"},
        {"bitmap without bmppara", file({R"({"type": 1, "status": "on", "pos": {"x": 5, "y": 6, "w": 7, "h": 8}, "act": {"effect": 2, "speed": 1, "staytime": 1}, "start": 3, "end": 9})"})},
        // Refused before the parser sees them: too deep for its recursion,
        // larger than any file the device keeps.
        {"nested 100000 levels", std::string(100000, '[') + std::string(100000, ']')},
        {"valid, but nested 65 levels", nested(good, jsonfile::kMaxDepth)},
        {"larger than the bound", good + std::string(jsonfile::kMaxBytes, ' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // Recognisable values that the good item would overwrite: it would set the offset to 10
        // and the colour to 0x0000FF.
        m->PM_OSD_EN = 1;
        m->PS_CHAR_COLOR = 0x123456;
        m->PM_OSD_OUTPUT_OFFSET[0] = 77;
        // Without this, removed() could find the command of an earlier case, as all of them use
        // the same path.
        pf::shell::clearHistory();
        const OSD_LIST l = apply(c.second);
        EXPECT_EQ(l.osd[0].osdcount, 0);
        EXPECT_TRUE(removed(kOmenu));
        EXPECT_EQ(m->PM_OSD_EN, 1);
        EXPECT_EQ(m->PS_CHAR_COLOR, 0x123456);
        EXPECT_EQ(m->PM_OSD_OUTPUT_OFFSET[0], 77);

        // The next reading finds no file and changes nothing either.
        OSD_LIST again;
        // Preset to a wrong count, to show that the reader itself writes the 0 and does not leave
        // the caller's value.
        again.osd[0].osdcount = 5;
        get_json_omenu_para(kOmenu, &again);
        EXPECT_EQ(again.osd[0].osdcount, 0);
    }
}

TEST_F(OmenuTest, FilesThatCannotBeReadCountAsBroken) {
    // The OSD file and a mode's copy, each as a folder and without read permission.
    for (const std::string& path : {std::string(kOmenu), QevRamPara::mode_osd_path(2)}) {
        for (const bool folder : {true, false}) {
            SCOPED_TRACE(path + (folder ? " as a folder" : " unreadable"));
            pf::shell::clearHistory();
            if (folder) {
                // The inner folder makes the path a folder with contents, which only a recursive
                // removal can delete.
                std::filesystem::create_directories(host(path) + "/inner");
            } else {
                writeFile(path, file({textItem()}));
                ::chmod(host(path).c_str(), 0);
            }
            OSD_LIST list;
            list.osd[0].osdcount = 5;
            {
                // The scope covers just the reading. A process running as root would open a file
                // of mode 0 all the same, and the case would test nothing. Removing the file still
                // works, because that depends on the permissions of its folder.
                NoPermissionOverride asUser;
                get_json_omenu_para(path.c_str(), &list);
            }
            EXPECT_EQ(list.osd[0].osdcount, 0);
            EXPECT_TRUE(removed(path));
        }
    }
}

// The counterpart to the refused 65 levels: kMaxDepth - 1 arrays inside the object make exactly
// kMaxDepth, which must still be accepted.
TEST_F(OmenuTest, FilesNestedToTheLimitAreRead) {
    const OSD_LIST l = apply(nested(file({textItem()}), jsonfile::kMaxDepth - 1));
    EXPECT_EQ(l.osd[0].osdcount, 1);
    EXPECT_TRUE(exists(kOmenu));
}

TEST_F(OmenuTest, NestingDepthIgnoresBracketsInStrings) {
    // Only the outer object, the array and the inner object count, which makes 3. The escaped
    // quote must not end the string, or the bracket after it would be taken for a fourth level.
    EXPECT_EQ(jsonfile::nestingDepth(R"({"a": [1, {"b": "]]}}[[[\"["}]})"), 3);
    EXPECT_EQ(jsonfile::nestingDepth("no brackets"), 0);
    // Closing brackets without a partner must not take the depth below 0; otherwise the brace
    // after them would not reach 1.
    EXPECT_EQ(jsonfile::nestingDepth("]]]{"), 1);
}

// The removal has to follow the path that was passed in, not the fixed path of the OSD file, which
// is valid here and must survive.
TEST_F(OmenuTest, BrokenModeCopyRemovesOnlyThatCopy) {
    writeFile(kOmenu, file({textItem()}));
    const std::string copy = QevRamPara::mode_osd_path(9);   // "/data/modes/MO0a.json"
    writeFile(copy, "{ broken");
    OSD_LIST list;
    get_json_omenu_para(copy.c_str(), &list);
    EXPECT_EQ(list.osd[0].osdcount, 0);
    EXPECT_TRUE(removed(copy));
    EXPECT_TRUE(exists(kOmenu));
}

// A missing file is not a broken one: no removal command runs and only the count is reset. The
// other records keep what the caller had in them.
TEST_F(OmenuTest, MissingFileLeavesTheCountAtZero) {
    OSD_LIST list;
    list.osd[0].osdcount = 1;
    list.osd[1].texts = "kept";
    get_json_omenu_para(kOmenu, &list);
    EXPECT_EQ(list.osd[0].osdcount, 0);
    EXPECT_EQ(list.osd[1].texts, "kept");
    EXPECT_TRUE(pf::shell::history().empty());
}

TEST_F(OmenuTest, ColourConversion) {
    EXPECT_EQ(omenu_color_bbggrr("FF0000"), 0x0000FF);
    EXPECT_EQ(omenu_color_bbggrr("00FF00"), 0x00FF00);
    EXPECT_EQ(omenu_color_bbggrr("0x0000ff"), 0xFF0000);
    // Reading stops at the first character that is not hexadecimal. The 12 before it is the number
    // 0x000012, whose low byte moves to the top: 0x120000. With no digit at all the result is 0.
    EXPECT_EQ(omenu_color_bbggrr("12zz"), 0x120000);
    EXPECT_EQ(omenu_color_bbggrr("zz"), 0);
    // For a number too large to hold, the exact colour is left open; the mask only demands that
    // nothing, the sign bit included, is set above the 24 colour bits.
    const int32_t big = omenu_color_bbggrr("FFFFFFFFFFFFFFFFFFFF");   // beyond 64 bits
    EXPECT_EQ(big & ~0xFFFFFF, 0);
}
