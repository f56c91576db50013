// Input names, list order, name styles and icons.
#include <QLabel>
#include <QVariant>
#include <gtest/gtest.h>

#include "ui/frame/panel.h"
#include "ui/frame/sourceinfo.h"

namespace {

// Checks the sourceinfo lookups against literal tables, so a changed name, icon path or colour
// fails here. The first test goes from source id to name, position, style and icon, the second
// from list position back to id and name. Together they pin both directions of the mapping,
// including the results for values outside it. The last test covers how the second style joins a
// name and a count.
const QString kWhite = QStringLiteral("<font style = 'font-size:9px' color = #ffffff >%1</font>");
const QString kGreen0 = QStringLiteral("<font style = 'font-size:9px' color = #51BB28 >%1</font>");
const QString kGreen1 = QStringLiteral("<font style = 'font-size:9px' color = #12BB32 >%1</font>");
const QString kBlue = QStringLiteral("<font style = 'font-size:9px' color = #4777ff >%1</font>");

struct IdRow {
    unsigned char id;
    const char* name;          // by source id
    // An unknown id also gives 0, the position of id 2, so 0 alone doesn't prove that the id is
    // known.
    unsigned char position;    // list position of the id
    QString style0;
    QString style1;            // name template before the count; empty: no style 1
    const char* plain;         // "" = label left unchanged
    const char* online;
    const char* offline;
};

TEST(SourceInfo, EveryIdMapsToItsNamePositionStylesAndIcons) {
    const IdRow rows[] = {
        {0, "EXT", 5, kWhite, kWhite, ":/png/HDMI.png", ":/png/extlv.png", ":/png/HDMI.png"},
        {1, "DVI", 4, kWhite, kWhite, ":/png/DVI.png", ":/png/dvilv.png", ":/png/DVI.png"},
        {2, "HDMI1", 0, kWhite, kWhite, ":/png/HDMI13.png", ":/png/HDMI13_lv.png", ":/png/HDMI13_1.png"},
        {3, "HDMI2", 1, kWhite, kWhite, ":/png/HDMI13.png", ":/png/HDMI13_lv.png", ":/png/HDMI13_1.png"},
        {4, "HDMI3", 2, kGreen0, kGreen1, ":/png/HDMI20.png", ":/png/HDMI20_lv.png", ":/png/HDMI20.png"},
        {5, "HDMI4", 3, kGreen0, kGreen1, ":/png/HDMI20.png", ":/png/HDMI20_lv.png", ":/png/HDMI20.png"},
        {6, "", 0, kWhite, QString(), "", "", ""},
        {7, "", 0, kWhite, QString(), "", "", ""},
        {255, "", 0, kWhite, QString(), "", "", ""},
    };
    for (const IdRow& r : rows) {
        SCOPED_TRACE(int(r.id));
        EXPECT_EQ(sourceinfo::get_source_name_by_sourceid(r.id), QString::fromLatin1(r.name));
        EXPECT_EQ(sourceinfo::get_listseq_by_source_id(r.id), r.position);
        EXPECT_EQ(sourceinfo::get_source_specialstyle0_by_sourceid(r.id), r.style0);
        // "Cam" is no source's name, so a match shows that the text comes from the argument and
        // not from the id.
        const QString style1 = sourceinfo::get_source_specialstyle1_by_sourceid(r.id, QStringLiteral("Cam"), 0);
        if (r.style1.isEmpty()) {
            EXPECT_TRUE(style1.isEmpty());
        } else {   // a count of 0 still shows "(0)"
            EXPECT_EQ(style1, r.style1.arg(QStringLiteral("Cam")) + kBlue.arg("(") + kBlue.arg("0") + kBlue.arg(")"));
        }

        QLabel plain, online, offline;
        // The marker tells a label that was left alone from one that was cleared: ids 6, 7 and 255
        // must still show "before".
        for (QLabel* l : {&plain, &online, &offline}) l->setProperty("panelImage", QStringLiteral("before"));
        sourceinfo::set_source_pixmap(&plain, r.id);
        sourceinfo::set_sourceonline_pixmap(&online, r.id, 1);
        sourceinfo::set_sourceonline_pixmap(&offline, r.id, 0);
        const auto expectImage = [](const QLabel& l, const char* path) {
            EXPECT_EQ(panel::imageOf(&l), *path ? QString::fromLatin1(path) : QStringLiteral("before"));
        };
        expectImage(plain, r.plain);
        expectImage(online, r.online);
        expectImage(offline, r.offline);
    }
}

TEST(SourceInfo, ListPositionsMapToIdsAndNames) {
    struct Row {
        unsigned char position;
        unsigned char id;
        const char* name;
    };
    // Positions 6 and 200 lie past the list and give id 0, which is also EXT's id, yet their name
    // is empty. Looking the name up through the returned id would wrongly give "EXT".
    const Row rows[] = {{0, 2, "HDMI1"}, {1, 3, "HDMI2"}, {2, 4, "HDMI3"}, {3, 5, "HDMI4"},
                        {4, 1, "DVI"},   {5, 0, "EXT"},   {6, 0, ""},      {200, 0, ""}};
    for (const Row& r : rows) {
        EXPECT_EQ(sourceinfo::get_source_id_by_listseq(r.position), r.id) << int(r.position);
        EXPECT_EQ(sourceinfo::get_source_name_by_listseq(r.position), QString::fromLatin1(r.name)) << int(r.position);
    }
}

TEST(SourceInfo, Style1WritesTheCountInDecimal) {
    EXPECT_EQ(sourceinfo::get_source_specialstyle1_by_sourceid(2, QStringLiteral("HDMI1"), 3),
              kWhite.arg("HDMI1") + kBlue.arg("(") + kBlue.arg("3") + kBlue.arg(")"));
    // A name holding "%1" must come out literally. Were the count filled in by a later arg() on
    // the joined text, "%1 x" would turn into "40 x".
    EXPECT_EQ(sourceinfo::get_source_specialstyle1_by_sourceid(5, QStringLiteral("%1 x"), 40),
              kGreen1.arg("%1 x") + kBlue.arg("(") + kBlue.arg("40") + kBlue.arg(")"));
}

}  // namespace
