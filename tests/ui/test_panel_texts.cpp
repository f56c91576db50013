// How the panel sizes its texts and what the shot check holds them to:
// letters whose marks stack (Vietnamese "ể", "ậ"; a dot below over a grave
// on the next line) keep 11 px, an acute or a grave over a circumflex or a
// breve ("ế", "ắ") 13 px, a list is drawn at one size and gives its members
// room, and a number field has the room of its largest value.
#include <QFontMetricsF>
#include <QFrame>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "names_apart.h"
#include "resources/panel_images.h"
#include "support/panel_shots.h"
#include "ui/frame/panel.h"

namespace {

TEST(PanelText, StackedMarksAreTwoMarksOnALetterOrABelowOverAnAbove) {
    constexpr int kPlain = panel::kLeastTextPixels, kStacked = panel::kStackedMarkPixels,
                  kToneOnCap = panel::kToneOnCapPixels, kOnCapital = panel::kStackedOnCapitalPixels;
    struct Case {
        const char* text;
        bool stacked;
        int least;
    } cases[] = {
        {"Kiểm tra 1", true, kStacked},            // e, circumflex, hook above
        {"ễ ẫ ỗ ẵ", true, kStacked},               // a tilde over a circumflex or a breve
        {"ế", true, kToneOnCap},                   // e, circumflex, acute
        {"Số", true, kToneOnCap},                  // o, circumflex, acute
        {"chiều", true, kToneOnCap},               // e, circumflex, grave
        {"Bắt", true, kToneOnCap},                 // a, breve, acute
        {"ẰNG", true, kOnCapital},                 // A, breve, grave: a capital
        {"Ống kính", true, kOnCapital},            // O, circumflex, acute
        {"Ẫn", true, kOnCapital},                  // A, circumflex, tilde
        {"Ậ", true, kOnCapital},                   // A, circumflex, dot below
        {"ÂN Ă Ó", false, kPlain},                 // one mark on each capital
        {"Ở Ừ", false, kPlain},                    // the horn stands beside the capital
        {"o\u0302\u0301", true, kToneOnCap},      // taken apart already
        {"Cài đặt", true, kStacked},               // a, breve, dot below
        {"ậ", true, kStacked},                     // a, circumflex, dot below
        {"a\u0323\u0300", true, kStacked},         // a, dot below, grave
        {"Chạm vào màn\nhình nhanh", true, kStacked},   // the dot of "ạ" over the grave of "ì"
        {"é", false, kPlain},
        {"Kiem tra", false, kPlain},
        {"ờ ợ ừ", false, kPlain},                  // the horn stands beside the letter
        {"ô ă ó", false, kPlain},                  // one mark each
        {"Chạm vào màn hình nhanh", false, kPlain},   // one line: the marks stand side by side
        {"hình nhanh\nChạm", false, kPlain},       // a mark above over a mark below
        {"Горизонтальное смещение й", false, kPlain},
        {"加载扫描", false, kPlain},
        {"", false, kPlain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(panel::hasStackedMarks(text), c.stacked);
        EXPECT_EQ(panel::leastPixels(text), c.least);
    }
}

// The sizes come from the panel's own font: a letter's marks are counted as
// the pixel rows above its base letter holding a pixel over a third lit,
// drawn at four positions between pixels. An acute or a grave over a
// circumflex shares the circumflex's two rows at 11 px and has a row of its
// own from the size the panel keeps for it; a hook or a tilde over a
// circumflex has its own row at 11 px.
int markRows(const QString& letter, int pixels, qreal offset) {
    constexpr int kLit = 96;
    QFont font;
    font.setPixelSize(pixels);
    const QFontMetrics metrics(font);
    auto draw = [&](const QString& text) {
        QImage image(metrics.horizontalAdvance(text) + 8, metrics.height() + 8, QImage::Format_Grayscale8);
        image.fill(0);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QPointF(4 + offset, 4 + metrics.ascent()), text);
        return image;
    };
    auto litRow = [&](const QImage& image, int y) {
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > kLit) return true;
        return false;
    };
    const QImage base = draw(letter.normalized(QString::NormalizationForm_D).left(1));
    int baseTop = 0;
    while (baseTop < base.height() && !litRow(base, baseTop)) ++baseTop;
    const QImage marked = draw(letter);
    int rows = 0;
    for (int y = 0; y < baseTop; ++y) rows += litRow(marked, y) ? 1 : 0;
    return rows;
}

// Two marks over a capital take three rows at 13 px, where "Ấ", "Ầ", "Ẩ"
// and "Ẫ" read alike, and four, at three positions in four, from the size
// the panel keeps for them.
TEST(PanelText, MarksOverACapitalTakeFourRowsAtTheirSize) {
    const qreal offsets[] = {0, 0.25, 0.5, 0.75};
    for (const char* letter : {"Ấ", "Ầ", "Ẩ", "Ẫ"})
        for (qreal offset : offsets) EXPECT_LE(markRows(QString::fromUtf8(letter), panel::kToneOnCapPixels, offset), 3) << letter;
    for (const char* letter : {"Ấ", "Ầ", "Ẩ", "Ẫ", "Ắ", "Ằ", "Ẳ", "Ẵ", "Ế", "Ề", "Ể", "Ễ", "Ố", "Ồ", "Ổ", "Ỗ"}) {
        int four = 0;
        for (qreal offset : offsets) four += markRows(QString::fromUtf8(letter), panel::kStackedOnCapitalPixels, offset) >= 4;
        EXPECT_GE(four, 3) << letter;
    }
}

TEST(PanelText, MarkSizesAreThoseOfThePanelsFont) {
    const qreal offsets[] = {0, 0.25, 0.5, 0.75};
    for (const char* letter : {"ố", "ồ", "ầ", "ế", "ề"}) {
        SCOPED_TRACE(letter);
        const QString l = QString::fromUtf8(letter);
        for (qreal offset : offsets) {
            EXPECT_LE(markRows(l, 11, offset), 2) << offset;   // one mark to the eye
            EXPECT_GE(markRows(l, panel::kToneOnCapPixels, offset), 3) << offset;
        }
    }
    for (const char* letter : {"ể", "ẩ", "ổ", "ễ", "ẫ", "ỗ", "ẳ", "ẵ"}) {
        SCOPED_TRACE(letter);
        for (qreal offset : offsets) EXPECT_GE(markRows(QString::fromUtf8(letter), panel::kStackedMarkPixels, offset), 3);
    }
}

// A text with stacked marks is never fitted below the size they need, and
// a form size below that is raised to it; the others keep the 9 px floor.
TEST(PanelText, FittingKeepsStackedMarksAtTheirSize) {
    for (const char* text : {"Kiểm tra 1", "Số 1", "Kiem tra 1"}) {
        SCOPED_TRACE(text);
        const QString t = QString::fromUtf8(text);
        QFont small;
        small.setPixelSize(panel::kLeastTextPixels);
        EXPECT_FALSE(panel::shrinkToFit(small, t, 1));
        EXPECT_EQ(small.pixelSize(), panel::leastPixels(t));
        QFont points;
        points.setPointSize(6);
        EXPECT_TRUE(panel::shrinkToFit(points, t, 1000));
        EXPECT_TRUE(panel::readable(points, t));
    }
}

// A list takes the smallest size its members were fitted to, never below
// the size the marks of any of them need.
TEST(PanelText, AListIsDrawnAtOneSize) {
    QFrame frame;
    auto label = [&frame](const char* text, int pixels) {
        auto* l = new QLabel(QString::fromUtf8(text), &frame);
        QFont f = l->font();
        f.setPixelSize(pixels);
        l->setFont(f);
        return l;
    };
    QLabel* a = label("âm thanh", 13);
    QLabel* b = label("Trạng thái wifi", 10);
    panel::fitAsOne({a, b});
    EXPECT_EQ(a->font().pixelSize(), 10);
    EXPECT_EQ(b->font().pixelSize(), 10);
    QLabel* c = label("Cài đặt Thiết bị", 13);
    panel::fitAsOne({a, b, c});
    for (QLabel* l : {a, b, c}) EXPECT_EQ(l->font().pixelSize(), panel::kToneOnCapPixels);   // "ế"
}

// A list raised for the marks of one member gives the others the room their
// texts need at its size: a label widens into the free room beside it (up
// to the next widget, or the page's edge), or breaks its words onto lines
// in the free room above and below it; a name cut with an ellipsis is sized
// by its whole text and cut again at the list's size.
TEST(PanelText, AListRaisedGivesItsMembersRoom) {
    QFrame page;
    page.resize(320, 240);
    auto add = [&page](QWidget* w, const QRect& place, int pixels) {
        w->setParent(&page);
        w->setGeometry(place);
        QFont f = w->font();
        f.setPixelSize(pixels);
        w->setFont(f);
        return w;
    };
    auto label = [&](const char* text, const QRect& place, int pixels) {
        return static_cast<QLabel*>(add(new QLabel(QString::fromUtf8(text)), place, pixels));
    };
    // A timing beside the next tile's number, 10 px free between them (it
    // keeps 4 px from the number).
    QLabel* timing = label("3840x2160@120Hz", QRect(55, 28, 104, 12), 9);
    add(new QFrame, QRect(169, 10, 40, 40), 9);
    // A caption with a box right beside it: its words take two lines.
    QLabel* caption = label("Пиксель к пикселю", QRect(5, 125, 105, 20), 9);
    add(new QPushButton(QStringLiteral("x")), QRect(110, 125, 120, 20), 9);
    for (QLabel* other : {label("Состояние", QRect(5, 100, 120, 16), 9), label("X", QRect(5, 160, 10, 16), 9)})
        panel::standApart(other);
    // A name a PC gave, cut to its label after it took the free room up to
    // 4 px before the box beside it: its marks raise the list.
    QLabel* name = label("", QRect(5, 200, 80, 20), 9);
    add(new QPushButton(QStringLiteral("y")), QRect(150, 200, 40, 20), 9);
    const QString whole = QString::fromUtf8("Kiểm tra sân chính phía sau");
    panel::setElidedText(name, whole);
    panel::fitAsOne({timing, caption, name});
    for (QLabel* l : {timing, caption, name}) EXPECT_EQ(l->font().pixelSize(), panel::leastPixels(whole));
    EXPECT_LE(timing->geometry().right(), 164);
    EXPECT_TRUE(caption->wordWrap());
    EXPECT_EQ(caption->width(), 105);
    EXPECT_EQ(name->geometry().right(), 145);
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026))) << name->text().toStdString();
    EXPECT_TRUE(name->text().startsWith(QString::fromUtf8("Kiểm"))) << name->text().toStdString();
    panel::expectTextsFit(&page, QStringLiteral("raised list"));
}

// Names a PC gave break over their lines at the last blank a line holds,
// between two Chinese characters, or, where a word is wider than its line,
// inside it with a hyphen, two letters at least on either side; a name the
// lines do not hold is not broken.
TEST(PanelText, NamesBreakAtABlankInReachElseInsideAWordWithAHyphen) {
    struct Case {
        const char* name;
        std::vector<qreal> widths;
        const char* lines;   // "" where they do not hold it
    } cases[] = {
        {"Đầu vào chính", {40, 70}, "Đầu\nvào chính"},    // "Đầu v" fits the first line
        {"Камера левая", {50, 70}, "Каме-\nра левая"},    // "Камер-" fits, and leaves one letter
        {"Трансляция", {50, 50}, "Транс-\nляция"},
        {"演播厅主摄", {50, 50}, "演播厅\n主摄"},
        {"Máy chiếu sân khấu", {50, 50}, ""},
        {"HDMI1", {50, 50}, "HDMI1"},
    };
    QFont font;
    font.setPixelSize(panel::kToneOnCapPixels);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(panel::breakName(font, QString::fromUtf8(c.name), c.widths).join(QLatin1Char('\n')).toStdString(), c.lines);
    }
}

// Names a PC gave, cut to the rooms the pages give them (a source row's
// label of two lines, a home screen tile's line, an entry's line, a name
// line after its prefix), each line within its room: whole, or their first
// letters and those that tell them apart from the others, five at least.
TEST(PanelText, CutNamesKeepTheLettersThatTellThemApart) {
    const QStringList sets[] = {
        namesAlikeToTheirEnd(),
        {QStringLiteral("Conference Room Camera North A"), QStringLiteral("Conference Room Camera North B"),
         QStringLiteral("Camera North Hall"), QStringLiteral("Camera South Hall"), QStringLiteral("Camera"),
         QString::fromUtf8("Камера зала 1 слева"), QString::fromUtf8("Камера зала 2 слева")},
    };
    struct Room {
        int pixels;
        std::vector<qreal> widths;
    } rooms[] = {{panel::kToneOnCapPixels, {50, 50}}, {panel::kToneOnCapPixels, {110}}, {panel::kToneOnCapPixels, {87}},
                 {panel::kLeastTextPixels, {50, 50}}, {panel::kStackedOnCapitalPixels, {58, 58}}};
    for (const QStringList& names : sets) {
        for (const Room& room : rooms) {
            SCOPED_TRACE(::testing::Message() << room.pixels << " px, " << room.widths.size() << " lines of "
                                              << room.widths[0]);
            QFont font;
            font.setPixelSize(room.pixels);
            const QFontMetricsF metrics(font);
            QStringList shown;
            for (const QString& name : names) {
                const QStringList lines = panel::cutName(font, name, names, room.widths);
                ASSERT_LE(size_t(lines.size()), room.widths.size()) << name.toStdString();
                for (int l = 0; l < lines.size(); ++l)
                    EXPECT_LE(metrics.horizontalAdvance(lines[l]), room.widths[size_t(l)]) << lines[l].toStdString();
                shown << lines.join(QLatin1Char('\n'));
            }
            expectNamesToldApart(shown, names);
        }
    }
}

// A page of 320x240 and its texts at given sizes.
class PanelPage : public ::testing::Test {
protected:
    QFrame page;
    template <class W>
    W* add(const char* text, const QRect& place, int pixels) {
        auto* w = new W(QString::fromUtf8(text), &page);
        w->setGeometry(place);
        QFont f = w->font();
        f.setPixelSize(pixels);
        w->setFont(f);
        return w;
    }
    QLabel* label(const char* text, const QRect& place, int pixels) { return add<QLabel>(text, place, pixels); }
    void SetUp() override { page.resize(320, 240); }
};
using ShotCheck = PanelPage;

// A member a list raises is fitted again whatever an earlier fit left of it:
// words broken onto lines beside a box that has gone since widen into the
// room it left; a label never grows past the free room above and below it
// (its neighbours stay whole; what it lacks is for its page to give).
TEST_F(PanelPage, ARaisedMemberIsFittedAgainWhateverItsState) {
    QLabel* caption = label("Пиксель к пикселю", QRect(5, 100, 50, 20), 9);
    auto* box = new QFrame(&page);
    box->setGeometry(56, 100, 100, 20);
    ASSERT_TRUE(panel::giveRoom(caption));
    ASSERT_TRUE(caption->wordWrap());   // broken beside the box
    box->hide();
    QLabel* marked = label("Số", QRect(200, 10, 60, 20), 9);
    // A line squeezed between two boxes: 13 px of room, a 13 px text needs 17.
    QLabel* squeezed = label("Kiem", QRect(200, 150, 100, 13), 9);
    auto* above = new QFrame(&page);
    above->setGeometry(200, 130, 100, 20);
    auto* below = new QFrame(&page);
    below->setGeometry(200, 163, 100, 20);
    panel::fitAsOne({caption, marked, squeezed});
    for (QLabel* l : {caption, marked, squeezed}) EXPECT_EQ(l->font().pixelSize(), panel::kToneOnCapPixels);
    EXPECT_LE(panel::widestLine(caption->font(), QStringLiteral("пикселю")), caption->contentsRect().width());
    EXPECT_FALSE(squeezed->geometry().intersects(above->geometry()));
    EXPECT_FALSE(squeezed->geometry().intersects(below->geometry()));
    delete squeezed;
    panel::expectTextsFit(&page, QStringLiteral("fitted again"));
}

TEST_F(ShotCheck, ReportsStackedMarksBelowTheirSize) {
    QLabel* test = label("Kiểm tra 1", QRect(10, 10, 100, 20), 10);
    EXPECT_NONFATAL_FAILURE(panel::expectTextsFit(&page, QStringLiteral("stacked")),
                            "has stacked marks drawn below 11 px");
    QFont whole = test->font();
    whole.setPixelSize(panel::kStackedMarkPixels);
    test->setFont(whole);
    panel::expectTextsFit(&page, QStringLiteral("stacked"));   // no failure
    label("Chạm vào màn\nhình nhanh", QRect(150, 60, 150, 40), 9);
    EXPECT_NONFATAL_FAILURE(panel::expectTextsFit(&page, QStringLiteral("stacked")), "hình nhanh");
}

// An acute or a grave over a circumflex or a breve merges with it below
// 13 px: the check finds those letters from its own table.
TEST_F(ShotCheck, ReportsAToneOnACircumflexBelowItsSize) {
    for (const char* text : {"Số lượng hàng tủ", "Bù đắp theo chiều ngang", "Dấu\nvết1"}) {
        SCOPED_TRACE(text);
        QLabel* l = label(text, QRect(10, 10, 250, 60), 11);
        EXPECT_NONFATAL_FAILURE(panel::expectTextsFit(&page, QStringLiteral("tone on cap")),
                                "has stacked marks drawn below 13 px");
        QFont whole = l->font();
        whole.setPixelSize(13);
        l->setFont(whole);
        panel::expectTextsFit(&page, QStringLiteral("tone on cap"));   // no failure
        delete l;
    }
}

// Two marks over a capital read alike below 15 px; drawn at that size they
// rise above the line's ascent, and a label a line high cuts them: the
// check asks the room over a centred line for them (and under it, as the
// line is centred), and the panel's fitting gives it.
TEST_F(ShotCheck, ReportsMarksOverACapitalBelowTheirSizeOrCutAboveTheLine) {
    const QString text = QString::fromUtf8("Ống kính Ấn");
    QLabel* l = label("Ống kính Ấn", QRect(10, 10, 250, 20), panel::kToneOnCapPixels);
    EXPECT_NONFATAL_FAILURE(panel::expectTextsFit(&page, QStringLiteral("capital")), "has stacked marks drawn below 15 px");
    QFont raised = l->font();
    raised.setPixelSize(panel::kStackedOnCapitalPixels);
    l->setFont(raised);
    ASSERT_GT(panel::marksAbove(raised, text), 0);
    l->setGeometry(10, 10, 250, panel::lineHeight(raised));
    EXPECT_NONFATAL_FAILURE(panel::expectTextsFit(&page, QStringLiteral("capital")), "is cut");
    panel::fitHeight(l);
    EXPECT_EQ(l->height(), panel::lineHeight(raised) + 2 * panel::marksAbove(raised, text));   // centred
    panel::expectTextsFit(&page, QStringLiteral("capital"));   // no failure
    // Drawn so, the marks' ink is whole: as many lit rows as in a label
    // twice as high, and only the lowest line of it cut off by a label a
    // line high.
    l->setStyleSheet(QStringLiteral("background:black;color:white"));
    auto litRows = [l](int height) {
        l->resize(l->width(), height);
        const QImage drawn = l->grab().toImage();
        int rows = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            bool lit = false;
            for (int x = 0; x < drawn.width(); ++x) lit = lit || qGray(drawn.pixel(x, y)) > 32;
            rows += lit;
        }
        return rows;
    };
    const int fitted = l->height();
    EXPECT_EQ(litRows(fitted), litRows(2 * fitted));
    EXPECT_LT(litRows(panel::lineHeight(raised)), litRows(2 * fitted));
}

// A label draws its rich text clipped to the text's document: the marks
// rising over a capital on the first line need room inside it, whatever
// room the label has around it.
TEST_F(ShotCheck, ReportsMarksOverACapitalCutAtTheTopOfRichText) {
    QLabel* l = label("", QRect(10, 10, 100, 40), panel::kStackedOnCapitalPixels);
    l->setText(QString::fromUtf8("<font color=#ffffff>Ống</font>"));
    EXPECT_NONFATAL_FAILURE(panel::expectTextsFit(&page, QStringLiteral("rich")), "is cut");
    l->setText(QString::fromUtf8("<table cellspacing=0 cellpadding=0><tr><td style='padding-top:3px'>"
                                 "<font color=#ffffff>Ống</font></td></tr></table>"));
    panel::expectTextsFit(&page, QStringLiteral("rich"));   // no failure
}

// A name on a card stays inside the card's line.
TEST_F(ShotCheck, ReportsANameOfAListOfEntriesOverItsCardsLine) {
    auto* card = new QFrame(&page);
    card->setGeometry(10, 10, 100, 40);
    card->setStyleSheet(QStringLiteral("border:1px solid #CCCCCC;"));
    QLabel* name = label("Stage", QRect(12, 15, 99, 14), 10);
    panel::nameList(name, QStringLiteral("names"));
    EXPECT_NONFATAL_FAILURE(panel::expectTextsFit(&page, QStringLiteral("card")), "paints over the line of QFrame");
    name->setGeometry(12, 15, 97, 14);
    panel::expectTextsFit(&page, QStringLiteral("card"));   // no failure
}

TEST_F(ShotCheck, ReportsAListInTwoSizesUnlessAMemberStandsApart) {
    label("Hiệu ứng", QRect(10, 10, 150, 20), 13);
    QLabel* wifi = label("Trạng thái wifi", QRect(10, 40, 80, 20), 10);   // the same column
    EXPECT_NONFATAL_FAILURE(panel::expectTextsFit(&page, QStringLiteral("list")), "is drawn at different sizes");
    // A row of buttons, by their middles.
    auto* check = add<QPushButton>("Считать", QRect(40, 150, 104, 30), 13);
    auto* recover = add<QPushButton>("Восстановить", QRect(170, 150, 104, 30), 9);
    panel::standApart(wifi);
    EXPECT_NONFATAL_FAILURE(panel::expectTextsFit(&page, QStringLiteral("row")), "Восстановить");
    recover->setFont(check->font());
    panel::expectTextsFit(&page, QStringLiteral("apart"));   // no failure
}

// The names of a list of entries, each entry a frame of its own, are one
// list when they carry one list name: one size across the entries.
TEST_F(ShotCheck, ReportsANamedListInTwoSizesAcrossItsEntries) {
    QLabel* names[2];
    for (int i = 0; i < 2; ++i) {
        auto* entry = new QFrame(&page);
        entry->setGeometry(10 + 100 * i, 100, 95, 50);
        names[i] = new QLabel(QString::fromUtf8(i ? "Số 1" : "HDMI1"), entry);
        names[i]->setGeometry(3, 14, 90, 17);
        QFont f = names[i]->font();
        f.setPixelSize(i ? 13 : 10);
        names[i]->setFont(f);
    }
    panel::expectTextsFit(&page, QStringLiteral("unnamed"));   // no failure: not said to be one list
    for (QLabel* l : names) panel::nameList(l, QStringLiteral("entry names"));
    EXPECT_NONFATAL_FAILURE(panel::expectTextsFit(&page, QStringLiteral("named")), "is drawn at different sizes");
}

// A text that holds in its own label but runs under another text, or under
// a box stacked above it, is cut all the same.
TEST_F(ShotCheck, ReportsATextDrawnOverAnotherOrCovered) {
    QLabel* caption = label("Chế độ căn chỉnh\nmàn hình", QRect(10, 10, 150, 34), 13);
    QLabel* next = label("Bù đắp theo chiều ngang", QRect(10, 36, 170, 22), 13);
    EXPECT_NONFATAL_FAILURE(panel::expectTextsFit(&page, QStringLiteral("over")), "are drawn over each other");
    next->move(10, 46);
    panel::expectTextsFit(&page, QStringLiteral("apart"));   // no failure
    next->move(10, 150);
    // A list under the caption, filled, stacked above it and over its last line.
    auto* list = new QFrame(&page);
    list->setStyleSheet(QStringLiteral("background-color: rgb(33, 36, 53);"));
    list->setGeometry(5, 40, 200, 60);
    EXPECT_NONFATAL_FAILURE(panel::expectTextsFit(&page, QStringLiteral("covered")), "is covered by QFrame");
    // A frame drawn around the caption hides none of it.
    list->setStyleSheet(QStringLiteral("border: 1px solid #FFFFFF;"));
    list->setGeometry(caption->geometry().adjusted(-2, -2, 2, 2));
    panel::expectTextsFit(&page, QStringLiteral("framed"));   // no failure
}

// A button's text that fits inside its frame but touches it reads as part
// of the frame: it keeps 2 px clear of it at each side, its padding counted.
TEST_F(ShotCheck, ReportsAButtonTextTouchingItsFrame) {
    const QString framed = QStringLiteral("color: #FFFFFF; border: 1px solid #FFFFFF;");
    auto* next = add<QPushButton>("Bước tiếp theo", QRect(10, 10, 97, 36), 13);   // 95 px in 95
    next->setStyleSheet(framed);
    EXPECT_NONFATAL_FAILURE(panel::expectTextsFit(&page, QStringLiteral("touching")), "touches its frame");
    next->resize(101, 36);
    panel::expectTextsFit(&page, QStringLiteral("clear"));   // no failure
    next->setStyleSheet(framed + QStringLiteral("padding: 0 2px;"));
    panel::expectTextsFit(&page, QStringLiteral("padded"));   // no failure: the padding is the room kept clear
}

// A text broken onto lines that leaves its "…" alone on the last one reads
// as a line of its own.
TEST_F(ShotCheck, ReportsPunctuationAloneOnALine) {
    QLabel* tip = label("Đang đọc,xin vui lòng chờ …", QRect(10, 10, 200, 60), 15);
    tip->setWordWrap(true);
    EXPECT_NONFATAL_FAILURE(panel::expectTextsFit(&page, QStringLiteral("alone")), "leaves \"…\" alone on its line");
    tip->setText(QString::fromUtf8("Đang đọc,xin vui lòng chờ\u00A0…"));
    panel::expectTextsFit(&page, QStringLiteral("kept with its word"));   // no failure
}

TEST_F(ShotCheck, ReportsANumberFieldTooNarrowForItsLargestValue) {
    auto* field = add<QLineEdit>("0", QRect(10, 10, 34, 24), 13);
    panel::expectTextsFit(&page, QStringLiteral("shown value"));   // "0" fits
    panel::setNumberRange(field, 0, 65535);
    EXPECT_NONFATAL_FAILURE(panel::expectTextsFit(&page, QStringLiteral("largest")), "\"65535\" in QLineEdit");
    long value = 0;
    EXPECT_TRUE(panel::numberInRange(field, &value));
    field->setText(QStringLiteral("65536"));
    EXPECT_FALSE(panel::numberInRange(field, &value));
}

// A menu entry's caption is drawn into its icon; the check reads the
// caption's ink from the button as drawn, so a caption drawn larger than
// its image records is found: cut at its room's sides ("evice inf"), or
// whole and larger than the size the other checks take from the record.
TEST_F(ShotCheck, ReportsAMenuCaptionDrawnLargerThanItsRecord) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* image;   // an entry of the main or the settings menu
        int larger;          // pixels the caption is drawn above its record
        const char* fault;   // nullptr: none
    } cases[] = {
        {"en_machinestate", 0, nullptr},
        {"en_machinestate", 4, "\"Device info\" of entry is drawn at another size than the"},
        {"en_custommode", 4, "\"User mode\" of entry is drawn at another size than the"},
        {"en_test_chart", 0, nullptr},
        {"en_test_chart", 4, "\"Test\" of entry is drawn at another size than the"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.image) + " +" + std::to_string(c.larger));
        auto* entry = new QPushButton(&page);
        entry->setObjectName(QStringLiteral("entry"));
        entry->setStyleSheet(QStringLiteral("background-color: rgb(33, 36, 53);border:2px;border-radius:10px;padding:2px 4px"));
        entry->setGeometry(48, 47, 110, 80);
        const QString drawn = QStringLiteral(":/png/%1.png").arg(QLatin1String(c.image));
        panel::setIcon(entry, drawn, QSize());   // the program's own image, its resources loaded
        QImage image(drawn);
        ASSERT_FALSE(image.isNull());
        const QStringList room = image.text(QLatin1String(panel_images::kCaptionRoomKey)).split(QLatin1Char(','));
        ASSERT_EQ(room.size(), 4);
        const QRect roomRect(room[0].toInt(), room[1].toInt(), room[2].toInt(), room[3].toInt());
        if (c.larger) {
            // The caption drawn anew, larger; its record stays.
            QPainter p(&image);
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.fillRect(QRect(0, roomRect.top(), image.width(), image.height() - roomRect.top()), Qt::transparent);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            p.setRenderHint(QPainter::Antialiasing);
            QFont font(image.text(QLatin1String(panel_images::kCaptionFontKey)));
            font.setPixelSize(image.text(QLatin1String(panel_images::kCaptionPixelsKey)).toInt() + c.larger);
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(roomRect, Qt::AlignCenter, image.text(QLatin1String(panel_images::kCaptionKey)));
        }
        const QString file = dir.filePath(QString::fromLatin1(c.image) + QStringLiteral(".png"));
        ASSERT_TRUE(image.save(file));
        panel::setIcon(entry, file, image.size());
        if (c.fault)
            EXPECT_NONFATAL_FAILURE(panel::expectTextsFit(&page, QStringLiteral("entry")), c.fault);
        else
            panel::expectTextsFit(&page, QStringLiteral("entry"));   // no failure
        delete entry;
    }
}

}  // namespace
