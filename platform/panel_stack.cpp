#include "panel_stack.h"
#include "panel_screen.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pf {

namespace {

constexpr int kPanelWidth = 320;
constexpr int kPanelHeight = 240;
constexpr int kKeypadX = 160;          // the keypad covers the right half

PanelStack* g_stack = nullptr;

struct Alias {
    int desktop;
    int device;
};
const Alias kAliases[] = {
    {Qt::Key_Left, Qt::Key_F4},
    {Qt::Key_Right, Qt::Key_F5},
    {Qt::Key_Return, Qt::Key_F6},
    {Qt::Key_Enter, Qt::Key_F6},
    {Qt::Key_Escape, Qt::Key_PowerOff},
};

bool isPage(const QObject* o) {
    if (!o->isWidgetType()) return false;
    const QWidget* w = static_cast<const QWidget*>(o);
    if (!w->isWindow()) return false;
    switch (w->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::Desktop:
    case Qt::SplashScreen:
        return false;
    default:
        return true;
    }
}

void installNow() { PanelStack::install(); }

}  // namespace

PanelStack::PanelStack() : QObject(nullptr) {
    const char* t = std::getenv("VP_PANEL_TRACE");
    trace_ = t && std::strcmp(t, "1") == 0;
}

PanelStack* PanelStack::install() {
    if (!g_stack && QCoreApplication::instance()) {
        g_stack = new PanelStack();
        g_stack->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(g_stack);
    }
    return g_stack;
}

void PanelStack::installAtStart() {
    if (QCoreApplication::instance())
        install();
    else
        qAddPreRoutine(installNow);
}

PanelStack* PanelStack::instance() { return g_stack; }

int PanelStack::deviceKey(int key) {
    for (const Alias& a : kAliases)
        if (a.desktop == key) return a.device;
    return key;
}

QWidget* PanelStack::top() const {
    for (int i = stack_.size() - 1; i >= 0; --i)
        if (stack_[i] && stack_[i]->isVisible()) return stack_[i];
    return nullptr;
}

QPoint PanelStack::devicePosition(const QWidget* w) {
    if (std::strcmp(w->metaObject()->className(), "NumberKeyboard") == 0) return QPoint(kKeypadX, 0);
    const QRect g = w->geometry();
    // A page placed inside the panel keeps its place (the tip, for one).
    if (g.x() >= 0 && g.y() >= 0 && g.right() < kPanelWidth && g.bottom() < kPanelHeight) return g.topLeft();
    // Anything else is where the device's screen centres it; a full-screen
    // page lies at the origin.
    return QPoint(qMax(0, (kPanelWidth - g.width()) / 2), qMax(0, (kPanelHeight - g.height()) / 2));
}

QPixmap PanelStack::grabPanel() const {
    QPixmap screen(kPanelWidth, kPanelHeight);
    screen.fill(Qt::black);
    QPainter p(&screen);
    for (const QPointer<QWidget>& w : stack_)
        if (w && w->isVisible()) p.drawPixmap(w->geometry().topLeft(), w->grab());
    return screen;
}

void PanelStack::placeAndRaise(QWidget* w) {
    if (QWindow* win = w->windowHandle()) win->setFlags(win->flags() | Qt::FramelessWindowHint);
    // The device places the page itself (no frame around it).
    w->setGeometry(QRect(devicePosition(w), w->size()));
    stack_.removeAll(w);
    stack_.append(w);
    stack_.removeAll(nullptr);
}

void PanelStack::catchUp(bool windowSystem) {
    if (windowSystem) {
        QGuiApplication::sync();
    } else if (catchUpOffscreen_) {
        // What a window system's sync does: the events queued so far, its
        // round trip (none here), then the events that came meanwhile,
        // deferred deletes of pages closed by the first ones included.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
}

void PanelStack::activateTop() {
    // Catching up with the window system runs the queued events: a key among
    // them may close the page being activated (and delete it) or open
    // another, and a page opened with exec() runs its own loop in there. So
    // the page is held by a guarded pointer and the top taken again after
    // each catch-up, until it stays the same across one. An activation run
    // by those events does its own work in full; this one then finds its
    // page replaced and goes on with the page on top now. A page replaced
    // before the window system caught up is thus never reported, and no
    // report names an older top after a newer one.
    //
    // The offscreen platform has no stacking order of its own, and no window
    // system to wait for unless a test asks for the wait.
    const bool windowSystem = QGuiApplication::platformName() != QLatin1String("offscreen");
    QPointer<QWidget> t = top();
    while (t) {
        if (windowSystem) t->raise();
        t->activateWindow();
        // The window system has the new top's focus before the change is
        // reported: a key pressed after the report reaches that page, not
        // the one that just closed.
        catchUp(windowSystem);
        QWidget* now = top();
        if (now == t) break;
        t = now;
    }
    if (trace_ && t && t != lastTop_) {
        std::printf("panel top: %s\n", t->metaObject()->className());
        std::fflush(stdout);
    }
    lastTop_ = t;
}

int PanelStack::keyAsPressed(const QKeyEvent& k) {
    // The window system names a key from its key map when the program reads
    // the event. A key tool that lends a free key code to a key symbol the
    // map lacks takes it back right after the release: a release read after
    // that names no key, or another one. Keys without a code (sent by the
    // program itself) are taken as they are.
    const quint32 code = k.nativeScanCode();
    if (code == 0) return k.key();
    if (k.type() == QEvent::KeyPress) {
        if (k.key() != 0 && k.key() != Qt::Key_unknown) pressed_.insert(code, k.key());
        return k.key();
    }
    const int pressed = pressed_.take(code);
    return pressed != 0 ? pressed : k.key();
}

bool PanelStack::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* k = static_cast<QKeyEvent*>(event);
        const int device = deviceKey(keyAsPressed(*k));
        // The window system's focus lags behind a page change: a key pressed
        // just after a page opened can reach the page below it. On the
        // device the keys go to the top page, so here too.
        QObject* target = watched;
        if (watched->isWidgetType()) {
            QWidget* page = static_cast<QWidget*>(watched)->window();
            QWidget* t = top();
            if (t && page != t && isPage(page)) target = t;
        }
        if (device == k->key() && target == watched) break;
        QKeyEvent mapped(k->type(), device, k->modifiers(), device == k->key() ? k->text() : QString(),
                         k->isAutoRepeat(), ushort(k->count()));
        QCoreApplication::sendEvent(target, &mapped);
        return true;
    }
    case QEvent::Show:
        if (isPage(watched)) {
            placeAndRaise(static_cast<QWidget*>(watched));
            QTimer::singleShot(0, this, [this] { activateTop(); });
        }
        break;
    case QEvent::Hide:
        if (isPage(watched)) QTimer::singleShot(0, this, [this] { activateTop(); });
        break;
    default:
        break;
    }
    return false;
}

QPixmap grabPanelScreen() {
    PanelStack* stack = PanelStack::instance();
    return stack ? stack->grabPanel() : QPixmap();
}

}  // namespace pf
