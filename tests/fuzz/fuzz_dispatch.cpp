// Coverage-guided fuzz target of the command dispatcher on the simulated
// board: each input is one checked frame body handed to message_group_deal
// in a buffer that holds exactly the body, its check byte and a slack the
// input chooses, as a transport's buffer would. The address sanitizer
// catches any handler that reads or writes past it; the checks below catch
// a reply length that the buffer could not carry.
//
// Input: byte 0 the slack in units of 4 bytes, then the body (destination,
// source, ..., group at 9, command data).
#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "comm/message_deal.h"
#include "core/config_engine.h"
#include "core/global.h"
#include "core/qevrampara.h"
#include "core/utils.h"
#include "ledout/fpga_manage.h"
#include "platform/host.h"
#include "platform/pf.h"
#include "scaler/c331_drv.h"
#include "scaler/c331_manage.h"
#include "sim/board.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

constexpr size_t kSlackUnit = 4;
constexpr size_t kReplyOverhead = 11;   // header and check byte

// The device as the transports find it after start-up, without its threads.
message_deal* device() {
    static message_deal* d = [] {
        static int argc = 1;
        static char name[] = "fuzz_dispatch";
        static char* argv[] = {name, nullptr};
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        new QGuiApplication(argc, argv);
        // Debug prints of the handlers go nowhere; libFuzzer reports on stderr.
        require(std::freopen("/dev/null", "w", stdout) != nullptr);
        char root[] = "/tmp/vp-fuzz-XXXXXX";
        require(::mkdtemp(root) != nullptr);
        pf::setRoot(root);
        pf::clock::setVirtual(true);
        pf::clock::setTickListener([](unsigned n) { G_timeTicks += n; });
        pf::trace::capture(false);
        sim::Board::install();
        g_debugSwitch = 0;
        ConfigEngine::pInstance();
        QevRamPara::pInstance();
        c331_manage* m = c331_manage::construct();
        c331_manage::p_c331_manage = m;
        m->spi_fd = m->c331drv->initialize();
        fpga_manage::thread_autostart = false;
        fpga_manage* f = fpga_manage::pInstance();
        f->pad_s5p210_a = fpga_pad::HIGH;
        f->set_reg(fpga_reg::FPGA_STATE, fpga_reg::STATE_UP);
        return new message_deal();
    }();
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    message_deal* d = device();
    const size_t length = size - 1;
    const size_t capacity = length + 1 + kSlackUnit * data[0];
    std::unique_ptr<uint8_t[]> body(new uint8_t[capacity]);
    std::memcpy(body.get(), data + 1, length);
    body[length] = Utils::BCC(body.get(), static_cast<unsigned>(length));
    std::memset(body.get() + length + 1, 0xEE, capacity - length - 1);

    g_app_reset_flag = 0;
    g_update_flag = 0;
    pf::shell::clearHistory();
    d->body_capacity = capacity;
    const int n = d->message_group_deal(body.get(), static_cast<unsigned>(length), 5);
    require(n >= 0);
    require(n == 0 || size_t(n) + kReplyOverhead <= capacity);
    return 0;
}
