#include "source_row.h"

#include <QFont>
#include <QFontMetrics>
#include <QLabel>

#include "core/alias.h"
#include "core/qevrampara.h"
#include "ui/frame/panel.h"
#include "ui/frame/sourceinfo.h"

namespace source_row {

namespace {
constexpr int kNameFontPx = 9;
constexpr int kNameMargin = 16;
}  // namespace

void fillNames(QLabel* const labels[RAM_SOURCE_COUNT], const uint8_t entryCount[RAM_SOURCE_COUNT]) {
    QFont font;
    font.setPixelSize(kNameFontPx);
    const QFontMetrics metrics(font);
    for (uint8_t p = 0; p < RAM_SOURCE_COUNT; ++p) {
        const uint8_t id = sourceinfo::get_source_id_by_listseq(p);
        ALIAS_PARA alias;
        QString name;
        if (get_json_alias_para(&alias, "source", id))
            // The row is drawn from markup: the alias goes in as text.
            name = metrics
                       .elidedText(QString::fromStdString(alias.name), Qt::ElideRight, labels[p]->width() - kNameMargin,
                                   Qt::TextShowMnemonic)
                       .toHtmlEscaped();
        else
            name = sourceinfo::get_source_name_by_listseq(p);
        labels[p]->setText(sourceinfo::get_source_specialstyle1_by_sourceid(id, name, entryCount[id]));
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

QString cropName(int index, const QString& fallback, int width, const QFont& font) {
    ALIAS_PARA alias;
    if (!get_json_alias_para(&alias, "crop", index)) return fallback;
    return QFontMetrics(font).elidedText(QString::fromStdString(alias.name), Qt::ElideRight, width);
}

uint8_t entryCount(uint8_t source) {
    return uint8_t(QevRamPara::pInstance()->QevGetSourceNum(source, RAM_CROP_COUNT) + 1);
}

}  // namespace source_row
