// The network address page and the serial port view: fields from the
// settings, the keypad, Apply with its checks of every octet, and leaving.
#include <QApplication>
#include <QKeyEvent>

#include "core/utils.h"
#include "settings_pages_fixture.h"
#include "support/cut_points.h"
#include "support/keypad_shots.h"
#include "ui/frame/my_lineedit.h"
#include "ui/frame/numberkeyboard.h"
#include "ui/settings/linkwlan.h"

using namespace panel;

namespace {

// Each test starts from a known address, mask and gateway and from an empty command history. The
// page's fields and focus rows share one numbering that the tests rely on: 0 to 3 are the address,
// 4 to 7 the mask, 8 to 11 the gateway, 12 is Apply and 13 is Cancel. Helpers either work the
// keypad as a user would or write a field directly.
class NetworkTest : public SettingsPagesTest {
protected:
    void SetUp() override {
        SettingsPagesTest::SetUp();
        openPanel();
        g_str_ip = QStringLiteral("192.168.1.199");
        g_srt_mask = QStringLiteral("255.255.255.0");
        g_str_gateway = QStringLiteral("192.168.1.1");
        // Cleared last, so that history() holds only commands run after the setup and an empty
        // history proves the page ran none.
        pf::shell::clearHistory();
    }
    // The twelve fields as one dotted text per address.
    static QString shown(linkwlan* page, int group) {
        QStringList parts;
        // Group 2 starts at field 8, so its parts are fields 8 to 11. An empty field still adds an
        // empty part, which keeps all three dots in the result.
        for (int i = 0; i < 4; ++i) parts << page->octet(group * 4 + i)->text();
        return parts.join(QLatin1Char('.'));
    }
    // Types `digits` on the open keypad with the knob and OK, then its OK.
    static void typeOnOpenKeypad(const QString& digits) {
        NumberKeyboard* kb = g_numberkeyboard;
        // Only the release is sent: the keypad moves its focus and presses its keys on that event.
        const auto release = [kb](int k) {
            QKeyEvent e(QEvent::KeyRelease, k, Qt::NoModifier);
            QApplication::sendEvent(kb, &e);
        };
        // Steps right until the focus is on the target. The focus wraps at the end, so any key is
        // reached from any start, but a target that is no key index would keep the loop going for
        // good.
        const auto pressKey = [&](uint8_t target) {
            while (kb->ui_select != target) release(Qt::Key_F5);
            release(Qt::Key_F6);
        };
        // Keys 1 to 9 have the indexes 0 to 8, hence the subtraction of '1', while 0 has an index
        // of its own. "254" thus presses the indexes 1, 4 and 3. The text must hold digits only.
        for (QChar c : digits) pressKey(c == QLatin1Char('0') ? uint8_t(NumberKeyboard::KEY_0) : uint8_t(c.toLatin1() - '1'));
        pressKey(NumberKeyboard::KEY_OK);
    }
    // Writes past the keypad, so a test can also place texts such as "1a" or an empty one.
    static void setOctet(linkwlan* page, int i, const char* text) { page->octet(i)->setText(QString::fromLatin1(text)); }
    // Returns the whole file, so comparing two reads shows a change to any setting in it, not just
    // to the address.
    std::string ini() const { return readFile("/data/configs/tcpip.ini"); }
};

TEST_F(NetworkTest, FieldsAreSplitFromTheSettings) {
    g_str_gateway = QStringLiteral("10.1");   // fewer parts fill only their fields
    linkwlan* page = open(g_linkwlan, PAGE_LINK_WLAN);
    EXPECT_EQ(shown(page, 0), QStringLiteral("192.168.1.199"));
    EXPECT_EQ(shown(page, 1), QStringLiteral("255.255.255.0"));
    // The two parts of "10.1" fill fields 8 and 9; fields 10 and 11 stay empty and leave the two
    // trailing dots.
    EXPECT_EQ(shown(page, 2), QStringLiteral("10.1.."));
    EXPECT_EQ(page->ui_select, 0);
    delete page;
    panel::shootLanguages(QStringLiteral("linkwlan"), [] { return open(g_linkwlan, PAGE_LINK_WLAN); });
    panel::shootKeypadLanguages(
        QStringLiteral("linkwlan_keypad"), [] { return open(g_linkwlan, PAGE_LINK_WLAN); },
        {"lineEditIp1", "lineEditIp2", "lineEditIp3", "lineEditIp4", "lineEditMask1", "lineEditMask2", "lineEditMask3",
         "lineEditMask4", "lineEditGate1", "lineEditGate2", "lineEditGate3", "lineEditGate4"});
}

TEST_F(NetworkTest, FocusWrapsAndFieldsRestAsOneFramedBox) {
    linkwlan* page = open(g_linkwlan, PAGE_LINK_WLAN);
    // Left on row 0 wraps to the last row, 13, so field 0 shows its resting style and Cancel its
    // focused one.
    key(KEY_LEFT);
    EXPECT_EQ(page->ui_select, linkwlan::kCancelRow);
    EXPECT_TRUE(page->row(0)->styleSheet().contains(QLatin1String("border-left:1px solid")));
    EXPECT_FALSE(page->row(0)->styleSheet().contains(QLatin1String("border-right")));
    EXPECT_EQ(page->row(13)->styleSheet(), QStringLiteral("color:rgb(255,255,255);border:1px solid rgb(255,171,84);"));
    key(KEY_RIGHT);
    EXPECT_EQ(page->ui_select, 0);
    EXPECT_TRUE(page->row(0)->styleSheet().contains(QLatin1String("border:1px solid rgb(255,171,84)")));
    // Four steps from row 0 end on row 4, the first mask field. The whole address group is then at
    // rest: row 3 draws the right edge of the shared box and the inner row 1 draws no left edge.
    for (int i = 0; i < 4; ++i) key(KEY_RIGHT);
    EXPECT_TRUE(page->row(3)->styleSheet().contains(QLatin1String("border-right:1px solid")));
    EXPECT_FALSE(page->row(1)->styleSheet().contains(QLatin1String("border-left")));
}

TEST_F(NetworkTest, ApplyUnchangedDoesNothing) {
    watchSyncCodes();
    const std::string before = ini();
    open(g_linkwlan, PAGE_LINK_WLAN);
    // Two steps left from row 0 pass Cancel at 13 and stop on Apply at 12.
    key(KEY_LEFT);
    key(KEY_LEFT);   // Apply
    key(KEY_OK);
    // With all fields equal to the settings, Apply must leave no trace in any of the three places:
    // commands, file and sync codes.
    EXPECT_TRUE(pf::shell::history().empty());
    EXPECT_EQ(ini(), before);
    EXPECT_TRUE(syncCodes().empty());
}

TEST_F(NetworkTest, GatewayTypedOnTheKeypadIsApplied) {
    watchSyncCodes();
    linkwlan* page = open(g_linkwlan, PAGE_LINK_WLAN);
    for (int i = 0; i < 11; ++i) key(KEY_RIGHT);   // the last gateway octet
    // The key that opens the keypad and the check that works it go to run() together, because the
    // check needs the keypad while it is still open.
    panel::run({panel::key(KEY_OK), check([] {
                    ASSERT_TRUE(g_numberkeyboard->isVisible());
                    EXPECT_EQ(g_numberkeyboard->titleText(), QStringLiteral("IP"));
                    EXPECT_EQ(g_numberkeyboard->shownText(), QStringLiteral("1"));
                    // The first digit replaces the shown 1 and the next two append, so the result
                    // is 254 and not 1254.
                    typeOnOpenKeypad(QStringLiteral("254"));
                })});
    EXPECT_EQ(page->octet(11)->text(), QStringLiteral("254"));
    EXPECT_EQ(g_linkwlan, page);
    // One step right from row 11 is Apply at 12.
    keys({KEY_RIGHT, KEY_OK});
    EXPECT_EQ(g_str_gateway, QStringLiteral("192.168.1.254"));
    const std::string file = ini();
    EXPECT_NE(file.find("GateWay=192.168.1.254"), std::string::npos) << file;
    EXPECT_NE(file.find("IPAddress=192.168.1.199"), std::string::npos) << file;
    // The whole list is compared, so the order counts too. The host route to the gateway comes
    // before the default route through it, since a default route is refused while its gateway
    // cannot be reached.
    const std::vector<std::string> expected = {
        "sync",
        "ifconfig eth0 &>/dev/null",
        "route del default wlan0",
        "ifconfig eth0 192.168.1.199 netmask 255.255.255.0",
        "route add -host 192.168.1.254 dev eth0",
        "route add default gw 192.168.1.254 metric 100",
        "route add -host 255.255.255.255 eth0",
        "route del 255.255.255.255 wlan1",
    };
    EXPECT_EQ(pf::shell::history(), expected);
    // Exactly one code is expected, although Apply writes three settings.
    EXPECT_EQ(syncCodes(), std::vector<int>{SYNC_PARA_CHANGED});
    EXPECT_EQ(page->ui_select, linkwlan::kApplyRow);   // the page stays on Apply
}

// The address, mask and gateway of an Apply reach the settings file in one
// store: cut at any point, it holds the three old ones or the three new ones.
TEST_F(NetworkTest, AnApplyCutAtAnyPointLeavesTheOldOrTheNewAddressWhole) {
    const std::string before = ini();
    linkwlan* page = open(g_linkwlan, PAGE_LINK_WLAN);
    const char* const typed[] = {"10", "0", "0", "5", "255", "255", "0", "0", "10", "0", "0", "1"};
    for (int i = 0; i < 12; ++i) setOctet(page, i, typed[i]);
    // The old trio is read before any Apply, as the reference for every cut that comes before the
    // new file is in place.
    const std::string oldTrio = storedAddress(), newTrio = "10.0.0.5 255.255.0.0 10.0.0.1";
    ASSERT_EQ(oldTrio, "192.168.1.199 255.255.255.0 192.168.1.1");

    // A first run without a cut lists the file operations of an Apply; their number sets how many
    // cut points the loop below goes through.
    const cuts::Cut whole = cuts::cutAt(cuts::kNoCut, [page] { page->on_Button_net_apply_clicked(); });
    ASSERT_FALSE(whole.killed);
    EXPECT_EQ(storedAddress(), newTrio);
    EXPECT_EQ(whole.renames(), 1u) << "the three settings in one store";
    for (size_t at = 0; at < whole.done.size(); ++at) {
        SCOPED_TRACE("cut before file operation " + std::to_string(at));
        // Each round starts from the old file again, because an earlier round may have got far
        // enough to store the new one.
        writeFile("/data/configs/tcpip.ini", before);
        const cuts::Cut cut = cuts::cutAt(at, [page] { page->on_Button_net_apply_clicked(); });
        ASSERT_TRUE(cut.killed);
        // The rename is the moment of the switch: a cut before it must leave the old trio, a cut
        // after it the new one, and no cut a mix of both.
        EXPECT_EQ(storedAddress(), cut.renames() ? newTrio : oldTrio);
    }
}

// An Apply whose settings cannot be stored applies nothing: the page shows
// the address the device keeps, under the notice that the save failed, in
// every language.
TEST_F(NetworkTest, AnApplyThatCannotBeStoredShowsTheFailureAndKeepsTheOldAddress) {
    watchSyncCodes();
    const std::string before = ini();
    // Indexed by the language code, so the order of the texts must follow the codes.
    const char* const texts[] = {"保存失败!", "Save failed!", "Сохранение не удалось!", "Lưu thất bại!"};
    for (uint8_t language : panel::languages()) {
        g_language = language;
        SCOPED_TRACE(int(language));
        linkwlan* page = open(g_linkwlan, PAGE_LINK_WLAN);
        const char* const typed[] = {"10", "0", "0", "5", "255", "255", "0", "0", "10", "0", "0", "1"};
        for (int i = 0; i < 12; ++i) setOctet(page, i, typed[i]);
        // Set only after the page is open and its fields are filled, so the failing write is the
        // one made by Apply.
        pf::fault::setFileFault(pf::fault::FileOp::Write, true);
        panel::run({panel::keys({KEY_LEFT, KEY_LEFT, KEY_OK}),   // Apply: the notice runs its loop
                    panel::check([&] {
                        pf::fault::clearFileFaults();
                        ASSERT_TRUE(g_tip->isVisible());
                        QLabel* text = g_tip->contentFrame()->findChild<QLabel*>();
                        ASSERT_NE(text, nullptr);
                        EXPECT_EQ(text->text(), QString::fromUtf8(texts[language]));
                        EXPECT_EQ(shown(page, 0), QStringLiteral("192.168.1.199"));
                        EXPECT_EQ(shown(page, 1), QStringLiteral("255.255.255.0"));
                        EXPECT_EQ(shown(page, 2), QStringLiteral("192.168.1.1"));
                        const QString shot = panel::inLanguage(QStringLiteral("linkwlan_save_failed"));
                        panel::saveShot(panel::grabScreen(), shot);
                        panel::expectTextsFit(g_tip, shot);
                        panel::expectTextsFit(page, shot);
                        // Runs the notice's showing time out, which ends its loop and lets run()
                        // return.
                        ticks(TIP::kShowTicks);
                    })});
        // Repeated in case the check above never ran, as a fault left on would carry over into the
        // next language.
        pf::fault::clearFileFaults();
        EXPECT_FALSE(g_tip->isVisible());
        EXPECT_EQ(page->ui_select, linkwlan::kApplyRow);
        // The globals must hold the old values as well, or they would differ from the file, which
        // is unchanged.
        EXPECT_EQ(g_str_ip, QStringLiteral("192.168.1.199"));
        EXPECT_EQ(g_srt_mask, QStringLiteral("255.255.255.0"));
        EXPECT_EQ(g_str_gateway, QStringLiteral("192.168.1.1"));
        EXPECT_EQ(ini(), before);
        EXPECT_TRUE(pf::shell::history().empty()) << "no network command for an address not stored";
        EXPECT_TRUE(syncCodes().empty());
        panel::shootInLanguage(page, QStringLiteral("linkwlan_after_save_failed"));
        delete page;
    }
}

TEST_F(NetworkTest, MaskFieldsOpenTheKeypadTitledMask) {
    open(g_linkwlan, PAGE_LINK_WLAN);
    // Five steps reach row 5, the second mask octet, which holds 255.
    for (int i = 0; i < 5; ++i) key(KEY_RIGHT);
    panel::run({panel::key(KEY_OK), check([] {
                    EXPECT_EQ(g_numberkeyboard->titleText(), QStringLiteral("Mask"));
                    EXPECT_EQ(g_numberkeyboard->shownText(), QStringLiteral("255"));
                    g_numberkeyboard->on_Button_close_clicked();
                })});
    EXPECT_EQ(g_linkwlan->octet(5)->text(), QStringLiteral("255"));
}

// One text for an octet field and the text that Apply should make of it.
struct OctetCase {
    const char* typed;
    const char* stored;   // nullptr: refused
};

class TypedOctet : public NetworkTest, public ::testing::WithParamInterface<OctetCase> {};

// Uses field 6, the third octet of the mask. A refused text must change nothing but the focus and
// the field's colour; an accepted one must reach the setting, the file and the field in the same
// form.
TEST_P(TypedOctet, IsRefusedOrStoredCanonical) {
    const OctetCase& c = GetParam();
    // Starting from 7 matters because an unchanged Apply runs no command: 0, 10 and 255 all differ
    // from it, so the history check for accepted texts holds.
    g_srt_mask = QStringLiteral("255.255.7.0");   // every accepted octet is a change
    const std::string before = ini();
    linkwlan* page = open(g_linkwlan, PAGE_LINK_WLAN);
    setOctet(page, 6, c.typed);   // third mask octet
    page->ui_select = linkwlan::kApplyRow;
    key(KEY_OK);
    if (!c.stored) {
        EXPECT_TRUE(pf::shell::history().empty());
        EXPECT_EQ(ini(), before);
        EXPECT_EQ(g_srt_mask, QStringLiteral("255.255.7.0"));
        EXPECT_EQ(page->ui_select, 6);   // the bad octet, in red
        EXPECT_TRUE(page->row(6)->styleSheet().contains(QLatin1String("rgb(255,0,0)")));
        EXPECT_TRUE(page->row(linkwlan::kApplyRow)->styleSheet().contains(QLatin1String("rgb(255, 255, 255)")));
    } else {
        const QString mask = QStringLiteral("255.255.%1.0").arg(QLatin1String(c.stored));
        EXPECT_EQ(g_srt_mask, mask);
        EXPECT_NE(ini().find("SubNetMask=" + mask.toStdString()), std::string::npos);
        EXPECT_EQ(page->octet(6)->text(), QLatin1String(c.stored));
        EXPECT_FALSE(pf::shell::history().empty());
    }
}

// The values 255 and 256 mark the upper edge of the range. The others cover an empty field, a text
// that is too long, a letter after a digit, and zero.
INSTANTIATE_TEST_SUITE_P(Cases, TypedOctet,
                         ::testing::Values(OctetCase{"", nullptr}, OctetCase{"256", nullptr},
                                           OctetCase{"999", nullptr}, OctetCase{"1234", nullptr},
                                           OctetCase{"1a", nullptr}, OctetCase{"0", "0"},
                                           OctetCase{"010", "10"}, OctetCase{"255", "255"}));

TEST_F(NetworkTest, FirstBadOctetOfSeveralIsFocused) {
    linkwlan* page = open(g_linkwlan, PAGE_LINK_WLAN);
    // The later field is spoiled first, so the test shows that the focus goes to the lowest bad
    // field, 2, and not to the one edited first.
    setOctet(page, 9, "300");
    setOctet(page, 2, "");
    page->ui_select = linkwlan::kApplyRow;
    key(KEY_OK);
    EXPECT_EQ(page->ui_select, 2);
    EXPECT_EQ(g_str_ip, QStringLiteral("192.168.1.199"));
}

TEST_F(NetworkTest, BackAndCancelDropEditsAndReturnToTheMenu) {
    // Both ways out get the same checks, each with an edit pending in field 3.
    for (bool cancel : {false, true}) {
        openMenus();
        linkwlan* page = open(g_linkwlan, PAGE_LINK_WLAN);
        setOctet(page, 3, "7");
        // Left from row 0 wraps to Cancel, and OK presses it.
        if (cancel) keys({KEY_LEFT, KEY_OK});
        else key(KEY_BACK);
        EXPECT_EQ(g_linkwlan, nullptr);
        EXPECT_EQ(g_page_focus, PAGE_LINK_OPTION);
        EXPECT_TRUE(pf::shell::history().empty());
        EXPECT_EQ(g_str_ip, QStringLiteral("192.168.1.199"));
        panel::settle();
        // Each round opens its own menus, so the ones from this round are removed here.
        delete g_option;
    }
}

TEST_F(NetworkTest, SerialViewShowsFixedTextsAndOnlyLeaves) {
    openMenus();
    linkcom* page = open(g_linkcom, PAGE_LINK_COM);
    // The language changes while the page is open, so the texts must come from language_changed()
    // and not only from the opening.
    g_language = LANG_ENGLISH;
    page->language_changed();
    EXPECT_EQ(text(page, "label_com"), QStringLiteral("Serial port"));
    EXPECT_EQ(text(page, "Button_baud"), QStringLiteral("115200"));
    EXPECT_EQ(text(page, "pushButton"), QStringLiteral("8"));
    EXPECT_EQ(text(page, "pushButton_2"), QStringLiteral("1"));
    // None of these keys may close the view or replace it; Back and Mode are the ways out tested
    // below.
    keys({KEY_LEFT, KEY_RIGHT, KEY_OK});
    EXPECT_EQ(g_linkcom, page);
    key(KEY_BACK);
    EXPECT_EQ(g_linkcom, nullptr);
    EXPECT_EQ(g_page_focus, PAGE_LINK_OPTION);
    // Back has closed the first view, so Mode needs a new one.
    open(g_linkcom, PAGE_LINK_COM);
    key(KEY_MODE);
    EXPECT_EQ(g_linkcom, nullptr);
    expectUserModesOnTop();
}

TEST_F(NetworkTest, SerialViewScreens) {
    panel::shootLanguages(QStringLiteral("linkcom"), [] { return open(g_linkcom, PAGE_LINK_COM); });
}

}  // namespace
