/*
 * Runs a small menu of buttons: the knob walks the rows, OK calls the focused row's opener, and
 * back closes the menu onto the settings menu. setRows() comes first: it fills four lists that
 * share the row index and records each button's font size and place before anything is fitted.
 * menulist_init() then sets the focus, and fitRowTexts() works from the recorded sizes.
 * `ui_select` and `current` name the same row and change together in moveFocus().
 */
#include "submenu.h"

#include <QDebug>
#include <QKeyEvent>
#include <QPushButton>

#include <algorithm>

#include "core/qevrampara.h"
#include "ui/frame/panel.h"
#include "ui/frame/option.h"
#include "ui/frame/mode_key.h"

SubMenu::SubMenu(const char* trace, const QString& normal, const QString& focused, QWidget* parent)
    : QDialog(parent), style_normal_(normal), style_focused_(focused), trace_(trace) {}

SubMenu::SubMenu(const char* trace, QWidget* parent)
    : SubMenu(trace,
              QStringLiteral("color:rgb(255,255,255);background-color: rgb(33, 36, 53) ; border:2px ;border-radius:10px;"
                             "padding:2px 4px"),
              QStringLiteral("color:rgb(255,255,255);background-color: rgb(33, 36, 53); border:2px solid "
                             "rgb(255,171,84);border-radius:10px;padding:2px 4px"),
              parent) {}

namespace {
// Room the row style's padding and border take from a row's width: 4 px of
// padding and, in the focused look, a 2 px border at each side.
constexpr int kRowTextMargin = 12;
}  // namespace

void SubMenu::setRows(std::vector<Row> rows) {
    rows_.clear();
    openers_.clear();
    row_points_.clear();
    row_places_.clear();
    for (Row& r : rows) {
        rows_.push_back(r.button);
        openers_.push_back(std::move(r.open));
        row_points_.push_back(r.button->font().pointSize());
        row_places_.push_back(r.button->geometry());
    }
}

void SubMenu::fitRowTexts() {
    for (size_t i = 0; i < rows_.size(); ++i) {
        QPushButton* b = rows_[i];
        // Back to the form's place and size first: the last call may have widened the row and
        // shrunk its font, and working on from there would add up with each language change.
        b->setGeometry(row_places_[i]);
        QFont font = b->font();
        font.setPointSize(row_points_[i]);
        panel::shrinkToFit(font, b->text(), b->width() - kRowTextMargin);
        b->setFont(font);
    }
    panel::fitAsOne(std::vector<QWidget*>(rows_.begin(), rows_.end()));
    int missing = 0;
    for (const QPushButton* b : rows_)
        missing = std::max(missing, panel::widestLine(b->font(), b->text()) - (b->width() - kRowTextMargin));
    if (missing <= 0) return;
    // Rounding up on the left and down on the right adds exactly `missing`: a button of 100 px has
    // room for 88, so a text of 93 lacks 5, and the edges move by -3 and +2.
    for (QPushButton* b : rows_) b->setGeometry(b->geometry().adjusted(-(missing + 1) / 2, 0, missing / 2, 0));
}

void SubMenu::menulist_init() {
    ui_select = 0;
    current = rows_.empty() ? nullptr : rows_[0];
    for (uint8_t i = 0; i < rowCount(); ++i) rows_[i]->setStyleSheet(rowStyle(i, i == 0));
}

QString SubMenu::rowStyle(uint8_t, bool focused) const { return focused ? style_focused_ : style_normal_; }

void SubMenu::syncUpdate() {
    if (QevRamPara::pInstance()->QevLanguageChanged()) language_changed();
}

void SubMenu::moveFocus(uint8_t index) {
    // The old row is restyled while ui_select still names it. `index` has to be below rowCount().
    if (current) current->setStyleSheet(rowStyle(ui_select, false));
    ui_select = index;
    current = rows_[ui_select];
    current->setStyleSheet(rowStyle(ui_select, true));
}

void SubMenu::slot_Button_back_clicked() {
    setAttribute(Qt::WA_DeleteOnClose);
    close();
    // The menu can still be used after close(): Qt puts the deletion off until control is back in
    // the event loop.
    releaseGlobal();
    if (refreshesOptionOnBack() && g_option) g_option->language_changed();
    g_page_focus = PAGE_OPTION;
}

void SubMenu::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F6) qDebug("this is OK button(%s)[Press]\n", trace_);
    else if (event->key() == Qt::Key_PowerOff) qDebug("this is back button(%s)[Press]\n", trace_);
}

void SubMenu::keyReleaseEvent(QKeyEvent* event) {
    const uint8_t last = uint8_t(rowCount() - 1);
    switch (event->key()) {
        case Qt::Key_F4:
            qDebug("this is left-code [%s][Release] ui_select=%#x", trace_, ui_select);
            moveFocus(ui_select == 0 ? last : uint8_t(ui_select - 1));
            break;
        case Qt::Key_F5:
            qDebug("this is right-code [%s][Release] ui_select=%#x", trace_, ui_select);
            moveFocus(ui_select >= last ? 0 : uint8_t(ui_select + 1));
            break;
        case Qt::Key_F6:
            qDebug("this is OK button(%s)[Release]\n", trace_);
            // An empty std::function would throw here, so each row needs an opener.
            if (ui_select < openers_.size()) openers_[ui_select]();
            break;
        case Qt::Key_PowerOff:
            qDebug("this is back button(%s)[Release]\n", trace_);
            slot_Button_back_clicked();
            break;
        case Qt::Key_Stop:
            qDebug("this is mode-code [%s][Release]", trace_);
            // The menu does not close itself here: mode_key_to_user_modes() closes the open pages
            // and menus.
            mode_key_to_user_modes();
            break;
        default:
            break;
    }
}
