// A serial command port: the termios port, its receive thread and lists, the
// stream's frame assembly and the protocol step. Every complete frame of a
// read is served, in order, one after the other; a part frame waits for the
// rest in a later read. Jy_uart_inout (PC, /dev/ttyS2) and
// Jy_uart_inout_4G (4G module, /dev/ttyS1) are two of these with their own
// port, channel and pass-through code.
#pragma once

#include <fcntl.h>
#include <pthread.h>

#include <atomic>
#include <list>
#include <thread>

#include "comm/link_core.h"
#include "comm/poll_threads.h"
#include "comm/serial_modules.h"
#include "core/global.h"

class uart_link : public ChunkLink<Uart_Rec_Send_Data> {
public:
    uart_link(const TransportProfile& profile, int port);
    ~uart_link() override;

    // Opens the port and starts the receive thread: 0, or 255 when the
    // thread cannot be created. A port that cannot be opened starts no thread.
    int usart1_init(int port, int baud, int oflag);
    // Opens the port without a thread (the descriptor, or -1); pass() then
    // drives it.
    int open(int port, int baud, int oflag);
    // One pass of the receive thread; waitUs bounds the wait for bytes.
    void pass(unsigned waitUs);
    // How long the next pass may wait for bytes: not at all while bytes
    // read may hold a frame and its PC waits for no answer.
    unsigned untilInput() const {
        return !waiting() && (assembly_.pending() || !received_.empty()) ? 0 : ChunkLink::untilInput();
    }
    // Its PC waits for the answer of a slow request: nothing more of the
    // port is read or cut until that answer is out.
    bool waiting() const { return askerWaiting(uart_fd); }
    template <class T>
    static T* open_instance(T*& slot);
    // Ends the receive thread (tests); the device never stops it.
    void stop();

    int fd() const { return uart_fd; }
    bool running() const { return threads_.running(); }
    unsigned long droppedReads() const { return received_.dropped(); }

    static constexpr unsigned READ_LIMIT_RECORDS = 64;

protected:
    int sendRecord(const Uart_Rec_Send_Data& r) override;
    void wakeForAnswer() override { threads_.nudge(); }

    int uart_fd = -1;
    // One send on the RS-485 line at a time, across its turn-around and write.
    lock_rank::Mutex send_mutex{"a serial port's send", lock_rank::Rank::Leaf, lock_rank::Across::SlowWork};
    serial_modules* serial;
    BoundedList<Uart_Rec_Send_Data> received_{READ_LIMIT_RECORDS};

private:
    void receive_loop();
    // Cuts the next complete frame of the bytes read into the list.
    void cutNext();
    const int portNumber_;
    StreamAssembly assembly_{Uart_Rec_Send_Data::DATA_SIZE};
    std::unique_ptr<Uart_Rec_Send_Data> scratch_ = std::make_unique<Uart_Rec_Send_Data>();
    PollThreads threads_;
};

// Creates a port object of type T in `slot` on the first call, opens its
// port (T::PORT) at g_BPS and starts its thread.
template <class T>
T* uart_link::open_instance(T*& slot) {
    if (!slot) {
        slot = new T();
        slot->usart1_init(T::PORT, static_cast<int>(g_BPS), O_RDWR | O_NOCTTY | O_NONBLOCK);
    }
    return slot;
}

// Serial read size: (g_dataLen << 10) | 28 bytes.
unsigned uart_read_size();
