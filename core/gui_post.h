// Work other threads hand to the GUI thread, one post at a time: while a
// post of a mark waits in the GUI thread's queue, a further call with the
// same mark posts nothing, and the post that waits does the work as things
// stand when it runs. Its mark is taken off just before the work runs, so a
// call made while it runs posts once more. The GUI thread's queue thus holds
// at most one post of each mark, however fast the callers come.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <utility>

namespace gui_post {

// Posts `work` to `context`'s thread unless a post of `mark` waits there.
// The mark must live as long as `context` (a post is dropped with its
// context, and a mark left set would post nothing again).
template <class Work>
void once(std::atomic<bool>& mark, QObject* context, Work work) {
    if (!context || mark.exchange(true)) return;
    const bool posted = QMetaObject::invokeMethod(
        context,
        [&mark, work = std::move(work)] {
            mark = false;
            work();
        },
        Qt::QueuedConnection);
    if (!posted) mark = false;
}

}  // namespace gui_post
