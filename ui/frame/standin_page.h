// A page of the front panel that is not built yet: a full-panel dialog with
// the panel's look showing the page's title in the current language. The
// key that leaves it (back) runs the page's own closing lines (back());
// other keys do nothing. Used until each page is built in its own right.
#pragma once

#include <QDialog>

#include "core/global.h"

#include <cstdint>

class QLabel;

struct PageTitle {
    const char* chinese;
    const char* english;
    const char* russian;
    const char* vietnamese;
};

class StandInPage : public QDialog {
    Q_OBJECT
public:
    StandInPage(const char* objectName, const PageTitle& title, QWidget* parent = nullptr);

    // Re-reads the title for g_language.
    virtual void language_changed();

protected:
    // Closing lines of the page on back.
    virtual void back() = 0;
    // Closes the page with delete-on-close.
    void closePage();
    // Closes the page and gives the panel back to its parent page.
    template <class Parent>
    void returnTo(uint8_t page, Parent* parent) {
        closePage();
        if (parent) parent->language_changed();
        g_page_focus = page;
    }

    void keyReleaseEvent(QKeyEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    PageTitle title_;
    QLabel* label_;
};
