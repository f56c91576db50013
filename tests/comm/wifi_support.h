// Shared fixture of the WiFi manager tests: a fresh device root and board
// (with its WiFi module and default /etc files), the configuration store and
// parameter image loaded, and a manager object whose machines start at tick
// 0 without its thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "comm/k58_wifi_config.h"
#include "core/param_support.h"
#include "core/utils.h"

class WifiTest : public ParamTest {
protected:
    void SetUp() override {
        ParamTest::SetUp();
        ConfigEngine::pInstance();
        QevRamPara::pInstance();
        G_timeTicks = 0;
        wifi = new K58_WIFI_CONFIG();
        WifiSettings s;
        s.ap_ip = g_str_wifi_ip;
        wifi->setSettings(s);
        wifi_ap_state = WIFI_AP_NO_ADDRESS;
        wifi_sta_state = WIFI_STA_NOTHING;
        g_wifi_reset_flag = WIFI_RESET_NONE;
        wifi_ap_timeticks = 0;
        wifi_reset_timeticks = 0;
        setWifiOff(0);
        pf::shell::clearHistory();
    }
    void TearDown() override {
        delete wifi;
        wifi = nullptr;
        g_str_wifi_ip = QStringLiteral("192.168.22.101");
        ParamTest::TearDown();
    }

    static void setWifiOff(uint8_t v) {
        __atomic_store_n(&QevRamPara::p_qevrampara_config->ram_para[RAM_WIFI_OFF], v, __ATOMIC_RELAXED);
    }

    // Shell commands recorded since `from`.
    static std::vector<std::string> commandsSince(size_t from) {
        auto h = pf::shell::history();
        return std::vector<std::string>(h.begin() + std::min(from, h.size()), h.end());
    }

    K58_WIFI_CONFIG* wifi = nullptr;
};
