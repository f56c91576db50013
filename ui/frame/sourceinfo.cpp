/*
 * Answers questions about a source from one constant table indexed by source id, plus a short
 * array that leads from list positions back to ids. Lookups by id go through row(), whose null
 * result gives an unknown id its fallback: an empty text, position 0, the white template or an
 * untouched label. The table and the array state the same order in opposite directions, so a
 * change to listPosition needs the matching change in kIdByPosition.
 */
#include "sourceinfo.h"

#include <QLabel>

#include "core/global.h"
#include "ui/frame/panel.h"

namespace {

constexpr unsigned kSources = 6;

// One row per source id.
struct SourceRow {
    const char* name;
    unsigned char listPosition;
    const char* style0;      // name template of the source lists
    const char* style1;      // name template before a count
    const char* plainIcon;
    const char* onlineIcon;
    const char* offlineIcon;
};

const char kWhite[] = "<font style = 'font-size:9px' color = #ffffff >%1</font>";
const char kGreen0[] = "<font style = 'font-size:9px' color = #51BB28 >%1</font>";
const char kGreen1[] = "<font style = 'font-size:9px' color = #12BB32 >%1</font>";
const char kBlue[] = "<font style = 'font-size:9px' color = #4777ff >%1</font>";

// The row index is the source id, so rows must stay in id order: EXT is row 0 and HDMI1 is row 2.
const SourceRow kRows[kSources] = {
    {"EXT", 5, kWhite, kWhite, ":/png/HDMI.png", ":/png/extlv.png", ":/png/HDMI.png"},
    {"DVI", 4, kWhite, kWhite, ":/png/DVI.png", ":/png/dvilv.png", ":/png/DVI.png"},
    {"HDMI1", 0, kWhite, kWhite, ":/png/HDMI13.png", ":/png/HDMI13_lv.png", ":/png/HDMI13_1.png"},
    {"HDMI2", 1, kWhite, kWhite, ":/png/HDMI13.png", ":/png/HDMI13_lv.png", ":/png/HDMI13_1.png"},
    {"HDMI3", 2, kGreen0, kGreen1, ":/png/HDMI20.png", ":/png/HDMI20_lv.png", ":/png/HDMI20.png"},
    {"HDMI4", 3, kGreen0, kGreen1, ":/png/HDMI20.png", ":/png/HDMI20_lv.png", ":/png/HDMI20.png"},
};

// Source ids of list positions 0..4; every other position is EXT.
const unsigned char kIdByPosition[] = {SRC_HDMI1, SRC_HDMI2, SRC_HDMI3, SRC_HDMI4, SRC_DVI};
// One more than kIdByPosition holds: position 5 is valid and reaches EXT through the fallback.
constexpr unsigned kPositions = kSources;

const SourceRow* row(unsigned char id) { return id < kSources ? &kRows[id] : nullptr; }

// The size the templates give their text, and a template at another size.
constexpr int kTemplatePixels = 9;
// At 13 pixels "font-size:9px" becomes "font-size:13px", while the "%1" for the text stays in
// place. A template that spelled its size differently would keep it unchanged.
QString sized(const char* templ, int pixels) {
    QString t = QString::fromLatin1(templ);
    if (pixels != kTemplatePixels)
        t.replace(QStringLiteral("font-size:%1px").arg(kTemplatePixels), QStringLiteral("font-size:%1px").arg(pixels));
    return t;
}

}  // namespace

QString sourceinfo::get_source_name_by_sourceid(unsigned char id) {
    const SourceRow* r = row(id);
    return r ? QString::fromLatin1(r->name) : QString();
}

QString sourceinfo::get_source_name_by_listseq(unsigned char position) {
    // Without this check position 9 would be named "EXT", because the id lookup answers SRC_EXT
    // for anything past its array.
    if (position >= kPositions) return QString();
    return get_source_name_by_sourceid(get_source_id_by_listseq(position));
}

unsigned char sourceinfo::get_source_id_by_listseq(unsigned char position) {
    return position < sizeof kIdByPosition ? kIdByPosition[position] : uint8_t(SRC_EXT);
}

unsigned char sourceinfo::get_listseq_by_source_id(unsigned char id) {
    const SourceRow* r = row(id);
    // 0 is also the position of HDMI1, so the result alone does not reveal an unknown id.
    return r ? r->listPosition : 0;
}

QString sourceinfo::get_source_specialstyle0_by_sourceid(unsigned char id) {
    const SourceRow* r = row(id);
    return QString::fromLatin1(r ? r->style0 : kWhite);
}

QString sourceinfo::get_source_specialstyle1_by_sourceid(unsigned char id, QString name, unsigned char count) {
    return get_source_specialstyle1_by_sourceid(id, name, count, kTemplatePixels, false);
}

QString sourceinfo::get_source_specialstyle1_by_sourceid(unsigned char id, QString name, unsigned char count, int pixels,
                                                        bool countBelow) {
    const SourceRow* r = row(id);
    if (!r) return QString();
    const QString blue = sized(kBlue, pixels);
    // Each piece fills its own template before the pieces are joined, so a "%1" inside the name is
    // not replaced by the count. Id 4 with count 3 gives the name in green, then "(", "3" and ")"
    // in blue.
    return sized(r->style1, pixels).arg(name) + (countBelow ? QStringLiteral("<br>") : QString()) +
           blue.arg(QStringLiteral("(")) + blue.arg(QString::number(count)) + blue.arg(QStringLiteral(")"));
}

void sourceinfo::set_source_pixmap(QLabel* label, unsigned char id) {
    if (const SourceRow* r = row(id)) panel::setPixmap(label, QString::fromLatin1(r->plainIcon));
}

void sourceinfo::set_sourceonline_pixmap(QLabel* label, unsigned char id, unsigned char online) {
    if (const SourceRow* r = row(id))
        panel::setPixmap(label, QString::fromLatin1(online ? r->onlineIcon : r->offlineIcon));
}
