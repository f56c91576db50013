// The pages a file transfer hands work to: a stored recovery package has the
// advanced-settings menu re-read its list, a stored mapping package and the
// deletion of packages take the receiving-card pages back, always in the
// GUI thread and only for the page on screen when the request runs.
#include <QCoreApplication>

#include <cstring>
#include <thread>

#include "comm/message_deal.h"
#include "core/md5.h"
#include "ledout/fpga_manage.h"
#include "ledout/rcv_recovery_file.h"
#include "panel_fixture.h"
#include "ui/cards/rcv_recovery.h"
#include "ui/cards/smartmapping.h"
#include "ui/settings/advancedoption.h"

namespace {

// Counts the calls of language_changed() and still runs the base version, so the real re-read
// happens and the test can tell a request that reached the menu from one that was dropped.
class SpyAdvanced : public AdvancedOption {
public:
    void language_changed() override {
        ++refreshes;
        AdvancedOption::language_changed();
    }
    int refreshes = 0;
};

class FilePagesTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        g_debugSwitch = 0;
        fpga_manage::p_fpga_manage = fpga_manage::pInstance();
        // The dispatcher is handed buf as a bare pointer with the length of the request, so the
        // room in it is told here. sizeof works because buf is an array member.
        dispatcher.body_capacity = sizeof buf;
    }
    // The manager goes before the base fixture is torn down, in the reverse order of SetUp(), and
    // its pointer is cleared so that no later test finds a deleted object.
    void TearDown() override {
        delete fpga_manage::p_fpga_manage;
        fpga_manage::p_fpga_manage = nullptr;
        PanelTest::TearDown();
    }

    // Runs one request of group 0xC0 in a worker thread, as a transport
    // would; the reply bytes from 10.
    std::vector<uint8_t> ask(const std::vector<uint8_t>& data) {
        // Clears the reply of the previous request, so that old bytes cannot make a comparison
        // pass.
        std::memset(buf, 0, sizeof buf);
        const uint8_t head[10] = {0x00, 0xF1, 0x10, 0xF0, 0, 0, 0, 0, 0, 0xC0};
        std::memcpy(buf, head, sizeof head);
        std::memcpy(buf + 10, data.data(), data.size());
        int n = 0;
        // join() ends the worker before n and buf are read, so neither needs a lock. Calls queued
        // for the GUI thread stay queued, because no event loop runs here.
        std::thread([&] { n = dispatcher.message_group_deal(buf, unsigned(10 + data.size()), 5); }).join();
        // The reply overwrites the request from offset 10. A zero or negative result gives an
        // empty vector instead of a range that ends before it starts.
        return std::vector<uint8_t>(buf + 10, buf + 10 + std::max(n, 0));
    }
    // A package sent under a name: start, one block, end.
    void sendPackage(const std::string& name, uint8_t type) {
        const std::string body = "package " + name;
        std::vector<uint8_t> start = {7, 0, 0, uint8_t(name.size()), 0};
        start.insert(start.end(), name.begin(), name.end());
        start.push_back(type);
        // The length goes low byte first: "r1.pkg" makes the body "package r1.pkg", 14 bytes, sent
        // as 14, 0, 0, 0.
        for (int i = 0; i < 4; ++i) start.push_back(uint8_t(body.size() >> (8 * i)));
        // A failed ASSERT in this helper leaves the helper and not the test that called it, so the
        // checks after the call still run.
        ASSERT_EQ(ask(start), (std::vector<uint8_t>{0, 7, 0}));
        // Just the low byte of the block length is filled in, so a body has to stay below 256
        // bytes.
        std::vector<uint8_t> block = {2, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(body.size()), 0, 0, 0};
        block.insert(block.end(), body.begin(), body.end());
        ASSERT_EQ(ask(block), (std::vector<uint8_t>{0, 2}));
        MD5 md5(body.data(), body.size());
        std::vector<uint8_t> end = {3, 0, 0, 0, 0};
        end.insert(end.end(), md5.digest(), md5.digest() + 16);
        ASSERT_EQ(ask(end), (std::vector<uint8_t>{0, 3, 0}));
    }
    static void runRequests() {
        // Delivers the calls queued on the application object. Until a test calls this, a posted
        // page request has no effect, which lets the tests look at the state before and after it.
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
        panel::settle();
    }

    message_deal dispatcher;
    unsigned char buf[4096];
};

}  // namespace

TEST_F(FilePagesTest, RecoveryPackageRefreshesTheAdvancedMenuOnScreen) {
    openPanel();
    auto* menu = new SpyAdvanced();
    g_advancedoption = menu;
    menu->show();
    g_page_focus = PAGE_ADVANCED_OPTION;
    sendPackage("r1.pkg", 9);
    EXPECT_EQ(menu->refreshes, 0) << "the request waits for the GUI thread";
    runRequests();
    EXPECT_EQ(menu->refreshes, 1);

    // The menu is not on screen when the request runs: nothing happens.
    sendPackage("r2.pkg", 9);
    // The focus moves after the package is stored but before the request runs, so the page must be
    // checked at run time and not when the request is posted.
    g_page_focus = PAGE_RCV_RECOVERY;
    runRequests();
    EXPECT_EQ(menu->refreshes, 1);
    delete menu;
    // The test does not clear the global itself, so the null must come from deleting the menu.
    EXPECT_EQ(g_advancedoption, nullptr);
}

TEST_F(FilePagesTest, MappingPackageTakesTheMappingPageBack) {
    openPanel();
    auto* page = new SmartMapping();
    g_smartmapping = page;
    page->show();
    g_page_focus = PAGE_SMART_MAPPING;
    sendPackage("m.jyfile", 13);
    EXPECT_EQ(g_smartmapping, page);
    runRequests();
    EXPECT_EQ(g_smartmapping, nullptr);
    EXPECT_EQ(g_page_focus, PAGE_OPTION);
}

TEST_F(FilePagesTest, DeletingPackagesTakesThePagesBackAndClearsTheLists) {
    openPanel();
    rcvRecovery* reader = fpga_manage::p_fpga_manage->p_rcvRecovery;
    ASSERT_NE(reader, nullptr);
    writeFile("/data/rcvrecovery/r.pkg", "r");
    writeFile("/data/smartmapping/m.jyfile", "m");
    // Both lists are read in first, so that finding them empty later shows a clearing and not
    // lists that were never filled.
    reader->get_dir_file(rcv_pack::RECOVERY_DIR);
    reader->get_dir_file(rcv_pack::SMART_DIR);
    ASSERT_EQ(reader->recoveryFiles().size(), 1);

    auto* page = new rcv_recovery();
    g_rcv_recovery = page;
    page->show();
    g_page_focus = PAGE_RCV_RECOVERY;
    EXPECT_EQ(ask({10}), (std::vector<uint8_t>{0, 10}));
    // Checked before runRequests(): the lists are cleared within the request itself, and just the
    // page change waits for the GUI thread.
    EXPECT_TRUE(reader->recoveryFiles().isEmpty());
    EXPECT_TRUE(reader->smartFiles().isEmpty());
    runRequests();
    EXPECT_EQ(g_rcv_recovery, nullptr);
    EXPECT_EQ(g_page_focus, PAGE_ADVANCED_OPTION);

    // Nothing to delete: no page is called.
    auto* mapping = new SmartMapping();
    g_smartmapping = mapping;
    mapping->show();
    g_page_focus = PAGE_SMART_MAPPING;
    // The first request removed the packages, so this one gives the same reply but must leave the
    // page on screen alone.
    EXPECT_EQ(ask({10}), (std::vector<uint8_t>{0, 10}));
    runRequests();
    EXPECT_EQ(g_smartmapping, mapping);
    delete mapping;
}

TEST_F(FilePagesTest, ImageStartsShowTheUpdateDialogOnce) {
    openPanel();
    g_update_flag = 0;
    // The two starts differ in their four letters alone, so these decide whether the dialog
    // appears.
    const std::vector<uint8_t> kernel = {1, 0, 0, 'F', 'K', 'R', 'N', 0, 0x10, 0, 0, 0};
    const std::vector<uint8_t> alias = {1, 0, 0, 'A', 'L', 'I', 'S', 0, 0x10, 0, 0, 0};
    ASSERT_EQ(ask(alias), (std::vector<uint8_t>{0, 1, 0}));
    runRequests();
    EXPECT_EQ(g_move_update, nullptr) << "an alias file is no image";
    ASSERT_EQ(ask(kernel), (std::vector<uint8_t>{0, 1, 0}));
    // The flag is set by the time the reply is back, while the dialog appears once the queued
    // request has run.
    EXPECT_EQ(g_update_flag, 1);
    runRequests();
    ASSERT_NE(g_move_update, nullptr);
    EXPECT_TRUE(g_move_update->isVisible());
    FirmwareUpdate* shown = g_move_update;
    ASSERT_EQ(ask(kernel), (std::vector<uint8_t>{0, 1, 0}));
    runRequests();
    EXPECT_EQ(g_move_update, shown);
}
