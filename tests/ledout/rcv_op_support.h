// Fixture of the receiving-card operation tests: the FPGA manager brought up
// on the simulated board, the LED wall on its ports with the card counts its
// search found, and manager passes driven one at a time on virtual time.
#pragma once

#include <QString>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "fpga_manager_support.h"
#include "ledout/rcv_operations.h"
#include "ledout/rcv_package.h"
#include "ledout/rcv_recovery_file.h"
#include "ledout/rcv_report.h"
#include "ledout/rcv_route.h"
#include "sim/ledwall/led_wall.h"

class RcvOpTest : public FpgaManagerTest {
public:
    void SetUp() override {
        FpgaManagerTest::SetUp();
        f = fpga;
        bringUp();
        waitForCounts();
        resetOperations();
        QObject::connect(ram, &QevRamPara::sig_update_para, ram, [this](int code) { syncCodes.push_back(code); },
                         Qt::DirectConnection);
    }
    void TearDown() override {
        rcv_report::progressObserver = nullptr;
        rcv_report::resultObserver = nullptr;
        rcv_report::failureObserver = nullptr;
        g_send_para.setWord(0);
        line_type = LINE_TYPE{};
        g_jyfile_name.clear();
        FpgaManagerTest::TearDown();
    }
    // No operation, nothing reported yet.
    void resetOperations() {
        g_send_para.setWord(0);
        g_send_para.clearBytes();
        line_type = LINE_TYPE{};
        g_jyfile_name.clear();
        progress.clear();
        results.clear();
        rcv_report::progressObserver = [this](uint8_t page, int p) { progress.emplace_back(page, p); };
        rcv_report::resultObserver = [this](const QString& t) { results.push_back(t); };
        failures.clear();
        rcv_report::failureObserver = [this](uint8_t page, uint8_t op, RcvFailure why) {
            failures.push_back({page, op, why, progress.empty() ? -1 : progress.back().second});
        };
        syncCodes.clear();
        f->recover_screen = f->recover_net = f->recover_card = 0;
        wall().clearLog();
    }

    // Passes until the search has found the wall's card counts.
    void waitForCounts() {
        auto found = [this] {
            for (int p = 0; p < sim::LedWall::kPorts; ++p)
                if (f->get_port_card_num(p) != (wall().hasLink(p) ? wall().port(p).cards : 0)) return false;
            return true;
        };
        ASSERT_GE(passUntil(found, 2000), 0);
    }
    void setWall(const std::string& text) {
        wall().parseDescription(text);
        waitForCounts();
        wall().clearLog();
    }

    // Ports whose cards stop answering (their counts stay as found).
    void silence(std::initializer_list<int> ports) {
        for (int p : ports) {
            sim::LedWall::Port cfg = wall().port(p);
            cfg.silent = true;
            wall().setPort(p, cfg);
        }
    }

    void tick(unsigned n = 1) { pf::clock::advanceUs(10000ull * n); }
    // The interrupt service as the pass runs it: the cards' answers are taken.
    void service() {
        std::lock_guard lock(f->irq_mutex);
        f->reg_IRQ_Dealwith(0, 1);
    }
    // Posts an operation as a page does and runs passes until it ends;
    // returns the ticks it took (or about `limit` when it never ended).
    unsigned run(uint8_t op, unsigned limit = 20000) {
        g_send_para.setWord(op);
        return runOn(limit);
    }
    // Runs passes until the operation in progress ends.
    unsigned runOn(unsigned limit = 20000) {
        const uint8_t op = g_send_para.operation();
        const unsigned start = G_timeTicks;
        for (unsigned i = 0; i < limit && g_send_para.operation() == op; ++i) pass();
        return G_timeTicks - start;
    }
    // Runs passes until the step of the posted operation is `step`.
    bool runToStep(uint8_t step, unsigned limit = 20000) {
        for (unsigned i = 0; i < limit; ++i) {
            if (g_send_para.step() == step) return true;
            pass();
        }
        return false;
    }

    // Progress values reported for a page, in order.
    std::vector<int> progressOf(uint8_t page) const {
        std::vector<int> out;
        for (const auto& p : progress)
            if (p.first == page) out.push_back(p.second);
        return out;
    }
    // Frames the controller sent on a port (answers left out).
    std::vector<std::vector<uint8_t>> sent(int port, int group = -1) {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& e : wall().log())
            if (!e.answer && e.port == port && (group < 0 || e.bytes[rcv::GROUP] == group)) out.push_back(e.bytes);
        return out;
    }
    // Whether a request ended through the error steps (SYNC_PARA_CHANGED).
    bool errorEnd() const {
        return std::find(syncCodes.begin(), syncCodes.end(), SYNC_PARA_CHANGED) != syncCodes.end();
    }
    std::string log() const { return readFile("/data/varkojy/log/zadEnglneLog"); }

    fpga_manage* f = nullptr;
    std::vector<std::pair<uint8_t, int>> progress;
    std::vector<QString> results;
    // A failure reported to a page, and the progress last reported before it.
    struct Failure {
        uint8_t page;
        uint8_t op;
        RcvFailure why;
        int progressBefore;
    };
    std::vector<Failure> failures;
    std::vector<int> syncCodes;
};
