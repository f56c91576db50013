#include "panel_shots.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegExp>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOption>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QWidget>
#include <QtMath>

#include "core/global.h"
#include "resources/panel_images.h"
#include "support/panel_driver.h"
#include "ui/frame/panel.h"

#include <gtest/gtest.h>

#include <map>
#include <numeric>

#ifndef VP_SHOTS_DIR
#define VP_SHOTS_DIR "shots"
#endif

namespace panel {

QString saveShot(const QPixmap& image, const QString& name) {
    const QString dir = QStringLiteral(VP_SHOTS_DIR);
    QDir().mkpath(dir);
    const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    image.save(file, "PNG");
    return file;
}

QString shoot(QWidget* w, const QString& name) {
    // Rendered as it stands: running events here could run a page's next
    // key in the middle of a test's step.
    return saveShot(w->grab(), name);
}

QString inLanguage(const QString& name) {
    const char* suffix = g_language == LANG_CHINESE      ? "_zh"
                         : g_language == LANG_RUSSIAN    ? "_ru"
                         : g_language == LANG_VIETNAMESE ? "_vn"
                                                         : "_en";
    return name + QLatin1String(suffix);
}

namespace {

// The smallest letters a person reads at arm's length on the 320x240 screen
// at 1x: the check's own measure, not the panel's, so that a panel rule that
// lets letters get smaller shows here.
constexpr int kReadablePixels = 9;
// Letters whose two marks merge into one below a size, and that size: the
// check's own table, not the panel's rule, so that a wrong rule of the panel
// shows here. Two marks over a capital, or a mark over it with a dot under
// it, are drawn flat within the ascent and take three rows up to 13 px
// ("Ấ", "Ầ", "Ẩ", "Ẫ" read alike), four from 15 px. An acute or a grave
// over a circumflex or a breve runs into it at 11 px, drawn in the panel's
// font ("Số" reads "Só"), and reads apart at 13 px; a hook or a tilde over
// it, and a mark above with one below, stand apart from 11 px.
struct MarkedLetters {
    const char* letters;
    int pixels;
};
const MarkedLetters kMarkedLetters[] = {
    {"ẤẦẨẪẬẮẰẲẴẶẾỀỂỄỆỐỒỔỖỘ", 15},
    {"ấầắằếềốồ", 13},
    {"ẩẫẳẵểễổỗậặệộ", 11},
};
// A mark below a letter over a mark above one on the next line falls on the
// same pixel rows below this size.
constexpr int kLineMarkPixels = 11;
const char kMarkBelow[] = "ạặậẹệịọộợụựỵẠẶẬẸỆỊỌỘỢỤỰỴ";
const char kMarkAbove[] =
    "áàảãâấầẩẫậăắằẳẵặéèẻẽêếềểễệíìỉĩóòỏõôốồổỗộớờởỡúùủũứừửữýỳỷỹ"
    "ÁÀẢÃÂẤẦẨẪẬĂẮẰẲẴẶÉÈẺẼÊẾỀỂỄỆÍÌỈĨÓÒỎÕÔỐỒỔỖỘỚỜỞỠÚÙỦŨỨỪỬỮÝỲỶỸйЙёЁ";

bool hasAny(const QString& line, const char* letters) {
    const QString set = QString::fromUtf8(letters);
    return std::any_of(line.begin(), line.end(), [&](QChar c) { return set.contains(c); });
}

// The least size the marks of `text` (lines split at '\n', as drawn) need
// to stand apart: 0 when it has no such marks.
int markedLetterPixels(const QString& text) {
    const QString letters = text.normalized(QString::NormalizationForm_C);
    int pixels = 0;
    for (const MarkedLetters& m : kMarkedLetters)
        if (hasAny(letters, m.letters)) pixels = std::max(pixels, m.pixels);
    const QStringList lines = letters.split(QLatin1Char('\n'));
    for (int i = 1; i < lines.size(); ++i)
        if (hasAny(lines[i - 1], kMarkBelow) && hasAny(lines[i], kMarkAbove)) pixels = std::max(pixels, kLineMarkPixels);
    return pixels;
}
// Members of one list or one row of buttons: siblings of one kind that
// stand in one column (the same left edge) or in one row (the same middle,
// within a pixel) and carry the same list name (panel::nameList; a title,
// a note or a value beside its caption stands apart).
constexpr int kRowMiddleSlack = 1;
// Room so large that no text of the panel reaches it.
constexpr int kUnbounded = 1 << 20;
// Space the common style keeps between a button's or a combo entry's icon
// and its text.
constexpr int kIconGap = 4;
// Pixels a button's text keeps free of the frame drawn around it (its
// padding counts), left and right: a text that touches its frame reads as
// part of it.
constexpr int kButtonTextGap = 2;
// Pixels the common style leaves free at each side of a combo box's entry,
// and of a line edit's text, inside their text rectangles.
constexpr int kComboTextInset = 1;
constexpr int kLineEditTextInset = 2;

// Size of `text` in `font`: the advance of its widest line (or, within
// `wrapWidth` when given, of the lines it wraps into; a word longer than
// that is not broken but cut) and the height of its lines, a line taking the
// font's ascent plus descent.
QSize plainTextSize(const QFont& font, const QString& text, int wrapWidth = 0) {
    const QFontMetrics fm(font);
    const int line = fm.ascent() + fm.descent();
    if (wrapWidth <= 0) return QSize(panel::widestLine(font, text), line * (text.count(QLatin1Char('\n')) + 1));
    QSize size = fm.boundingRect(QRect(0, 0, wrapWidth, kUnbounded), Qt::TextWordWrap, text).size();
    // A word breaks only at a soft hyphen, which then shows as a hyphen.
    for (const QString& word : text.split(QRegExp(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        const QStringList parts = word.split(QChar(0x00AD));
        for (int i = 0; i < parts.size(); ++i)
            size.setWidth(std::max(size.width(), fm.horizontalAdvance(parts[i] + (i + 1 < parts.size() ? "-" : ""))));
    }
    size.setHeight(std::max(size.height(), line));
    return size;
}

// A button's text as drawn: a single '&' marks a shortcut and is not shown.
QString shownButtonText(QString text) {
    text.replace(QRegExp(QStringLiteral("&(.)")), QStringLiteral("\\1"));
    return text;
}

// `text` laid out as a label lays it out (rich or plain, wrapped within
// `wrapWidth` when given).
void layOut(QTextDocument& doc, const QFont& font, const QString& text, bool rich, int wrapWidth) {
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);   // as a label lays it out
    if (rich)
        doc.setHtml(text);
    else
        doc.setPlainText(text);
    if (wrapWidth > 0) doc.setTextWidth(wrapWidth);
    doc.size();   // lays out every block
}

// The lines of a laid-out document as drawn, joined by '\n'.
QString drawnLines(const QTextDocument& doc) {
    QStringList lines;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const QTextLayout* layout = b.layout();
        if (!layout || layout->lineCount() == 0) {
            lines << b.text();
            continue;
        }
        for (int i = 0; i < layout->lineCount(); ++i)
            lines << b.text().mid(layout->lineAt(i).textStart(), layout->lineAt(i).textLength());
    }
    return lines.join(QLatin1Char('\n'));
}

// Size of rich `text` laid out as a label lays it out, in `smallest` the
// size in pixels of its smallest letters (a span may set its own), in
// `lines` its lines as drawn and in `firstTop` where its first line of text
// stands in the document (a label draws nothing of its document above its
// top: the marks rising over that line need that room).
QSize richTextSize(const QFont& font, const QString& text, int wrapWidth, int* smallest, QString* lines,
                   int* firstTop) {
    QTextDocument doc;
    layOut(doc, font, text, true, wrapWidth);
    *smallest = kUnbounded;
    *firstTop = -1;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().isValid() && !it.fragment().text().trimmed().isEmpty()) {
                *smallest = std::min(*smallest, QFontInfo(it.fragment().charFormat().font()).pixelSize());
                if (*firstTop < 0 && b.layout() && b.layout()->lineCount() > 0)
                    *firstTop = qFloor(doc.documentLayout()->blockBoundingRect(b).top() + b.layout()->lineAt(0).y());
            }
    if (*smallest == kUnbounded) *smallest = QFontInfo(font).pixelSize();
    *firstTop = std::max(*firstTop, 0);
    *lines = drawnLines(doc);
    return QSize(qCeil(doc.idealWidth()), qCeil(doc.size().height()));
}

// Whether a combo box's style sheet gives the box itself padding or
// margins: in its QComboBox rule or in bare declarations.
bool sheetGivesBox(const QString& sheet) {
    static const QRegularExpression kBox(QStringLiteral("(^|[;{\\s])(padding|margin)(-[a-z]+)?\\s*:"));
    for (const QString& rule : sheet.split(QLatin1Char('}'))) {
        const int open = rule.indexOf(QLatin1Char('{'));
        const QString selector = open < 0 ? QString() : rule.left(open).trimmed();
        if (!selector.isEmpty() && selector != QLatin1String("QComboBox")) continue;
        if (kBox.match(rule.mid(open + 1)).hasMatch()) return true;
    }
    return false;
}

// The part of `w` (in its own coordinates) that its parents let show: a
// widget draws none of a child outside itself.
QRect shownPart(const QWidget* w) {
    QRect shown = w->rect();
    for (const QWidget* p = w; !p->isWindow() && p->parentWidget(); p = p->parentWidget()) {
        const QWidget* parent = p->parentWidget();
        shown &= QRect(w->mapFrom(parent, QPoint(0, 0)), parent->size());
    }
    return shown;
}

// Width within which a button's text stands clear of the frame its style
// draws: the inside of the border less kButtonTextGap at each side, never
// more than its contents rectangle (`contents`).
int clearOfFrame(const QWidget* b, const QStyleOption& opt, const QRect& contents) {
    const int border = b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, b);
    return std::min(contents.width(), b->width() - 2 * border - 2 * kButtonTextGap);
}

// A pixel is ink where a channel differs from the button drawn without its
// icon by more than this (the faintest edge of a letter blends into the
// background).
constexpr int kInkLevel = 48;
// Pixels the ink of a caption may differ from its record's in width and in
// height (rounding of the glyphs' edges).
constexpr int kInkSlack = 1;

std::string describeRect(const QRect& r) {
    return "x " + std::to_string(r.left()) + ".." + std::to_string(r.right()) + ", y " + std::to_string(r.top()) +
           ".." + std::to_string(r.bottom());
}

// The box of the pixels in `area` where `a` and `b` differ.
QRect differenceBox(const QImage& a, const QImage& b, const QRect& area) {
    QRect box;
    const QRect r = area & a.rect() & b.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            if (d > kInkLevel) box |= QRect(x, y, 1, 1);
        }
    return box;
}

// The button drawn with `icon` in place of its own.
QImage drawnWithIcon(const QPushButton* button, const QIcon& icon) {
    auto* b = const_cast<QPushButton*>(button);
    const QIcon own = b->icon();
    b->setIcon(icon);
    const QImage drawn = b->grab().toImage().convertToFormat(QImage::Format_RGB32);
    b->setIcon(own);
    return drawn;
}

// `image` with its caption drawn anew from what it records (`caption`
// centred in `room`, in `font`), as the panel's images draw their captions:
// what lies from the room's top to the image's foot cleared first.
QImage recordedCaption(const QImage& image, const QRect& room, const QFont& font, const QString& caption) {
    QImage redrawn = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&redrawn);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillRect(QRect(0, room.top(), redrawn.width(), redrawn.height() - room.top()), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(room, Qt::AlignCenter, caption);
    p.end();
    return redrawn;
}

class Checker {
public:
    explicit Checker(const QString& page) : page_(page) {}

    void label(const QLabel* l) {
        if (l->text().isEmpty()) return;
        const QFontMetrics fm(l->font());
        const int m = l->margin();
        QRect room = l->contentsRect().adjusted(m, m, -m, -m);
        // The indent as the label applies it: towards its alignment only.
        int indent = l->indent();
        if (indent < 0 && l->frameWidth() > 0) indent = fm.horizontalAdvance(QLatin1Char('x')) / 2 - m;
        const Qt::Alignment a = QStyle::visualAlignment(l->layoutDirection(), l->alignment());
        if (indent > 0) {
            if (a & Qt::AlignLeft) room.setLeft(room.left() + indent);
            if (a & Qt::AlignRight) room.setRight(room.right() - indent);
            if (a & Qt::AlignTop) room.setTop(room.top() + indent);
            if (a & Qt::AlignBottom) room.setBottom(room.bottom() - indent);
        }
        const bool rich = l->textFormat() == Qt::RichText ||
                          (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
        const int wrap = l->wordWrap() ? room.width() : 0;
        int pixels = QFontInfo(l->font()).pixelSize();
        QString lines = l->text();
        QSize need;
        int firstTop = 0;
        if (rich) {
            need = richTextSize(l->font(), l->text(), wrap, &pixels, &lines, &firstTop);
        } else {
            need = plainTextSize(l->font(), l->text(), wrap);
            if (wrap) {
                QTextDocument doc;
                layOut(doc, l->font(), l->text(), false, wrap);
                lines = drawnLines(doc);
            }
        }
        // The marks over a capital drawn large rise above the line's ascent:
        // a plain line centred in the label needs that room over it and
        // under it, one at its foot over it; one at its top has none. A
        // label draws its rich text's document clipped to the document: the
        // room must be inside it, over its first line. Else they are cut.
        QFont drawnFont = l->font();
        drawnFont.setPixelSize(pixels);
        const QFontMetrics drawnMetrics(drawnFont);
        const QString first = lines.section(QLatin1Char('\n'), 0, 0);
        const int rise = first.isEmpty() ? 0 : std::max(0, -drawnMetrics.boundingRect(first).top() - drawnMetrics.ascent());
        if (rich || (a & Qt::AlignTop))
            need.rheight() += rise > firstTop ? room.height() : 0;
        else
            need.rheight() += (a & Qt::AlignBottom) ? rise : 2 * rise;
        expect(l, l->text(), need, room.size(), pixels, lines);
        if (wrap) expectNoPunctuationAlone(l, lines);
        member(l, pixels);
        // Where the label draws its text, by its alignment in its room.
        const QRect text = QStyle::alignedRect(l->layoutDirection(), a, need.boundedTo(room.size()), room);
        drawn(l, text.translated(l->pos()));
    }

    // A caption drawn into the icon of a button without text (an entry of
    // a menu), measured as it is drawn: the caption's ink in the button (the
    // button drawn with its icon against the button drawn without it), from
    // the top of the room its image gives it down to the icon's foot, must
    // lie inside that room where the style draws the icon (centred in the
    // contents rectangle), less what falls outside the border the button's
    // style draws, and be the ink of the caption in the font and size its
    // image records (panel_images.h): the record's size then holds for the
    // checks of sizes below.
    void iconCaption(const QPushButton* b) {
        if (!b->text().isEmpty() || b->icon().isNull()) return;
        const QImage image(panel::imageOf(b));
        const QString caption = image.text(QLatin1String(panel_images::kCaptionKey));
        if (caption.isEmpty()) return;
        const QStringList room = image.text(QLatin1String(panel_images::kCaptionRoomKey)).split(QLatin1Char(','));
        const int pixels = image.text(QLatin1String(panel_images::kCaptionPixelsKey)).toInt();
        const std::string what = page_.toStdString() + ": the caption \"" + caption.toStdString() + "\" of " +
                                 b->objectName().toStdString();
        if (room.size() != 4 || pixels <= 0) {
            ADD_FAILURE() << what << " is drawn with no size or room recorded";
            return;
        }
        const QSize icon = b->icon().actualSize(b->iconSize());
        if (icon != image.size()) {
            ADD_FAILURE() << what << " is drawn scaled, its icon " << icon.width() << "x" << icon.height() << " of a "
                          << image.width() << "x" << image.height() << " image";
            return;
        }
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.icon = b->icon();
        opt.iconSize = b->iconSize();
        const QRect contents = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        const QPoint at(contents.x() + (contents.width() - icon.width()) / 2,
                        contents.y() + (contents.height() - icon.height()) / 2);
        const int border = b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, b);
        const QRect inside = b->rect().adjusted(border, border, -border, -border);
        const QRect roomInIcon(room[0].toInt(), room[1].toInt(), room[2].toInt(), room[3].toInt());
        const QRect drawnIn = roomInIcon.translated(at) & inside;
        QFont font(image.text(QLatin1String(panel_images::kCaptionFontKey)));
        font.setPixelSize(pixels);

        // The caption's ink under the picture (from the room's top to the
        // icon's foot): what the icon draws over the button drawn without
        // it, as drawn and as the record draws it.
        const QRect under = QRect(0, roomInIcon.top(), icon.width(), icon.height() - roomInIcon.top()).translated(at);
        const QImage bare = drawnWithIcon(b, QIcon());
        const QRect ink = differenceBox(drawnWithIcon(b, b->icon()), bare, under);
        const QIcon record(QPixmap::fromImage(recordedCaption(image, roomInIcon, font, caption)));
        const QRect recorded = differenceBox(drawnWithIcon(b, record), bare, under);
        if (ink.isEmpty()) {
            ADD_FAILURE() << what << " draws no ink under its picture";
            return;
        }
        // The image clips a caption to its room: one drawn larger than its
        // record is cut there ("evice inf"), and its ink is not the
        // record's. Ink outside the room the button shows is cut too.
        const bool cut = !drawnIn.contains(ink);
        const bool resized =
            std::abs(ink.width() - recorded.width()) > kInkSlack || std::abs(ink.height() - recorded.height()) > kInkSlack;
        if (cut || resized) {
            QStringList faults;
            if (cut) faults << QStringLiteral("is cut");
            if (resized) faults << QStringLiteral("is drawn at another size than the %1 px its image records").arg(pixels);
            ADD_FAILURE() << what << " " << faults.join(QStringLiteral(" and ")).toStdString() << ": its ink spans "
                          << describeRect(ink) << " (" << ink.width() << "x" << ink.height() << "), the recorded caption's "
                          << describeRect(recorded) << " (" << recorded.width() << "x" << recorded.height()
                          << "), its room " << describeRect(drawnIn);
        }
        expect(b, caption, plainTextSize(font, caption), drawnIn.size(), pixels);
        members_.push_back({b, caption, pixels});
    }

    void pushButton(const QPushButton* b) {
        iconCaption(b);
        if (b->text().isEmpty()) return;
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        opt.icon = b->icon();
        opt.iconSize = b->iconSize();
        if (b->isFlat()) opt.features |= QStyleOptionButton::Flat;
        const QRect contents = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        QSize room = contents.size();
        int clear = clearOfFrame(b, opt, contents);
        // The icon sits left of the text, both centred together.
        if (!b->icon().isNull()) {
            room.rwidth() -= b->icon().actualSize(b->iconSize()).width() + kIconGap;
            clear -= b->icon().actualSize(b->iconSize()).width() + kIconGap;
        }
        expect(b, b->text(), plainTextSize(b->font(), shownButtonText(b->text())), room, 0, QString(), clear);
        member(b);
        drawn(b, b->geometry());
    }

    void toolButton(const QToolButton* b) {
        if (b->text().isEmpty() || b->toolButtonStyle() == Qt::ToolButtonIconOnly) return;
        // A tool button draws its label in the same contents rectangle of
        // its style as a push button of its place would.
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        const QRect contents = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        QSize room = contents.size();
        int clear = clearOfFrame(b, opt, contents);
        if (!b->icon().isNull() && b->toolButtonStyle() != Qt::ToolButtonTextOnly) {
            const QSize icon = b->icon().actualSize(b->iconSize());
            if (b->toolButtonStyle() == Qt::ToolButtonTextUnderIcon) {
                room.rheight() -= icon.height() + kIconGap;
            } else {
                room.rwidth() -= icon.width() + kIconGap;
                clear -= icon.width() + kIconGap;
            }
        }
        expect(b, b->text(), plainTextSize(b->font(), shownButtonText(b->text())), room, 0, QString(), clear);
        member(b);
        drawn(b, b->geometry());
    }

    void comboBox(const QComboBox* c) {
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        opt.editable = c->isEditable();
        opt.frame = c->hasFrame();
        opt.subControls = QStyle::SC_All;
        opt.currentText = c->currentText();
        opt.iconSize = c->iconSize();
        // A style sheet draws the entry itself, in its own edit field (the
        // drop-down's room taken off), only when its rule gives the box
        // padding or margins; otherwise the platform style draws it in its
        // edit field, a pixel in from each side.
        const bool sheetDraws = sheetGivesBox(c->styleSheet());
        const QStyle* style = sheetDraws ? c->style() : QApplication::style();
        const QRect field = style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
        const int inset = sheetDraws ? 0 : kComboTextInset;
        for (int i = 0; i < c->count(); ++i) {
            const QString text = c->itemText(i);
            QSize room(field.width() - 2 * inset, field.height());
            if (!c->itemIcon(i).isNull()) room.rwidth() -= c->iconSize().width() + kIconGap;
            expect(c, text, plainTextSize(c->font(), text), room);
        }
        if (c->count() > 0) {
            member(c);
            drawn(c, c->geometry());
        }
    }

    void lineEdit(const QLineEdit* e) {
        if (e->text().isEmpty() || e->echoMode() != QLineEdit::Normal) return;
        QStyleOptionFrame opt;
        opt.initFrom(e);
        opt.rect = e->contentsRect();
        opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
        opt.midLineWidth = 0;
        opt.state |= QStyle::State_Sunken;
        if (e->isReadOnly()) opt.state |= QStyle::State_ReadOnly;
        const QMargins margins = e->textMargins();
        const QRect r = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e).marginsRemoved(margins);
        const QSize room(r.width() - 2 * kLineEditTextInset, r.height());
        // The text scrolls once it (and the cursor after it) does not fit:
        // the text shown, and a number field's least and largest values.
        QStringList texts = {e->text()};
        if (auto* range = qobject_cast<const QIntValidator*>(e->validator()))
            texts << QString::number(range->bottom()) << QString::number(range->top());
        for (const QString& text : texts) {
            QSize need = plainTextSize(e->font(), text);
            need.rwidth() += 1;
            expect(e, text, need, room);
        }
        member(e);
        drawn(e, e->geometry());
    }

    // Fails the test for every label whose text a sibling stacked above it
    // hides: one that fills its background over the text, or whose border
    // crosses it (a frame drawn around the text hides nothing).
    void expectNoTextCovered() const {
        for (const Drawn& d : drawn_) {
            if (!qobject_cast<const QLabel*>(d.w) || !d.w->parentWidget()) continue;
            const QObjectList& siblings = d.w->parentWidget()->children();
            for (int i = siblings.indexOf(const_cast<QWidget*>(d.w)) + 1; i < siblings.size(); ++i) {
                auto* box = qobject_cast<const QWidget*>(siblings[i]);
                if (!box || box->isWindow() || box->isHidden() || isText(box)) continue;
                const QRect r = box->geometry();
                const QString sheet = box->styleSheet();
                const bool fills = box->autoFillBackground() || sheet.contains(QLatin1String("background"));
                const bool border = sheet.contains(QLatin1String("border"));
                if (!r.intersects(d.rect) || (!fills && (!border || r.contains(d.rect)))) continue;
                ADD_FAILURE() << page_.toStdString() << ": " << describe(d) << " is covered by "
                              << box->metaObject()->className() << " " << box->objectName().toStdString() << " at "
                              << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
            }
        }
    }

    // Fails the test for every member of a list of entries (a label of a
    // named list, panel::nameList) that paints over the line of the card it
    // stands on: the border of its parent, or of a frame stacked under it,
    // drawn around the frame's inside. The part of the label on the card
    // must lie inside the line.
    void expectNoFrameLineCrossed() const {
        for (const Drawn& d : drawn_) {
            const QWidget* parent = d.w->parentWidget();
            const QString list = panel::listOf(d.w);
            if (!qobject_cast<const QLabel*>(d.w) || !parent || list.isEmpty() || list.startsWith(QLatin1String("apart:")))
                continue;
            const QRect box = d.w->geometry();
            auto crosses = [&](const QWidget* frame, const QRect& outer, const QRect& inside) {
                const QRect on = box & outer;
                if (on.isEmpty() || inside == outer || inside.contains(on)) return;
                ADD_FAILURE() << page_.toStdString() << ": " << describe(d) << " paints over the line of "
                              << frame->metaObject()->className() << " " << frame->objectName().toStdString()
                              << ", whose inside is " << describeRect(inside) << " (its label " << describeRect(box)
                              << ")";
            };
            if (!isText(parent)) crosses(parent, parent->rect(), parent->contentsRect());
            const QObjectList& siblings = parent->children();
            for (int i = 0; i < siblings.indexOf(const_cast<QWidget*>(d.w)); ++i) {
                auto* frame = qobject_cast<const QFrame*>(siblings[i]);
                if (!frame || frame->isWindow() || frame->isHidden() || isText(frame)) continue;
                crosses(frame, frame->geometry(), frame->contentsRect().translated(frame->pos()));
            }
        }
    }

    // Fails the test for every text drawn over another text of its page: a
    // label's text (where its alignment puts it) over a sibling label's text
    // or over a sibling button, combo box or field.
    void expectNoTextOverAnother() const {
        for (size_t i = 0; i < drawn_.size(); ++i)
            for (size_t j = i + 1; j < drawn_.size(); ++j) {
                const Drawn& a = drawn_[i];
                const Drawn& b = drawn_[j];
                if (a.w->parentWidget() != b.w->parentWidget() || !a.rect.intersects(b.rect)) continue;
                if (!qobject_cast<const QLabel*>(a.w) && !qobject_cast<const QLabel*>(b.w)) continue;
                ADD_FAILURE() << page_.toStdString() << ": " << describe(a) << " and " << describe(b)
                              << " are drawn over each other";
            }
    }

    // Fails the test for every list or row of buttons whose members are
    // drawn at different sizes: one list reads as one only in one size.
    void expectListsInOneSize() const {
        std::vector<size_t> list(members_.size());
        std::iota(list.begin(), list.end(), 0);
        std::function<size_t(size_t)> head = [&](size_t i) { return list[i] == i ? i : list[i] = head(list[i]); };
        for (size_t i = 0; i < members_.size(); ++i)
            for (size_t j = i + 1; j < members_.size(); ++j)
                if (oneList(members_[i], members_[j])) list[head(j)] = head(i);
        // The captions of one list of fields are one list too, wherever they
        // stand (X and Y in one row, width and height in the next): a form's
        // captions read as one.
        std::vector<size_t> captions(members_.size(), kNoCaption);
        for (size_t f = 0; f < members_.size(); ++f) captions[f] = captionOf(f);
        for (size_t a = 0; a < members_.size(); ++a)
            for (size_t b = a + 1; b < members_.size(); ++b) {
                const size_t ca = captions[a], cb = captions[b];
                if (ca == kNoCaption || cb == kNoCaption || head(a) != head(b)) continue;
                if (panel::listOf(members_[ca].w) == panel::listOf(members_[cb].w)) list[head(cb)] = head(ca);
            }
        std::map<size_t, std::vector<const Member*>> lists;
        for (size_t i = 0; i < members_.size(); ++i) lists[head(i)].push_back(&members_[i]);
        for (const auto& entry : lists) {
            const std::vector<const Member*>& m = entry.second;
            const bool oneSize = std::all_of(m.begin(), m.end(), [&](const Member* x) { return x->pixels == m[0]->pixels; });
            if (oneSize) continue;
            std::string sizes;
            for (const Member* x : m) {
                QString shown = x->text;
                shown.replace(QLatin1Char('\n'), QLatin1String("\\n"));
                sizes += " \"" + shown.toStdString() + "\" (" + x->w->metaObject()->className() + " " +
                         x->w->objectName().toStdString() + ") " + std::to_string(x->pixels) + " px;";
            }
            ADD_FAILURE() << page_.toStdString() << ": a list of " << m.size()
                          << " is drawn at different sizes, each member to be drawn at the size its longest text "
                             "needs:" << sizes;
        }
    }

private:
    // A text widget and the size its text is drawn at.
    struct Member {
        const QWidget* w;
        QString text;
        int pixels;
    };
    enum class Kind { Label, Button, Choice, Field };
    static Kind kindOf(const QWidget* w) {
        if (qobject_cast<const QLabel*>(w)) return Kind::Label;
        if (qobject_cast<const QAbstractButton*>(w)) return Kind::Button;
        if (qobject_cast<const QComboBox*>(w)) return Kind::Choice;
        return Kind::Field;
    }
    // Whether two text widgets are members of one list or one row: siblings,
    // or members of one named list that stand each in a frame of its own (an
    // entry of a list of entries), in one column or one row of the page.
    static bool oneList(const Member& a, const Member& b) {
        if (kindOf(a.w) != kindOf(b.w) || panel::listOf(a.w) != panel::listOf(b.w)) return false;
        const bool siblings = a.w->parentWidget() == b.w->parentWidget();
        if (!siblings && (panel::listOf(a.w).isEmpty() || a.w->window() != b.w->window())) return false;
        const QRect ra = inWindow(a.w), rb = inWindow(b.w);
        return ra.left() == rb.left() || oneRow(ra, rb);
    }
    static QRect inWindow(const QWidget* w) {
        return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
    }
    static constexpr size_t kNoCaption = size_t(-1);
    // The caption of a field or a choice: the label nearest left of it in
    // its row, in the same parent.
    size_t captionOf(size_t field) const {
        const Kind kind = kindOf(members_[field].w);
        if (kind != Kind::Field && kind != Kind::Choice) return kNoCaption;
        const QRect rf = members_[field].w->geometry();
        size_t caption = kNoCaption;
        for (size_t i = 0; i < members_.size(); ++i) {
            const QWidget* l = members_[i].w;
            if (kindOf(l) != Kind::Label || l->parentWidget() != members_[field].w->parentWidget()) continue;
            const QRect rl = l->geometry();
            if (rl.right() >= rf.left() || !oneRow(rl, rf)) continue;
            if (caption == kNoCaption || rl.right() > members_[caption].w->geometry().right()) caption = i;
        }
        return caption;
    }
    static bool oneRow(const QRect& a, const QRect& b) {
        return std::abs((a.top() + a.bottom()) - (b.top() + b.bottom())) <= 2 * kRowMiddleSlack;
    }
    void member(const QWidget* w, int pixels = 0) {
        QString text;
        if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
        else if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
        else if (auto* c = qobject_cast<const QComboBox*>(w)) text = c->currentText();
        else if (auto* e = qobject_cast<const QLineEdit*>(w)) text = e->text();
        members_.push_back({w, text, pixels > 0 ? pixels : QFontInfo(w->font()).pixelSize()});
    }

    // Fails the test for a text broken onto lines that leaves a mark of
    // punctuation ("…") alone on a line: it reads as a line of its own.
    void expectNoPunctuationAlone(const QWidget* w, const QString& lines) const {
        for (const QString& line : lines.split(QLatin1Char('\n'))) {
            const QString t = line.trimmed();
            if (t.isEmpty() || !std::all_of(t.begin(), t.end(), [](QChar c) { return c.isPunct(); })) continue;
            QString shown = lines;
            shown.replace(QLatin1Char('\n'), QLatin1String("\\n"));
            ADD_FAILURE() << page_.toStdString() << ": \"" << shown.toStdString() << "\" in "
                          << w->metaObject()->className() << " " << w->objectName().toStdString() << " leaves \""
                          << t.toStdString() << "\" alone on its line";
        }
    }

    // `pixels`: the size of the text's smallest letters when not the
    // widget's; `lines`: the text's lines as drawn, when it wraps; `clear`:
    // for a button, the width within which its text stands clear of its
    // frame.
    void expect(const QWidget* w, const QString& text, const QSize& need, const QSize& widgetRoom, int pixels = 0,
                const QString& lines = QString(), int clear = kUnbounded) {
        if (pixels <= 0) pixels = QFontInfo(w->font()).pixelSize();
        // What of the widget lies outside a parent is not drawn: that part
        // is taken off its room.
        const QSize hidden = w->size() - shownPart(w).size();
        const QSize room = widgetRoom - hidden;
        const bool fits = need.width() <= room.width() && need.height() <= room.height();
        // Letters narrowed below their own width (QFont::stretch(), 0 when
        // the font leaves it to the family) read as a smudge at arm's length.
        const int stretch = w->font().stretch();
        const bool condensed = stretch != QFont::AnyStretch && stretch < QFont::Unstretched;
        const bool small = pixels < kReadablePixels;
        const int marks = markedLetterPixels(lines.isNull() ? text : lines);
        const bool merged = pixels < marks;
        const bool touches = fits && need.width() > clear - (widgetRoom.width() - room.width());
        if (fits && !condensed && !small && !merged && !touches) return;
        QString shown = text;
        shown.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        QStringList faults;
        if (!fits) faults << QStringLiteral("is cut");
        if (touches) faults << QStringLiteral("touches its frame (%1 px clear of it)").arg(kButtonTextGap);
        if (small) faults << QStringLiteral("is shrunk below a readable size");
        if (merged) faults << QStringLiteral("has stacked marks drawn below %1 px").arg(marks);
        if (condensed) faults << QStringLiteral("is condensed to %1%").arg(stretch);
        ADD_FAILURE() << page_.toStdString() << ": \"" << shown.toStdString() << "\" in "
                      << w->metaObject()->className() << " " << w->objectName().toStdString() << " "
                      << faults.join(QStringLiteral(" and ")).toStdString() << ": needs " << need.width() << "x"
                      << need.height() << " px, has " << room.width() << "x" << room.height() << " (font "
                      << pixels << " px, width " << (condensed ? stretch : int(QFont::Unstretched))
                      << "%; least readable " << kReadablePixels << " px, with stacked marks " << kLineMarkPixels
                      << ", " << kMarkedLetters[1].pixels << " or, on a capital, " << kMarkedLetters[0].pixels
                      << " px, unstretched)";
    }

    // A text widget and where its text is drawn, in its parent.
    struct Drawn {
        const QWidget* w;
        QRect rect;
    };
    void drawn(const QWidget* w, const QRect& rect) { drawn_.push_back({w, rect}); }
    static bool isText(const QWidget* w) {
        return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
               qobject_cast<const QComboBox*>(w) || qobject_cast<const QLineEdit*>(w);
    }
    static std::string describe(const Drawn& d) {
        QString text;
        if (auto* l = qobject_cast<const QLabel*>(d.w)) text = l->text();
        else if (auto* b = qobject_cast<const QAbstractButton*>(d.w)) text = b->text();
        else if (auto* c = qobject_cast<const QComboBox*>(d.w)) text = c->currentText();
        else if (auto* e = qobject_cast<const QLineEdit*>(d.w)) text = e->text();
        text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        const QRect& r = d.rect;
        return "\"" + text.toStdString() + "\" (" + d.w->metaObject()->className() + " " + d.w->objectName().toStdString() +
               " at " + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
               std::to_string(r.height()) + ")";
    }

    QString page_;
    std::vector<Member> members_;
    std::vector<Drawn> drawn_;
};

}  // namespace

void expectTextsFit(QWidget* w, const QString& name) {
    Checker check(name);
    for (QWidget* child : w->findChildren<QWidget*>()) {
        if (!child->isVisibleTo(w)) continue;
        if (auto* l = qobject_cast<QLabel*>(child))
            check.label(l);
        else if (auto* b = qobject_cast<QPushButton*>(child))
            check.pushButton(b);
        else if (auto* t = qobject_cast<QToolButton*>(child))
            check.toolButton(t);
        else if (auto* c = qobject_cast<QComboBox*>(child))
            check.comboBox(c);
        else if (auto* e = qobject_cast<QLineEdit*>(child))
            check.lineEdit(e);
    }
    check.expectListsInOneSize();
    check.expectNoTextOverAnother();
    check.expectNoTextCovered();
    check.expectNoFrameLineCrossed();
}

namespace {

// A letter with neither marks nor a descender: the foot of its ink is the
// baseline.
const char kProbeLetter[] = "H";

// The row, in the coordinates of `w`'s window, of the baseline of the text
// `w` draws: `w` drawn with the probe letter as its text (for a combo box,
// as its entry shown) against `w` drawn with no text, the foot of the
// difference. -1 when nothing was drawn.
int drawnBaseline(QWidget* w) {
    auto drawnWith = [w](const QString& text) {
        if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
        else if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(text);
        else if (auto* c = qobject_cast<QComboBox*>(w)) c->setItemText(c->currentIndex(), text);
        else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(text);
        return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    QString own;
    if (auto* l = qobject_cast<QLabel*>(w)) own = l->text();
    else if (auto* e = qobject_cast<QLineEdit*>(w)) own = e->text();
    else if (auto* c = qobject_cast<QComboBox*>(w)) own = c->currentText();
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) own = b->text();
    const QImage probe = drawnWith(QString::fromLatin1(kProbeLetter));
    const QImage bare = drawnWith(QString());
    drawnWith(own);
    const QRect ink = differenceBox(probe, bare, probe.rect());
    if (ink.isEmpty()) return -1;
    return w->mapTo(w->window(), QPoint(0, ink.bottom())).y();
}

}  // namespace

void expectCaptionsOnTheirFieldsLines(const std::vector<std::pair<QLabel*, QWidget*>>& rows, const QString& name) {
    for (const auto& row : rows) {
        QLabel* caption = row.first;
        QWidget* field = row.second;
        const int captionLine = drawnBaseline(caption);
        const int fieldLine = drawnBaseline(field);
        const std::string what = name.toStdString() + ": the caption \"" + caption->text().toStdString() + "\" (" +
                                 caption->objectName().toStdString() + ") beside " + field->objectName().toStdString();
        if (captionLine < 0 || fieldLine < 0) {
            ADD_FAILURE() << what << ": no text drawn";
            continue;
        }
        EXPECT_LE(std::abs(captionLine - fieldLine), 1)
            << what << " stands on row " << captionLine << ", the field's text on row " << fieldLine;
    }
}

const std::vector<uint8_t>& languages() {
    static const std::vector<uint8_t> kLanguages = {LANG_CHINESE, LANG_ENGLISH, LANG_RUSSIAN, LANG_VIETNAMESE};
    return kLanguages;
}

void shootInLanguage(QWidget* w, const QString& name) {
    const QString shot = inLanguage(name);
    shoot(w, shot);
    expectTextsFit(w, shot);
}

void shootLanguages(const QString& name, const std::function<QWidget*()>& open,
                    const std::function<void(QWidget*)>& close) {
    const uint8_t saved = g_language;
    for (uint8_t language : languages()) {
        g_language = language;
        QWidget* page = open();
        if (!page) {
            ADD_FAILURE() << name.toStdString() << ": no page opened in language " << int(language);
            continue;
        }
        shootInLanguage(page, name);
        if (close)
            close(page);
        else
            delete page;
        settle();
    }
    g_language = saved;
}

void expectRelabelledTextsFit(QWidget* w, const QString& name, const std::function<void()>& relabel) {
    const uint8_t saved = g_language;
    for (uint8_t language : languages()) {
        g_language = language;
        relabel();
        expectTextsFit(w, name + QStringLiteral("_relabelled_%1").arg(language));
    }
    g_language = saved;
    relabel();
}

}  // namespace panel
