/*
 * Builds scripts of steps that open the keypad over a page's number fields, photograph it and
 * close it again. Each field gets two steps, because the opening step stays blocked in the
 * keypad's loop while the next one shoots and closes. The language loop runs such a script on a
 * fresh page per language, with g_language deciding both the page's texts and the shot's name.
 */
#include "keypad_shots.h"

#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <set>

#include "core/global.h"
#include "support/panel_shots.h"
#include "ui/frame/my_lineedit.h"
#include "ui/frame/numberkeyboard.h"
#include "ui/frame/panel.h"

namespace panel {

void shootKeypad(const QString& name) {
    const QString shot = inLanguage(name);
    if (!g_numberkeyboard || !g_numberkeyboard->isVisible() || activePage() != g_numberkeyboard) {
        ADD_FAILURE() << shot.toStdString() << ": the keypad is not the page on top";
        return;
    }
    grabScreen().save(shotFile(shot), "PNG");
    expectTextsFit(g_numberkeyboard, shot);
}

std::vector<Step> keypadOverFields(const std::function<QWidget*()>& page, const std::vector<const char*>& fields,
                                   const QString& name) {
    std::vector<Step> steps;
    steps.push_back(check([page, fields, name] {
        QWidget* p = page();
        ASSERT_NE(p, nullptr) << name.toStdString();
        // Sets ignore order, so only a missing or an extra field name fails the comparison.
        std::set<QString> shown, listed;
        for (My_lineEdit* f : p->findChildren<My_lineEdit*>())
            if (f->isVisibleTo(p)) shown.insert(f->objectName());
        for (const char* f : fields) listed.insert(QString::fromLatin1(f));
        EXPECT_EQ(shown, listed) << name.toStdString() << ": the number fields the page shows";
    }));
    for (const char* field : fields) {
        const QString fieldName = QString::fromLatin1(field);
        // A press on the field: the page runs the keypad in its own loop,
        // and the next step runs in that loop.
        steps.push_back(check([page, fieldName] {
            QWidget* p = page();
            auto* f = p ? p->findChild<My_lineEdit*>(fieldName) : nullptr;
            if (!f) {
                ADD_FAILURE() << "no field " << fieldName.toStdString();
                return;
            }
            emit f->send_show(f->text());
        }));
        steps.push_back(check([name, fieldName] {
            shootKeypad(name + QLatin1Char('_') + fieldName);
            // Closing ends the keypad's loop and lets the opening step return. It runs even if the
            // shot failed, since the script could not finish with the keypad open.
            if (g_numberkeyboard) g_numberkeyboard->on_Button_close_clicked();
        }));
    }
    return steps;
}

void shootKeypadLanguages(const QString& name, const std::function<QWidget*()>& open,
                          const std::vector<const char*>& fields) {
    const uint8_t saved = g_language;
    for (uint8_t language : languages()) {
        // Set before open(), so that the page is built in this language.
        g_language = language;
        QWidget* page = open();
        run(keypadOverFields([page] { return page; }, fields, name));
        // run() returns only once the script has ended, so no step can still use the page.
        delete page;
        settle();
    }
    g_language = saved;
}

}  // namespace panel
