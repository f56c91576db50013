/*
 * Edits number fields of a settings page, one selected row at a time. get_sel_value takes the
 * field's number as both working and saved value, updownset_sel_value steps, keeps or restores it,
 * and endEdit closes the edit with a last such call. field() and offset() decide which widget and
 * RAM place a row has; a row lacking either is not stepped.
 */
#include "picture_page.h"

#include <QLineEdit>

#include "core/qevrampara.h"
#include "scaler/c331_manage.h"
#include "ui/frame/panel.h"

namespace {

const char* borderOf(RowLook look) {
    switch (look) {
        case RowLook::Focused: return "rgb(255,171,84)";
        case RowLook::Editing: return "rgb(255,0,0)";
        default: return "rgb(255, 255, 255)";
    }
}

}  // namespace

QString PicturePage::fieldStyle(RowLook look) {
    return QStringLiteral("color:rgb(255,255,255);background-color:rgb(33, 36, 53);border:1px solid %1;")
        .arg(QLatin1String(borderOf(look)));
}

QString PicturePage::comboStyle(RowLook look) {
    return panel::comboStyle(QStringLiteral("color:rgb(255,255,255);background-color:rgb(33, 36, 53);border:1px solid %1;")
                                 .arg(QLatin1String(borderOf(look))));
}

void PicturePage::showField(QLineEdit* field, unsigned offset) {
    // Read as signed: a stored 0xFFF6 shows -10.
    field->setText(QString::number(int16_t(QevRamPara::pInstance()->word(offset))));
}

void PicturePage::get_sel_value() {
    QLineEdit* f = field(ui_select);
    if (!f) return;
    value = saved_value = f->text().toInt();   // not a number: 0
    f->setStyleSheet(fieldStyle(RowLook::Editing));
}

void PicturePage::updownset_sel_value(char op) {
    const unsigned off = offset(ui_select);
    QLineEdit* f = field(ui_select);
    if (!off || !f) return;
    const bool knobStep = op == OP_UP || op == OP_DOWN;
    // Knob steps are dropped while para_change_flag is set; keep and restore pass, so an edit can
    // still end.
    if (knobStep && c331_manage::pInstance()->para_change_flag) return;
    switch (op) {
        case OP_UP: ++value; break;
        case OP_DOWN: --value; break;
        case OP_KEEP: saved_value = value; break;
        case OP_RESTORE: value = saved_value; break;
        default: break;
    }
    // Applied after the step, so a step past kMax stays at kMax; a restored value is clamped too.
    value = qBound(kMin, value, kMax);
    {
        ParaWriteLock lock;
        QevRamPara::pInstance()->ram_para[off] = uint8_t(value);
    }
    f->setText(QString::number(value));
}

void PicturePage::endEdit(char op) {
    edit = 0;
    updownset_sel_value(op);
    if (QLineEdit* f = field(ui_select)) f->setStyleSheet(fieldStyle(RowLook::Focused));
}
