// What the two receiving-card pages share: posting an operation to the FPGA
// manager thread with the progress ring and the look of their texts per
// language.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

#include "ledout/fpga_manage.h"
#include "ledout/rcv_frame.h"
#include "ui/frame/QRoundProgressBar.h"

class QDialog;
class QFont;
class QFrame;
class QLabel;
class QPushButton;
class QRect;
class QWidget;

namespace cards {

// The page counts as busy while the progress ring is up.
inline bool busy() { return g_qround_bar != nullptr; }

// Posts `operation` (step 0) for `page` after the caller has written every
// request field: the ring is created and `page`'s progress signal connected
// to it first, so that even an operation that ends at once closes it; then
// operation and step are stored as one 16-bit value. With `whenIdle` the
// store happens only while no operation is posted (the ring is closed again
// when one is). False, with nothing posted and no ring, without an FPGA
// manager (nothing would ever report 100).
template <class Page>
bool post(Page* page, uint8_t operation, bool whenIdle = false) {
    if (!fpga_manage::p_fpga_manage) return false;
    QRoundProgressBar::create_qround_bar(page);
    QRoundProgressBar* ring = g_qround_bar;
    if (!ring) return false;
    QObject::connect(page, &Page::sig_qround_bar_update, ring, &QRoundProgressBar::para_sync, Qt::UniqueConnection);
    if (whenIdle ? g_send_para.post(operation) : (g_send_para.setWord(operation), true)) {
        fpga_manage::post_work();
        return true;
    }
    ring->para_sync(100);
    return false;
}

// What a failed operation of a receiving-card page shows, in g_language: a
// line naming the operation (Query, Recovery, Load scan), then why.
QString failureText(uint8_t op, RcvFailure why);

// One text of a widget in the four languages (g_language 0 Chinese, 2
// Russian, 3 Vietnamese, any other English) with its point size in each
// (0: the size the form gives the widget).
struct Text {
    const char* text[4];
    int points[4];
};
// Column of g_language in such tables.
int languageColumn();
// Sets the text (QLabel or button) and the point size of g_language; a
// text wider than its widget steps its font down until it fits (fit()).
void apply(QWidget* w, const Text& t, int formPoints);
// The same for the caption of a field: a text wider than the label at its
// size takes more lines (its words wrap) rather than a smaller size, and the
// label grows evenly to their height.
void applyCaption(QLabel* label, const Text& t, int formPoints);
// Steps the widget's font down from its size, never below a readable size
// (panel::shrinkToFit), until the widest line of its text fits the widget
// beside its icon; a label whose text still does not fit takes the free
// room beside it (panel::giveRoom) and grows to the height of a line of its
// font (panel::fitHeight). Labels that wrap their words keep their lines and
// are only raised to a readable size.
void fit(QWidget* w);
// Width a label or button of these pages gives its text (fit()'s room).
int textRoom(const QWidget* w);
// The text of g_language.
QString pick(const Text& t);

// The framed list both pages draw (scan files, recovery results): a frame
// named "frame_file", rows 20 high and 25 apart from (5, 5), each a text with
// a flat button over it named by its row number, and page arrows at its side.
constexpr int kListRowHeight = 20;
constexpr int kListRowStep = 25;
constexpr int kListMargin = 5;
// The plain look of a row of the list.
extern const char kListRowStyle[];
QFrame* listFrame(QWidget* parent, const QRect& geometry);
// A left-aligned text of the list in `font` (rows and the empty notice).
QLabel* listText(QFrame* frame, const QString& text, const QRect& geometry, const QFont& font);
// Row k's place in a list `width` wide.
QRect listRow(int k, int width);
// The flat button over row k; it takes no focus (the knob moves the rows).
QPushButton* listRowButton(QFrame* frame, int k, int width);
// A page arrow showing panel image `image`.
QPushButton* listArrow(QFrame* frame, const QRect& geometry, const char* image);

}  // namespace cards
