// ctest-labels: threads
// Notifications that other threads send the panel (a scaler pass after each
// PC commit, a receiver's new timing...) wait in the GUI thread's queue one
// of each code: a flood of them leaves no backlog behind which the panel,
// and a stop asked for meanwhile, would wait.
#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

#include <thread>

#include "param_support.h"

namespace {

// Counts the calls posted to one object that reach it.
class PostedCalls : public QObject {
public:
    explicit PostedCalls(QObject* target) : target_(target) { target->installEventFilter(this); }
    ~PostedCalls() override { target_->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MetaCall) ++count;
        return false;
    }

private:
    QObject* target_;
};

class SyncPostsTest : public ParamTest {};

}  // namespace

TEST_F(SyncPostsTest, AFloodOfNotificationsLeavesOneOfEachCodeAndAStopBehindItEndsTheLoop) {
    QevRamPara* ram = QevRamPara::pInstance();
    SyncUpdate::listen(ram);
    PostedCalls delivered(SyncUpdate::pInstance());

    constexpr int kNotifications = 100000;
    std::thread scaler([ram] {
        for (int i = 0; i < kNotifications; ++i) ram->test_signal(i % 10 ? SYNC_PARA_CHANGED : SYNC_USER_MODES);
        // A stop, as the launcher asks for one on SIGTERM.
        QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
    });
    scaler.join();
    QCoreApplication::exec();
    EXPECT_EQ(delivered.count, 2) << "one para_sync of each code";

    // A notification after a delivery ran is posted again.
    std::thread again([ram] { ram->test_signal(SYNC_PARA_CHANGED); });
    again.join();
    QCoreApplication::sendPostedEvents(SyncUpdate::pInstance(), QEvent::MetaCall);
    EXPECT_EQ(delivered.count, 3);
}
