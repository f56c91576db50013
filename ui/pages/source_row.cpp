#include "source_row.h"

#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QTextDocument>
#include <QtMath>

#include <algorithm>

#include "core/alias.h"
#include "core/qevrampara.h"
#include "ui/frame/panel.h"
#include "ui/frame/sourceinfo.h"

namespace source_row {

namespace {
constexpr int kNameFontPx = 9;
// Pixels a line keeps free of its label's edge: its name and its count are
// measured apart and drawn as one line.
constexpr int kLineSlack = 1;
// Pixels between a name and the icon under it.
constexpr int kIconGap = 1;

// Height of the row's tallest name and the icons under the names.
int columnHeight(const Row& row) {
    int tallest = 0, icon = 0;
    for (uint8_t p = 0; p < RAM_SOURCE_COUNT; ++p) {
        tallest = std::max(tallest, row.names[p]->height());
        icon = std::max(icon, row.icons[p]->height());
    }
    return tallest + kIconGap + icon;
}

QString countText(uint8_t count) { return QStringLiteral("(%1)").arg(count); }

// Height of the rich text `text` as a label draws it, in `font`.
int richHeight(const QFont& font, const QString& text) {
    QTextDocument doc;
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    doc.setHtml(text);
    return qCeil(doc.size().height());
}
}  // namespace

int fillNames(const Row& row, const uint8_t entryCount[RAM_SOURCE_COUNT]) {
    QString names[RAM_SOURCE_COUNT];
    QStringList all;
    for (uint8_t p = 0; p < RAM_SOURCE_COUNT; ++p) {
        ALIAS_PARA alias;
        const bool given = get_json_alias_para(&alias, "source", sourceinfo::get_source_id_by_listseq(p)) != 0;
        names[p] = given ? QString::fromStdString(alias.name).simplified() : sourceinfo::get_source_name_by_listseq(p);
        all << names[p];
    }
    QFont font = row.names[0]->font();
    font.setPixelSize(panel::listPixels(kNameFontPx, all));
    const QFontMetricsF metrics(font);
    auto count = [&](uint8_t p) { return countText(entryCount[sourceinfo::get_source_id_by_listseq(p)]); };
    auto width = [&](uint8_t p) { return qreal(row.names[p]->width() - kLineSlack); };
    // One line for each name and its count where every one fits so. Else
    // a name its label's width holds takes a line, its count the line
    // under it; a longer one takes two lines, its count beside the second,
    // where they hold it; else two whole lines, cut where they do not hold
    // it (keeping the letters that tell it apart from the row's others),
    // and its count a third line, where the page has the room for it; else
    // the two lines beside its count, cut where they do not hold it.
    bool oneLine = true;
    for (uint8_t p = 0; p < RAM_SOURCE_COUNT; ++p)
        if (metrics.horizontalAdvance(names[p] + count(p)) > width(p)) oneLine = false;
    // The lines of each name (`third`: a third line for the count where it
    // needs one) drawn into its label.
    const auto draw = [&](bool third) {
        QStringList lines[RAM_SOURCE_COUNT];
        bool countBelow[RAM_SOURCE_COUNT];
        for (uint8_t p = 0; p < RAM_SOURCE_COUNT; ++p) {
            countBelow[p] = !oneLine;
            if (oneLine || metrics.horizontalAdvance(names[p]) <= width(p)) {
                lines[p] = QStringList{names[p]};
                continue;
            }
            const std::vector<qreal> beside = {width(p), width(p) - metrics.horizontalAdvance(count(p))};
            lines[p] = panel::breakName(font, names[p], beside);
            countBelow[p] = lines[p].isEmpty() && third;
            if (lines[p].isEmpty())
                lines[p] = panel::cutName(font, names[p], all, third ? std::vector<qreal>{width(p), width(p)} : beside);
        }
        // The marks over a capital rise above the first line: every label
        // keeps the room over its lines. A label draws nothing of its markup
        // above the markup's first line: the room goes into the markup, a
        // cell's padding over its lines.
        QStringList firstLines;
        for (const QStringList& l : lines) firstLines << l.value(0);
        const int rise = panel::marksAbove(font, firstLines);
        for (uint8_t p = 0; p < RAM_SOURCE_COUNT; ++p) {
            const uint8_t id = sourceinfo::get_source_id_by_listseq(p);
            // The row is drawn from markup: a user-given name goes in as text.
            QStringList escaped;
            for (const QString& line : lines[p]) escaped << line.toHtmlEscaped();
            QLabel* label = row.names[p];
            label->setFont(font);
            QString text = sourceinfo::get_source_specialstyle1_by_sourceid(
                id, escaped.join(QStringLiteral("<br>")), entryCount[id], font.pixelSize(), countBelow[p]);
            if (rise > 0)
                text = QStringLiteral("<table align=center cellspacing=0 cellpadding=0><tr>"
                                      "<td align=center style='padding-top:%1px'>%2</td></tr></table>")
                           .arg(rise)
                           .arg(text);
            label->setText(text);
            label->resize(label->width(), richHeight(font, text));
        }
    };
    draw(true);
    if (columnHeight(row) > row.most) draw(false);
    place(row);
    return columnHeight(row);
}

void place(const Row& row) {
    // The names stand on their icons, the icons on one line: a name of
    // fewer lines stands lower.
    int tallest = 0;
    for (const QLabel* label : row.names) tallest = std::max(tallest, label->height());
    const int top = row.top + (row.bottom + 1 - row.top - columnHeight(row)) / 2;
    for (uint8_t p = 0; p < RAM_SOURCE_COUNT; ++p) {
        QLabel* label = row.names[p];
        label->move(label->x(), top + tallest - label->height());
        row.icons[p]->move(row.icons[p]->x(), top + tallest + kIconGap);
    }
}

bool online(uint8_t source) {
    const QevRamPara* r = QevRamPara::pInstance();
    const unsigned base = RAM_SOURCE_INFO + RAM_TIMING_ENTRY_SIZE * source;
    return source < RAM_SOURCE_COUNT && r->word(base + RAM_TIMING_WIDTH) && r->word(base + RAM_TIMING_HEIGHT) &&
           r->word(base + RAM_TIMING_HZ);
}

QString timing(uint8_t source) {
    if (!online(source)) return panel::text("无信号", "No signal", "Нет сигнала", "Không có tín hiệu");
    const QevRamPara* r = QevRamPara::pInstance();
    const unsigned base = RAM_SOURCE_INFO + RAM_TIMING_ENTRY_SIZE * source;
    return QStringLiteral("%1x%2@%3Hz")
        .arg(r->word(base + RAM_TIMING_WIDTH))
        .arg(r->word(base + RAM_TIMING_HEIGHT))
        .arg(r->word(base + RAM_TIMING_HZ));
}

QString cropName(int index, const QString& fallback) {
    ALIAS_PARA alias;
    return get_json_alias_para(&alias, "crop", index) ? QString::fromStdString(alias.name) : fallback;
}

QStringList entryNames() {
    QStringList names;
    for (uint8_t p = 0; p < RAM_SOURCE_COUNT; ++p) names << sourceinfo::get_source_name_by_listseq(p);
    // A crop's name belongs to its table entry, used or not yet: a crop
    // added there later takes it.
    for (const auto& [index, name] : json_alias_names("crop"))
        if (index >= 0 && index < int(RAM_CROP_COUNT)) names << QString::fromStdString(name);
    return names;
}

EntryNameFont entryNameFont(const QFont& base, int basePixels) {
    const QStringList names = entryNames();
    QFont font = base;
    font.setPixelSize(panel::listPixels(basePixels, names));
    return {font, panel::lineHeight(font) + panel::marksAbove(font, names)};
}

QStringList listNames(uint8_t source, const QString& sourceName) {
    QevRamPara* r = QevRamPara::pInstance();
    QStringList names = {sourceName};
    const int entries = entryCount(source);
    for (int e = 1; e < entries; ++e) {
        CROP_PARA crop{};
        int index = RAM_CROP_COUNT;
        r->QevGetCropPara(source, e, &crop, &index);
        names << cropName(index, sourceName + QStringLiteral("_crop%1").arg(
                                                  ((crop.key & RAM_CROP_KEY_ID_MASK) >> RAM_CROP_KEY_ID_SHIFT) + 1));
    }
    return names;
}

uint8_t entryCount(uint8_t source) {
    return uint8_t(QevRamPara::pInstance()->QevGetSourceNum(source, RAM_CROP_COUNT) + 1);
}

}  // namespace source_row
