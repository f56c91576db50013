// Screens of the pages a test drives, saved as PNG under build/shots/ so a
// person can look at them, and the check that every text on them reads whole.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class QLabel;
class QPixmap;
class QWidget;

namespace panel {

// Saves the widget as <build>/shots/<name>.png; returns the file path.
QString shoot(QWidget* w, const QString& name);
// Saves an image as <build>/shots/<name>.png; returns the file path.
QString saveShot(const QPixmap& image, const QString& name);
// `name` with the suffix of g_language: _zh, _en, _ru or _vn.
QString inLanguage(const QString& name);

// Fails the running test for every text of `w` that the panel would cut,
// measured against the room each widget's style really gives its text and
// in the widget's own font:
//   - labels (plain and rich text, one line or wrapped) in their contents
//     rectangle, less margin and indent;
//   - push and tool buttons in the contents rectangle of their style (less
//     their icon), their text 2 px clear of the frame drawn around it (the
//     padding counts);
//   - captions drawn into the icon of a push button (the menus' entries), in
//     the font and size their image records, within the rectangle the image
//     gives them where the icon is drawn, inside the button's border;
//   - combo boxes: every entry, not only the one shown, in the edit field
//     their style draws (the drop-down's room taken off);
//   - line edits in their text rectangle, with the text they show and, for
//     a number field (a QIntValidator), its least and largest values;
// each in width and in height (a line needs the font's ascent plus descent,
// or the marks above and below the letters are cut, and the marks that
// rise over a capital above the ascent need room over the line: over and
// under a line centred in a label, over one at its foot, inside the
// document of rich text, which a label draws clipped to it; what of a widget
// lies outside a parent is not drawn and leaves no room), and each in a font
// no smaller than 9 px, no smaller than the size its stacked marks need to
// stand apart (the check's own table of letters: 15 px for two marks on a
// capital, 13 px for an acute or a grave over a circumflex or a breve, 11 px
// for other stacked marks and for a mark below over a mark above on the
// next line) and not condensed. A
// failure names the text, its widget, the room it needs and has, and its
// font's size and width.
// Then the members of each list and each row of buttons (siblings of one
// kind in one column or one row, of one list name: panel::nameList; or
// widgets of one kind and one given list name that stand each in a frame of
// its own, in one column or one row of the page) must be drawn at one size,
// and so must the captions of one list of fields (the label nearest left of
// each field in its row): a failure names each member and its size.
// A member of a list of entries (a label of a named list) stays inside the
// line of the card it stands on (its parent's border, or that of a frame
// stacked under it): it never paints over it.
void expectTextsFit(QWidget* w, const QString& name);

// Fails the running test for every caption whose text does not stand on
// the line of the text of its field beside it: the baselines of the two as
// drawn (each widget drawn with a probe letter, then without it; the foot of
// the letter's ink) must be within a pixel of each other. A caption of
// several lines is measured by its first line.
void expectCaptionsOnTheirFieldsLines(const std::vector<std::pair<QLabel*, QWidget*>>& rows, const QString& name);

// The four languages of the panel, in the order of the shots.
const std::vector<uint8_t>& languages();

// Saves `w` as <name>_zh, _en, _ru or _vn, after g_language, and checks its
// texts (expectTextsFit). For a page that only a key script opens (through
// QDialog::exec()): the test opens it anew in each of languages() and calls
// this from the script.
void shootInLanguage(QWidget* w, const QString& name);

// Opens the page anew once per language, as a user meets it after changing
// the language: sets g_language, calls `open` (builds and shows a fresh page
// in the state to show, and returns it), saves it as <name>_zh, _en, _ru and
// _vn, checks its texts (expectTextsFit), and closes it with `close` (when
// not given, the page is deleted). The language is restored afterwards.
void shootLanguages(const QString& name, const std::function<QWidget*()>& open,
                    const std::function<void(QWidget*)>& close = nullptr);

// For a widget that a language change relabels while it stays open (the main
// window and the menus below the page where the language is chosen): sets
// each language, calls `relabel` (its language_changed()) and checks its
// texts; the language and the texts are restored afterwards.
void expectRelabelledTextsFit(QWidget* w, const QString& name, const std::function<void()>& relabel);

}  // namespace panel
