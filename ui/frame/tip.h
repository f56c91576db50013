// The front panel's short notice: a check mark after a setting was applied,
// a text about a USB stick (inserted, removed, being read), or that a
// setting could not be saved. One instance
// (g_tip), created by the main window; the 10 ms tick hides the notice 300
// ticks after it was shown. Showing it runs the dialog's own loop, so the
// caller waits (the tick keeps running) until it is hidden.
#pragma once

#include <QDialog>

#include <functional>

#include "core/global.h"

class QFrame;
class QLabel;
class QStringList;

class TIP : public QDialog {
    Q_OBJECT
public:
    // Notice kinds.
    enum Kind { TIP_DONE = 1, TIP_USB_IN = 3, TIP_USB_OUT = 4, TIP_READING = 5, TIP_SAVE_FAILED = 6 };
    static constexpr unsigned kShowTicks = 300;

    explicit TIP(QWidget* parent = nullptr);

    // Replaces the notice with one of `kind` and shows it; any other kind
    // only removes the current notice.
    void tip_create(int kind);
    // Replaces the notice with `text` in the frame of the stick notices and
    // shows it (a page's report that an operation failed).
    void tip_message(const QString& text);
    // The same with the text in the language the panel draws, taken again
    // when the language changes while the notice is up.
    void tip_message(std::function<QString()> text);
    // A text notice that is up takes its text in g_language.
    void language_changed();
    // Sets g_tip_flag and runs the dialog until the time-out hides it; a call
    // while it already runs returns at once.
    void tip_show();
    // One tick while g_tip_flag is set: hides the notice at the 300th.
    void tip_outtime_deal();

    QFrame* contentFrame() const { return frame_; }
    unsigned ticks() const { return ticks_; }

private:
    // The frame of a notice of `kind`'s layout with its content label.
    QLabel* build(int kind);
    // A notice of a text kind's layout showing `text` (in g_language), at
    // the size at which each of the notice's texts in every language fits
    // (a stick notice), or at which the text fits (a page's report).
    void showText(int kind, std::function<QString()> text);
    void placeText();

    // The kind of a page's report: drawn in the stick notices' frame.
    static constexpr int kPageMessage = -1;
    QFrame* frame_ = nullptr;
    int kind_ = 0;
    std::function<QString()> text_;   // the text notice up, in g_language
    unsigned ticks_ = 0;
    bool running_ = false;
};

// g_tip: core/global.h
