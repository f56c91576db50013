// Reports of the receiving-card operations reach the receiving-card pages
// through the GUI thread, and only while the page is open.
#include <QSignalSpy>

#include <algorithm>
#include <vector>

#include "ledout/rcv_report.h"
#include "ui/cards/rcv_recovery.h"
#include "ui/cards/smartmapping.h"
#include "ui/panel_fixture.h"

namespace {

class RcvReportTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        openPanel();
        QObject::connect(ram, &QevRamPara::sig_update_para, ram, [this](int code) { codes.push_back(code); },
                         Qt::DirectConnection);
    }
    bool sent(int code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }
    std::vector<int> codes;
};

TEST_F(RcvReportTest, ProgressReachesTheOpenPageOnly) {
    g_smartmapping = new SmartMapping();
    QSignalSpy smart(g_smartmapping, &SmartMapping::sig_qround_bar_update);
    rcv_report::progress(PAGE_SMART_MAPPING, 25);
    rcv_report::progress(PAGE_RCV_RECOVERY, 30);   // no recovery page open
    EXPECT_EQ(smart.count(), 0);                     // queued into the GUI thread
    panel::settle();
    ASSERT_EQ(smart.count(), 1);
    EXPECT_EQ(smart[0][0].toInt(), 25);

    // A page closed before the GUI thread takes the report gets nothing.
    rcv_report::progress(PAGE_SMART_MAPPING, 50);
    delete g_smartmapping;
    EXPECT_EQ(g_smartmapping, nullptr);
    panel::settle();

    g_rcv_recovery = new rcv_recovery();
    QSignalSpy recovery(g_rcv_recovery, &rcv_recovery::sig_qround_bar_update);
    rcv_report::progress(PAGE_RCV_RECOVERY, 100);
    panel::settle();
    ASSERT_EQ(recovery.count(), 1);
    EXPECT_EQ(recovery[0][0].toInt(), 100);
    delete g_rcv_recovery;
}

TEST_F(RcvReportTest, RecoveryResultsGoToTheOpenRecoveryPage) {
    g_rcv_recovery = new rcv_recovery();
    rcv_report::cardFound(QStringLiteral("01/01/03/04"));
    panel::settle();
    EXPECT_EQ(g_rcv_recovery->result_list, QStringList{QStringLiteral("01/01/03/04")});
    EXPECT_EQ(g_rcv_recovery->result_count, 1);
    EXPECT_TRUE(sent(SYNC_PARA_CHANGED));

    rcv_report::nothingFound();
    panel::settle();
    EXPECT_TRUE(g_rcv_recovery->result_list.isEmpty());
    EXPECT_EQ(g_rcv_recovery->result_count, 0);
    EXPECT_TRUE(sent(SYNC_RCV_RESULT));

    // Nothing pending: nothing to clear, no notification.
    codes.clear();
    rcv_report::nothingFound();
    panel::settle();
    EXPECT_FALSE(sent(SYNC_RCV_RESULT));

    // With the page closed the check's notification still goes out.
    delete g_rcv_recovery;
    rcv_report::cardFound(QStringLiteral("01/02/01/04"));
    rcv_report::nothingFound();
    panel::settle();
    EXPECT_TRUE(sent(SYNC_PARA_CHANGED));
    EXPECT_FALSE(sent(SYNC_RCV_RESULT));
}

}  // namespace
