#include "card_link.h"

#include <mutex>

#include "comm/networkmanage.h"
#include "comm/uart_inout.h"
#include "comm/uart_inout_4G.h"
#include "comm/udpnetmanage.h"
#include "comm/transport_records.h"
#include "core/global.h"

namespace card_link {

namespace {
std::mutex g_irq;
bool g_ready = false;
}  // namespace

Lock::Lock() { g_irq.lock(); }
Lock::~Lock() { g_irq.unlock(); }

void passToCards(unsigned int, unsigned char*) {}
void serviceInterrupt() {}
bool answerReady() { return g_ready; }
void setAnswerReady(bool on) { g_ready = on; }

bool queueAnswer(uint8_t passbyCode, const unsigned char* body, unsigned int len) {
    switch (passbyCode) {
    case PASSBY_PC_SERIAL:
        return Jy_uart_inout::p_uart_inout && Jy_uart_inout::p_uart_inout->queueAnswer(body, len);
    case PASSBY_4G_SERIAL:
        return Jy_uart_inout_4G::p_uart_inout_4G && Jy_uart_inout_4G::p_uart_inout_4G->queueAnswer(body, len);
    case PASSBY_TCP:
        return networkManage::p_networkManage && networkManage::p_networkManage->queueAnswer(body, len);
    case PASSBY_UDP:
        return udpnetManage::p_udpnetManage && udpnetManage::p_udpnetManage->queueAnswer(body, len);
    default:
        return false;
    }
}

}  // namespace card_link
