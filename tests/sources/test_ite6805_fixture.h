// Fixture of the iTE6805 tests: the input-source fixture (board, parameter
// model, source manager with its bus open, thread not started), both iTE6805
// chips out of reset, a fresh receiver system object on the source
// manager's bus and timing records, and the scaler's status words cleared.
#pragma once

#include <QMutexLocker>

#include <cstring>
#include <memory>
#include <optional>

#include "core/utils.h"
#include "platform/host.h"
#include "scaler/c331_manage.h"
#include "sim/video/ite6805_model.h"
#include "source_support.h"
#include "sources/iTE6805_CEC_DRV.h"
#include "sources/iTE6805_CEC_SYS.h"
#include "sources/iTE6805_DRV.h"
#include "sources/iTE6805_EQ.h"
#include "sources/iTE6805_SYS.h"

class Ite6805Test : public SourceTest {
protected:
    void SetUp() override {
        SourceTest::SetUp();
        fpga->pad_ite6805_reset = 0x10;
        freshSystem();
        // The scaler manager's object without its thread (pInstance starts it).
        if (!c331_manage::p_c331_manage) c331_manage::p_c331_manage = c331_manage::construct();
        scaler = c331_manage::p_c331_manage;
        std::memset(scaler->PI_CHECK_NOSIG, 0, sizeof scaler->PI_CHECK_NOSIG);
        std::memset(scaler->PI_PORT_INFO, 0, sizeof scaler->PI_PORT_INFO);
    }
    void TearDown() override {
        sys.reset();
        SourceTest::TearDown();
    }

    // A new receiver system object on the source manager's bus and records.
    void freshSystem() {
        sys = std::make_unique<ite6805_sys>();
        sys->i2c_fd = src->i2c_fd;
        sys->hdminfo = src->hdminfo;
    }

    sim::Ite6805Model& rx(int dev) { return *sim::ite6805Model(dev); }
    iTE6805_DATA_Type& data(int dev) { return sys->iTE6805_DATA[dev]; }
    iTE6805_VTiming_Type& timing(int dev) { return sys->iTE6805_VTiming[dev]; }
    HdmiInfo& info(int dev) { return src->hdminfo[4 + dev]; }

    // Opens the device's receiver multiplexer channel, as the source manager does.
    void select(int dev) {
        unsigned char mask = dev == 0 ? 0x20 : 0x10;
        Drv_I2C0::i2c_write(src->i2c_fd, 0xEE, 0, &mask, 1);
    }
    void pass(int dev) {
        select(dev);
        sys->iTE6805_FSM(static_cast<unsigned char>(dev));
    }
    template <typename Pred>
    bool passUntil(int dev, Pred pred, int max = 60) {
        for (int i = 0; i < max; ++i) {
            if (pred()) return true;
            pass(dev);
        }
        return pred();
    }
    bool untilStable(int dev) {
        return passUntil(dev, [&] { return data(dev).STATEV == STATEV_VidStable; });
    }

    void plug(int dev, const std::optional<sim::SourceTiming>& t, uint8_t format = 0) {
        rx(dev).setColorFormat(format);
        bus().setSource(4 + dev, t);
    }
    void plug(int dev, uint16_t w, uint16_t h, uint16_t rate, uint8_t format = 0) {
        plug(dev, sim::standardTiming(w, h, rate), format);
    }

    uint32_t nosig(int port) {
        std::lock_guard lock(Utils::_check_nosig_mutex);
        return scaler->PI_CHECK_NOSIG[port];
    }
    // The scaler measured the port valid.
    void scalerValid(int port) {
        std::lock_guard lock(Utils::_check_nosig_mutex);
        scaler->PI_CHECK_NOSIG[port] &= ~1u;
    }

    // Writes the model logged for one register, in order.
    std::vector<uint8_t> writesTo(int dev, int bank, uint8_t reg) {
        std::vector<uint8_t> out;
        for (const auto& w : rx(dev).writes())
            if (w.bank == bank && w.reg == reg) out.push_back(w.value);
        return out;
    }

    std::unique_ptr<ite6805_sys> sys;
    c331_manage* scaler = nullptr;
};
