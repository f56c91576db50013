/*
 * Holds the PC port's profile and its one shared object, made by the first pInstance call.
 */
#include "uart_inout.h"

Jy_uart_inout* Jy_uart_inout::p_uart_inout = nullptr;

const TransportProfile Jy_uart_inout::PROFILE = {
    "PC serial port", CHANNEL_PC, PASSBY_PC_SERIAL, false, Uart_Rec_Send_Data::DATA_SIZE,
};

Jy_uart_inout* Jy_uart_inout::pInstance() { return uart_link::open_instance(p_uart_inout); }
