// What the benchmarks that talk to the UDP command port share: loopback
// addresses, bound sockets, and the port offset the command port binds with.
#pragma once

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "comm/udpnetmanage.h"
#include "platform/host.h"
#include "platform/pf.h"

namespace bench {

inline sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// A UDP socket bound to the loopback port (0: any), or -1.
inline int boundSocket(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(port);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// Sets the port offset: VP_PORT_OFFSET when it is set (false when its UDP
// ports are taken), else the first offset from `base` up whose ports are free.
inline bool useCommandPortOffset(int base) {
    auto portsFree = [](int off) {
        const int a = boundSocket(static_cast<uint16_t>(udpnetManage::COMMAND_PORT + off));
        const int b = a >= 0 ? boundSocket(static_cast<uint16_t>(UdpServer::TEXT_PORT + off)) : -1;
        if (a >= 0) ::close(a);
        if (b >= 0) ::close(b);
        return a >= 0 && b >= 0;
    };
    if (const char* env = std::getenv("VP_PORT_OFFSET")) {
        const int off = std::atoi(env);
        if (!portsFree(off)) {
            std::fprintf(stderr, "VP_PORT_OFFSET=%d: UDP ports %d and %d are taken\n", off,
                         udpnetManage::COMMAND_PORT + off, UdpServer::TEXT_PORT + off);
            return false;
        }
        pf::setPortOffset(off);
        return true;
    }
    // Ports of our own, in a range no test program uses.
    int off = base + (::getpid() % 400) * 10;
    while (!portsFree(off)) off += 10;
    pf::setPortOffset(off);
    return true;
}

}  // namespace bench
