#include "source_row.h"

#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QTextBoundaryFinder>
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
// A cut name keeps at least this many letters (or all it has): fewer do not
// tell names apart.
constexpr int kLettersKept = 5;
// Pixels a line keeps free of its label's edge: its name and its count are
// measured apart and drawn as one line.
constexpr int kLineSlack = 1;
// Pixels between a name and the icon under it.
constexpr int kIconGap = 1;

QString countText(uint8_t count) { return QStringLiteral("(%1)").arg(count); }

// Height of the rich text `text` as a label draws it, in `font`.
int richHeight(const QFont& font, const QString& text) {
    QTextDocument doc;
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    doc.setHtml(text);
    return qCeil(doc.size().height());
}

// The letters of `text`, its blanks not counted (a letter with its marks
// counts once).
int letters(const QString& text) {
    int n = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (int from = 0, to = finder.toNextBoundary(); to > 0; from = to, to = finder.toNextBoundary())
        if (!text.mid(from, to - from).trimmed().isEmpty()) ++n;
    return n;
}

// How a label of the row shows a name a PC gave that its line does not
// hold: over two lines, the first the label's width, the second what its
// count leaves of it.
struct TwoLines {
    QString first, second;
    int kept;   // letters shown
};

// `rest` on a line of `room` pixels: whole, or cut with an ellipsis at its
// end (or, `tail`, at its start: the letters that end it), the ellipsis
// beside the letters it follows or leads (no blank between).
QString onLine(const QFontMetricsF& metrics, const QString& rest, qreal room, bool tail) {
    if (metrics.horizontalAdvance(rest) <= room) return rest;
    const QString ellipsis(QChar(0x2026));
    QString kept;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, rest);
    if (tail) {
        finder.toEnd();
        for (int from = finder.toPreviousBoundary(); from >= 0; from = finder.toPreviousBoundary()) {
            const QString more = rest.mid(from).trimmed();
            if (metrics.horizontalAdvance(ellipsis + more) > room) break;
            kept = more;
        }
        return ellipsis + kept;
    }
    for (int to = finder.toNextBoundary(); to > 0; to = finder.toNextBoundary()) {
        const QString more = rest.left(to).trimmed();
        if (metrics.horizontalAdvance(more + ellipsis) > room) break;
        kept = more;
    }
    return kept + ellipsis;
}

TwoLines twoLines(const QFontMetricsF& metrics, const QString& name, qreal width, qreal secondRoom, bool tail) {
    // The longest start of the name its first line holds, cut between letters.
    int cut = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    for (int to = finder.toNextBoundary(); to > 0 && metrics.horizontalAdvance(name.left(to)) <= width;
         to = finder.toNextBoundary())
        cut = to;
    auto lines = [&](int end, int restFrom) {
        TwoLines l;
        l.first = name.left(end).trimmed();
        l.second = onLine(metrics, name.mid(restFrom).trimmed(), secondRoom, tail);
        l.kept = letters(l.first) + letters(QString(l.second).remove(QChar(0x2026)));
        return l;
    };
    const TwoLines inWord = lines(cut, cut);
    // Broken at the last blank the first line holds, where the name so
    // keeps as many letters as tell it apart.
    const int blank = name.lastIndexOf(QLatin1Char(' '), cut);
    if (blank > 0) {
        const TwoLines atBlank = lines(blank, blank + 1);
        if (!atBlank.second.contains(QChar(0x2026)) || atBlank.kept >= std::min(kLettersKept, inWord.kept))
            return atBlank;
    }
    return inWord;
}
}  // namespace

int fillNames(const Row& row, const uint8_t entryCount[RAM_SOURCE_COUNT]) {
    QString names[RAM_SOURCE_COUNT];
    bool given[RAM_SOURCE_COUNT];
    QStringList all;
    for (uint8_t p = 0; p < RAM_SOURCE_COUNT; ++p) {
        ALIAS_PARA alias;
        given[p] = get_json_alias_para(&alias, "source", sourceinfo::get_source_id_by_listseq(p)) != 0;
        names[p] = given[p] ? QString::fromStdString(alias.name).simplified() : sourceinfo::get_source_name_by_listseq(p);
        all << names[p];
    }
    QFont font = row.names[0]->font();
    font.setPixelSize(panel::listPixels(kNameFontPx, all));
    const QFontMetricsF metrics(font);
    auto count = [&](uint8_t p) { return countText(entryCount[sourceinfo::get_source_id_by_listseq(p)]); };
    auto width = [&](uint8_t p) { return qreal(row.names[p]->width() - kLineSlack); };
    // One line for each name and its count where every one fits so, else
    // two lines for every label: the name, then its count; a name a PC gave
    // that the label's width does not hold takes both lines, its count
    // beside its second line.
    bool oneLine = true;
    for (uint8_t p = 0; p < RAM_SOURCE_COUNT; ++p)
        if (metrics.horizontalAdvance(names[p] + count(p)) > width(p)) oneLine = false;
    QString first[RAM_SOURCE_COUNT], second[RAM_SOURCE_COUNT];
    auto split = [&](uint8_t p, bool tail) {
        const TwoLines l = twoLines(metrics, names[p], width(p), width(p) - metrics.horizontalAdvance(count(p)), tail);
        first[p] = l.first;
        second[p] = l.second;
    };
    auto cut = [&](uint8_t p) { return !oneLine && given[p] && metrics.horizontalAdvance(names[p]) > width(p); };
    for (uint8_t p = 0; p < RAM_SOURCE_COUNT; ++p) {
        if (cut(p))
            split(p, false);
        else
            first[p] = names[p];
    }
    // Two names that read alike so (alike up to where they are cut) show
    // the letters that end them instead.
    for (uint8_t a = 0; a < RAM_SOURCE_COUNT; ++a)
        for (uint8_t b = a + 1; b < RAM_SOURCE_COUNT; ++b)
            if (cut(a) && cut(b) && names[a] != names[b] && first[a] == first[b] && second[a] == second[b]) {
                split(a, true);
                split(b, true);
            }
    // The marks over a capital rise above the first line: every label keeps
    // the room over its lines. A label draws nothing of its markup above the
    // markup's first line: the room goes into the markup, a cell's padding
    // over its lines.
    QStringList firstLines;
    for (const QString& f : first) firstLines << f;
    const int rise = panel::marksAbove(font, firstLines);
    int need = 0;
    for (uint8_t p = 0; p < RAM_SOURCE_COUNT; ++p) {
        const uint8_t id = sourceinfo::get_source_id_by_listseq(p);
        // The row is drawn from markup: a user-given name goes in as text.
        QString name = first[p].toHtmlEscaped();
        if (!second[p].isEmpty()) name += QStringLiteral("<br>") + second[p].toHtmlEscaped();
        QLabel* label = row.names[p];
        label->setFont(font);
        QString text = sourceinfo::get_source_specialstyle1_by_sourceid(id, name, entryCount[id], font.pixelSize(),
                                                                        !oneLine && second[p].isEmpty());
        if (rise > 0)
            text = QStringLiteral("<table align=center cellspacing=0 cellpadding=0><tr>"
                                  "<td align=center style='padding-top:%1px'>%2</td></tr></table>")
                       .arg(rise)
                       .arg(text);
        label->setText(text);
        label->resize(label->width(), richHeight(font, text));
        need = std::max(need, label->height() + kIconGap + row.icons[p]->height());
    }
    place(row);
    return need;
}

void place(const Row& row) {
    for (uint8_t p = 0; p < RAM_SOURCE_COUNT; ++p) {
        QLabel* label = row.names[p];
        QLabel* icon = row.icons[p];
        const int top = row.top + (row.bottom + 1 - row.top - (label->height() + kIconGap + icon->height())) / 2;
        label->move(label->x(), top);
        icon->move(icon->x(), top + label->height() + kIconGap);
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
