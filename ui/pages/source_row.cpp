#include "source_row.h"

#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QTextDocument>
#include <QtMath>

#include "core/alias.h"
#include "core/qevrampara.h"
#include "ui/frame/panel.h"
#include "ui/frame/sourceinfo.h"

namespace source_row {

namespace {
constexpr int kNameFontPx = 9;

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

void fillNames(const Row& row, const uint8_t entryCount[RAM_SOURCE_COUNT]) {
    QString names[RAM_SOURCE_COUNT];
    bool given[RAM_SOURCE_COUNT];
    QStringList all;
    for (uint8_t p = 0; p < RAM_SOURCE_COUNT; ++p) {
        ALIAS_PARA alias;
        given[p] = get_json_alias_para(&alias, "source", sourceinfo::get_source_id_by_listseq(p)) != 0;
        names[p] = given[p] ? QString::fromStdString(alias.name) : sourceinfo::get_source_name_by_listseq(p);
        all << names[p];
    }
    QFont font = row.names[0]->font();
    font.setPixelSize(panel::listPixels(kNameFontPx, all));
    const QFontMetrics metrics(font);
    // A user-given name takes the room its count leaves on its line.
    auto nameRoom = [&](uint8_t p, bool oneLine) {
        const uint8_t id = sourceinfo::get_source_id_by_listseq(p);
        return row.names[p]->width() - (oneLine ? panel::widestLine(font, countText(entryCount[id])) + 1 : 0);
    };
    bool oneLine = true;
    for (uint8_t p = 0; p < RAM_SOURCE_COUNT; ++p)
        if (!given[p] && panel::widestLine(font, names[p]) > nameRoom(p, true)) oneLine = false;
    for (uint8_t p = 0; p < RAM_SOURCE_COUNT; ++p) {
        const uint8_t id = sourceinfo::get_source_id_by_listseq(p);
        QString name = names[p];
        // The row is drawn from markup: a user-given name goes in as text.
        if (given[p]) name = metrics.elidedText(name, Qt::ElideRight, nameRoom(p, oneLine), Qt::TextShowMnemonic).toHtmlEscaped();
        QLabel* label = row.names[p];
        label->setFont(font);
        label->setText(
            sourceinfo::get_source_specialstyle1_by_sourceid(id, name, entryCount[id], font.pixelSize(), !oneLine));
        QLabel* icon = row.icons[p];
        const int height = richHeight(font, label->text());
        const int top = row.top + (row.bottom + 1 - row.top - (height + 1 + icon->height())) / 2;
        label->setGeometry(label->x(), top, label->width(), height);
        icon->move(icon->x(), top + height + 1);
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

int entryNamePixels(uint8_t source, const QString& sourceName, int pixels) {
    QevRamPara* r = QevRamPara::pInstance();
    QStringList names = {sourceName};
    const int entries = entryCount(source);
    for (int e = 1; e < entries; ++e) {
        CROP_PARA crop{};
        int index = RAM_CROP_COUNT;
        r->QevGetCropPara(source, e, &crop, &index);
        names << cropName(index, QString());
    }
    return panel::listPixels(pixels, names);
}

uint8_t entryCount(uint8_t source) {
    return uint8_t(QevRamPara::pInstance()->QevGetSourceNum(source, RAM_CROP_COUNT) + 1);
}

}  // namespace source_row
