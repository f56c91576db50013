/*
 * Gives the settings pages their key dispatch, focus walk and text layout. Keys act on release: a
 * known key is traced, then passed to a handler of the derived page. A page fills `rows_`, then
 * calls setCaptions(), then setTexts(): the captions are paired with the rows and widened first,
 * since the fonts are fitted to the widths they end up with. Texts come from four-column tables
 * indexed by languageColumn().
 */
#include "settings_page.h"

#include <QAbstractButton>
#include <QDebug>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <utility>

#include "core/qevrampara.h"
#include "ui/frame/panel.h"

SettingsPage::SettingsPage(const char* traceName, QWidget* parent) : QDialog(parent), traceName_(traceName) {}

int SettingsPage::languageColumn() { return g_language <= LANG_VIETNAMESE ? int(g_language) : int(LANG_ENGLISH); }

QString SettingsPage::textOf(const char* const (&text)[4]) { return QString::fromUtf8(text[languageColumn()]); }

namespace {

constexpr int kButtonPadding = 6;
// Space between a caption and its field.
constexpr int kCaptionGap = 2;
const char kFormPoints[] = "formPointSize";

// A text longer than its widget is drawn in a smaller font, never below a
// readable size, rather than clipped; each text starts again from the form's
// font size.
void fitWidth(QWidget* w, const QString& text, int padding) {
    QFont font = w->font();
    QVariant form = w->property(kFormPoints);
    // The first call stores the form's size on the widget. Later calls start from it, not from the
    // current font, so a text shrunk for one language does not leave the next one small.
    if (!form.isValid()) {
        form = font.pointSizeF();
        w->setProperty(kFormPoints, form);
    }
    font.setPointSizeF(form.toReal());
    panel::shrinkToFit(font, text, w->contentsRect().width() - padding);
    w->setFont(font);
}

}  // namespace

// A null `w` (applyTexts() found no widget of that name) is skipped, as the casts give null for it
// and no branch is taken.
void SettingsPage::setFittedText(QWidget* w, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(text);
        fitWidth(label, text, 0);
        panel::fitHeight(label);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(text);
        fitWidth(button, text, kButtonPadding);
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(text);
        fitWidth(edit, text, kButtonPadding);
    }
}

namespace {

// The widget of `fields` right of the caption in its row, the nearest one;
// 0 when none.
QWidget* fieldBeside(const QWidget* caption, const std::vector<QWidget*>& fields) {
    const QRect c = caption->geometry();
    QWidget* nearest = nullptr;
    for (QWidget* field : fields) {
        const QRect f = field->geometry();
        // Two rows overlap when each starts no lower than the other ends: caption 40..59 and field
        // 55..80 do, as 55 <= 59 and 40 <= 80.
        const bool inRow = f.top() <= c.bottom() && c.top() <= f.bottom();
        if (inRow && f.left() > c.left() && (!nearest || f.left() < nearest->x())) nearest = field;
    }
    return nearest;
}

}  // namespace

void SettingsPage::widenCaptions(const std::vector<QWidget*>& captions, const std::vector<QWidget*>& fields) {
    for (QWidget* caption : captions) {
        const QRect c = caption->geometry();
        const QWidget* field = fieldBeside(caption, fields);
        // With the caption at x 10 and its field at x 120, `right` is 118 and the width 108.
        // Geometry is relative to the parent, so captions and fields need the same parent.
        const int right = field ? field->x() - kCaptionGap : caption->parentWidget()->width() - kCaptionGap;
        caption->setGeometry(c.x(), c.y(), right - c.x(), c.height());
    }
}

void SettingsPage::applyTexts(QWidget* root, const PageText* texts, size_t count) {
    for (size_t i = 0; i < count; ++i)
        setFittedText(root->findChild<QWidget*>(QString::fromLatin1(texts[i].object)), textOf(texts[i].text));
}

void SettingsPage::setCaptions(std::vector<QWidget*> captions) {
    captions_ = std::move(captions);
    fields_.clear();
    // One entry per caption, null included, so that setTexts() can use the same index in both
    // lists.
    for (const QWidget* caption : captions_) fields_.push_back(fieldBeside(caption, rows_));
    widenCaptions(captions_, rows_);
}

void SettingsPage::setTexts(const PageText* texts, size_t count) {
    applyTexts(this, texts, count);
    panel::fitAsOne(captions_);
    for (size_t i = 0; i < captions_.size(); ++i)
        if (auto* caption = qobject_cast<QLabel*>(captions_[i]))
            if (fields_[i]) panel::alignCaption(caption, fields_[i]);
}

void SettingsPage::moveFocus(int step) {
    if (rows_.empty()) return;
    styleRow(ui_select, RowLook::Rest);
    // From row 0 of 5, a step of -1 gives -1, which wrapIndex() turns into 4.
    ui_select = uint8_t(wrapIndex(int(ui_select) + step, int(rows_.size())));
    styleRow(ui_select, RowLook::Focused);
}

void SettingsPage::closeSelf() {
    // close() reads this attribute, so it is set first. Qt then deletes the page later from the
    // event loop, so the calling key handler may still finish on this object.
    setAttribute(Qt::WA_DeleteOnClose);
    close();
}

bool SettingsPage::languageChanged() { return QevRamPara::pInstance()->QevLanguageChanged() != 0; }

void SettingsPage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F6) qDebug("this is OK button(%s)[Press]\n", traceName_);
    else if (event->key() == Qt::Key_PowerOff) qDebug("this is back button(%s)[Press]\n", traceName_);
    // Accepting without calling QDialog keeps Enter and Escape from working the dialog, and the
    // key from going on to the parent widget.
    event->accept();
}

void SettingsPage::keyReleaseEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_F4:
            qDebug("this is left-code [%s][Release] ui_select=%#x", traceName_, unsigned(ui_select));
            knob(-1);
            break;
        case Qt::Key_F5:
            qDebug("this is right-code [%s][Release] ui_select=%#x", traceName_, unsigned(ui_select));
            knob(+1);
            break;
        case Qt::Key_F6:
            qDebug("this is OK button(%s)[Release]\n", traceName_);
            okKey();
            break;
        case Qt::Key_PowerOff:
            qDebug("this is back button(%s)[Release]\n", traceName_);
            backKey();
            break;
        case Qt::Key_Stop:
            qDebug("this is mode-code [%s][Release]", traceName_);
            modeKey();
            break;
        default:
            break;
    }
    event->accept();
}
