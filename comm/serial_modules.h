// termios serial ports: opens /dev/ttyS<n> raw 8N1, reads what is ready and
// writes a record with the RS-485 driver line (RTS) released around it.
#pragma once

#include <set>

#include "comm/transport_records.h"

class serial_modules {
public:
    serial_modules() = default;
    ~serial_modules();

    // Opens the port; the descriptor (joins the set) or -1.
    int serial_init(int port, int baud, int oflag);
    int ttyS_Open(int port, int baud, int oflag);
    int UartSetParity(int fd, int databits, int stopbits, int parity);
    int UartSetSpeed(int fd, int baud);

    // Waits up to waitUs for one of the ports to have bytes; reads up to len
    // of rec's port into rec->data when it is ready. Bytes read, or -1.
    int recv_uart_data(Uart_Rec_Send_Data* rec, int len, unsigned waitUs = 1, int stopFd = -1);
    // Writes the record with RTS cleared; the write result, -1 for no port.
    int uart_send(const Uart_Rec_Send_Data& rec);

    static constexpr unsigned RS485_TURNAROUND_US = 2000;

private:
    std::set<int> fds_;
};
