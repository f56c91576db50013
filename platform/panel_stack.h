// The host's stand-in for the device's screen (host build only). On the device every page is
// a top-level window on a 320x240 frame buffer with no window manager: pages
// lie at the screen's origin (the keypad at +160), the newest on top, and the
// key events of the knob and buttons go to the top one. On this machine the
// same program runs on an X display (with or without a window manager), on
// VNC or offscreen; this piece, installed on the application by the launcher
// and the tests, gives the pages the same stacking:
//   - a page shown is placed as the device places it, undecorated, raised
//     and made the active window;
//   - when a page hides or closes, the page below it becomes active again;
//   - a page is given the keys only once the window system shows it (its
//     window is exposed): focus given to a window not yet viewable is an
//     error of the window system, and a window still being mapped may be
//     closed again before its map is seen (it then gives up its window, see
//     forgetWindow);
//   - keys that come while a page change is under way wait in a queue and
//     reach the page on top one at a time, each from the event loop, once
//     the change is done: however many keys are queued, none waits inside
//     the delivery of another (a page's own loop aside);
//   - a key that reaches a page below the top (the window system's focus
//     lags behind a page change) goes to the top page;
//   - a key released is the key that was pressed (pages act on the
//     release): a key tool may take back the key code it lent for a key
//     before the program reads the release, which then names no key or
//     another one;
//   - desktop keys become the device's keys before any page sees them:
//     Left -> F4 (knob left), Right -> F5 (knob right), Return/Enter -> F6
//     (OK), Escape -> PowerOff (back). (A dialog would otherwise close
//     itself on Escape, bypassing the page's own back handling.)
// The device's keys themselves need no mapping: the X keysyms F4, F5, F6,
// XF86Stop and XF86PowerOff arrive as Qt::Key_F4, F5, F6, Key_Stop and
// Key_PowerOff.
#pragma once

#include <QEvent>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QVector>

#include <deque>

class QKeyEvent;
class QWidget;
class QWindow;

namespace pf {

class PanelStack : public QObject {
public:
    // Installs the piece on the running application (once); returns it.
    static PanelStack* install();
    // Installs it as soon as the application object exists (for the
    // launcher, which runs before the program creates its application).
    static void installAtStart();
    static PanelStack* instance();

    // The device key for a desktop alias; any other key unchanged.
    static int deviceKey(int key);
    // The topmost visible page (nullptr when none).
    QWidget* top() const;
    // Where the device shows a top-level of this size and class.
    static QPoint devicePosition(const QWidget* w);
    // What the device's 320x240 screen shows: the visible pages drawn in
    // their stacking order at their places (black where no page lies).
    QPixmap grabPanel() const;
    // Each new top page is printed as "panel top: <class>" once the window
    // system has given it the focus and no key waits for it; VP_PANEL_TRACE=1
    // turns it on at start.
    void setTrace(bool on) { trace_ = on; }
    // The page on top has the focus and no key waits for it: no page change
    // is under way (what the report above waits for).
    bool settled() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A key that came during a page change, as the device key it is.
    struct HeldKey {
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool autoRepeat;
        ushort count;
        QPointer<QWidget> target;   // what the window system sent it to
    };

    PanelStack();
    void placeAndRaise(QWidget* w);
    // Page changes wait for the window system: on the X window system,
    // which shows a page on its own time (the other platforms show a page
    // as the program shows it).
    bool waitsForWindowSystem() const;
    // Whether the window system shows the page (see above).
    bool shown(QWidget* page) const;
    // A page hidden before the window system showed it (see the source).
    void forgetWindow(QWidget* page);
    void exposed(QWindow* window);
    // After a page change: once the page on top is shown, gives it the
    // focus, then the keys that wait, then reports it. Runs from the event
    // loop (posted), never inside itself.
    void postSettle();
    void settle();
    // Hands the first waiting key to the page on top; posted, one key a time.
    void postDeliver();
    void deliverHeld();
    // Where a key the window system sent to `sentTo` goes (see above).
    QWidget* keyTarget(QWidget* sentTo) const;
    // Sends a key on as the device key it is.
    void send(QObject* target, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, const QString& text,
              bool autoRepeat, ushort count);
    // The key of a key event as it was pressed (see above).
    int keyAsPressed(const QKeyEvent& k);

    QVector<QPointer<QWidget>> stack_;   // shown pages, oldest first
    QVector<QPointer<QWidget>> unshown_; // pages shown whose windows are not yet exposed
    std::deque<HeldKey> held_;           // keys that came during a page change, in order
    QPointer<QWidget> ready_;            // the top page given the focus
    QPointer<QWidget> lastTop_;          // the top last reported
    const QEvent* sending_ = nullptr;    // the key this piece is sending
    bool settlePosted_ = false;
    bool deliverPosted_ = false;
    bool trace_ = false;                 // VP_PANEL_TRACE: print each new top page
    QHash<quint32, int> pressed_;        // key held down, by the window system's key code
};

}  // namespace pf
