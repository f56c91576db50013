// The PC serial port, /dev/ttyS2: channel 5, pass-through code 1.
#pragma once

#include "comm/card_link.h"
#include "comm/uart_link.h"

class Jy_uart_inout : public uart_link {
public:
    // Creates the port object, opens /dev/ttyS2 and starts its thread.
    static Jy_uart_inout* pInstance();
    static Jy_uart_inout* p_uart_inout;

    static constexpr int PORT = 2;
    static const TransportProfile PROFILE;

    Jy_uart_inout() : uart_link(PROFILE, PORT) {}
    // The receive thread calls this object's virtual functions: it ends
    // before any part of the object is destroyed.
    ~Jy_uart_inout() override {
        slowWorkGone();
        card_link::transportGone(this);
        stop();
    }
};
