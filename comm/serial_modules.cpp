/*
 * Opens serial ports, configures them through termios and moves byte records over them.
 * serial_init runs the open, framing and speed steps and puts the descriptor into fds_, the set
 * that recv_uart_data polls and the destructor closes. Opening tries to leave RTS raised;
 * uart_send clears it before writing and raises it again once the output has drained, so RTS is
 * low only around a transmission.
 */
#include "serial_modules.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "comm/socket_util.h"
#include "core/global.h"
#include "platform/pf.h"

namespace {

bool debugOn() { return g_debugSwitch == 254; }

// Pairs a plain baud number with its termios constant, since a B-constant is a code and need not
// equal the rate.
struct BaudEntry {
    int baud;
    speed_t code;
};
const BaudEntry kBauds[] = {
    {115200, B115200}, {57600, B57600}, {38400, B38400}, {19200, B19200}, {9600, B9600},
    {4800, B4800},     {2400, B2400},   {1200, B1200},   {300, B300},
};

// How long a reply write may wait for room in the port's output buffer.
constexpr unsigned WRITE_WAIT_US = 100000;

// Sets (on) or clears the RTS line through the modem-line ioctls.
void setRts(int fd, bool on) {
    // The lines are read first and only the RTS bit is changed, so DTR and the others keep their
    // state. If the read fails nothing is written.
    int lines = 0;
    if (pf::ioctl(fd, TIOCMGET, &lines) < 0) return;
    lines = on ? (lines | TIOCM_RTS) : (lines & ~TIOCM_RTS);
    pf::ioctl(fd, TIOCMSET, &lines);
}

}  // namespace

serial_modules::~serial_modules() {
    for (int fd : fds_) pf::close(fd);
}

int serial_modules::serial_init(int port, int baud, int oflag) {
    const int fd = ttyS_Open(port, baud, oflag);
    if (fd < 0) {
        std::printf("Open ttyS1 Port Faild!\n");
        return -1;
    }
    fds_.insert(fd);
    return fd;
}

// Failures after the open close the descriptor before returning -1, so the caller has nothing to
// release. A descriptor taken from here directly is not in fds_: the caller must close it, and
// recv_uart_data will not read from it.
int serial_modules::ttyS_Open(int port, int baud, int oflag) {
    char path[32];
    std::snprintf(path, sizeof path, "/dev/ttyS%d", port);
    if (debugOn()) std::printf("Serial Port = %s\n", path);
    const int fd = pf::open(path, oflag);
    if (fd < 0) {
        if (debugOn()) std::printf("Can't Open Serial Port %s\n", path);
        return -1;
    }
    if (!::isatty(fd)) {
        if (debugOn()) std::printf("This is not a tty device");
        pf::close(fd);
        return -1;
    }
    if (debugOn()) std::printf("ttyS = %s,fd = %d\n", path, fd);
    int lines = 0;
    // A failure here is only reported; the port is still configured and returned.
    if (pf::ioctl(fd, TIOCMGET, &lines) < 0) {
        std::perror("Ioctl error on setting 485 configure:\n");
    } else {
        lines |= TIOCM_RTS;
        pf::ioctl(fd, TIOCMSET, &lines);
    }
    if (UartSetParity(fd, 8, 1, 'n') != 0) {
        if (debugOn()) std::printf("UartSetParity failed!, dev :%s\n", path);
        pf::close(fd);
        return -1;
    }
    if (UartSetSpeed(fd, baud) != 0) {
        std::printf("UartSetSpeed failed!, dev :%s\n", path);
        pf::close(fd);
        return -1;
    }
    return fd;
}

// An unsupported data size, parity or stop-bit count returns before tcsetattr, so the port keeps
// the settings it had.
int serial_modules::UartSetParity(int fd, int databits, int stopbits, int parity) {
    struct termios opt;
    if (::tcgetattr(fd, &opt) != 0) {
        std::perror("SetupSerial Error 1");
        return -1;
    }
    // Records are binary, so the terminal's byte handling is switched off: with ICRNL a received
    // 0x0D would become 0x0A, with IXON 0x11 and 0x13 would be taken as flow control, and with
    // ICANON input would be held until a line end.
    opt.c_oflag &= ~(OPOST | OLCUC);
    opt.c_lflag &= ~(ISIG | ICANON | ECHO | ECHOE);
    opt.c_iflag &= ~(IXON | ICRNL);
    // The size is a multi-bit field, so it is cleared before CS7 or CS8 is ORed in.
    opt.c_cflag &= ~CSIZE;
    switch (databits) {
    case 7: opt.c_cflag |= CS7; break;
    case 8: opt.c_cflag |= CS8; break;
    default: std::fprintf(stderr, "Unsupported data size\n"); return -1;
    }
    switch (parity) {
    case 'n': case 'N':
        opt.c_cflag &= ~PARENB;
        opt.c_iflag &= ~INPCK;
        break;
    case 'e': case 'E':
        opt.c_cflag |= PARENB;
        opt.c_cflag &= ~PARODD;
        opt.c_iflag |= INPCK;
        break;
    case 'o': case 'O':
        opt.c_cflag |= PARENB | PARODD;
        opt.c_iflag |= INPCK | ISTRIP;
        break;
    case 's': case 'S':
        opt.c_cflag &= ~(PARENB | CSTOPB);
        break;
    default: std::fprintf(stderr, "Unsupported parity\n"); return -1;
    }
    switch (stopbits) {
    case 1: opt.c_cflag &= ~CSTOPB; break;
    case 2: opt.c_cflag |= CSTOPB; break;
    default: std::fprintf(stderr, "Unsupported stop bits\n"); return -1;
    }
    if (parity != 'n' && parity != 'N') opt.c_iflag |= INPCK;
    opt.c_cc[VTIME] = 1;
    // With a minimum of 1, a blocking read has no time-out before its first byte; recv_uart_data
    // therefore polls before it reads.
    opt.c_cc[VMIN] = 1;
    ::tcflush(fd, TCIFLUSH);
    if (::tcsetattr(fd, TCSANOW, &opt) != 0) {
        std::perror("SetupSerial Error 3");
        return -1;
    }
    return 0;
}

// Starts from the port's current settings, so the framing set by UartSetParity survives. A rate
// missing from kBauds returns -1 and leaves the port as it was.
int serial_modules::UartSetSpeed(int fd, int baud) {
    struct termios opt;
    if (::tcgetattr(fd, &opt) != 0) {
        std::perror("UartSetSpeed Error 1");
        return -1;
    }
    for (const BaudEntry& b : kBauds) {
        if (b.baud != baud) continue;
        ::cfsetispeed(&opt, b.code);
        ::cfsetospeed(&opt, b.code);
        ::tcflush(fd, TCIOFLUSH);
        if (::tcsetattr(fd, TCSANOW, &opt) != 0) {
            if (debugOn()) std::perror("tcsetattr fd1");
            return -1;
        }
        return 0;
    }
    return -1;
}

// Every port in fds_ can end the wait, but only rec's port is read. If another port or stopFd woke
// the poll, the result is -1 and rec is unchanged, so the caller must ask again with that port's
// descriptor.
int serial_modules::recv_uart_data(Uart_Rec_Send_Data* rec, int len, unsigned waitUs, int stopFd) {
    if (fds_.empty()) return -1;
    std::vector<pollfd> wait;
    for (int fd : fds_) wait.push_back({fd, POLLIN, 0});
    if (stopFd >= 0) wait.push_back({stopFd, POLLIN, 0});
    if (socket_util::pollFor(wait.data(), wait.size(), waitUs) <= 0) return -1;
    const auto ready = std::find_if(wait.begin(), wait.end(), [rec](const pollfd& p) { return p.fd == rec->fd; });
    if (rec->fd < 0 || ready == wait.end() || ready->revents == 0) return -1;
    if (len > static_cast<int>(sizeof rec->data)) len = sizeof rec->data;
    const ssize_t n = pf::read(rec->fd, rec->data, static_cast<size_t>(len));
    if (n < 0) return -1;
    rec->len = static_cast<int>(n);
    return rec->len;
}

int serial_modules::uart_send(const Uart_Rec_Send_Data& rec) {
    if (rec.fd <= 0) return -1;
    setRts(rec.fd, false);
    pf::usleep(RS485_TURNAROUND_US);
    // One write normally takes the whole record; a full output buffer is
    // waited on (bounded) so no byte of the reply is lost.
    size_t done = 0;
    // A negative length counts as 0: nothing is written, though RTS still goes through its cycle.
    const size_t total = rec.len > 0 ? static_cast<size_t>(rec.len) : 0;
    ssize_t result = 0;
    while (done < total) {
        const ssize_t n = pf::write(rec.fd, rec.data + done, total - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            result = -1;
            break;
        }
        // Reached when write took nothing, or returned EAGAIN or EINTR. The time limit applies to
        // each wait, not to the whole record, and starts afresh after every partial write.
        if (socket_util::waitEvents(rec.fd, POLLOUT, WRITE_WAIT_US) <= 0) {
            result = -1;
            break;
        }
    }
    ::tcdrain(rec.fd);
    // Runs after a failed write too, so the port does not stay in its sending state. It must
    // follow the drain: write only fills the output buffer, and raising RTS earlier could cut off
    // the last bytes.
    setRts(rec.fd, true);
    return result < 0 ? -1 : static_cast<int>(done);
}
