// The 4G module's serial port, /dev/ttyS1: channel 4, its own pass-through
// code (4), so card answers come back on this port.
#pragma once

#include "comm/card_link.h"
#include "comm/uart_link.h"

class Jy_uart_inout_4G : public uart_link {
public:
    // Creates the port object, opens /dev/ttyS1 and starts its thread.
    static Jy_uart_inout_4G* pInstance();
    static Jy_uart_inout_4G* p_uart_inout_4G;

    static constexpr int PORT = 1;
    static const TransportProfile PROFILE;

    Jy_uart_inout_4G() : uart_link(PROFILE, PORT) {}
    // The receive thread calls this object's virtual functions: it ends
    // before any part of the object is destroyed.
    ~Jy_uart_inout_4G() override {
        slowWorkGone();
        card_link::transportGone(this);
        stop();
    }
};
