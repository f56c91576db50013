// ctest-labels: threads
// The small client and collector classes: a UDP request to the local service
// port, a TCP client talking to the command server, the serial collectors.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "comm/tcpclinet.h"
#include "comm/uart_analysis.h"
#include "comm/udpclient.h"
#include "link_drivers.h"

using namespace commtest;

TEST_F(CommTest, UdpClientGetsTheServiceAnswer) {
    // The local service: answers "pong" to the first datagram.
    const int svc = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(pf::port(UdpClient::SERVICE_PORT));
    // Bound before the thread starts and the client sends, so a datagram that arrives before the
    // poll waits in the socket's queue.
    ASSERT_EQ(::bind(svc, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    std::string got;
    std::thread service([&] {
        char buf[64];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        pollfd p = {svc, POLLIN, 0};
        // The time limit lets the thread end when no datagram comes, so join() below returns and
        // the test fails instead of hanging.
        if (::poll(&p, 1, 3000) != 1) return;
        const ssize_t n = ::recvfrom(svc, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        // recvfrom gives -1 on failure; without the clamp to 0 the cast to size_t would turn that
        // into a huge length.
        got.assign(buf, static_cast<size_t>(std::max<ssize_t>(n, 0)));
        ::sendto(svc, "pong", 4, 0, reinterpret_cast<sockaddr*>(&from), len);
    });
    UdpClient c;
    std::string data = "ping", reply;
    // Request and answer are both 4 bytes long, so this count fits either one; the contents are
    // compared below.
    EXPECT_EQ(c.udpSendData(&data, reply), 4);
    // The thread writes `got`, so it may be read only after the join.
    service.join();
    ::close(svc);
    EXPECT_EQ(got, "ping");
    EXPECT_EQ(reply, "pong");
}

TEST_F(CommTest, TcpClientTalksToTheCommandServer) {
    TcpDriver server;
    ASSERT_TRUE(server.ok);
    TcpClinet c;
    // Connects before the server's pass accepts: the kernel completes the handshake for a
    // listening socket, so one thread can play both sides.
    ASSERT_EQ(c.sockerConnect(reinterpret_cast<const unsigned char*>("127.0.0.1"), g_port), 1);
    EXPECT_EQ(c.sockerConnect(reinterpret_cast<const unsigned char*>("127.0.0.1"), g_port), 1) << "already connected";
    server.pass();   // accepts
    const Bytes req = readImage(0x40, 4);
    const Bytes f = frame(req);
    ASSERT_EQ(c.sendData(f.data(), static_cast<unsigned>(f.size()), c.socket()), 0);
    server.pass();
    ASSERT_EQ(c.recvData(), 0);
    ASSERT_EQ(c.received.size(), 1u);
    const Tcp_Rec_Send_Data& r = c.received.front();
    // The expected reply data is a status byte of 0, then the four image bytes 0x40 to 0x43.
    Bytes data = {0};
    data.insert(data.end(), ram->ram_para + 0x40, ram->ram_para + 0x44);
    EXPECT_EQ(Bytes(r.data, r.data + r.len), frame(replyTo(req, data)));

    // The server goes away: the client closes and its reconnection fails.
    server.m->server->unInitialize();
    EXPECT_EQ(c.recvData(), 255);
    EXPECT_EQ(c.socket(), -1);
    EXPECT_EQ(c.sendData(f.data(), static_cast<unsigned>(f.size()), c.socket()), 255);
}

TEST(SmallClasses, SerialCollectorsKeepWhatTheyGet) {
    auto rec = std::make_unique<Varko_UartData_Type>();
    EXPECT_EQ(Jy_uart_analysis::pInstance()->uart_send_data(*rec), 255);
    // The record is kept although the send returned 255. The collector is one shared instance, so
    // an earlier record in the same process would raise this count.
    EXPECT_EQ(Jy_uart_analysis::pInstance()->count(), 1u);
    EXPECT_EQ(Jy_uart_analysis_4G::pInstance()->count(), 0u);
    EXPECT_EQ(Jy_uart_analysis::pInstance(), Jy_uart_analysis::pInstance());
}

TEST_F(CommTest, TcpClientStopEndsItsWaitAtOnce) {
    TcpDriver server;
    ASSERT_TRUE(server.ok);
    TcpClinet c;
    ASSERT_EQ(c.sockerConnect(reinterpret_cast<const unsigned char*>("127.0.0.1"), g_port), 1);
    server.pass();   // accepts; the server then sends nothing
    // Neither 0 nor 255, the results recvData gives in these tests, so a stale value cannot pass.
    int got = -1;
    std::chrono::steady_clock::time_point stoppedAt, returnedAt;
    std::thread waiter([&] {
        got = c.recvData();
        returnedAt = std::chrono::steady_clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));   // inside its 3 s wait
    stoppedAt = std::chrono::steady_clock::now();
    c.stop();
    waiter.join();
    // A wait that received a frame returns 0 too; the empty list tells the two apart.
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(c.received.empty());
    // About 2.9 s of the wait remain at the stop, so running into the time-out would fail here.
    EXPECT_LT(returnedAt - stoppedAt, std::chrono::milliseconds(500));
    EXPECT_EQ(c.recvData(), 0) << "a later wait ends at once too";
}
