// Shared fixture of the parameter-model tests: a fresh device root and board
// (SimTest), and fresh parameter-model singletons and globals for each test.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/config_engine.h"
#include "core/global.h"
#include "core/qevrampara.h"
#include "core/syncupdate.h"
#include "platform/host.h"
#include "scaler/c331_manage.h"
#include "support/sim_fixture.h"

class ParamTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        resetModel();
        // The hand-off members without the scaler's thread.
        if (!c331_manage::p_c331_manage) c331_manage::p_c331_manage = c331_manage::construct();
        c331_manage::p_c331_manage->para_change_flag = 0;
    }
    void TearDown() override {
        resetModel();
        SimTest::TearDown();
    }

    static void resetModel() {
        delete QevRamPara::p_qevrampara_config;
        QevRamPara::p_qevrampara_config = nullptr;
        delete ConfigEngine::p_config;
        ConfigEngine::p_config = nullptr;
        _itemMap.clear();
        delete SyncUpdate::p_SyncUpdate;
        SyncUpdate::p_SyncUpdate = nullptr;
        g_page_focus = PAGE_HOME;
        g_mainwindow = nullptr;
        g_language = 0;
        std::memset(g_pid, 0, sizeof g_pid);
        g_update_status = 0;
        g_debugSwitch = 0;   // keep the debug prints out of the test output
    }

    static uint8_t flag() { return c331_manage::p_c331_manage->para_change_flag; }
    static void setFlag(uint8_t v) { c331_manage::p_c331_manage->para_change_flag = v; }
    // The scaler's pass over a raised change flag as far as the panel sees
    // it: its notification. (Sent from the GUI thread, where it runs the
    // sync at once: a notification posted from another thread meets the GUI
    // thread's own events in Qt's event queue, whose lock the sanitizer
    // cannot see.)
    static void notifyingScalerPass() {
        c331_manage* scaler = c331_manage::p_c331_manage;
        scaler->para_mutex.lock();
        const uint8_t code = scaler->para_change_flag;
        scaler->para_change_flag = 0;
        scaler->para_mutex.unlock();
        if (code) QevRamPara::pInstance()->test_signal(code);
    }

    static uint16_t le16(const std::string& s, size_t off) {
        return static_cast<uint16_t>(uint8_t(s[off]) | (uint8_t(s[off + 1]) << 8));
    }
    static std::string bytes(std::initializer_list<int> v) {
        std::string s;
        for (int b : v) s += static_cast<char>(b);
        return s;
    }
    ino_t inode(const std::string& devicePath) const {
        struct stat st {};
        return ::stat(host(devicePath).c_str(), &st) == 0 ? st.st_ino : 0;
    }
    static size_t count(const std::vector<std::string>& lines, const std::string& line) {
        size_t n = 0;
        for (auto& l : lines) n += l == line;
        return n;
    }

    // A user-mode record: markers m0 m1, then the given bytes from record byte 2.
    static std::string modeRecord(uint8_t m0, uint8_t m1, size_t size = 4096) {
        std::string r(size, '\0');
        if (size > 0) r[0] = char(m0);
        if (size > 1) r[1] = char(m1);
        return r;
    }
};
