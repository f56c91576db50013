// The page chain and the mode key.
//
// Every page or menu opened over the main window with exec() is on the page
// chain, in opening order, together with the global pointer that holds it
// (g_option, g_inputchoose, g_inputcut, ...). The mode key of any page uses
// the chain to close everything between the main window and the user-mode
// page it opens.
//
// Openers: open a page with panel::openPage(g_xxx, PAGE_XXX), which creates
// it, stores it in its global, puts it on the chain, sets g_page_focus and
// runs it with exec(). An opener that needs its own steps calls
// panel::chainPage(g_xxx) after storing the new page in its global.
// Pages: nothing to do on back: a page whose global no longer points to it
// (panel::release) or that was deleted has left the chain.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "core/global.h"

namespace panel {

namespace detail {
// One link of the chain: is the page still held by its global, and how to
// clear that global.
void pushLink(QWidget* page, std::function<bool()> held, std::function<void()> clear);
}  // namespace detail

// Puts the page held in `global` on top of the chain.
template <class Page>
void chainPage(Page*& global) {
    Page* const page = global;
    if (!page) return;
    Page** const slot = &global;
    QPointer<QWidget> alive(page);
    detail::pushLink(
        page, [slot, page, alive] { return alive && *slot == page; },
        [slot, page] {
            if (*slot == page) *slot = nullptr;
        });
}

// Opens a page as every opener of the panel does: a fresh object without a
// parent stored in `global`, put on the chain, g_page_focus := `id`, run
// with exec(). Returns when the page has closed. The caller may itself have
// been closed meanwhile (the mode key): it must not touch its own members
// afterwards unless a QPointer to itself says it is still there.
template <class Page>
void openPage(Page*& global, uint8_t id) {
    global = new Page();
    chainPage(global);
    g_page_focus = id;
    global->exec();
}

// The pages and menus on the chain that are still open, innermost first.
QList<QWidget*> openChain();

}  // namespace panel

// The mode key of the home screen, the device-information screen, the
// settings menus and the pages: closes every page and menu on the chain,
// innermost first (each with delete-on-close, its global cleared), sets
// g_mode_shortcut_key := 1, creates CustomMode without a parent, stores it
// in g_custommode, sets g_page_focus := PAGE_CUSTOM_MODE and shows it.
// A page not on the chain (the home screen) closes itself first.
void mode_key_to_user_modes();
