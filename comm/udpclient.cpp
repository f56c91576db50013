/*
 * Sends one request datagram and waits for the answer in short select rounds on the same socket.
 * service() works out the destination once per call, through the pf layer, and that same address
 * then filters what arrives.
 */
#include "udpclient.h"

#include <arpa/inet.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/global.h"
#include "core/logMsg.h"
#include "platform/pf.h"

namespace {
sockaddr_in service() {
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = pf::destination(htonl(INADDR_LOOPBACK));
    a.sin_port = htons(pf::port(UdpClient::SERVICE_PORT));
    return a;
}
}  // namespace

UdpClient::UdpClient() { fd_ = pf::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP); }

UdpClient::~UdpClient() {
    if (fd_ >= 0) ::close(fd_);
}

int UdpClient::udpSendData(std::string* data, std::string& reply) {
    if (fd_ < 0 || !data) return -1;
    const sockaddr_in to = service();
    if (::sendto(fd_, data->data(), data->size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) return -1;
    char buf[REPLY_MAX];
    for (int i = 0; i < WAITS; ++i) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd_, &set);
        // Set anew each round because Linux select changes it: 200 * 1000 is 200000 microseconds,
        // and 31 such rounds bound the wait at about 6.2 s.
        struct timeval tv = {0, WAIT_MS * 1000};
        if (::select(fd_ + 1, &set, nullptr, nullptr, &tv) <= 0) continue;
        sockaddr_in from;
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) {
            writeLogMsg(LOG_ERROR, "recvfrom() error ...");
            return -1;
        }
        // A datagram from another sender is thrown away and uses up a round, so it cannot prolong
        // the wait.
        if (from.sin_addr.s_addr != to.sin_addr.s_addr || from.sin_port != to.sin_port) continue;
        reply.assign(buf, static_cast<size_t>(n));
        if (g_debugSwitch == 254) std::printf("udp server message : %s\n", reply.c_str());
        return static_cast<int>(n);
    }
    return 0;
}
