// Fixture of the dispatcher tests: a fresh board with the scaler manager
// (its mutex and change flag) and the FPGA manager, and requests sent through
// message_group_deal into a buffer of known capacity.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "comm/frame_body.h"
#include "comm/message_deal.h"
#include "core/config_engine.h"
#include "core/global.h"
#include "platform/host.h"
#include "ledout/fpga_manage.h"
#include "scaler/scaler_fixture.h"

class DispatchTest : public ScalerTest {
protected:
    static constexpr size_t kCapacity = 4096;
    static constexpr uint16_t kCpu = frame_body::ADDR_PROCESSOR;
    static constexpr uint16_t kFpgaSide = 0x0001;
    static constexpr uint8_t kFill = 0xEE;

    void SetUp() override {
        ScalerTest::SetUp();
        // A fresh configuration under this test's root.
        delete ConfigEngine::p_config;
        ConfigEngine::p_config = nullptr;
        _itemMap.clear();
        g_debugSwitch = 0;
        ConfigEngine::ensure_parameter_file();   // as the start-up leaves it
        pf::shell::clearHistory();
        fpga = fpga_manage::pInstance();
        fpga->pad_s5p210_a = fpga_pad::HIGH;
        std::memset(g_4G_RAM, 0, sizeof g_4G_RAM);
        std::memset(ram->RAM_REG_BLOCK, 0, sizeof ram->RAM_REG_BLOCK);
        g_update_flag = 0;
        g_app_reset_flag = 0;
        m->para_change_flag = 0;
    }
    void TearDown() override {
        delete fpga_manage::p_fpga_manage;
        fpga_manage::p_fpga_manage = nullptr;
        ScalerTest::TearDown();
    }

    struct Reply {
        int n = 0;
        std::vector<uint8_t> b;   // the whole buffer after the call
        uint8_t status() const { return b[10]; }
        std::vector<uint8_t> data() const {
            return n > 1 ? std::vector<uint8_t>(b.begin() + 11, b.begin() + 10 + n) : std::vector<uint8_t>();
        }
    };

    // Sends group `group` with `data` from byte 10 to `dest`; `length` (when
    // not 0) overrides the body length before the check byte.
    Reply ask(uint16_t dest, uint8_t group, const std::vector<uint8_t>& data, uint8_t mode = 0, uint8_t port = 0,
              unsigned length = 0, size_t capacity = kCapacity) {
        Reply r;
        r.b.assign(std::max(kCapacity, capacity), kFill);
        const uint8_t head[10] = {uint8_t(dest), uint8_t(dest >> 8), 0x10, 0xF0, 0, 0, mode, port, 0, group};
        std::memcpy(r.b.data(), head, sizeof head);
        if (!data.empty()) std::memcpy(r.b.data() + 10, data.data(), data.size());
        dispatcher.body_capacity = capacity;
        r.n = dispatcher.message_group_deal(r.b.data(), length ? length : unsigned(10 + data.size()), 5);
        return r;
    }

    // FPGA 0 as its start-up leaves it: its parameter image loaded and in
    // the FPGA, the FPGA up; the PC's accesses to its RAM are served.
    void fpgaUp() {
        fpga->fpgainit(0);
        fpga->set_reg(fpga_reg::FPGA_STATE, fpga_reg::STATE_UP);
    }

    static std::vector<uint8_t> ramRequest(uint32_t address, unsigned n, const std::vector<uint8_t>& bytes = {}) {
        std::vector<uint8_t> d = {uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16),
                                  uint8_t(address >> 24), uint8_t(n), uint8_t(n >> 8), 0, 0};
        d.insert(d.end(), bytes.begin(), bytes.end());
        return d;
    }
    Reply writeRam(uint16_t dest, uint32_t address, const std::vector<uint8_t>& bytes, uint8_t mode = 0,
                   uint8_t port = 0) {
        return ask(dest, 0x60, ramRequest(address, unsigned(bytes.size()), bytes), mode, port);
    }
    Reply readRam(uint16_t dest, uint32_t address, unsigned n, uint8_t mode = 0, uint8_t port = 0,
                  size_t capacity = kCapacity) {
        std::vector<uint8_t> d = ramRequest(address, n);
        d.resize(6);
        return ask(dest, 0x61, d, mode, port, 0, capacity);
    }
    Reply writeReg(uint16_t dest, uint8_t r, uint8_t mask, uint8_t value, uint8_t port = 0) {
        return ask(dest, 0xA0, {r, mask, 0, value}, 0, port);
    }
    Reply readReg(uint16_t dest, uint8_t r, uint8_t echo = 0x5A) { return ask(dest, 0xA1, {r, echo}); }

    message_deal dispatcher;
    fpga_manage* fpga = nullptr;
};
