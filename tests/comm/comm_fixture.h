// Shared fixture of the command-protocol tests: a fresh device root, board
// and parameter image, this test program's own port offset, frame builders,
// and clients that talk to the transports over real loopback sockets and the
// serial ports' pseudo-terminal peers.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "comm/frame_body.h"
#include "comm/protocol_phy.h"
#include "core/global.h"
#include "core/qevrampara.h"
#include "core/utils.h"
#include "platform/host.h"
#include "scaler/c331_manage.h"
#include "support/sim_fixture.h"

using Bytes = std::vector<uint8_t>;

namespace commtest {

// Body of a request with the check byte appended.
inline Bytes withCheck(Bytes body) {
    body.push_back(Utils::BCC(body.data(), static_cast<unsigned>(body.size())));
    return body;
}

// A request body: header (destination, source, mode, port, group), data, check.
inline Bytes request(uint16_t dest, uint16_t src, uint8_t group, const Bytes& data, uint8_t mode = 0,
                     uint8_t port = 0) {
    Bytes b = {uint8_t(dest), uint8_t(dest >> 8), uint8_t(src), uint8_t(src >> 8), 0x10, 0, mode, port, 0, group};
    b.insert(b.end(), data.begin(), data.end());
    return withCheck(b);
}

// Read RAM (group 0x61) of n bytes at a processor address.
inline Bytes readImage(uint32_t address, uint16_t n, uint16_t dest = frame_body::ADDR_PROCESSOR) {
    return request(dest, frame_body::ADDR_PC, 0x61,
                   {uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16), uint8_t(address >> 24),
                    uint8_t(n), uint8_t(n >> 8)});
}

inline Bytes frame(const Bytes& body) {
    Bytes out(protocol_phy::frameCapacity(body.size()));
    unsigned char flag = 1;
    out.resize(protocol_phy().data_re_transf_meaning(out.data(), body.data(), static_cast<unsigned>(body.size()), &flag));
    return out;
}

// Decoded body of a received frame; empty when it is not a complete frame.
inline Bytes unframe(const Bytes& f) {
    Bytes out(f.size());
    unsigned char complete = 0;
    out.resize(protocol_phy().data_transf_meaning(f.data(), out.data(), static_cast<unsigned>(f.size()), &complete));
    if (!complete) out.clear();
    return out;
}

// The reply body a handler result of `data` (from offset 10) gives.
inline Bytes replyTo(const Bytes& request, const Bytes& data) {
    Bytes b(request.begin(), request.begin() + frame_body::HEADER_SIZE);
    std::swap(b[0], b[2]);
    std::swap(b[1], b[3]);
    b.insert(b.end(), data.begin(), data.end());
    return withCheck(b);
}

// Finds a port offset whose three protocol ports are free on loopback and
// makes it this program's; the same one for every test of the program.
int useFreePortOffset();

// One end of a link as a PC or module would hold it.
class Peer {
public:
    virtual ~Peer() = default;
    virtual void send(const Bytes& b) = 0;
    // Whatever arrives within timeoutMs (empty when nothing).
    virtual Bytes receive(int timeoutMs) = 0;
    // Bytes until a complete frame is in, within timeoutMs.
    Bytes receiveFrame(int timeoutMs);
};

class UdpPeer : public Peer {
public:
    UdpPeer();
    ~UdpPeer() override;
    void send(const Bytes& b) override;
    Bytes receive(int timeoutMs) override;
    int fd = -1;
    uint16_t devicePort = 5008;
};

class TcpPeer : public Peer {
public:
    // Connects to the TCP command port; a receive buffer size or a maximum
    // segment size other than 0 is set before connecting, so that it bounds
    // the window or the segments the server sees (1460 bytes: an Ethernet
    // link's segments, not loopback's 64 KiB).
    explicit TcpPeer(int receiveBuffer = 0, int segment = 0);
    ~TcpPeer() override;
    void send(const Bytes& b) override;
    Bytes receive(int timeoutMs) override;
    void close();
    int fd = -1;
};

class SerialPeer : public Peer {
public:
    explicit SerialPeer(const std::string& devicePath);   // opens the port's pty peer
    ~SerialPeer() override;
    void send(const Bytes& b) override;
    Bytes receive(int timeoutMs) override;
    int fd = -1;
};

}  // namespace commtest

class CommTest : public SimTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a recognisable pattern into the parameter image.
    void fillImage();
    QevRamPara* ram = nullptr;
};


namespace commtest {

namespace {
inline bool portFree(int type, uint16_t port) {
    const int fd = ::socket(AF_INET, type, 0);
    if (fd < 0) return false;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

inline sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

inline Bytes readReady(int fd, int timeoutMs) {
    Bytes out;
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return out;
    uint8_t buf[65536];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) out.assign(buf, buf + n);
    return out;
}
}  // namespace

inline int useFreePortOffset() {
    static int chosen = -1;
    if (chosen >= 0) return chosen;
    // Offsets step by 10 so that no two programs' port sets overlap, and
    // stay below the ephemeral range.
    const int kSlots = 1800;
    const int first = static_cast<int>(::getpid()) % kSlots;
    for (int i = 0; i < kSlots; ++i) {
        const int off = 1000 + 10 * ((first + i) % kSlots);
        if (portFree(SOCK_STREAM, uint16_t(5005 + off)) && portFree(SOCK_DGRAM, uint16_t(5008 + off)) &&
            portFree(SOCK_DGRAM, uint16_t(13769 + off))) {
            chosen = off;
            break;
        }
    }
    pf::setPortOffset(chosen < 0 ? 0 : chosen);
    return chosen;
}

inline Bytes Peer::receiveFrame(int timeoutMs) {
    Bytes all;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0) return all;
        Bytes part = receive(left);
        all.insert(all.end(), part.begin(), part.end());
        if (!all.empty() && all.back() == protocol_phy::FRAME_END) return all;
    }
}

inline UdpPeer::UdpPeer() {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
}
inline UdpPeer::~UdpPeer() { ::close(fd); }
inline void UdpPeer::send(const Bytes& b) {
    sockaddr_in a = loopback(pf::port(devicePort));
    ::sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}
inline Bytes UdpPeer::receive(int timeoutMs) { return readReady(fd, timeoutMs); }

inline TcpPeer::TcpPeer(int receiveBuffer, int segment) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (segment) ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    sockaddr_in a = loopback(pf::port(static_cast<uint16_t>(g_port)));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) close();
}
inline TcpPeer::~TcpPeer() { close(); }
inline void TcpPeer::close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
}
inline void TcpPeer::send(const Bytes& b) {
    size_t done = 0;
    while (fd >= 0 && done < b.size()) {
        const ssize_t n = ::send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}
inline Bytes TcpPeer::receive(int timeoutMs) { return fd < 0 ? Bytes() : readReady(fd, timeoutMs); }

inline SerialPeer::SerialPeer(const std::string& devicePath) {
    fd = ::open(pf::serial::peerPath(devicePath).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
}
inline SerialPeer::~SerialPeer() {
    if (fd >= 0) ::close(fd);
}
inline void SerialPeer::send(const Bytes& b) {
    size_t done = 0;
    while (done < b.size()) {
        const ssize_t n = ::write(fd, b.data() + done, b.size() - done);
        if (n > 0) done += static_cast<size_t>(n);
        else {
            pollfd p = {fd, POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0) return;
        }
    }
}
inline Bytes SerialPeer::receive(int timeoutMs) { return readReady(fd, timeoutMs); }

}  // namespace commtest

inline void CommTest::SetUp() {
    SimTest::SetUp();
    ASSERT_GE(commtest::useFreePortOffset(), 0) << "no free loopback ports for the protocol";
    g_debugSwitch = 0;
    pc_cmd.clear();
    pc_card_cmd.clear();
    delete QevRamPara::p_qevrampara_config;
    QevRamPara::p_qevrampara_config = nullptr;
    ram = QevRamPara::pInstance();
    if (!c331_manage::p_c331_manage) c331_manage::p_c331_manage = c331_manage::construct();
    fillImage();
    pf::serial::clearModemHistory();
}

inline void CommTest::TearDown() {
    delete QevRamPara::p_qevrampara_config;
    QevRamPara::p_qevrampara_config = nullptr;
    SimTest::TearDown();
}

inline void CommTest::fillImage() {
    for (unsigned i = 0; i < RAM_IMAGE_SIZE; ++i) ram->ram_para[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
}
