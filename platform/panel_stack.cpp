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
// How long a page change waits at most for the window system to show the
// new page (it takes milliseconds).
constexpr int kShowWaitMs = 2000;
const char kOffscreen[] = "offscreen";
const char kAsyncWindowSystem[] = "xcb";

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

bool PanelStack::waitsForWindowSystem() const {
    // The X server maps a window on its own time, after the program asked;
    // the other platforms show a page as the program shows it.
    return QGuiApplication::platformName() == QLatin1String(kAsyncWindowSystem);
}

bool PanelStack::settled() const {
    QWidget* t = top();
    return !settlePosted_ && !deliverPosted_ && held_.empty() && (!t || t == ready_);
}

bool PanelStack::shown(QWidget* page) const { return !unshown_.contains(page); }

void PanelStack::forgetWindow(QWidget* page) {
    // The window system asked to show a page's window reports it shown
    // later, on its own time, and the toolkit then gives a page that ran
    // modally the focus it asked for at its showing, whether or not it has
    // been hidden meanwhile: focus given to a window no longer viewable is
    // an error of the window system. A page hidden before it was shown
    // gives up its window, and that report with it; it gets a new one when
    // it is shown again.
    if (QWindow* window = page->windowHandle()) window->destroy();
}

void PanelStack::exposed(QWindow* window) {
    if (!window->isExposed()) return;
    for (const QPointer<QWidget>& page : unshown_)
        if (page && page->windowHandle() == window) {
            unshown_.removeAll(page);
            postSettle();
            return;
        }
}

void PanelStack::postSettle() {
    if (settlePosted_) return;
    settlePosted_ = true;
    QTimer::singleShot(0, this, [this] { settle(); });
}

void PanelStack::postDeliver() {
    if (deliverPosted_) return;
    deliverPosted_ = true;
    QTimer::singleShot(0, this, [this] { deliverHeld(); });
}

void PanelStack::settle() {
    // Posted after each page change, each exposure and each key handed on,
    // it runs from the event loop: a key it hands on may open a page (with
    // its own loop) or close one, and the settle that follows is posted
    // again rather than run in there, so keys queued during a change never
    // nest one inside another.
    settlePosted_ = false;
    unshown_.removeAll(nullptr);
    QWidget* t = top();
    if (t && t != ready_) {
        // Focus only for a page the window system shows: its exposure
        // settles again.
        if (waitsForWindowSystem() && !shown(t)) return;
        if (QGuiApplication::platformName() != QLatin1String(kOffscreen)) t->raise();
        // The window system has the new top's focus before the change is
        // reported: a key pressed after the report reaches that page, not
        // the one that just closed.
        t->activateWindow();
        ready_ = t;
    }
    if (!held_.empty()) {
        postDeliver();
        return;
    }
    // Only a page still on top once every waiting key has reached it is
    // reported, so no report names an older top after a newer one.
    if (!settled()) return;
    if (trace_ && t && t != lastTop_) {
        std::printf("panel top: %s\n", t->metaObject()->className());
        std::fflush(stdout);
    }
    lastTop_ = t;
}

void PanelStack::deliverHeld() {
    deliverPosted_ = false;
    if (held_.empty()) return;
    QWidget* t = top();
    if (t && t != ready_) return;   // a change under way: its settle hands the keys on
    const HeldKey k = held_.front();
    held_.pop_front();
    if (QWidget* target = keyTarget(k.target))
        send(target, k.type, k.key, k.modifiers, k.text, k.autoRepeat, k.count);
    postSettle();
}

QWidget* PanelStack::keyTarget(QWidget* sentTo) const {
    // The window system's focus lags behind a page change: a key pressed
    // just after a page opened can reach the page below it. On the device
    // the keys go to the top page, so here too.
    QWidget* t = top();
    if (!sentTo) return t;
    QWidget* page = sentTo->window();
    return t && page != t && isPage(page) ? t : sentTo;
}

void PanelStack::send(QObject* target, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers,
                      const QString& text, bool autoRepeat, ushort count) {
    QKeyEvent event(type, key, modifiers, text, autoRepeat, count);
    const QEvent* outer = sending_;
    sending_ = &event;
    QCoreApplication::sendEvent(target, &event);
    sending_ = outer;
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
        // A key reaches the page's window first, which hands it to the
        // widget with the focus: it is taken there, once. A key this piece
        // sends on goes its way.
        if (event == sending_ || !watched->isWidgetType()) break;
        auto* k = static_cast<QKeyEvent*>(event);
        const int device = deviceKey(keyAsPressed(*k));
        const QString text = device == k->key() ? k->text() : QString();
        QWidget* t = top();
        // During a page change, and while keys of one still wait, a key
        // waits behind them (see settle()).
        if (waitsForWindowSystem() && t && (t != ready_ || !held_.empty())) {
            held_.push_back({k->type(), device, k->modifiers(), text, k->isAutoRepeat(), ushort(k->count()),
                             QPointer<QWidget>(static_cast<QWidget*>(watched))});
            postSettle();
            return true;
        }
        QWidget* target = keyTarget(static_cast<QWidget*>(watched));
        if (device == k->key() && target == watched) break;
        send(target, k->type(), device, k->modifiers(), text, k->isAutoRepeat(), ushort(k->count()));
        return true;
    }
    case QEvent::Show:
        if (isPage(watched)) {
            auto* page = static_cast<QWidget*>(watched);
            placeAndRaise(page);
            if (ready_ == page) ready_ = nullptr;   // shown anew: given the focus anew
            if (waitsForWindowSystem()) {
                // Its exposure settles the change; a window the window
                // system never reports shown does not hold the keys for ever.
                unshown_.removeAll(page);
                unshown_.append(page);
                QTimer::singleShot(kShowWaitMs, this, [this, p = QPointer<QWidget>(page)] {
                    if (p && unshown_.removeAll(p)) postSettle();
                });
            } else {
                postSettle();
            }
        }
        break;
    case QEvent::Hide:
        if (isPage(watched)) {
            auto* page = static_cast<QWidget*>(watched);
            if (unshown_.removeAll(page) != 0) forgetWindow(page);
            postSettle();
        }
        break;
    case QEvent::Expose:
        if (watched->isWindowType()) exposed(static_cast<QWindow*>(watched));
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
