/*
 * Holds the 4G port's profile and its one shared object, kept apart from the PC port's.
 */
#include "uart_inout_4G.h"

Jy_uart_inout_4G* Jy_uart_inout_4G::p_uart_inout_4G = nullptr;

const TransportProfile Jy_uart_inout_4G::PROFILE = {
    "4G serial port", CHANNEL_4G, PASSBY_4G_SERIAL, false, Uart_Rec_Send_Data::DATA_SIZE,
};

Jy_uart_inout_4G* Jy_uart_inout_4G::pInstance() { return uart_link::open_instance(p_uart_inout_4G); }
