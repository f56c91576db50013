// Driving the front panel from a test, as the knob and buttons do on the
// device: each key is a press and a release sent to the active page (the top
// of the host's page stack), and the events it causes are run.
//
// A key that opens a page with QDialog::exec() does not return until that
// page closes, so a sequence of keys and checks is given as one script: each
// step runs from the event loop, and steps keep running inside the nested
// loops of the pages they open.
//
//     panel::run({panel::key(Qt::Key_F6),                 // opens a page with exec()
//                 panel::check([&] { EXPECT_EQ(g_page_focus, 3); }),
//                 panel::key(Qt::Key_PowerOff)});         // closes it again
//
// A script that ends with a page's nested loop still running fails the test
// and closes those pages, so the test never hangs.
#pragma once

#include <QString>

#include <functional>
#include <initializer_list>
#include <vector>

class QWidget;

namespace panel {

// Knob and button keys of the device.
enum DeviceKey {
    KEY_LEFT = 0x01000033,    // Qt::Key_F4
    KEY_RIGHT = 0x01000034,   // Qt::Key_F5
    KEY_OK = 0x01000035,      // Qt::Key_F6
    KEY_MODE = 0x01000063,    // Qt::Key_Stop
    KEY_BACK = 0x010000b7,    // Qt::Key_PowerOff
};

using Step = std::function<void()>;

// Installs the host page stack (the test programs' main does it).
void installStack();
// The page keys go to: the top of the page stack, else the active window.
QWidget* activePage();

Step key(int qtKey);
Step keys(std::initializer_list<int> qtKeys);
Step check(std::function<void()> f);

// Types a number on the shared keypad (g_numberkeyboard) as the knob does:
// for each digit the knob walks to its key (the shorter way round) and OK
// presses it; then the knob walks to the keypad's OK key and OK confirms,
// which hands the text to the page and closes the keypad. An empty `digits`
// deletes what the keypad shows and confirms the empty text. Use it as a
// step after the key that opened the keypad:
//
//     panel::run({panel::key(panel::KEY_OK),              // opens the keypad
//                 panel::typeOnKeypad("1920"),
//                 panel::check([&] { ... })});
Step typeOnKeypad(const QString& digits);
// The same without the final OK: the keypad stays open showing the digits.
Step typeOnKeypadNoConfirm(const QString& digits);

// Runs the steps in order from the event loop, then runs pending events.
void run(std::vector<Step> steps);
// One key (or several), when none of them opens a nested page.
void press(int qtKey);
void press(std::initializer_list<int> qtKeys);
// Runs pending events (deferred deletes included).
void settle();

}  // namespace panel
