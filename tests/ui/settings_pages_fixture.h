// Shared fixture of the settings pages' tests: the panel fixture, the menus
// a page returns to, a page opened as its menu opens it, and key releases.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>

#include <string>

#include "panel_fixture.h"
#include "platform/qpath.h"
#include "ui/frame/mode_key.h"
#include "ui/frame/option.h"
#include "ui/pages/custommode.h"
#include "ui/settings/advancedoption.h"
#include "ui/settings/imagequality.h"
#include "ui/settings/linkoption.h"

class SettingsPagesTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        g_custommode = nullptr;
        g_option = nullptr;
        g_advancedoption = nullptr;
        g_imagequality = nullptr;
        g_linkoption = nullptr;
    }
    void TearDown() override {
        g_option = nullptr;
        g_advancedoption = nullptr;
        g_imagequality = nullptr;
        g_linkoption = nullptr;
        g_custommode = nullptr;
        PanelTest::TearDown();
    }

    // Address, mask and gateway as /data/configs/tcpip.ini holds them.
    static std::string storedAddress() {
        QSettings s(pf::qpath(QStringLiteral("/data/configs/tcpip.ini")), QSettings::IniFormat);
        return (s.value("config/IPAddress").toString() + ' ' + s.value("config/SubNetMask").toString() + ' ' +
                s.value("config/GateWay").toString())
            .toStdString();
    }

    // The page as its menu opens it: a fresh object in its pointer, its page
    // id set, shown on top of the panel.
    template <class Page>
    static Page* open(Page*& pointer, uint8_t page) {
        pointer = new Page();
        panel::chainPage(pointer);
        g_page_focus = page;
        pointer->show();
        panel::settle();
        return pointer;
    }
    // The settings menu and its sub-menus below a page, on the page chain.
    static void openMenus() {
        g_option = new Option();
        g_option->show();
        g_advancedoption = new AdvancedOption();
        g_imagequality = new ImageQuality();
        g_linkoption = new LinkOption();
        panel::chainPage(g_option);
        panel::chainPage(g_advancedoption);
        panel::chainPage(g_imagequality);
        panel::chainPage(g_linkoption);
    }
    // The mode key closed every menu and opened the user-mode page.
    static void expectUserModesOnTop() {
        EXPECT_EQ(g_option, nullptr);
        EXPECT_EQ(g_advancedoption, nullptr);
        EXPECT_EQ(g_imagequality, nullptr);
        EXPECT_EQ(g_linkoption, nullptr);
        EXPECT_NE(g_custommode, nullptr);
        EXPECT_EQ(g_page_focus, PAGE_CUSTOM_MODE);
        EXPECT_EQ(g_mode_shortcut_key, 1);
    }

    template <class W = QWidget>
    static W* child(QWidget* page, const char* name) {
        W* w = page->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    static QString text(QWidget* page, const char* name) {
        QWidget* w = child(page, name);
        if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
        if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
        if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
        return QString();
    }

    // Key releases (with their presses) to the page on top.
    static void keys(std::initializer_list<int> list) { panel::press(list); }
    static void key(int k) { panel::press(k); }

    uint8_t byte(unsigned off) const { return ram->ram_para[off]; }
    uint16_t word(unsigned off) const { return ram->word(off); }

    // Sync codes the parameter model sends.
    std::vector<int> syncCodes() const { return codes_; }
    void watchSyncCodes() {
        QObject::connect(ram, &QevRamPara::sig_update_para, ram, [this](int code) { codes_.push_back(code); });
    }

private:
    std::vector<int> codes_;
};
