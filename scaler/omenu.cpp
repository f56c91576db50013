/*
 * Loads on-screen text settings from a JSON file into a list of records and writes one record to
 * the scaler chip as a series of property calls. get_json_omenu_para fills the list through
 * readItem, whose helpers throw on a missing or malformed value; one catch block there turns any
 * such error into an empty result. set_OSD_para then takes a single record, limits part of its
 * geometry, splits its text into lines and sends everything through c331_manage. The two halves
 * are tied by osdcount: the loader sets it in the first record only, and zero makes set_OSD_para
 * return without touching the chip.
 */
#include "omenu.h"

#include <QString>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "c331_manage.h"
#include "core/global.h"
#include "core/json_file.h"
#include "core/json_parser.h"
#include "core/qevrampara.h"
#include "core/utils.h"
#include "platform/pf.h"

namespace pt = boost::property_tree;

OSD_LIST g_osd_list;
std::atomic<int32_t> g_osd_update{0};

namespace {

// Must not exceed the length of OSD_LIST::osd, since it is the only bound on the index in the
// loading loop.
constexpr int kItems = 3;
constexpr int kMaxLines = 64;
// One less than the row width of the line buffer, so the last element of a full row stays zero.
constexpr int kMaxLineChars = 127;

// OSD property codes of c331_manage::qevApi_OsdSet used here.
enum OsdType {
    OSD_EN = 0,
    OSD_HZOOM = 1,
    OSD_VZOOM = 2,
    OSD_DATA_MODE = 3,
    OSD_SCROLL_MODE = 4,
    OSD_LEFT = 5,
    OSD_WIDTH = 6,
    OSD_TOP = 7,
    OSD_HEIGHT = 8,
    OSD_SCROLL_SPEED = 13,
    OSD_CHAR_64 = 14,
    OSD_BG_COLOR = 16,
    OSD_CHAR_COLOR = 17,
    OSD_BG_TRANS = 18,
    OSD_TEXT_X = 21,
    OSD_TEXT_Y = 22,
    OSD_LAYER_BOTTOM = 33,
    OSD_CHAR_SPACE = 34,
    OSD_LINE_SPACE = 35,
};

// Scroll mode by the file's effect 0..4.
constexpr int kScrollByEffect[5] = {0, 3, 4, 1, 2};

// Glyph size by font width and height: doubling flags and 64-dot glyphs.
struct FontSize {
    int w, h;
    // Written to both the horizontal and the vertical zoom property, so a 128x128 font is the
    // 64-dot glyph doubled each way.
    int zoom;     // both doubling flags
    int dot64;
};
constexpr FontSize kFontSizes[3] = {{32, 32, 0, 0}, {64, 64, 0, 1}, {128, 128, 1, 1}};

bool debugOn() { return g_debugSwitch == 254; }

// Both helpers throw when the key is absent, and this one also when the value is not an integer;
// the exceptions derive from ptree_error, which get_json_omenu_para catches.
int childInt(const pt::ptree& node, const char* key) { return node.get_child(key).get_value<int>(); }
std::string childStr(const pt::ptree& node, const char* key) {
    return node.get_child(key).get_value<std::string>();
}

// Fills the record in place without clearing it first, so fields that the item's type does not use
// keep their former values. A throw halfway leaves the record partly updated, which is why the
// caller then zeroes osdcount.
void readItem(const pt::ptree& item, OMENU_PARA& rec) {
    rec.type = childInt(item, "type");
    rec.status = childStr(item, "status");
    if (rec.type != 0 && rec.type != 1) return;
    const pt::ptree& pos = item.get_child("pos");
    rec.pos_x = childInt(pos, "x");
    rec.pos_y = childInt(pos, "y");
    rec.pos_w = childInt(pos, "w");
    rec.pos_h = childInt(pos, "h");
    if (rec.type == 0) {
        // The only optional value: when absent it becomes an empty string, which set_OSD_para
        // treats as not the lower layer.
        const auto layer = pos.get_child_optional("layer");
        rec.backpara_layer = layer ? layer->get_value<std::string>() : std::string();
    }
    const pt::ptree& act = item.get_child("act");
    rec.effect = childInt(act, "effect");
    rec.speed = childInt(act, "speed");
    rec.staytime = childInt(act, "staytime");
    if (rec.type == 0) {
        const pt::ptree& back = item.get_child("backpara");
        rec.backpara_enable = childStr(back, "enable");
        rec.backpara_color = childStr(back, "color");
        const pt::ptree& font = item.get_child("fontpara");
        rec.startx = childInt(font, "startx");
        rec.starty = childInt(font, "starty");
        rec.fontw = childInt(font, "fontw");
        rec.fonth = childInt(font, "fonth");
        rec.wordspace = childInt(font, "wordspace");
        rec.verticalspace = childInt(font, "verticalspace");
        rec.font_color = childStr(font, "color");
        const pt::ptree& texts = item.get_child("texts");
        // Only the first element is used, and begin() of an empty node must not be dereferenced.
        // Throwing the same kind of error as a missing key sends both cases down one path.
        if (texts.empty()) throw pt::ptree_bad_path("\"texts\" has no element", pt::ptree::path_type("texts"));
        rec.texts = texts.begin()->second.get_value<std::string>();
    } else {
        // The result is dropped on purpose: the call only makes a missing "bmppara" throw. The
        // start and end values are read from the item itself.
        item.get_child("bmppara");
        rec.bmp_start = childInt(item, "start");
        rec.bmp_end = childInt(item, "end");
    }
}

void printItem(int n, const OMENU_PARA& r) {
    printf("\n *************************osd%d start******************************** ", n);
    printf("  type: %d , status: %s \n", r.type, r.status.c_str());
    printf("  pos_x: %d , pos_y: %d , pos_w: %d , pos_h: %d \n", r.pos_x, r.pos_y, r.pos_w, r.pos_h);
    printf("  effect: %d , speed: %d , staytime: %d \n", r.effect, r.speed, r.staytime);
    printf("  backpara_enable: %s , backpara_color: %s ,backpara_layer:%s\n", r.backpara_enable.c_str(),
           r.backpara_color.c_str(), r.backpara_layer.c_str());
    printf("  startx: %d , starty: %d , fontw: %d , fonth: %d \n", r.startx, r.starty, r.fontw, r.fonth);
    printf("  wordspace: %d , verticalspace: %d , font_color: %s \n", r.wordspace, r.verticalspace,
           r.font_color.c_str());
    printf("  texts: %s \n", r.texts.c_str());
    printf("\n *************************osd%d over******************************** ", n);
}

// A broken file is removed so that it is not taken up again; only a plain
// path (no characters the shell would read) is handed to the shell.
void removeBroken(const char* path) {
    const std::string p(path);
    // The path must be absolute, and ".." is refused anywhere, even inside a name. "/data/a
    // b.json" fails on the space, so that file is left in place.
    const bool plain = !p.empty() && p[0] == '/' && p.find("..") == std::string::npos &&
                       std::all_of(p.begin(), p.end(), [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                  c == '/' || c == '.' || c == '_' || c == '-';
                       });
    if (!plain) return;
    Utils::system_mutex(QString::fromStdString("rm -rf " + p));
}

// One line of the text as 16-bit code units, and its length in UTF-16 units.
int lineUnits(const std::string& utf8, wchar_t* out, int room) {
    // The conversion overwrites its argument, so it works on a copy and the original stays
    // available for the Qt fallback.
    std::string ucs2 = utf8;
    std::vector<uint16_t> units;
    if (Utils::UTF8ToUnicode(ucs2) == 0) {
        // Bytes come in pairs, low byte first: 0x41 0x00 gives 0x0041. An odd byte at the end is
        // ignored.
        for (size_t i = 0; i + 1 < ucs2.size(); i += 2)
            units.push_back(static_cast<uint16_t>(static_cast<uint8_t>(ucs2[i]) | static_cast<uint8_t>(ucs2[i + 1]) << 8));
    } else {
        // Characters beyond 16 bits or broken sequences: Qt's decoder keeps
        // what it can (surrogate pairs, replacement characters).
        const QString s = QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
        units.assign(s.utf16(), s.utf16() + s.size());
    }
    // Only the copy is limited to room; the return value is the full length. A line of 200 units
    // stores 127 and returns 200. No terminator is written, so the caller has to zero the buffer.
    const int n = static_cast<int>(std::min<size_t>(units.size(), static_cast<size_t>(room)));
    for (int i = 0; i < n; ++i) out[i] = units[i];
    return static_cast<int>(std::min<size_t>(units.size(), INT32_MAX));
}

}  // namespace

int32_t omenu_color_bbggrr(const std::string& rrggbb) {
    // Swaps the outer bytes and keeps the middle one: "FF8000" becomes 0x0080FF. Text that does
    // not start with a hexadecimal number yields 0, which is black.
    const long long c = std::strtoll(rrggbb.c_str(), nullptr, 16);
    return static_cast<int32_t>((c & 0xFF) * 65536 + (c & 0xFF00) + ((c >> 16) & 0xFF));
}

void get_json_omenu_para(const char* path, OSD_LIST* list) {
    if (!path || !list) return;
    list->osd[0].osdcount = 0;

    // A file that cannot be read, or is too large or too deeply nested to
    // parse safely, is handled like one that does not parse.
    pt::ptree root;
    std::string error;
    const jsonfile::Result r = jsonfile::read(path, root, &error);
    // A missing file is a normal case and nothing is deleted; only an unusable one goes to
    // removeBroken.
    if (r == jsonfile::Result::Missing) return;
    if (r == jsonfile::Result::Bad) {
        if (debugOn()) printf("json error: %s", error.c_str());
        removeBroken(path);
        return;
    }
    if (debugOn()) printf("\n *************************START OSDS******************************** ");

    // Values the format requires may be missing or not be numbers: such a
    // file is handled like one that does not parse.
    try {
        const std::string name = childStr(root, "name");
        const int osdcount = childInt(root, "osdcount");
        const int oactcount = childInt(root, "oactcount");
        list->osd[0].osdcount = osdcount;
        list->osd[0].oactcount = oactcount;
        // With a count of zero "menu" is not looked up, so such a file may omit it.
        if (osdcount == 0) return;
        if (debugOn())
            printf(" \n file_name: %s , osdcount: %d , oactcount: %d\n", name.c_str(), osdcount, oactcount);

        const pt::ptree& menu = root.get_child("menu");
        int n = 0;
        // The number of children decides how many records are filled, not osdcount, and their keys
        // are ignored. Five children fill three records.
        for (auto it = menu.begin(); it != menu.end() && n < kItems; ++it, ++n) {
            readItem(it->second, list->osd[n]);
            if (debugOn()) printItem(n + 1, list->osd[n]);
        }
        if (debugOn()) printf("\n *************************OSDS OVER******************************** ");
    } catch (const pt::ptree_error& e) {
        if (debugOn()) printf("json error: %s", e.what());
        list->osd[0].osdcount = 0;
        removeBroken(path);
    }
}

void set_OSD_para(OMENU_PARA* item) {
    if (!item || item->osdcount == 0) return;
    c331_manage* m = c331_manage::pInstance();
    QevRamPara::pInstance();   // the image, made when there is none yet
    const ParaImage para = m->image();
    const unsigned ledW = para.word(RAM_LED_WIDTH), ledH = para.word(RAM_LED_HEIGHT);
    // The unsigned comparison also catches negative widths: -1 turns into 4294967295 and is cut to
    // the LED width. The caller's record is changed, not a copy.
    if (static_cast<uint32_t>(item->pos_w) > ledW) item->pos_w = static_cast<int32_t>(ledW);
    if (static_cast<uint32_t>(item->pos_y) > ledH) item->pos_y = static_cast<int32_t>(ledH);

    m->load_char();
    m->qevApi_OsdSet(OSD_LEFT, item->pos_x);
    m->qevApi_OsdSet(OSD_WIDTH, item->pos_w);
    m->qevApi_OsdSet(OSD_TOP, item->pos_y);
    m->qevApi_OsdSet(OSD_HEIGHT, item->pos_h);
    m->qevApi_OsdSet(OSD_DATA_MODE, item->type == 0 ? 1 : 0);

    const FontSize* size = nullptr;
    for (const FontSize& f : kFontSizes)
        if (f.w == item->fontw && f.h == item->fonth) size = &f;
    // A size outside the table, such as 32x64, writes neither zoom property and only switches the
    // 64-dot glyphs off.
    if (size) {
        m->qevApi_OsdSet(OSD_HZOOM, size->zoom);
        m->qevApi_OsdSet(OSD_VZOOM, size->zoom);
        m->qevApi_OsdSet(OSD_CHAR_64, size->dot64);
    } else {
        m->qevApi_OsdSet(OSD_CHAR_64, 0);
    }
    m->qevApi_OsdSet(OSD_TEXT_X, item->startx);
    m->qevApi_OsdSet(OSD_TEXT_Y, item->starty);

    // Text: lines at "\n" (empty ones kept), at most 64 lines of 127 characters.
    static wchar_t lines[kMaxLines][128];
    int lengths[kMaxLines] = {};
    // The buffer is static and keeps the previous call's text, so without clearing, a shorter line
    // would be followed by old characters.
    std::memset(lines, 0, sizeof lines);
    int n = 0;
    size_t from = 0;
    for (;;) {
        // "A\n\nB" gives three lines with the middle one empty, and an empty text still gives one
        // line of length 0.
        const size_t nl = item->texts.find('\n', from);
        const std::string part = item->texts.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
        if (n < kMaxLines) {
            lengths[n] = lineUnits(part, lines[n], kMaxLineChars);
            ++n;
        }
        if (nl == std::string::npos || n >= kMaxLines) break;
        from = nl + 1;
    }
    m->qevApi_OsdSetUnicode(n, lengths, lines);

    m->qevApi_OsdSet(OSD_CHAR_COLOR, omenu_color_bbggrr(item->font_color));
    // Widened to 64 bits so the product cannot overflow, then reduced to below 256: speed 25 gives
    // 250, speed 30 gives 44.
    m->qevApi_OsdSet(OSD_SCROLL_SPEED, static_cast<int>((int64_t(item->speed) * 10) % 256));
    // Anything but exactly "off", an empty string included, selects the coloured background.
    if (item->backpara_enable != "off") {
        m->qevApi_OsdSet(OSD_BG_COLOR, omenu_color_bbggrr(item->backpara_color));
        m->qevApi_OsdSet(OSD_BG_TRANS, 0);
    } else {
        m->qevApi_OsdSet(OSD_BG_TRANS, 1);
    }
    // The range check protects the five-entry table; another effect number leaves the scroll mode
    // unwritten. Effect 2 maps to mode 4.
    if (item->effect >= 0 && item->effect < 5) m->qevApi_OsdSet(OSD_SCROLL_MODE, kScrollByEffect[item->effect]);
    m->qevApi_OsdSet(OSD_EN, item->status == "on" ? 1 : 0);
    // The spelling "buttom" is part of the file format; "bottom" would select 0.
    m->qevApi_OsdSet(OSD_LAYER_BOTTOM, item->backpara_layer == "buttom" ? 1 : 0);
    m->qevApi_OsdSet(OSD_CHAR_SPACE, item->wordspace);
    m->qevApi_OsdSet(OSD_LINE_SPACE, item->verticalspace);
}
