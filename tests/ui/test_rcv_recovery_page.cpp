// The receiving-card recovery page: Query and Recovery posted to the FPGA
// manager, the busy rule, the result area and its blocking rule, refresh by
// sync code, back and mode.
#include <QFontMetrics>
#include <QPushButton>

#include "card_pages_fixture.h"
#include "core/syncupdate.h"
#include "ui/cards/card_ops.h"
#include "ledout/rcv_report.h"

namespace {

using panel::KEY_BACK;
using panel::KEY_LEFT;
using panel::KEY_MODE;
using panel::KEY_OK;
using panel::KEY_RIGHT;

const char kFocused[] = "color:rgb(255, 255, 255);border:1px solid rgb(255,171,84);";
const char kPlain[] = "color:rgb(255, 255, 255);border:1px solid rgb(255, 255, 255);";

class RecoveryPageTest : public CardPageTest {
protected:
    // What the FPGA manager hands over at the end of a check that found a card.
    void handOver(const QString& entry) {
        rcv_report::cardFound(entry);
        panel::settle();
    }
    static QString query() { return in(g_rcv_recovery, "Button_check")->styleSheet(); }
    static QString recovery() { return in(g_rcv_recovery, "Button_self_covery")->styleSheet(); }
};

TEST_F(RecoveryPageTest, FreshPageKnobAndRecoveryWithoutResult) {
    openPanel();
    manager();
    g_language = LANG_ENGLISH;
    rcv_recovery* page = openRecovery();
    ASSERT_NE(page->emptyLabel(), nullptr);
    EXPECT_EQ(page->emptyLabel()->text(), "No receiving cards that need to be updated!");
    EXPECT_EQ(query(), kFocused);
    EXPECT_EQ(recovery(), kPlain);
    panel::press(KEY_RIGHT);
    EXPECT_EQ(page->ui_select, 1);
    EXPECT_EQ(recovery(), kFocused);
    panel::press(KEY_RIGHT);
    EXPECT_EQ(page->ui_select, 0);
    panel::press(KEY_LEFT);
    EXPECT_EQ(page->ui_select, 1);
    panel::press(KEY_OK);                        // Recovery without a result: focus to Query
    EXPECT_EQ(page->ui_select, 0);
    EXPECT_EQ(query(), kFocused);
    EXPECT_EQ(g_send_para.operation(), 0);
    EXPECT_EQ(g_qround_bar, nullptr);
}

TEST_F(RecoveryPageTest, QueryPostsOnceAndTheRingBlocksEveryKey) {
    openPanel();
    manager();
    g_advancedoption = new AdvancedOption();
    rcv_recovery* page = openRecovery();
    page->result_list = QStringList{QStringLiteral("01/02/03/04")};
    page->result_count = 1;
    page->rcv_self_recovery_file_list();
    panel::press(KEY_OK);
    EXPECT_EQ(g_send_para.word(), SEND_OP_RECOVERY_CHECK);
    ASSERT_NE(g_qround_bar, nullptr);
    EXPECT_EQ(page->result_count, 0);            // Query clears the shown result
    EXPECT_NE(page->emptyLabel(), nullptr);

    // A second OK, the knob, back and mode do nothing while the ring is up.
    g_send_para.setWord(0);                      // even with the request already taken
    panel::press({KEY_OK, KEY_RIGHT, KEY_LEFT, KEY_BACK, KEY_MODE});
    EXPECT_EQ(g_send_para.operation(), 0);
    EXPECT_EQ(page->ui_select, 0);
    EXPECT_EQ(g_rcv_recovery, page);
    EXPECT_EQ(g_custommode, nullptr);
    emit page->sig_qround_bar_update(100);
    EXPECT_EQ(g_qround_bar, nullptr);

    // An operation still posted (by the protocol, or not yet reset) refuses OK.
    g_send_para.setWord(SEND_OP_RECOVERY);
    panel::press(KEY_OK);
    EXPECT_EQ(g_send_para.word(), SEND_OP_RECOVERY);
    EXPECT_EQ(g_qround_bar, nullptr);
    g_send_para.setWord(0);

    // Back re-translates the menu below.
    QLabel* menuTitle = g_advancedoption->findChild<QLabel*>();
    const QString chineseTitle = menuTitle->text();
    g_language = LANG_RUSSIAN;
    panel::press(KEY_BACK);
    EXPECT_EQ(g_rcv_recovery, nullptr);
    EXPECT_EQ(g_page_focus, PAGE_ADVANCED_OPTION);
    EXPECT_NE(menuTitle->text(), chineseTitle);
}

TEST_F(RecoveryPageTest, ResultsAreDrawnAndARedCardBlocksRecovery) {
    openPanel();
    manager();
    g_language = LANG_ENGLISH;
    rcv_recovery* page = openRecovery();
    struct Case {
        const char* entry;
        const char* colour;
        bool blocked;
    };
    const Case cases[] = {{"01/02/05/04", "#FF0000", true}, {"01/02/03/04", "#FFFFFF", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        handOver(QString::fromLatin1(c.entry));
        page->syncUpdate(SYNC_PARA_CHANGED);     // what the manager's sync code causes
        ASSERT_NE(page->slotLabel(0), nullptr);
        const QString expected = QStringLiteral("Find Screen01, LED02, Rcv<font color = %1 >%2</font>")
                                     .arg(QString::fromLatin1(c.colour), QString::fromLatin1(c.entry).mid(6, 2));
        EXPECT_EQ(page->slotLabel(0)->text(), expected);
        EXPECT_EQ(page->slotLabel(0)->styleSheet(), "background-color:#4777FF;color: #FFFFFF;");   // file_select 0
        EXPECT_EQ(page->recovery_blocked, c.blocked);
        panel::press({KEY_RIGHT, KEY_OK});
        EXPECT_EQ(g_send_para.operation(), c.blocked ? 0 : SEND_OP_RECOVERY);
        EXPECT_EQ(g_qround_bar != nullptr, !c.blocked);
        if (g_qround_bar) emit page->sig_qround_bar_update(100);
        g_send_para.setWord(0);
        panel::press(KEY_RIGHT);                 // back to Query
    }
    g_language = LANG_CHINESE;
    page->language_changed();
    EXPECT_EQ(page->slotLabel(0)->text(), "发现 屏幕01, 网口LED02, 接收卡<font color = #FFFFFF >03</font>");

    // A short entry is left out of the area.
    page->result_list = QStringList{QStringLiteral("01/02/03")};
    page->rcv_self_recovery_file_list();
    EXPECT_EQ(page->slotLabel(0), nullptr);
}

TEST_F(RecoveryPageTest, RecoveryNeedsAResultStillShown) {
    openPanel();
    manager();
    rcv_recovery* page = openRecovery();
    handOver(QStringLiteral("01/01/02/04"));
    panel::press(KEY_OK);                        // Query: the result is no longer shown
    ASSERT_NE(g_qround_bar, nullptr);
    emit page->sig_qround_bar_update(100);       // the check ends without answer: the list stays
    g_send_para.setWord(0);
    EXPECT_FALSE(page->result_list.isEmpty());
    panel::press({KEY_RIGHT, KEY_OK});
    EXPECT_EQ(g_send_para.operation(), 0);
    EXPECT_EQ(g_qround_bar, nullptr);
    EXPECT_EQ(page->ui_select, 0);
}

TEST_F(RecoveryPageTest, SyncRedrawsOnNinetyNineOrAnAnsweredCard) {
    openPanel();
    rcv_recovery* page = openRecovery();
    g_send_para.setCheckResult(rcv_op::CHECK_ALL_GOOD);
    page->result_list = QStringList{QStringLiteral("01/01/02/04")};
    page->result_count = 1;
    page->syncUpdate(SYNC_PARA_CHANGED);         // no answer: only the language is looked at
    EXPECT_EQ(page->slotLabel(0), nullptr);
    page->syncUpdate(SYNC_RCV_RESULT);
    ASSERT_NE(page->slotLabel(0), nullptr);
    page->result_count = 0;
    g_send_para.setCheckResult(1);   // a card answered
    page->syncUpdate(SYNC_PARA_CHANGED);
    EXPECT_EQ(page->slotLabel(0), nullptr);
    EXPECT_NE(page->emptyLabel(), nullptr);
}

// A request the FPGA manager ends on an error: the result area says which
// and why in the page's language (a failed Query alone, without "nothing to
// update"; a failed Recovery below the card still listed) until the next
// operation starts.
TEST_F(RecoveryPageTest, AFailedOperationShowsWhyUntilTheNextOneStarts) {
    openPanel();
    manager();
    QObject::connect(ram, &QevRamPara::sig_update_para, SyncUpdate::pInstance(), &SyncUpdate::para_sync,
                     Qt::UniqueConnection);
    rcv_recovery* page = openRecovery();
    auto failed = [](uint8_t op, RcvFailure why) {
        rcv_report::failed(PAGE_RCV_RECOVERY, op, why);
        panel::settle();
    };
    // The failure's two lines read whole: as wide and as high as the label.
    auto readsWhole = [page] {
        QLabel* l = page->failureLabel();
        ASSERT_NE(l, nullptr);
        const QFontMetrics m(l->font());
        EXPECT_LE(panel::widestLine(l->font(), l->text()), l->contentsRect().width()) << l->text().toStdString();
        EXPECT_LE(m.lineSpacing() + m.height(), l->contentsRect().height()) << l->text().toStdString();
        EXPECT_TRUE(panel::readable(l->font())) << l->text().toStdString();
    };

    failed(SEND_OP_RECOVERY_CHECK, RcvFailure::BAD_FILE);
    struct Language {
        uint8_t language;
        const char* text;
    };
    const Language check[] = {{LANG_CHINESE, "查询失败!\n文件已损坏"},
                              {LANG_ENGLISH, "Query failed!\nThe file is damaged"},
                              {LANG_RUSSIAN, "Считывание не удалось!\nФайл повреждён"},
                              {LANG_VIETNAMESE, "Tìm hiểu thất bại!\nTập tin bị hỏng"}};
    for (const Language& l : check) {
        g_language = l.language;
        page->language_changed();
        EXPECT_EQ(page->emptyLabel(), nullptr);
        ASSERT_NE(page->failureLabel(), nullptr);
        EXPECT_EQ(page->failureLabel()->text(), QString::fromUtf8(l.text));
        readsWhole();
    }

    setLanguage(LANG_ENGLISH);
    handOver(QStringLiteral("01/01/03/04"));
    failed(SEND_OP_RECOVERY, RcvFailure::NO_DATA);
    ASSERT_NE(page->slotLabel(0), nullptr);   // the card stays listed
    ASSERT_NE(page->failureLabel(), nullptr);
    EXPECT_EQ(page->failureLabel()->text(), "Recovery failed!\nThe file holds no data for this card");
    EXPECT_GE(page->failureLabel()->y(), page->slotLabel(0)->geometry().bottom());
    readsWhole();

    // Recovery again: the failure goes while it runs.
    panel::press({KEY_RIGHT, KEY_OK});
    ASSERT_EQ(g_send_para.operation(), SEND_OP_RECOVERY);
    EXPECT_EQ(page->failureLabel(), nullptr);
    emit page->sig_qround_bar_update(100);
    g_send_para.setWord(0);
    failed(SEND_OP_RECOVERY, RcvFailure::NO_CARD);
    // Query: the failure goes, the empty text shows.
    panel::press({KEY_RIGHT, KEY_OK});
    ASSERT_EQ(g_send_para.operation(), SEND_OP_RECOVERY_CHECK);
    EXPECT_EQ(page->failureLabel(), nullptr);
    EXPECT_NE(page->emptyLabel(), nullptr);
    emit page->sig_qround_bar_update(100);
    g_send_para.setWord(0);

    // Every reason of each operation reads whole in every language.
    for (uint8_t op : {SEND_OP_RECOVERY_CHECK, SEND_OP_RECOVERY})
        for (RcvFailure why : {RcvFailure::FPGA_DOWN, RcvFailure::NO_FILE, RcvFailure::MANY_FILES, RcvFailure::BAD_FILE,
                               RcvFailure::NO_DATA, RcvFailure::NO_CARD})
            for (uint8_t language : {LANG_CHINESE, LANG_ENGLISH, LANG_RUSSIAN, LANG_VIETNAMESE}) {
                SCOPED_TRACE(std::to_string(op) + " " + std::to_string(int(why)) + " " + std::to_string(language));
                g_language = language;
                page->operation_failed(op, why);
                page->rcv_self_recovery_file_list();
                readsWhole();
            }
}

TEST_F(RecoveryPageTest, ModeKeyClosesThePageAndTheAdvancedMenu) {
    openPanel();
    g_advancedoption = new AdvancedOption();
    panel::chainPage(g_advancedoption);
    g_advancedoption->show();
    openRecovery();
    panel::press(KEY_MODE);
    panel::settle();
    EXPECT_EQ(g_rcv_recovery, nullptr);
    EXPECT_EQ(g_advancedoption, nullptr);
    EXPECT_EQ(g_mode_shortcut_key, 1);
    ASSERT_NE(g_custommode, nullptr);
    EXPECT_EQ(g_page_focus, PAGE_CUSTOM_MODE);
}

TEST_F(RecoveryPageTest, Shots) {
    openPanel();
    manager();
    for (uint8_t language : panel::languages()) {
        g_language = language;
        rcv_recovery* page = openRecovery();
        auto shoot = [page](const char* name) { panel::shootInLanguage(page, QStringLiteral("rcv_recovery_") + name); };
        shoot("empty");
        handOver(QStringLiteral("01/02/05/04"));
        page->rcv_self_recovery_file_list();
        shoot("blocked");
        handOver(QStringLiteral("01/02/03/04"));
        page->rcv_self_recovery_file_list();
        panel::press({KEY_RIGHT, KEY_OK});
        ASSERT_NE(g_qround_bar, nullptr);
        emit page->sig_qround_bar_update(60);
        shoot("recovering");
        emit page->sig_qround_bar_update(100);
        page->operation_failed(SEND_OP_RECOVERY, RcvFailure::NO_DATA);
        page->rcv_self_recovery_file_list();
        shoot("recovery_failed");
        page->result_count = 0;
        page->operation_failed(SEND_OP_RECOVERY_CHECK, RcvFailure::BAD_FILE);
        page->rcv_self_recovery_file_list();
        shoot("query_failed");
        QRoundProgressBar::del_qround_bar();
        delete page;
        panel::settle();
        resetRequest();
    }
}

}  // namespace
