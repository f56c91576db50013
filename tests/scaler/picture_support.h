// Shared fixture of the picture, flash and OSD tests: a fresh scaler manager
// on the simulated chip, a fresh parameter image, and the chip's register
// writes rendered as text ("bb:aa=vv", one byte each) for comparison with
// sequences built from the register lists.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/qevrampara.h"
#include "scaler/c331_manage.h"
#include "sim/scaler/scaler_chip.h"
#include "sim/scaler/scaler_flash.h"
#include "support/sim_fixture.h"

// An expected sequence of register writes, byte by byte as the chip sees them.
class Frames {
public:
    // A register of `width` bytes, little-endian.
    Frames& w(unsigned bank, unsigned addr, unsigned width, uint32_t value) {
        for (unsigned i = 0; i < width; ++i) {
            char s[16];
            snprintf(s, sizeof s, "%02x:%02x=%02x", bank & 0xFF, (addr + i) & 0xFF, (value >> (8 * i)) & 0xFF);
            v.push_back(s);
        }
        return *this;
    }
    // The register-timing hold (2) or release (1) around a change.
    Frames& rtct(int mode) {
        v.push_back(mode == 2 ? "rtct(2)" : "rtct(1)");
        return *this;
    }
    Frames& append(const Frames& o) {
        v.insert(v.end(), o.v.begin(), o.v.end());
        return *this;
    }
    std::vector<std::string> v;
};

class PictureTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        delete QevRamPara::p_qevrampara_config;
        QevRamPara::p_qevrampara_config = nullptr;
        para = QevRamPara::pInstance();
        delete c331_manage::p_c331_manage;
        c331_manage::p_c331_manage = c331_manage::construct();
        m = c331_manage::p_c331_manage;
        m->spi_fd = m->c331drv->initialize();
        chip = board().scaler.get();
        flash = sim::ScalerFlash::current();
        ASSERT_NE(flash, nullptr);
        chip->clearLog();
    }
    void TearDown() override {
        delete c331_manage::p_c331_manage;
        c331_manage::p_c331_manage = nullptr;
        SimTest::TearDown();
    }

    // One shown window 0 drawn by output channels `ochs`.
    void oneWindow(std::initializer_list<uint8_t> ochs, int width = 1920) {
        m->wincnt = 1;
        ST_WIN_INFO& w = m->pwinfo[0];
        std::fill(std::begin(w.ochLst), std::end(w.ochLst), 255);
        int k = 0;
        for (uint8_t o : ochs) w.ochLst[k++] = o;
        w.w = static_cast<int16_t>(width);
    }

    // The register writes since the last clear, as text. The register-timing
    // registers (bank 0x00, 0x22..0x29) show as one rtct(n) marker, and
    // `skip` drops writes the test does not follow.
    std::vector<std::string> writes(std::function<bool(unsigned bank, unsigned addr)> skip = nullptr) const {
        std::vector<std::string> out;
        for (const sim::ScalerAccess& a : chip->accesses()) {
            if (!a.write || a.addr == 0) continue;
            if (a.bank == 0x00 && a.addr >= 0x22 && a.addr <= 0x29) {
                if (a.addr == 0x22) out.push_back(a.value == 0xFF ? "rtct(2)" : a.value == 0x99 ? "rtct(1)" : "rtct(?)");
                continue;
            }
            if (skip && skip(a.bank, a.addr)) continue;
            char s[16];
            snprintf(s, sizeof s, "%02x:%02x=%02x", a.bank, a.addr, a.value);
            out.push_back(s);
        }
        return out;
    }

    // Every register write since the last clear, as text, without markers.
    std::vector<std::string> rawWrites(std::function<bool(unsigned bank, unsigned addr)> skip = nullptr) const {
        std::vector<std::string> out;
        for (const sim::ScalerAccess& a : chip->accesses()) {
            if (!a.write || a.addr == 0 || (skip && skip(a.bank, a.addr))) continue;
            char s[16];
            snprintf(s, sizeof s, "%02x:%02x=%02x", a.bank, a.addr, a.value);
            out.push_back(s);
        }
        return out;
    }

    // Register value as the chip holds it (little-endian, `width` bytes).
    uint32_t reg(unsigned bank, unsigned addr, int width) const {
        uint32_t v = 0;
        for (int i = 0; i < width; ++i) v |= uint32_t(chip->reg(bank, addr + i)) << (8 * i);
        return v;
    }

    QevRamPara* para = nullptr;
    c331_manage* m = nullptr;
    sim::ScalerChip* chip = nullptr;
    sim::ScalerFlash* flash = nullptr;
};
