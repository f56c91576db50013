#include "panel_driver.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

#include "core/global.h"
#include "platform/panel_stack.h"
#include "ui/frame/numberkeyboard.h"

namespace panel {

void installStack() { pf::PanelStack::install(); }

QWidget* activePage() {
    if (pf::PanelStack* s = pf::PanelStack::instance())
        if (QWidget* t = s->top()) return t;
    return QApplication::activeWindow();
}

Step key(int qtKey) {
    return [qtKey] {
        QWidget* target = activePage();
        if (!target) {
            ADD_FAILURE() << "key " << std::hex << qtKey << ": no page is shown";
            return;
        }
        QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        // The page may have closed on the press; the release goes to the
        // page that is on top now, as the device's input does.
        target = activePage();
        if (!target) return;
        QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    };
}

Step keys(std::initializer_list<int> qtKeys) {
    std::vector<int> list(qtKeys);
    return [list] {
        for (int k : list) key(k)();
    };
}

Step check(std::function<void()> f) { return f; }

namespace {

// Moves the keypad's focus to `target` with the knob, the shorter way round.
void walkKeypadTo(uint8_t target) {
    constexpr int kCount = NumberKeyboard::KEY_COUNT;
    const int right = (target - g_numberkeyboard->ui_select + kCount) % kCount;
    const int qtKey = right <= kCount - right ? int(KEY_RIGHT) : int(KEY_LEFT);
    for (int guard = 0; g_numberkeyboard->ui_select != target && guard < kCount; ++guard) key(qtKey)();
}

void typeDigits(const QString& digits) {
    if (!g_numberkeyboard || !g_numberkeyboard->isVisible() || activePage() != g_numberkeyboard) {
        ADD_FAILURE() << "typeOnKeypad: the keypad is not the page on top";
        return;
    }
    if (digits.isEmpty()) {
        walkKeypadTo(NumberKeyboard::KEY_DELETE);
        for (int n = g_numberkeyboard->shownText().size(); n > 0; --n) key(KEY_OK)();
        return;
    }
    for (QChar c : digits) {
        if (!c.isDigit()) {
            ADD_FAILURE() << "typeOnKeypad: the keypad has no key " << c.toLatin1();
            return;
        }
        const int d = c.digitValue();
        walkKeypadTo(d == 0 ? uint8_t(NumberKeyboard::KEY_0) : uint8_t(NumberKeyboard::KEY_1 + d - 1));
        key(KEY_OK)();
    }
}

}  // namespace

Step typeOnKeypadNoConfirm(const QString& digits) {
    return [digits] { typeDigits(digits); };
}

Step typeOnKeypad(const QString& digits) {
    return [digits] {
        typeDigits(digits);
        if (!g_numberkeyboard || !g_numberkeyboard->isVisible()) return;
        walkKeypadTo(NumberKeyboard::KEY_OK);
        key(KEY_OK)();
    };
}

void settle() {
    // A few rounds, and on until the page stack is settled: the page on top
    // shown by the window system and given the focus, and the keys that
    // waited for it handed on.
    constexpr int kRounds = 3;
    constexpr qint64 kMostMs = 10000;
    pf::PanelStack* stack = pf::PanelStack::instance();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kRounds || (stack && !stack->settled() && clock.elapsed() < kMostMs); ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

namespace {

// Unwinds nested page loops a script left running.
void closeModalPages() {
    while (QWidget* m = QApplication::activeModalWidget()) {
        if (auto* d = qobject_cast<QDialog*>(m))
            d->reject();
        else
            m->close();
        if (QApplication::activeModalWidget() == m) break;
    }
}

}  // namespace

void run(std::vector<Step> steps) {
    struct Script {
        std::vector<Step> steps;
        size_t next = 0;
        bool done = false;
        int loopLevel = 0;
        int unwindPasses = 0;
        int stepLevel = -1;   // loop level of the step running, -1 none
    };
    constexpr int kUnwindPasses = 20;
    auto script = std::make_shared<Script>();
    script->steps = std::move(steps);
    script->loopLevel = QThread::currentThread()->loopLevel();

    // Each step schedules the following one before it runs, so that a step
    // blocked in a page's nested loop still lets the script go on.
    std::function<void()> advance;
    advance = [script, &advance] {
        if (script->next >= script->steps.size()) {
            // A page closed by the last step leaves its loop once the events
            // of this pass are done: give it a few passes before calling it
            // left open.
            if (QThread::currentThread()->loopLevel() > script->loopLevel) {
                if (++script->unwindPasses < kUnwindPasses) {
                    QTimer::singleShot(0, advance);
                    return;
                }
                ADD_FAILURE() << "the script ended with a page still running its own loop";
                closeModalPages();
            }
            script->done = true;
            return;
        }
        // A step that runs events itself (processEvents) must not have the
        // next step run inside it; only a page's own loop may.
        const int level = QThread::currentThread()->loopLevel();
        if (script->stepLevel >= 0 && level <= script->stepLevel) {
            QTimer::singleShot(0, advance);
            return;
        }
        Step step = script->steps[script->next++];
        QTimer::singleShot(0, advance);
        const int outer = script->stepLevel;
        script->stepLevel = level;
        step();
        script->stepLevel = outer;
    };
    QTimer::singleShot(0, advance);
    while (!script->done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    settle();
}

void press(int qtKey) { run({key(qtKey)}); }

void press(std::initializer_list<int> qtKeys) {
    std::vector<Step> steps;
    for (int k : qtKeys) steps.push_back(key(k));
    run(std::move(steps));
}

}  // namespace panel
