#include "mode_key.h"

#include <algorithm>
#include <vector>

#include "ui/pages/custommode.h"

namespace panel {

namespace {

struct Link {
    QPointer<QWidget> page;
    std::function<bool()> held;
    std::function<void()> clear;
};

std::vector<Link>& chain() {
    static std::vector<Link> links;
    return links;
}

// Drops the links of pages that have closed.
void prune() {
    auto& links = chain();
    links.erase(std::remove_if(links.begin(), links.end(), [](const Link& l) { return !l.held(); }), links.end());
}

}  // namespace

void detail::pushLink(QWidget* page, std::function<bool()> held, std::function<void()> clear) {
    prune();
    chain().push_back({QPointer<QWidget>(page), std::move(held), std::move(clear)});
}

QList<QWidget*> openChain() {
    prune();
    QList<QWidget*> pages;
    for (auto it = chain().rbegin(); it != chain().rend(); ++it) pages.append(it->page.data());
    return pages;
}

}  // namespace panel

void mode_key_to_user_modes() {
    panel::prune();
    // Innermost first; the chain is taken whole before closing, since a page
    // closing may run code that opens or closes others.
    std::vector<panel::Link> links;
    links.swap(panel::chain());
    for (auto it = links.rbegin(); it != links.rend(); ++it) {
        if (!it->held()) continue;
        QWidget* page = it->page.data();
        page->setAttribute(Qt::WA_DeleteOnClose);
        page->close();
        it->clear();
    }
    g_mode_shortcut_key = 1;
    g_custommode = new CustomMode();
    g_page_focus = PAGE_CUSTOM_MODE;
    g_custommode->show();
}
