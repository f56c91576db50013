#include "panel.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QSet>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOption>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QVariant>
#include <QtMath>

#include "core/global.h"
#include "platform/panel_screen.h"

#include <algorithm>
#include <iterator>

// The images live in a static library: register them before the first load.
// (The resource macro must be used outside any namespace.)
static int initPanelResources() {
    Q_INIT_RESOURCE(panel);
    return 1;
}

// Registered when the program starts, so that every loader finds them.
static const int g_panel_resources = initPanelResources();

static void ensureResources() { (void)g_panel_resources; }

namespace {
constexpr const char* kImageProperty = "panelImage";
constexpr const char* kListProperty = "panelList";
constexpr const char* kWholeTextProperty = "panelWholeText";
constexpr const char* kElidedTextProperty = "panelElidedText";
// What setElidedText shows: the name, its prefix and the names beside it.
constexpr const char* kNameProperty = "panelName";
constexpr const char* kNamePrefixProperty = "panelNamePrefix";
constexpr const char* kNamesBesideProperty = "panelNamesBeside";
// Set on a label whose words giveRoom() broke onto lines: fitted again, it
// starts from one line.
constexpr const char* kWrappedByFitProperty = "panelWrappedByFit";
// Where the page put a widget before a fit gave it room, where the last fit
// left it, and what that fit was for (the language and the text).
constexpr const char* kPagePlaceProperty = "panelPagePlace";
constexpr const char* kFittedPlaceProperty = "panelFittedPlace";
constexpr const char* kFittedForProperty = "panelFittedFor";
// What setFittedText last fitted a label for (language, form size, text),
// and the font it left it in.
constexpr const char* kSetFittedForProperty = "panelSetFittedFor";
constexpr const char* kSetFittedFontProperty = "panelSetFittedFont";
// Steps of a text fitted in points.
constexpr qreal kPointStep = 0.5;
// Space between a combo box's border and its entry's text.
constexpr int kComboTextIndent = 3;
// Canonical combining classes of the marks drawn above and below a letter.
constexpr int kMarkAbove = 230;
constexpr int kMarkBelow = 220;
// The marks a tone mark over them runs into (circumflex, breve), and those
// tone marks (acute, grave).
constexpr char16_t kCaps[] = {0x0302, 0x0306};
constexpr char16_t kCapTones[] = {0x0300, 0x0301};

template <size_t N>
bool oneOf(QChar c, const char16_t (&marks)[N]) {
    return std::find(std::begin(marks), std::end(marks), c.unicode()) != std::end(marks);
}

// Whether a capital of `text` carries two marks above it, or marks above
// and below it.
bool hasStackedOnCapital(const QString& text) {
    bool capital = false;
    int above = 0, below = 0;
    for (const QChar c : text.normalized(QString::NormalizationForm_D)) {
        const int place = c.combiningClass();
        if (place == 0) {   // the next letter
            capital = c.isUpper();
            above = below = 0;
        } else if (place == kMarkAbove) {
            ++above;
        } else if (place == kMarkBelow) {
            ++below;
        }
        if (capital && (above >= 2 || (above >= 1 && below >= 1))) return true;
    }
    return false;
}

// Whether a letter of `text` carries an acute or a grave over a circumflex
// or a breve.
bool hasToneOnCap(const QString& text) {
    bool cap = false;
    for (const QChar c : text.normalized(QString::NormalizationForm_D)) {
        if (c.combiningClass() == 0) cap = false;   // the next letter
        else if (oneOf(c, kCaps)) cap = true;
        else if (cap && oneOf(c, kCapTones)) return true;
    }
    return false;
}

// Pixels a widget widened towards a neighbour keeps between the two.
constexpr int kNeighbourGap = 4;

// Pixels a line edit keeps free at each side of its text inside its text
// rectangle, and the width of its cursor after the text.
constexpr int kLineEditTextInset = 2;
constexpr int kCursorWidth = 1;
// Pixels a line edit keeps above (below) its line when it aligns it to its
// top (bottom).
constexpr int kLineEditVerticalMargin = 1;

// The rectangle a line edit's style draws its text in, its text margins
// taken off.
QRect lineEditTextRect(const QLineEdit* edit) {
    QStyleOptionFrame opt;
    opt.initFrom(edit);
    opt.rect = edit->contentsRect();
    opt.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
    return edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit).marginsRemoved(edit->textMargins());
}

// Height of the rectangle `w` draws its text in: a line edit's text
// rectangle of its style, else the contents rectangle.
int textRoomHeight(const QWidget* w) {
    auto* edit = qobject_cast<const QLineEdit*>(w);
    return edit ? lineEditTextRect(edit).height() : w->contentsRect().height();
}

// Width a label draws its text in: its contents less its margins.
int textRoomWidth(const QLabel* label) { return label->contentsRect().width() - 2 * label->margin(); }

// The free room around `w` in its parent: left and right, the room in the
// rows it stands in up to the nearest shown sibling beside it; above and
// below, the room in its columns up to the nearest one over or under it;
// within its parent's inside and within a sibling that holds it. Siblings
// it overlaps stand behind or across it and bound nothing.
QRect freeRoom(const QWidget* w) {
    const QRect g = w->geometry();
    const QWidget* parent = w->parentWidget();
    if (!parent) return g;
    // A frame's border comes with its style sheet, which takes effect when
    // the frame is polished: on a page still being built, not yet.
    parent->ensurePolished();
    QRect free = parent->contentsRect();
    for (const QObject* o : parent->children()) {
        auto* sibling = qobject_cast<const QWidget*>(o);
        if (!sibling || sibling == w || sibling->isHidden() || sibling->isWindow()) continue;
        const QRect s = sibling->geometry();
        if (s.contains(g)) {
            free = free.intersected(s);
            continue;
        }
        if (s.intersects(g)) continue;
        const bool inRows = s.bottom() >= g.top() && s.top() <= g.bottom();
        const bool inColumns = s.right() >= g.left() && s.left() <= g.right();
        if (inRows && s.left() > g.right()) free.setRight(std::min(free.right(), s.left() - 1));
        if (inRows && s.right() < g.left()) free.setLeft(std::max(free.left(), s.right() + 1));
        if (inColumns && s.top() > g.bottom()) free.setBottom(std::min(free.bottom(), s.top() - 1));
        if (inColumns && s.bottom() < g.top()) free.setTop(std::max(free.top(), s.bottom() + 1));
    }
    return free;
}

// The whole text of a label that shows it cut with an ellipsis (setElidedText,
// and no other text given since); a null string for any other.
QString wholeText(const QWidget* w) {
    auto* label = qobject_cast<const QLabel*>(w);
    if (!label || label->text() != label->property(kElidedTextProperty).toString()) return QString();
    return label->property(kWholeTextProperty).toString();
}

// The texts a label, button or line edit shows (the whole text of a label
// that shows it cut); a combo box's entries.
QStringList shownTexts(const QWidget* w) {
    const QString whole = wholeText(w);
    if (!whole.isNull()) return {whole};
    if (auto* label = qobject_cast<const QLabel*>(w)) return {label->text()};
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) return {button->text()};
    if (auto* edit = qobject_cast<const QLineEdit*>(w)) return {edit->text()};
    QStringList entries;
    if (auto* combo = qobject_cast<const QComboBox*>(w))
        for (int i = 0; i < combo->count(); ++i) entries << combo->itemText(i);
    return entries;
}

// Widens `w` by `missing` pixels, or as far as the free room beside it lets
// it, towards where its text runs (`align`: right of a text aligned left,
// left of one aligned right, both ways for a centred one). Returns whether
// it grew by `missing`.
bool widen(QWidget* w, int missing, Qt::Alignment align) {
    const QRect g = w->geometry();
    QRect free = freeRoom(w);
    // A text widened up to a neighbour keeps a gap from it, or the two run
    // together and read as one.
    if (const QWidget* parent = w->parentWidget()) {
        const QRect inside = parent->contentsRect();
        if (free.left() > inside.left()) free.setLeft(free.left() + kNeighbourGap);
        if (free.right() < inside.right()) free.setRight(free.right() - kNeighbourGap);
    }
    const int freeLeft = std::max(0, g.left() - free.left()), freeRight = std::max(0, free.right() - g.right());
    int growLeft = 0, growRight = 0;
    if (align & Qt::AlignHCenter) {
        growLeft = std::min(freeLeft, (missing + 1) / 2);
        growRight = std::min(freeRight, missing - growLeft);
        growLeft = std::min(freeLeft, missing - growRight);
    } else if (align & Qt::AlignRight) {
        growLeft = std::min(freeLeft, missing);
    } else {
        growRight = std::min(freeRight, missing);
    }
    w->setGeometry(g.adjusted(-growLeft, 0, growRight, 0));
    return growLeft + growRight >= missing;
}

// One fit of `w` for `text`, from its start to its end (the fits a fit calls
// on the same widget are part of it). The room a fit gives a widget is for
// the text it fits, in the language and at the size drawn: a fit that gives
// the widget all the room its text needs (`whole`: setFittedText, a label of
// fitAsOne), and any fit for another text (another language's, another
// window's name), start again from the place and the lines its page gave
// it, as on a page opened anew with that text, rather than keep room it grew
// for a longer text or a larger size; a fit of one side of it (its width,
// its height) for the same text keeps what the earlier fits gave it. A
// widget its page has placed anew since the last fit takes that place as its
// page's.
class Fit {
public:
    Fit(QWidget* w, const QString& text, bool whole = false)
        : w_(w), outer_(!fitting().contains(w)), for_(QString::number(g_language) + QLatin1Char('\n') + text) {
        if (!outer_) return;
        fitting().insert(w);
        const QVariant fitted = w->property(kFittedPlaceProperty);
        if (!fitted.isValid() || fitted.toRect() != w->geometry()) {
            w->setProperty(kPagePlaceProperty, w->geometry());
        } else if (whole || w->property(kFittedForProperty).toString() != for_) {
            w->setGeometry(w->property(kPagePlaceProperty).toRect());
            auto* label = qobject_cast<QLabel*>(w);
            if (label && label->property(kWrappedByFitProperty).toBool()) {
                label->setWordWrap(false);
                label->setProperty(kWrappedByFitProperty, false);
            }
        }
    }
    ~Fit() {
        if (!outer_) return;
        fitting().remove(w_);
        w_->setProperty(kFittedPlaceProperty, w_->geometry());
        w_->setProperty(kFittedForProperty, for_);
    }
    Fit(const Fit&) = delete;
    Fit& operator=(const Fit&) = delete;

private:
    // The widgets a fit is under way for (the panel's thread only).
    static QSet<const QWidget*>& fitting() {
        static QSet<const QWidget*> widgets;
        return widgets;
    }
    QWidget* w_;
    bool outer_;
    QString for_;
};

// Width of the widest word of `text` (its parts between blanks) in `font`.
int widestWord(const QFont& font, const QString& text) {
    int widest = 0;
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        widest = std::max(widest, panel::widestLine(font, word));
    return widest;
}

}  // namespace

namespace panel {

QString languagePrefix() {
    switch (g_language) {
    case LANG_CHINESE: return QString();
    case LANG_RUSSIAN: return QStringLiteral("ru_");
    case LANG_VIETNAMESE: return QStringLiteral("vn_");
    default: return QStringLiteral("en_");
    }
}

QString image(const QString& base) { return QStringLiteral(":/png/") + base + QStringLiteral(".png"); }

QString localizedImage(const QString& base) { return image(languagePrefix() + base); }

void setPixmap(QLabel* label, const QString& name) {
    ensureResources();
    label->setPixmap(QPixmap(name));
    label->setProperty(kImageProperty, name);
}

void setIcon(QAbstractButton* button, const QString& name, const QSize& size) {
    ensureResources();
    button->setIcon(QIcon(name));
    button->setIconSize(size);
    button->setProperty(kImageProperty, name);
}

QString text(const char* chinese, const char* english, const char* russian, const char* vietnamese) {
    switch (g_language) {
    case LANG_CHINESE: return QString::fromUtf8(chinese);
    case LANG_RUSSIAN: return QString::fromUtf8(russian);
    case LANG_VIETNAMESE: return QString::fromUtf8(vietnamese);
    default: return QString::fromUtf8(english);
    }
}

int widestLine(const QFont& font, const QString& text) {
    // Advances add up in fractions of a pixel: a line a fraction wider than
    // its room is cut, or elided by a tool button.
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
    return qCeil(widest);
}

bool wordsFit(const QFont& font, const QString& text, int width) { return widestWord(font, text) <= width; }

int wrappedHeight(const QFont& font, const QString& text, int width) {
    constexpr int kUnbounded = 1 << 20;   // a height no text reaches
    return QFontMetrics(font).boundingRect(QRect(0, 0, width, kUnbounded), Qt::TextWordWrap, text).height();
}

bool hasStackedMarks(const QString& text) {
    bool belowOnLineBefore = false;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // Canonical decomposition: each letter its base, then its marks.
        const QString letters = line.normalized(QString::NormalizationForm_D);
        int above = 0, below = 0;
        bool lineAbove = false, lineBelow = false;
        for (const QChar c : letters) {
            const int place = c.combiningClass();
            if (place == kMarkAbove) {
                ++above;
                lineAbove = true;
            } else if (place == kMarkBelow) {
                ++below;
                lineBelow = true;
            } else if (place == 0) {
                above = below = 0;   // the next letter
            }
            if (above >= 2 || (above >= 1 && below >= 1)) return true;
        }
        if (belowOnLineBefore && lineAbove) return true;
        belowOnLineBefore = lineBelow;
    }
    return false;
}

int leastPixels(const QString& text) {
    if (hasStackedOnCapital(text)) return kStackedOnCapitalPixels;
    if (hasToneOnCap(text)) return kToneOnCapPixels;
    return hasStackedMarks(text) ? kStackedMarkPixels : kLeastTextPixels;
}

bool readable(const QFont& font, const QString& text) { return QFontInfo(font).pixelSize() >= leastPixels(text); }

bool shrinkToFit(QFont& font, const QString& text, int room) {
    const bool pixels = font.pixelSize() > 0;
    font.setStretch(QFont::Unstretched);
    auto step = [pixels](QFont& f, int dir) {
        if (pixels)
            f.setPixelSize(f.pixelSize() + dir);
        else
            f.setPointSizeF(f.pointSizeF() + dir * kPointStep);
    };
    while (!readable(font, text)) step(font, +1);
    while (widestLine(font, text) > room) {
        QFont smaller = font;
        step(smaller, -1);
        if (!readable(smaller, text)) break;
        font = smaller;
    }
    return widestLine(font, text) <= room;
}

void setNumberRange(QLineEdit* field, int least, int largest) {
    field->setValidator(new QIntValidator(least, largest, field));
}

bool numberInRange(const QLineEdit* field, long* value) {
    auto* range = qobject_cast<const QIntValidator*>(field->validator());
    bool ok = false;
    const long v = field->text().toLong(&ok, 10);
    if (!ok || !range || v < range->bottom() || v > range->top()) return false;
    *value = v;
    return true;
}

int listPixels(int pixels, const QStringList& texts) {
    for (const QString& text : texts) pixels = std::max(pixels, leastPixels(text));
    return pixels;
}

int listPixels(int pixels, int items, const std::function<QStringList(int)>& textsOf) {
    for (int i = 0; i < items; ++i) pixels = listPixels(pixels, textsOf(i));
    return pixels;
}

void fitAsOne(const std::vector<QWidget*>& members) {
    int pixels = 0;
    QStringList texts;
    for (const QWidget* w : members) {
        const int own = QFontInfo(w->font()).pixelSize();
        pixels = pixels ? std::min(pixels, own) : own;
        texts << shownTexts(w);
    }
    pixels = listPixels(pixels, texts);
    for (QWidget* w : members) {
        QFont font = w->font();
        font.setPixelSize(pixels);
        w->setFont(font);
        // Fitted again from whatever an earlier fit left: a name cut to its
        // label, words broken onto lines.
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const Fit fit(label, shownTexts(label).join(QLatin1Char('\n')), true);
            const QString whole = wholeText(label);
            if (!whole.isNull()) {
                setElidedText(label, label->property(kNameProperty).toString(),
                              label->property(kNamesBesideProperty).toStringList(),
                              label->property(kNamePrefixProperty).toString());
            } else {
                if (label->property(kWrappedByFitProperty).toBool()) label->setWordWrap(false);
                giveRoom(label);
            }
            fitHeight(label);
        }
    }
}

void fitAsOneAt(const std::vector<QWidget*>& members, int pixels) {
    for (QWidget* w : members) {
        QFont font = w->font();
        font.setPixelSize(pixels);
        w->setFont(font);
    }
    fitAsOne(members);
}

namespace {

const QChar kEllipsis(0x2026);
// The mark after the first part of a word broken across two lines.
const QChar kBreakHyphen(QLatin1Char('-'));
// Letters a word broken with a hyphen keeps at least on either side of the
// break: a single letter carried over reads as a word of its own.
constexpr int kLettersAtBreak = 2;

// The boundaries between the letters of `text` (a letter with its marks is
// one), 0 and the text's length included.
std::vector<int> letterBounds(const QString& text) {
    std::vector<int> bounds{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (int b = finder.toNextBoundary(); b > 0; b = finder.toNextBoundary()) bounds.push_back(b);
    return bounds;
}

// The letters of `text`, its blanks not counted.
int lettersOf(const QString& text) {
    const std::vector<int> bounds = letterBounds(text);
    int n = 0;
    for (size_t i = 1; i < bounds.size(); ++i)
        if (!text.mid(bounds[i - 1], bounds[i] - bounds[i - 1]).trimmed().isEmpty()) ++n;
    return n;
}

// Texts laid out on the lines of a room (breakName). Filling them
// (`fill`), a line that ends at a blank takes the first letters of the next
// word too, where two of them and two after them fit, with a hyphen.
class Lines {
public:
    Lines(const QFont& font, const std::vector<qreal>& widths, bool fill = false)
        : metrics_(font), widths_(widths), fill_(fill) {}
    qreal advance(const QString& text) const { return metrics_.horizontalAdvance(text); }
    qreal total() const {
        qreal sum = 0;
        for (qreal w : widths_) sum += w;
        return sum;
    }
    // `text` on the lines, or nothing where they do not hold it.
    QStringList of(const QString& text) const {
        // Where a line may end: after a blank, between two Chinese
        // characters (the line breaks of the text), and beside an ellipsis.
        std::vector<int> breaks;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
        for (int b = finder.toNextBoundary(); b > 0 && b < text.size(); b = finder.toNextBoundary()) breaks.push_back(b);
        for (int i = 0; i < text.size(); ++i) {
            if (text[i] != kEllipsis) continue;
            if (i > 0) breaks.push_back(i);
            if (i + 1 < text.size()) breaks.push_back(i + 1);
        }
        std::sort(breaks.begin(), breaks.end());
        breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
        const std::vector<int> letters = letterBounds(text);
        const auto lettersBetween = [&](int a, int b) {
            return int(std::lower_bound(letters.begin(), letters.end(), b) -
                       std::lower_bound(letters.begin(), letters.end(), a));
        };
        // The widest break inside the word at `word` of a line from `from`
        // no wider than `width`, a hyphen after it, two letters at least on
        // either side of it (`forced`: or else the widest); -1 where none.
        const auto inWord = [&](int from, int word, qreal width, bool forced) {
            const auto next = std::upper_bound(breaks.begin(), breaks.end(), word);
            int wordEnd = next == breaks.end() ? text.size() : *next;
            while (wordEnd > word && text[wordEnd - 1].isSpace()) --wordEnd;
            int cut = -1, widest = -1;
            for (int b : letters) {
                if (b <= word) continue;
                if (b >= wordEnd || advance(text.mid(from, b - from) + kBreakHyphen) > width) break;
                widest = b;
                if (lettersBetween(word, b) >= kLettersAtBreak && lettersBetween(b, wordEnd) >= kLettersAtBreak) cut = b;
            }
            return cut < 0 && forced ? widest : cut;
        };
        QStringList lines;
        int from = 0;
        for (size_t l = 0; l < widths_.size(); ++l) {
            while (from < text.size() && text[from].isSpace()) ++from;
            const QString rest = text.mid(from);
            if (advance(rest) <= widths_[l]) return lines << rest;
            if (l + 1 == widths_.size()) break;
            // The last break the line holds.
            int end = -1;
            for (int b : breaks) {
                if (b <= from) continue;
                const QString line = text.mid(from, b - from).trimmed();
                if (advance(line) > widths_[l]) break;
                if (!line.isEmpty()) end = b;
            }
            // None: a word wider than the line is broken inside it.
            int cut = end > 0 ? (fill_ ? inWord(from, end, widths_[l], false) : -1) : inWord(from, from, widths_[l], true);
            if (cut > 0) {
                lines << text.mid(from, cut - from) + kBreakHyphen;
                from = cut;
            } else if (end > 0) {
                lines << text.mid(from, end - from).trimmed();
                from = end;
            } else {
                break;
            }
        }
        return {};
    }

private:
    QFontMetricsF metrics_;
    std::vector<qreal> widths_;
    bool fill_;
};

// A name cut: its first `head` letters, an ellipsis, and its letters `from`
// up to `to` (none where `from` is `to`), followed by another ellipsis where
// they do not end it.
struct Cut {
    int head = 0, from = 0, to = 0;
};

// The cuts of one name in one room.
class NameCuts {
public:
    NameCuts(const QFont& font, const QString& name, const std::vector<qreal>& widths, bool fill)
        : name_(name), bounds_(letterBounds(name)), lines_(font, widths, fill) {}
    int count() const { return int(bounds_.size()) - 1; }
    QString part(int a, int b) const { return name_.mid(bounds_[size_t(a)], bounds_[size_t(b)] - bounds_[size_t(a)]); }
    QString text(const Cut& c) const {
        QString text = part(0, c.head).trimmed() + kEllipsis;
        if (c.from < c.to) text += part(c.from, c.to).trimmed();
        if (c.from < c.to && c.to < count()) text += kEllipsis;
        return text;
    }
    int letters(const Cut& c) const { return lettersOf(part(0, c.head)) + lettersOf(part(c.from, c.to)); }
    QStringList lines(const Cut& c) const { return lines_.of(text(c)); }
    // The cut with the most first letters the room holds beside the letters
    // `from` to `to`; none (head 0) where the room holds none.
    Cut widest(int from, int to) const {
        // The most first letters the lines could hold, the blanks where
        // they break left out.
        const qreal room = lines_.total() - lines_.advance(text(Cut{0, from, to}));
        int head = 0;
        while (head + 1 < from && lines_.advance(part(0, head + 1).remove(QLatin1Char(' '))) <= room) ++head;
        for (; head > 0; --head) {
            const Cut c{head, from, to};
            // The ellipsis stands for a letter at least.
            if (lettersOf(part(head, from)) > 0 && !lines(c).isEmpty()) return c;
        }
        return Cut{0, from, to};
    }
    // Whether the cut reads as `other`: it starts with the cut's first
    // letters, ends with its last and holds the letters between.
    bool readsAs(const Cut& c, const QString& other) const {
        QString pattern = QRegularExpression::escape(part(0, c.head).trimmed()) + QStringLiteral(".+");
        if (c.from < c.to) {
            pattern += QRegularExpression::escape(part(c.from, c.to).trimmed());
            if (c.to < count()) pattern += QStringLiteral(".+");
        }
        return QRegularExpression(QStringLiteral("^(?:%1)$").arg(pattern), QRegularExpression::DotMatchesEverythingOption)
            .match(other)
            .hasMatch();
    }
    // The last letter of the name that differs from `other`'s letter as far
    // from its end; -1 where the name is the end of `other`.
    int lastDiffering(const QString& other) const {
        const std::vector<int> theirs = letterBounds(other);
        int a = count(), b = int(theirs.size()) - 1;
        while (a > 0 && b > 0 &&
               part(a - 1, a) == other.mid(theirs[size_t(b - 1)], theirs[size_t(b)] - theirs[size_t(b - 1)])) {
            --a;
            --b;
        }
        return a - 1;
    }
    // The first letter of the word letter `i` stands in (a Chinese
    // character is a word of its own).
    int wordStart(int i) const {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Word, name_);
        finder.setPosition(bounds_[size_t(i)]);
        const int start = finder.isAtBoundary() ? bounds_[size_t(i)] : finder.toPreviousBoundary();
        return int(std::lower_bound(bounds_.begin(), bounds_.end(), std::max(start, 0)) - bounds_.begin());
    }

private:
    QString name_;
    std::vector<int> bounds_;
    Lines lines_;
};

// The cut that keeps, beside the first letters, the name's letters `from`
// to `last` at least: its end from the start of `from`'s word, or from
// `from`, or else a part of its end from `from`, the longest the room
// holds beside `least` first letters. Of those, the first that keeps
// `least` first letters (or all before `from`), else the first that keeps
// `least` letters in all, else the one that keeps the most; none (head 0)
// where the room holds none.
Cut keeping(const NameCuts& cuts, int from, int last, int least) {
    const int n = cuts.count();
    std::vector<Cut> tried;
    const auto keepsFirst = [&](const Cut& c) {
        tried.push_back(c);
        return c.head > 0 && lettersOf(cuts.part(0, c.head)) >= std::min(least, lettersOf(cuts.part(0, from)));
    };
    const int word = cuts.wordStart(from);
    if (word > 0 && word < from && keepsFirst(cuts.widest(word, n))) return tried.back();
    if (keepsFirst(cuts.widest(from, n))) return tried.back();
    for (int to = n - 1; to > last; --to)
        if (keepsFirst(cuts.widest(from, to))) return tried.back();
    Cut most{0, from, n};
    for (const Cut& c : tried) {
        if (c.head == 0) continue;
        if (cuts.letters(c) >= least) return c;
        if (most.head == 0 || cuts.letters(c) > cuts.letters(most)) most = c;
    }
    return most;
}

// The cut of the name that keeps its first letters and those that tell it
// apart from `others`: cut at its end first; while it reads as another
// name, it keeps the letters of its end from the last one that differs
// from that name's (keeping). None (head 0) where the room holds none.
Cut apart(const NameCuts& cuts, const QStringList& others, int least) {
    const int n = cuts.count();
    Cut cut = cuts.widest(n, n);
    int from = n, last = 0;
    while (cut.head > 0) {
        int differs = from;
        for (const QString& other : others) {
            if (!cuts.readsAs(cut, other)) continue;
            const int d = cuts.lastDiffering(other);
            differs = std::min(differs, d);
            last = std::max(last, d);
        }
        if (differs >= from || differs < 1) break;   // apart, or nothing more tells it apart
        from = differs;
        const Cut kept = keeping(cuts, from, last, least);
        if (kept.head == 0) break;
        cut = kept;
    }
    return cut;
}

}  // namespace

QStringList breakName(const QFont& font, const QString& name, const std::vector<qreal>& widths) {
    return Lines(font, widths).of(name);
}

QStringList cutName(const QFont& font, const QString& given, const QStringList& beside, const std::vector<qreal>& widths) {
    const QString name = given.simplified();
    const QStringList whole = breakName(font, name, widths);
    if (!whole.isEmpty()) return whole;
    const int least = std::min(kLettersKept, lettersOf(name));
    QStringList others;
    for (const QString& other : beside)
        if (other.simplified() != name) others << other.simplified();
    // Where a blank ends a line before the room is full, the lines that
    // fill it with a word broken with a hyphen show the whole name, or
    // keep more of its letters where those keep too few.
    const QStringList wholeFilled = Lines(font, widths, true).of(name);
    if (!wholeFilled.isEmpty()) return wholeFilled;
    const NameCuts atBlanks(font, name, widths, false), filled(font, name, widths, true);
    const Cut cut = apart(atBlanks, others, least);
    if (cut.head > 0 && atBlanks.letters(cut) >= least) return atBlanks.lines(cut);
    const Cut more = apart(filled, others, least);
    if (more.head > 0 && (cut.head == 0 || filled.letters(more) > atBlanks.letters(cut))) return filled.lines(more);
    return cut.head > 0 ? atBlanks.lines(cut) : QStringList{QString(kEllipsis)};
}

void setElidedText(QLabel* label, const QString& name, const QStringList& beside, const QString& prefix) {
    const QString whole = prefix + name;
    const Fit fit(label, whole);
    label->ensurePolished();   // a style sheet may set the font
    // The label first takes the free room beside it, up to its whole text.
    const int missing = widestLine(label->font(), whole) - textRoomWidth(label);
    if (missing > 0) widen(label, missing, QStyle::visualAlignment(label->layoutDirection(), label->alignment()));
    // The name takes the room its prefix leaves (the line measured whole
    // may come out a pixel wider than its parts).
    QString shown;
    qreal room = textRoomWidth(label) - QFontMetricsF(label->font()).horizontalAdvance(prefix);
    do {
        shown = prefix + cutName(label->font(), name, beside, {room}).value(0);
        room -= 1;
    } while (widestLine(label->font(), shown) > textRoomWidth(label) && room > 0);
    label->setProperty(kWholeTextProperty, whole);
    label->setProperty(kElidedTextProperty, shown);
    label->setProperty(kNameProperty, name);
    label->setProperty(kNamePrefixProperty, prefix);
    label->setProperty(kNamesBesideProperty, beside);
    label->setText(shown);
}

bool giveRoom(QLabel* label) {
    const Fit fit(label, shownTexts(label).join(QLatin1Char('\n')));
    label->ensurePolished();   // a style sheet may set the font
    if (label->text().isEmpty()) return true;
    if (label->wordWrap()) {
        // Its lines break at its blanks: the widest word needs the room.
        const int missing = widestWord(label->font(), label->text()) - textRoomWidth(label);
        return missing <= 0 ||
               widen(label, missing, QStyle::visualAlignment(label->layoutDirection(), label->alignment()));
    }
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    int need = 0;
    if (rich) {
        QTextDocument doc;
        doc.setDefaultFont(label->font());
        doc.setDocumentMargin(0);
        doc.setHtml(label->text());
        need = qCeil(doc.idealWidth());
    } else {
        need = widestLine(label->font(), label->text());
    }
    const int missing = need - textRoomWidth(label);
    if (missing <= 0) return true;
    if (widen(label, missing, QStyle::visualAlignment(label->layoutDirection(), label->alignment()))) return true;
    const QRect wide = label->geometry();
    // Still too wide: a plain text breaks its lines at their blanks into
    // lines of the room, when the free room above and below holds them.
    const QString text = label->text();
    if (rich || !text.contains(QLatin1Char(' '))) return false;
    const int room = textRoomWidth(label);
    if (!wordsFit(label->font(), text, room)) return false;
    const int lines = wrappedHeight(label->font(), text, room);
    const int height = std::max(wide.height(), lines + 2 * label->margin() + wide.height() - label->contentsRect().height());
    const QRect column = freeRoom(label);
    if (height > column.height()) return false;
    const int top = std::clamp(wide.center().y() - height / 2, column.top(), column.bottom() + 1 - height);
    label->setWordWrap(true);
    label->setProperty(kWrappedByFitProperty, true);
    label->setGeometry(wide.x(), top, wide.width(), height);
    return true;
}

void nameList(QWidget* w, const QString& list) { w->setProperty(kListProperty, list); }

void standApart(QWidget* w) {
    // A name no other widget carries.
    nameList(w, QStringLiteral("apart:%1").arg(quintptr(w), 0, 16));
}

QString listOf(const QWidget* w) { return w->property(kListProperty).toString(); }

int lineHeight(const QFont& font) {
    const QFontMetrics metrics(font);
    return metrics.ascent() + metrics.descent();
}

int marksAbove(const QFont& font, const QString& text) {
    const QFontMetrics metrics(font);
    const QString first = text.section(QLatin1Char('\n'), 0, 0);
    return first.isEmpty() ? 0 : std::max(0, -metrics.boundingRect(first).top() - metrics.ascent());
}

int marksAbove(const QFont& font, const QStringList& texts) {
    int rise = 0;
    for (const QString& text : texts) rise = std::max(rise, marksAbove(font, text));
    return rise;
}


void fitHeight(QWidget* w) {
    const Fit fit(w, shownTexts(w).join(QLatin1Char('\n')));
    w->ensurePolished();   // a style sheet may set the font
    // A label's plain text takes a line for each of its lines, or for each
    // line its words wrap into.
    int height = lineHeight(w->font());
    auto* label = qobject_cast<const QLabel*>(w);
    if (label && label->textFormat() != Qt::RichText && !Qt::mightBeRichText(label->text())) {
        if (!label->wordWrap())
            height *= label->text().count(QLatin1Char('\n')) + 1;
        else
            height = std::max(height, wrappedHeight(w->font(), label->text(), textRoomWidth(label)));
    }
    // The marks rising over its first line: room over it, and under it too
    // for a line centred in it.
    const bool atFoot = label && (label->alignment() & Qt::AlignBottom);
    height += (atFoot ? 1 : 2) * marksAbove(w->font(), shownTexts(w).value(0));
    const int missing = height - textRoomHeight(w);
    if (missing <= 0) return;
    const QRect g = w->geometry();
    // Within the free room above and below it: growing past it would draw
    // over its neighbours. What that room does not hold needs room from the
    // page.
    const QRect free = freeRoom(w);
    const int grown = std::min(g.height() + missing, std::max(g.height(), free.height()));
    int top = g.y() - (grown - g.height()) / 2;
    if (grown > g.height()) top = std::clamp(top, free.top(), free.bottom() + 1 - grown);
    // Never above the top of its parent, which would cut what it draws there.
    if (w->parentWidget() && !w->isWindow()) top = std::max(top, std::min(g.y(), 0));
    w->setGeometry(g.x(), top, g.width(), grown);
}

int textBaseline(const QWidget* w) {
    w->ensurePolished();   // a style sheet may set the font, border and padding
    const QFontMetrics fm(w->font());
    const int line = fm.ascent() + fm.descent();
    // A text centred in `r`, as the styles draw it.
    auto centredIn = [&](const QRect& r) { return r.y() + qRound((r.height() - line) / 2.0) + fm.ascent(); };
    if (auto* edit = qobject_cast<const QLineEdit*>(w)) {
        // As the line edit places its line in its text rectangle.
        const QRect r = lineEditTextRect(edit);
        int top = r.y() + (r.height() - line + 1) / 2;
        if (edit->alignment() & Qt::AlignTop) top = r.y() + kLineEditVerticalMargin;
        else if (edit->alignment() & Qt::AlignBottom) top = r.bottom() + 1 - line - kLineEditVerticalMargin;
        return w->y() + top + fm.ascent();
    }
    if (auto* combo = qobject_cast<const QComboBox*>(w)) {
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.editable = combo->isEditable();
        opt.frame = combo->hasFrame();
        opt.subControls = QStyle::SC_All;
        return w->y() + centredIn(combo->style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                                 QStyle::SC_ComboBoxEditField, combo));
    }
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(button);
        opt.text = button->text();
        return w->y() + centredIn(button->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, button));
    }
    QRect r = w->contentsRect();
    if (auto* label = qobject_cast<const QLabel*>(w)) {
        const int m = label->margin();
        r.adjust(m, m, -m, -m);
        const int lines = label->text().count(QLatin1Char('\n')) + 1;
        if (label->alignment() & Qt::AlignTop) return w->y() + r.y() + fm.ascent();
        if (label->alignment() & Qt::AlignBottom) return w->y() + r.bottom() + 1 - lines * line + fm.ascent();
        return w->y() + r.y() + qRound((r.height() - lines * line) / 2.0) + fm.ascent();
    }
    return w->y() + centredIn(r);
}

void alignCaption(QLabel* caption, const QWidget* field) {
    const QString text = caption->text();
    if (caption->wordWrap() || text.contains(QLatin1Char('\n')) || caption->parentWidget() != field->parentWidget())
        return;
    // A fit of its own: the caption fitted again later starts from its page's
    // place, not from where its line put it for another text.
    const Fit fit(caption, shownTexts(caption).join(QLatin1Char('\n')));
    caption->ensurePolished();
    const QFontMetrics fm(caption->font());
    caption->setAlignment((caption->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
    const int above = caption->contentsRect().top() + caption->margin();
    const int below = caption->height() - caption->contentsRect().bottom() - 1 + caption->margin();
    const QRect g = caption->geometry();
    caption->setGeometry(g.x(), textBaseline(field) - fm.ascent() - above, g.width(),
                         above + fm.ascent() + fm.descent() + below);
}

void setFittedText(QLabel* label, const QString& text, int formSize, bool pixels) {
    // The same fit once more (the same text, language and form size, the
    // label where and as the last one left it) would end where it is: the
    // label is neither laid out nor drawn anew (a page refreshed as its
    // menu returns to it moved its labels to their page's place and back).
    const QString fitFor = QStringLiteral("%1\n%2%3\n%4")
                               .arg(g_language)
                               .arg(formSize)
                               .arg(pixels ? QLatin1String("px") : QLatin1String("pt"))
                               .arg(text);
    if (label->text() == text && label->property(kSetFittedForProperty).toString() == fitFor &&
        label->property(kFittedPlaceProperty).toRect() == label->geometry() &&
        label->property(kSetFittedFontProperty).value<QFont>() == label->font())
        return;
    {
        const Fit fit(label, text, true);
        label->setText(text);
        QFont font = label->font();
        pixels ? font.setPixelSize(formSize) : font.setPointSize(formSize);
        const bool fits = shrinkToFit(font, text, label->contentsRect().width());
        label->setFont(font);
        if (!fits) giveRoom(label);
        fitHeight(label);
    }
    label->setProperty(kSetFittedForProperty, fitFor);
    label->setProperty(kSetFittedFontProperty, label->font());
}

QString comboStyle(const QString& boxDeclarations) {
    return QStringLiteral("QComboBox{%1padding-left:%2px;}\nQComboBox::drop-down{border-style:none;width:0px;}")
        .arg(boxDeclarations)
        .arg(kComboTextIndent);
}

int comboTextRoom(const QComboBox* combo) {
    // A style sheet set before the box was first polished takes effect then.
    combo->ensurePolished();
    QStyleOptionComboBox opt;
    opt.initFrom(combo);
    opt.editable = combo->isEditable();
    opt.frame = combo->hasFrame();
    opt.subControls = QStyle::SC_All;
    return combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo).width();
}

void fitComboFont(QComboBox* combo) {
    // A box fitted again (its entries relabelled in another language)
    // starts from the font and place it had before its first fitting.
    static const char kFormFont[] = "panelFormFont";
    static const char kFormPlace[] = "panelFormPlace";
    if (!combo->property(kFormFont).isValid()) {
        combo->setProperty(kFormFont, combo->font());
        combo->setProperty(kFormPlace, combo->geometry());
    } else {
        combo->setFont(combo->property(kFormFont).value<QFont>());
        combo->setGeometry(combo->property(kFormPlace).toRect());
    }
    QString widest;
    for (int i = 0; i < combo->count(); ++i) {
        const QString entry = combo->itemText(i);
        if (widestLine(combo->font(), entry) > widestLine(combo->font(), widest)) widest = entry;
    }
    QFont font = combo->font();
    const bool fits = shrinkToFit(font, widest, comboTextRoom(combo));
    combo->setFont(font);
    if (!fits) widen(combo, widestLine(font, widest) - comboTextRoom(combo), Qt::AlignLeft);
}

void fitFieldFont(QLineEdit* field, const QFont& form) {
    field->ensurePolished();   // a style sheet may set the frame
    QFont font = form;
    shrinkToFit(font, field->text(), lineEditTextRect(field).width() - 2 * kLineEditTextInset - kCursorWidth);
    field->setFont(font);
}

void setStyledFittedText(QLabel* label, const QString& text, const QString& style, int px) {
    const Fit fit(label, text);
    QFont font = label->font();
    font.setPixelSize(px);
    const bool fits = shrinkToFit(font, text, label->contentsRect().width());
    label->setStyleSheet(style.arg(font.pixelSize()));
    label->setFont(font);
    label->setText(text);
    if (!fits) giveRoom(label);
}

QString imageOf(const QWidget* w) { return w ? w->property(kImageProperty).toString() : QString(); }

QPixmap grabScreen() { return pf::grabPanelScreen(); }

}  // namespace panel
