// Conventions every front-panel page shares: its images and its texts.
//
// Images: every image is named ":/png/<name>.png" in the program's resources
// (drawn at build time, resources/); pages load them only through these
// helpers, which also record the name on the widget (property "panelImage")
// so that tests can see which image a widget shows.
//
// Texts: literals chosen by g_language: 0 Chinese, 2 Russian, 3 Vietnamese,
// any other value English.
#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QAbstractButton;
class QComboBox;
class QFont;
class QLabel;
class QLineEdit;
class QWidget;

namespace panel {

// Name prefix of the language variants for g_language: "" Chinese, "en_"
// English (and any value other than 0, 2, 3), "ru_" Russian, "vn_" Vietnamese.
QString languagePrefix();
// ":/png/" + base + ".png", and the same with the language prefix of g_language.
QString image(const QString& base);
QString localizedImage(const QString& base);

// Pixmap of a label, or icon and icon size of a button, from `name`.
void setPixmap(QLabel* label, const QString& name);
void setIcon(QAbstractButton* button, const QString& name, const QSize& size);

// The image last given to `w` through the helpers above ("" when none).
QString imageOf(const QWidget* w);

// The text of g_language among the four (UTF-8 literals).
QString text(const char* chinese, const char* english, const char* russian, const char* vietnamese);

// Width of the widest line of `text` (lines split at '\n') in `font`, in
// whole pixels, rounded up.
int widestLine(const QFont& font, const QString& text);

// Whether each word of `text` (its parts between blanks) is no wider than
// `width` in `font`: broken at its blanks into lines of that width, none of
// it is cut.
bool wordsFit(const QFont& font, const QString& text, int width);
// Height of `text` in `font` with its lines broken at their blanks into
// lines no wider than `width`.
int wrappedHeight(const QFont& font, const QString& text, int width);

// The smallest letters the panel shows, in pixels (7 points): smaller ones,
// with the marks of Vietnamese letters and the strokes of Chinese ones,
// cannot be read at arm's length on the 320x240 screen. Fitting a text never
// goes below it and never narrows the letters; a text that still does not
// fit needs a wider widget or a second line.
constexpr int kLeastTextPixels = 9;
// Below this size two marks on one letter (the circumflex or breve of a
// Vietnamese letter under a hook or a tilde, a mark above over one below)
// fall on the same pixel rows and read as one, "ể" as "ẻ"; so do the dot
// under a letter and the mark above a letter of the line below it. An acute
// or a grave over a circumflex or a breve needs more (kToneOnCapPixels).
constexpr int kStackedMarkPixels = 11;
// Whether `text` carries such marks: a letter (taken apart into its base and
// marks) with two marks above it, or with marks above and below it; or a
// line (lines split at '\n') with a mark below a letter followed by a line
// with a mark above one.
bool hasStackedMarks(const QString& text);
// An acute or a grave over a circumflex or a breve ("ố", "ề", "ắ") needs
// more. Drawn in the panel's font at 10 to 17 px, each size at four
// positions between pixels, counting pixels over a third lit: at 11 px the
// marks of "ố", "ồ", "ầ", "ế", "ề" take two pixel rows at every position,
// the tone mark in the circumflex's rows ("Số" reads "Só"), and from 12 px
// three (the tone mark, the circumflex's peak, its arms); those of "ấ", "ắ",
// "ằ" take three rows at half the positions up to 13 px and at all from 14
// or 15. The panel keeps 13 px, a pixel above the size that parts most of
// them. A hook or a tilde over the circumflex or the breve of a small
// letter ("ể", "ẫ") takes three rows at 11 px at every position.
constexpr int kToneOnCapPixels = 13;
// A capital carries its marks flatter than a small letter, inside the font's
// ascent: two marks over a capital ("Ấ", "Ầ", "Ẩ", "Ẫ", "Ố", "Ề"), or a mark
// over it with a dot under it ("Ậ", "Ộ"), take three pixel rows up to 13 px,
// two or three for the marks themselves, and read alike; from 15 px the
// marks over them take four rows at three positions between pixels in four
// and the four capitals of a letter ("Ấ", "Ầ", "Ẩ", "Ẫ") differ in twice as
// many pixels. Drawn so, the marks rise above the font's ascent: a line of
// such a capital needs the room over it (marksAbove).
constexpr int kStackedOnCapitalPixels = 15;
// The least size, in pixels, `text` may be drawn at: kStackedOnCapitalPixels
// for a text with a capital carrying two marks, kToneOnCapPixels for one with
// a tone mark over a circumflex or a breve, kStackedMarkPixels for one with
// other stacked marks, else kLeastTextPixels.
int leastPixels(const QString& text);
// Whether `font` draws letters of at least kLeastTextPixels (and, with
// `text`, of at least the least size of that text).
bool readable(const QFont& font, const QString& text = QString());
// Steps `font` down from its size (by half points, or by pixels when its size
// is set in pixels) while `text` is wider than `room`, but never to a size that
// is not readable for the text; a form size below that is raised to it. The
// letters keep their own width. Returns whether the text fits then.
bool shrinkToFit(QFont& font, const QString& text, int room);

// The numbers a field takes, `least` to `largest` (an integer validator on
// the field): whatever the keypad or the page puts in it, the page gives
// the field the room of each of them.
void setNumberRange(QLineEdit* field, int least, int largest);
// The field's text as a decimal number when it is one within the range
// setNumberRange gave the field.
bool numberInRange(const QLineEdit* field, long* value);

// The size in pixels a list drawn from `pixels` takes for `texts` (those it
// shows, or all it may show, so that it keeps one size as they change):
// never below the least size of any of them (leastPixels).
int listPixels(int pixels, const QStringList& texts);
// The same over every item a list can show on the device (all windows, all
// user modes, all entries of every source), not only the one on screen:
// `textsOf(i)` the texts item i (0..items - 1) shows. A list so sized keeps
// its size whichever item the knob brings up.
int listPixels(int pixels, int items, const std::function<QStringList(int)>& textsOf);

// Draws the members of one list or one row of buttons at one size, after
// each has been fitted on its own: the smallest size they were given (the
// size the text that needs the most room fits at), never below the least
// size of any member's text (listPixels). A list raised for the marks of
// one member raises the others above the size they were fitted to: each
// label is then fitted again at the list's size, whatever an earlier fit
// left of it: it takes the room its text needs (giveRoom; words an earlier
// fit broke onto lines start again from one line, and a name cut with an
// ellipsis is cut again from its whole text, setElidedText) and grows to
// the height of its lines (fitHeight). A member that still does not fit
// needs more room from its page.
void fitAsOne(const std::vector<QWidget*>& members);
// The members drawn at `pixels`, raised as one list for their marks
// (fitAsOne).
void fitAsOneAt(const std::vector<QWidget*>& members, int pixels);

// Names a PC gave (a source's, a crop's, a window's, a user mode's) may be
// of any length and in any script. Where the room a page gives one does
// not hold it, it is cut with an ellipsis and keeps at least its first
// kLettersKept letters (or all it has), and the letters that tell it apart
// from the names shown beside it (or in its place as the knob walks them).
constexpr int kLettersKept = 5;
// `name` on lines no wider than `widths` (pixels in `font`; the name takes
// at most that many lines, as few as hold it): each line broken at the last
// blank it holds, or between two Chinese characters, or, where a word is
// wider than its line, inside the word with a hyphen after its first part
// (two letters at least on either side of the break where the word has
// them). Empty where the name does not fit.
QStringList breakName(const QFont& font, const QString& name, const std::vector<qreal>& widths);
// `name` on those lines whole where it fits (breakName, or where a line
// that ends at a blank takes the first letters of the next word with a
// hyphen), else cut with an ellipsis: its first letters, and, where they
// read as the start of another of `beside` (the names shown with it, each
// cut to the same room), the letters of its end from the last one that
// differs from that name's, from the start of their word where the room
// holds it ("演播厅…一号" beside "演播厅主摄像机机位二号", "Трансляция…1"
// beside "Трансляция зала заседаний 2"), or, where that leaves it fewer than
// kLettersKept letters, a part of its end from that letter between two
// ellipses. The room the letters that tell it apart leave goes to its first
// letters, every line filled before the cut; where the lines break at
// blanks keeps fewer than kLettersKept letters, a word broken with a hyphen
// fills them.
QStringList cutName(const QFont& font, const QString& name, const QStringList& beside, const std::vector<qreal>& widths);

// Shows `prefix` ("Name:") and `name`, a name a PC gave, on one line of the
// label in its font, the name cut where the label does not hold it
// (cutName, told apart from `beside`). The label first widens into the free
// room beside it (as giveRoom does), as far as the whole line needs.
// fitAsOne, drawing a list with such a member, sizes it by the marks of the
// whole line and cuts the name again at the list's size.
void setElidedText(QLabel* label, const QString& name, const QStringList& beside = QStringList(),
                   const QString& prefix = QString());

// Gives a label whose text (each of its lines) is wider than the label the
// room its text needs: it widens into the free room beside it, towards
// where its text runs (right of a label aligned left, left of one aligned
// right, both ways for a centred one), up to a few pixels before the
// nearest shown sibling beside it (the two texts would run together) or up
// to its parent's edge, so its text stays where the form puts it.
// A plain text still too wide then breaks its lines at their blanks into
// lines of that width, the label growing evenly into the free room above
// and below it, when that room holds them. A label that wraps its words
// widens the same way until its widest word fits. Returns whether the text
// fits then.
bool giveRoom(QLabel* label);

// Texts in line with each other (one column or one row) read as one list.
// Where one column holds two lists (the names of a list of cards and the
// detail line under each), each member carries the name of its list; a
// title above a list, a note under it or a value beside its caption stands
// apart: a list of its own, its size its own.
void nameList(QWidget* w, const QString& list);
void standApart(QWidget* w);
// The list `w` is a member of: its name, "" when none was given.
QString listOf(const QWidget* w);

// Height a line of text takes in `font` (its ascent plus descent): a widget
// lower than that cuts the marks above and below the letters.
int lineHeight(const QFont& font);
// Pixels the marks of `text` (its first line) rise above the ascent of
// `font`: those over a capital drawn at kStackedOnCapitalPixels or more.
int marksAbove(const QFont& font, const QString& text);
// The most the marks of any of `texts` rise (a list keeps one height for
// each of its lines, whichever it shows).
int marksAbove(const QFont& font, const QStringList& texts);
// Grows `w` evenly above and below until the rectangle it draws its text in
// (a line edit's text rectangle, else its contents) holds its text's lines
// (one, or each line of a label's plain text) in its font, the marks rising
// over its first line included (room over it, and under it too for a text
// centred in it rather than standing at its foot): its text stays
// where the form puts it and is drawn whole. Where a sibling stands close
// above or below it, it grows rather into the free room on the other side;
// a widget at the top of its parent grows downwards only. It never grows
// past the free room above and below it (it would draw over its
// neighbours): a text that room does not hold needs room from its page.
void fitHeight(QWidget* w);

// The row, in its parent, of the baseline of the (first line of the) text
// `w` draws where its style puts it: a line edit's text, a combo box's entry
// shown, a button's or a label's text.
int textBaseline(const QWidget* w);
// Stands the caption's text on the line of the text of `field` beside it
// (the two in one parent): a caption of one line moves up or down until its
// baseline is the field's, at the height its line takes; its x, its width
// and its words stay. A caption of several lines stays where it is.
void alignCaption(QLabel* caption, const QWidget* field);

// Sets the label's text in its form font (`formSize` points, or pixels when
// `pixels`), stepped down while the text is wider than the label (never
// below a readable size): the panel's fonts are wider than the forms were
// laid out for, and a clipped address or version is worse than a smaller
// one. A text that does not fit at the least size its letters may take
// (leastPixels) widens the label into the free room beside it (giveRoom).
// The label grows to the height of a line of the font it gets.
void setFittedText(QLabel* label, const QString& text, int formSize, bool pixels = false);
// The same for a label whose style sheet (`style`, with "%1" for the pixel
// size) gives its font, from `px` pixels.
void setStyledFittedText(QLabel* label, const QString& text, const QString& style, int px);

// Style sheet of a panel combo box around its box's own declarations
// (colour, border, background): the drop-down sub-control neither draws nor
// takes room (the knob steps the entries), and the box's padding makes the
// style sheet draw the entry itself, over the whole inside of the box. (The
// platform style would keep room for an arrow that is never drawn.)
QString comboStyle(const QString& boxDeclarations);
// Width the style of a combo box styled by comboStyle() gives the text of an
// entry.
int comboTextRoom(const QComboBox* combo);
// Steps the combo box's font down (never below a readable size) until its
// widest entry fits the room its style gives the text; a box whose entry
// still does not fit widens into the free room right of it. A box fitted
// again starts from the font and place it had before its first fitting.
void fitComboFont(QComboBox* combo);

// Sets the field's font to `form`, stepped down (never below a readable
// size) until the text it shows, and the cursor after it, fit the room its
// style gives the text; a text longer still scrolls.
void fitFieldFont(QLineEdit* field, const QFont& form);

// What the screen shows now (GUI thread): the board's whole frame buffer; on
// the host the panel's 320x240 area as the device would show it, never the
// host's own desktop.
QPixmap grabScreen();

// A page closing clears its global pointer only while it still points to it
// (a newer instance may have taken the pointer meanwhile).
template <class T>
void release(T*& pointer, const T* self) {
    if (pointer == self) pointer = nullptr;
}

}  // namespace panel
