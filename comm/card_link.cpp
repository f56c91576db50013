/*
 * Routes PC command bodies down to the receiving cards and the cards' answers back to the
 * transport that asked. passToCards hands a body and its asker to the FPGA manager; the manager
 * comes back through the entries set by registerAnswerEntries, and queueAnswer picks the transport
 * by the asker's code. The transport singletons are read for an answer and cleared by
 * transportGone under one mutex, so a transport cannot leave in the middle of a hand-over.
 */
#include "card_link.h"

#include <mutex>

#include "comm/networkmanage.h"
#include "comm/transport_records.h"
#include "comm/uart_inout.h"
#include "comm/uart_inout_4G.h"
#include "comm/udpnetmanage.h"
#include "core/global.h"
#include "ledout/fpga_manage.h"

namespace card_link {

namespace {
// Guards the reply lists while no FPGA manager exists (nothing can be passed
// through then, but the lists still change under one lock).
lock_rank::Mutex g_withoutManager{"card_link's lock without a manager", lock_rank::Rank::Irq};

lock_rank::Mutex& irqMutex() {
    fpga_manage* f = fpga_manage::p_fpga_manage;
    return f ? f->irq_mutex : g_withoutManager;
}
}  // namespace

// The mutex is picked once and kept, so the destructor unlocks the one that was locked even if the
// manager pointer has changed since.
Lock::Lock() : mutex_(&irqMutex()) { mutex_->lock(); }
Lock::~Lock() { mutex_->unlock(); }

PcPass passToCards(const PcAsker& asker, unsigned int len, unsigned char* body) {
    fpga_manage* f = fpga_manage::p_fpga_manage;
    if (!f) return PcPass::Nothing;
    // Comes before the body is handed over, so the watch is asked for before an answer to it can
    // arrive.
    f->watch_pc_answers();
    return f->pc_pass_through(asker, len, body);
}

unsigned long sendsStartedHere() { return fpga_manage::sends_started_by_this_thread(); }

void noteCardCommand() { pc_card_cmd.set(G_timeTicks.load()); }

void registerAnswerEntries() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (uint8_t code : {PASSBY_PC_SERIAL, PASSBY_TCP, PASSBY_UDP, PASSBY_4G_SERIAL})
            fpga_manage::set_pc_answer_entry(
                code, [](const uint8_t* body, unsigned len, const PcAsker& asker) { queueAnswer(body, len, asker); });
    });
}

void transportGone(const void* transport) {
    Lock lock;
    // A slot is cleared only if it still holds this transport; one that another instance has taken
    // over stays.
    if (Jy_uart_inout::p_uart_inout == transport) Jy_uart_inout::p_uart_inout = nullptr;
    if (Jy_uart_inout_4G::p_uart_inout_4G == transport) Jy_uart_inout_4G::p_uart_inout_4G = nullptr;
    if (networkManage::p_networkManage == transport) networkManage::p_networkManage = nullptr;
    if (udpnetManage::p_udpnetManage == transport) udpnetManage::p_udpnetManage = nullptr;
}

bool queueAnswer(const unsigned char* body, unsigned int len, const PcAsker& asker) {
    switch (asker.code) {
    case PASSBY_PC_SERIAL:
        return Jy_uart_inout::p_uart_inout && Jy_uart_inout::p_uart_inout->queueAnswer(body, len, asker);
    case PASSBY_4G_SERIAL:
        return Jy_uart_inout_4G::p_uart_inout_4G && Jy_uart_inout_4G::p_uart_inout_4G->queueAnswer(body, len, asker);
    case PASSBY_TCP:
        return networkManage::p_networkManage && networkManage::p_networkManage->queueAnswer(body, len, asker);
    case PASSBY_UDP:
        return udpnetManage::p_udpnetManage && udpnetManage::p_udpnetManage->queueAnswer(body, len, asker);
    default:
        return false;
    }
}

}  // namespace card_link
