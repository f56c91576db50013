// ctest-labels: threads
// The four transports over real loopback sockets and the serial ports'
// pseudo-terminals: frame cutting, replies, RS-485 direction, hostile peers.
#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <algorithm>
#include <random>
#include <thread>

#include "comm/k58_wifi_config.h"
#include "link_drivers.h"

using namespace commtest;

namespace {

constexpr int QUIET_MS = 30;     // long enough for a reply that was sent to arrive
constexpr int REPLY_MS = 2000;
const char kLog[] = "/data/varkojy/log/zadEnglneLog";

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class TransportTest : public CommTest {
protected:
    Bytes image(unsigned at, unsigned n) const {
        return Bytes(ram->ram_para + at, ram->ram_para + at + n);
    }
    // The reply frame a read of n image bytes at `at` gets.
    Bytes imageReply(const Bytes& req, unsigned at, unsigned n) const {
        Bytes data = {0};
        Bytes img = image(at, n);
        data.insert(data.end(), img.begin(), img.end());
        return frame(replyTo(req, data));
    }
    // A good request must be answered next, and with nothing before it.
    void expectAnswered(LinkDriver& d, Peer& p, const char* what) {
        const Bytes probe = readImage(0x123, 5);
        p.send(frame(probe));
        d.pass();
        EXPECT_EQ(p.receiveFrame(REPLY_MS), imageReply(probe, 0x123, 5)) << d.name << ": " << what;
    }
};

struct FramingCase {
    const char* name;
    unsigned links;              // LinkKind mask
    std::vector<Bytes> chunks;   // each one send followed by one pass
    Bytes reply;                 // expected reply frame (empty: none)
    Bytes tcpReply;              // TCP's, when it differs
    bool tcpDiffers;
};

}  // namespace

TEST_F(TransportTest, FramingRulesOverEachTransport) {
    const Bytes req = readImage(0x20, 16);
    const Bytes f = frame(req);
    const Bytes ok = imageReply(req, 0x20, 16);
    ASSERT_GE(f.size(), 21u);
    Bytes bad = req;
    bad.back() ^= 1;
    const Bytes noHandler = request(frame_body::ADDR_PROCESSOR, frame_body::ADDR_PC, 0x62, {1, 2, 3});
    const Bytes fpgaSide = readImage(0x20, 16, 0xF200);
    Bytes openFrame = f;
    openFrame.push_back(0x11);
    Bytes twoFrames = f;
    const Bytes second = frame(readImage(0x40, 2));
    twoFrames.insert(twoFrames.end(), second.begin(), second.end());
    // A frame whose last piece is short, as a stack cuts a long frame.
    auto lastPiece = [&f](size_t n) { return std::vector<Bytes>{Bytes(f.begin(), f.end() - long(n)), Bytes(f.end() - long(n), f.end())}; };
    std::vector<Bytes> byteByByte;
    for (uint8_t b : f) byteByByte.push_back({b});
    Bytes afterLineEnd = {0x00, 0x0D, 0x0A};
    afterLineEnd.insert(afterLineEnd.end(), f.begin(), f.end());

    const FramingCase cases[] = {
        {"a datagram of 9 bytes or fewer is ignored", UDP, {Bytes(f.begin(), f.begin() + 9), Bytes(f.begin() + 9, f.end())}, {}, {}, false},
        {"a frame's first 9 bytes, then the rest", TCP | SERIAL, {Bytes(f.begin(), f.begin() + 9), Bytes(f.begin() + 9, f.end())}, ok, {}, false},
        {"a frame one byte per read", TCP | SERIAL, byteByByte, ok, {}, false},
        {"its 3 start bytes, then the rest", TCP | SERIAL, {Bytes(f.begin(), f.begin() + 3), Bytes(f.begin() + 3, f.end())}, ok, {}, false},
        {"a zero and a line end before a frame", TCP | SERIAL, {afterLineEnd}, ok, {}, false},
        {"a frame split over two reads", UDP | TCP | SERIAL, {Bytes(f.begin(), f.begin() + 10), Bytes(f.begin() + 10, f.end())}, ok, {}, false},
        {"a last piece of 1 byte", UDP | TCP, lastPiece(1), ok, {}, false},
        {"a last piece of 5 bytes", UDP | TCP, lastPiece(5), ok, {}, false},
        {"a last piece of 9 bytes", UDP | TCP, lastPiece(9), ok, {}, false},
        {"a 0x5A not last keeps a datagram's frame open", UDP, {openFrame, {0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x5A}}, ok, {}, false},
        {"a stream's frame ends at its end byte, what follows is no frame", TCP, {openFrame}, ok, {}, false},
        {"two frames in one datagram give only the first", UDP, {twoFrames}, ok, {}, false},
        {"a group without a handler", UDP | TCP | SERIAL, {frame(noHandler)}, {}, frame(replyTo(noHandler, {})), true},
        {"an FPGA-side read without an FPGA manager reads zeros", UDP | TCP | SERIAL, {frame(fpgaSide)}, frame(replyTo(fpgaSide, Bytes(17, 0))), {}, false},
        {"a bad check byte gets no reply", UDP | TCP | SERIAL, {frame(bad)}, {}, {}, false},
        {"an empty body", UDP | TCP | SERIAL, {{0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0x5A}}, {}, {}, false},
        {"bytes outside a frame", TCP | SERIAL, {{0x11, 0x5A, 0xA5}, Bytes(f.begin() + 1, f.end())}, ok, {}, false},
    };
    for (LinkKind k : {UDP, TCP, SERIAL}) {
        auto d = makeDriver(k);
        auto p = d->connect();
        for (const FramingCase& c : cases) {
            if (!(c.links & k)) continue;
            for (size_t i = 0; i < c.chunks.size(); ++i) {
                p->send(c.chunks[i]);
                d->pass();
                if (i + 1 < c.chunks.size()) {
                    EXPECT_TRUE(p->receive(QUIET_MS).empty()) << d->name << ": " << c.name << " (early reply)";
                }
            }
            const Bytes& want = (k == TCP && c.tcpDiffers) ? c.tcpReply : c.reply;
            if (want.empty()) {
                EXPECT_TRUE(p->receive(QUIET_MS).empty()) << d->name << ": " << c.name;
            } else {
                EXPECT_EQ(p->receiveFrame(REPLY_MS), want) << d->name << ": " << c.name;
            }
            expectAnswered(*d, *p, c.name);
        }
    }
}

TEST_F(TransportTest, ReadsTheImageOverEveryPort) {
    const Bytes req = readImage(0xFF0, 16);
    for (LinkKind k : {UDP, TCP}) {
        auto d = makeDriver(k);
        auto p = d->connect();
        p->send(frame(req));
        d->pass();
        EXPECT_EQ(p->receiveFrame(REPLY_MS), imageReply(req, 0xFF0, 16)) << d->name;
    }
    SerialDriver<Jy_uart_inout_4G> g4;
    ASSERT_TRUE(g4.ok);
    auto p = g4.connect();
    p->send(frame(req));
    g4.pass();
    EXPECT_EQ(p->receiveFrame(REPLY_MS), imageReply(req, 0xFF0, 16)) << "the 4G port answers the same way";
    // Past the image's end the user-mode window follows: answered as well.
    const Bytes past = readImage(0xFF8, 16);
    p->send(frame(past));
    g4.pass();
    EXPECT_FALSE(p->receiveFrame(REPLY_MS).empty());
}

// A read whose reply fits the reply record but not one datagram (or one
// serial reply) once framed is answered with status 1, not lost at the send;
// the largest read whose frame fits is answered whole.
TEST_F(TransportTest, ReadsTooLargeForOneSendAreRefused) {
    std::memset(ram->ram_para, 0, sizeof ram->ram_para);
    std::memset(ram->RAM_USER_MODE_SLOT, 0, sizeof ram->RAM_USER_MODE_SLOT);
    UdpDriver udp;
    ASSERT_TRUE(udp.ok);
    auto pc = udp.connect();
    auto ask = [&](LinkDriver& d, Peer& p, const Bytes& req) {
        p.send(frame(req));
        d.pass();
        return p.receiveFrame(REPLY_MS);
    };
    const Bytes all = readImage(0, 0xFFFF);
    EXPECT_EQ(ask(udp, *pc, all), frame(replyTo(all, {1})));

    // 65,491 zeros: header, status, data and check byte make a datagram of
    // exactly 65,507 bytes.
    const unsigned largest = UDP_MAX_DATAGRAM - frame_body::REPLY_OVERHEAD - 1 - protocol_phy::START_BYTES - 1;
    const Bytes fits = readImage(0, uint16_t(largest));
    const Bytes whole = frame(replyTo(fits, Bytes(largest + 1, 0)));
    ASSERT_EQ(whole.size(), UDP_MAX_DATAGRAM);
    EXPECT_EQ(ask(udp, *pc, fits), whole);
    const Bytes oneMore = readImage(0, uint16_t(largest + 1));
    EXPECT_EQ(ask(udp, *pc, oneMore), frame(replyTo(oneMore, {1})));
    // One byte that goes as an escape pair makes the same read one too long.
    ram->ram_para[0x10] = protocol_phy::FRAME_START;
    EXPECT_EQ(ask(udp, *pc, fits), frame(replyTo(fits, {1})));
    const Bytes lessOne = readImage(0, uint16_t(largest - 1));
    EXPECT_EQ(ask(udp, *pc, lessOne).size(), UDP_MAX_DATAGRAM);

    // The serial reply record: 4,096 escaped bytes make a read of 65,535
    // bytes too long for it.
    std::memset(ram->ram_para, protocol_phy::FRAME_END, sizeof ram->ram_para);
    SerialDriver<Jy_uart_inout> serial;
    ASSERT_TRUE(serial.ok);
    auto term = serial.connect();
    EXPECT_EQ(ask(serial, *term, all), frame(replyTo(all, {1})));
    expectAnswered(serial, *term, "after a refused read");
}

TEST_F(TransportTest, UdpReplyGoesToTheSendersPortOnLoopback) {
    UdpDriver d;
    ASSERT_TRUE(d.ok);
    UdpPeer a, b;
    const Bytes req = readImage(0, 4);
    b.send(frame(req));
    d.pass();
    sockaddr_in from{};
    socklen_t len = sizeof from;
    uint8_t buf[256];
    pollfd pf_ = {b.fd, POLLIN, 0};
    ASSERT_EQ(::poll(&pf_, 1, REPLY_MS), 1);
    const ssize_t n = ::recvfrom(b.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    EXPECT_EQ(Bytes(buf, buf + n), imageReply(req, 0, 4));
    EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(ntohs(from.sin_port), pf::port(5008));
    EXPECT_TRUE(a.receive(QUIET_MS).empty()) << "only the sender is answered";
}

TEST_F(TransportTest, SerialReplyIsWrittenWithTheDriverLineReleasedAndTraced) {
    SerialDriver<Jy_uart_inout> d;
    ASSERT_TRUE(d.ok);
    EXPECT_TRUE(pf::serial::modemLines("/dev/ttyS2") & TIOCM_RTS) << "idle line: driver released";
    auto p = d.connect();
    const Bytes req = readImage(0x10, 3);
    const Bytes f = frame(req);
    pf::serial::clearModemHistory();
    p->send(f);
    d.pass();
    const Bytes reply = p->receiveFrame(REPLY_MS);
    ASSERT_EQ(reply, imageReply(req, 0x10, 3));

    const auto h = pf::serial::modemHistory("/dev/ttyS2");
    ASSERT_EQ(h.size(), 2u);
    EXPECT_FALSE(h[0].lines & TIOCM_RTS) << "cleared before the write";
    EXPECT_EQ(h[0].writesBefore, 0u);
    EXPECT_TRUE(h[1].lines & TIOCM_RTS) << "set again after it";
    EXPECT_EQ(h[1].writesBefore, 1u);

    const auto t = trace();
    const std::string r = "/dev/ttyS2 r " + pf::trace::hex(f.data(), f.size());
    const std::string w = "/dev/ttyS2 w " + pf::trace::hex(reply.data(), reply.size());
    EXPECT_NE(std::find(t.begin(), t.end(), r), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), w), t.end());
}

TEST_F(TransportTest, HostileStreamsAreDroppedAndTheNextFrameAnswered) {
    // TCP and UDP: 1 MiB that opens a frame and never ends it.
    for (LinkKind k : {UDP, TCP}) {
        auto d = makeDriver(k);
        auto p = d->connect();
        const size_t piece = k == UDP ? 60000 : 16384;
        Bytes chunk(piece, 0x11);
        chunk[0] = 0xA5;
        for (size_t sent = 0; sent < (1u << 20); sent += piece) {
            p->send(chunk);
            chunk[0] = 0x11;
            d->pass();
        }
        EXPECT_TRUE(p->receive(QUIET_MS).empty()) << d->name;
        if (k == UDP) EXPECT_GE(static_cast<UdpDriver&>(*d).m->assembly.oversized(), 1u);
        else EXPECT_GE(static_cast<TcpDriver&>(*d).m->server->oversized(), 1u);
        // Logged once, however many reads it took.
        EXPECT_EQ(countOf(readFile(kLog), std::string(d->step().profile.name) + ": a frame longer than 131072 bytes was dropped"), 1u) << d->name;
        expectAnswered(*d, *p, "after 1 MiB without an end byte");
    }
}

TEST_F(TransportTest, SerialGarbageAndOverlongFramesAreDropped) {
    SerialDriver<Jy_uart_inout> d;
    ASSERT_TRUE(d.ok);
    auto p = d.connect();
    std::mt19937 rng(77);
    Bytes garbage(20000);
    for (auto& b : garbage) b = static_cast<uint8_t>(rng());
    // A frame that runs past the 65,556-byte accumulator before its end byte.
    Bytes overlong(70000, 0x11);
    overlong[0] = 0xA5;
    overlong.back() = 0x5A;
    for (const Bytes* data : {&garbage, &overlong}) {
        // The pty holds only a few KiB: feed it between passes.
        for (size_t off = 0; off < data->size(); off += 2048) {
            p->send(Bytes(data->begin() + off, data->begin() + std::min(data->size(), off + 2048)));
            d.pass();
        }
        for (int i = 0; i < 4; ++i) d.pass();
        EXPECT_TRUE(p->receive(QUIET_MS).empty());
        expectAnswered(d, *p, data == &garbage ? "after garbage" : "after an overlong frame");
    }
    EXPECT_EQ(countOf(readFile(kLog), "PC serial port: a frame longer than 65556 bytes was dropped"), 1u);
}

// Every complete frame of a serial read is answered, in order, whatever lies
// between the frames, and a part frame that ends a read is answered once its
// rest comes in a later read.
TEST_F(TransportTest, EveryFrameOfASerialReadIsAnsweredInOrder) {
    struct Read {
        unsigned at, n;
        Bytes req, f, reply;
    };
    std::vector<Read> r;
    for (const auto& [at, n] : {std::pair<unsigned, unsigned>{0x10, 3}, {0x20, 4}, {0x30, 5}}) {
        const Bytes req = readImage(at, uint16_t(n));
        r.push_back({at, n, req, frame(req), imageReply(req, at, n)});
    }
    Bytes bad = r[1].req;
    bad.back() ^= 1;
    const auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& b : parts) all.insert(all.end(), b.begin(), b.end());
        return all;
    };
    const auto head = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + long(n)); };
    const auto tail = [](const Bytes& b, size_t n) { return Bytes(b.begin() + long(n), b.end()); };
    const struct {
        const char* name;
        std::vector<Bytes> writes;   // each one write followed by one pass
        Bytes replies;
    } cases[] = {
        {"two frames in one write", {cat({r[0].f, r[1].f})}, cat({r[0].reply, r[1].reply})},
        {"a stray end byte, a line end and a frame that fails its check between three frames",
         {cat({r[0].f, {0x5A}, r[1].f, {0x0D, 0x0A}, frame(bad), r[2].f})},
         cat({r[0].reply, r[1].reply, r[2].reply})},
        {"a frame and the first part of the next, then its rest",
         {cat({r[0].f, head(r[1].f, 7)}), tail(r[1].f, 7)},
         cat({r[0].reply, r[1].reply})},
        {"a frame and the next one's start bytes, then its rest and a third frame",
         {cat({r[0].f, head(r[1].f, 3)}), cat({tail(r[1].f, 3), r[2].f})},
         cat({r[0].reply, r[1].reply, r[2].reply})},
    };
    SerialDriver<Jy_uart_inout> d;
    ASSERT_TRUE(d.ok);
    auto p = d.connect();
    for (const auto& c : cases) {
        for (const Bytes& w : c.writes) {
            p->send(w);
            d.pass();
        }
        Bytes got;
        for (int i = 0; i < 4 && got.size() < c.replies.size(); ++i) {
            const Bytes b = p->receive(i == 0 ? REPLY_MS : QUIET_MS);
            got.insert(got.end(), b.begin(), b.end());
            if (b.empty()) d.pass();
        }
        EXPECT_EQ(got, c.replies) << c.name << ": " << std::count(got.begin(), got.end(), protocol_phy::FRAME_END)
                                  << " replies";
        expectAnswered(d, *p, c.name);
    }
}

TEST_F(TransportTest, TcpClientThatLeavesMidFrame) {
    TcpDriver d;
    ASSERT_TRUE(d.ok);
    const Bytes f = frame(readImage(0x30, 8));
    {
        auto p = d.connect();
        p->send(Bytes(f.begin(), f.begin() + 12));
        d.pass();
        static_cast<TcpPeer&>(*p).close();
        d.pass();   // sees the client leave
    }
    auto q = d.connect();
    expectAnswered(d, *q, "a new client after one left mid-frame");
}

TEST_F(TransportTest, EachTcpClientsFramesAreAssembledApart) {
    TcpDriver d;
    ASSERT_TRUE(d.ok);
    auto a = d.connect(), b = d.connect(), c = d.connect();
    // A's frame in two pieces with B's whole frame in between: each is
    // answered, to its own client only.
    for (unsigned round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const Bytes ra = readImage(0x100 + round, 8), rb = readImage(0x300 + round, 4);
        const Bytes fa = frame(ra);
        a->send(Bytes(fa.begin(), fa.begin() + 12));
        d.pass();
        b->send(frame(rb));
        d.pass();
        EXPECT_EQ(b->receiveFrame(REPLY_MS), imageReply(rb, 0x300 + round, 4));
        a->send(Bytes(fa.begin() + 12, fa.end()));
        d.pass();
        EXPECT_EQ(a->receiveFrame(REPLY_MS), imageReply(ra, 0x100 + round, 8));
        EXPECT_TRUE(b->receive(0).empty());
        EXPECT_TRUE(c->receive(0).empty());
    }

    // The rest of A's write sent by C, while A is connected and after A has
    // left, completes nothing: the write is not made and nobody is answered.
    Bytes data(24, 0x33);
    Bytes w = {0x00, 0x02, 0, 0, uint8_t(data.size()), 0, 0, 0};
    w.insert(w.end(), data.begin(), data.end());
    const Bytes write = request(frame_body::ADDR_PROCESSOR, frame_body::ADDR_PC, 0x60, w);
    const Bytes fw = frame(write);
    ASSERT_GT(fw.size(), 40u);
    const Bytes before = image(0x200, 24);
    ASSERT_NE(before, data);
    for (const bool aLeaves : {false, true}) {
        SCOPED_TRACE(aLeaves ? "A left" : "A connected");
        a->send(Bytes(fw.begin(), fw.begin() + 30));
        d.pass();
        if (aLeaves) {
            a = d.connect();   // the old connection closes; a new one is accepted
            d.pass();
        }
        c->send(Bytes(fw.begin() + 30, fw.end()));
        d.pass();
        d.pass();
        EXPECT_EQ(image(0x200, 24), before);
        EXPECT_TRUE(c->receive(QUIET_MS).empty());
        EXPECT_TRUE(a->receive(0).empty());
        expectAnswered(d, *c, "C after sending a stray piece");
    }
    // A's own write, completed by A, is made and answered to A.
    a->send(Bytes(fw.begin(), fw.begin() + 30));
    d.pass();
    a->send(Bytes(fw.begin() + 30, fw.end()));
    d.pass();
    EXPECT_FALSE(a->receiveFrame(REPLY_MS).empty());
    EXPECT_EQ(image(0x200, 24), data);
    EXPECT_TRUE(c->receive(QUIET_MS).empty());
}

TEST_F(TransportTest, SeveralTcpFramesInOneReadAreEachAnsweredWhateverLiesBetween) {
    TcpDriver d;
    ASSERT_TRUE(d.ok);
    auto p = d.connect();
    std::vector<Bytes> reqs;
    Bytes stream, replies;
    // Stray bytes before and between them (a zero, a line end) are skipped.
    const Bytes stray[] = {{0x00}, {0x0D, 0x0A}, {}, {0x11, 0x5A}};
    for (unsigned i = 0; i < 4; ++i) {
        reqs.push_back(readImage(0x80 + 16 * i, 6));
        const Bytes f = frame(reqs.back());
        stream.insert(stream.end(), stray[i].begin(), stray[i].end());
        stream.insert(stream.end(), f.begin(), f.end());
        const Bytes r = imageReply(reqs.back(), 0x80 + 16 * i, 6);
        replies.insert(replies.end(), r.begin(), r.end());
    }
    // Three frames and the first 5 bytes of the fourth in one send; the rest
    // of the fourth in another.
    const size_t cut = stream.size() - frame(reqs.back()).size() + 5;
    p->send(Bytes(stream.begin(), stream.begin() + long(cut)));
    for (int i = 0; i < 3; ++i) d.pass();
    p->send(Bytes(stream.begin() + long(cut), stream.end()));
    d.pass();
    Bytes got;
    while (got.size() < replies.size()) {
        const Bytes r = p->receiveFrame(REPLY_MS);
        if (r.empty()) break;
        got.insert(got.end(), r.begin(), r.end());
    }
    EXPECT_EQ(got, replies);
}

// A client that sends frames back to back has one of them in the list of
// complete frames at a time, the rest wait in its connection: each of its
// frames is answered, and a PC asking beside it loses none.
TEST_F(TransportTest, FramesSentBackToBackAreEachAnsweredAndCrowdOutNoOtherClient) {
    TcpDriver d;
    ASSERT_TRUE(d.ok);
    auto flood = d.connect();
    auto pc = d.connect();
    constexpr unsigned many = 100;
    static_assert(many > ChunkLink<Tcp_Rec_Send_Data>::FRAME_LIST_LIMIT, "more than the list holds");
    Bytes stream, replies;
    for (unsigned i = 0; i < many; ++i) {
        const Bytes req = readImage(8 * i, 4);
        const Bytes f = frame(req), r = imageReply(req, 8 * i, 4);
        stream.insert(stream.end(), f.begin(), f.end());
        replies.insert(replies.end(), r.begin(), r.end());
    }
    for (unsigned round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // 100 frames in one write, and the PC's read, both there for the
        // same poll.
        const Bytes ask = readImage(0x200 + round, 8);
        flood->send(stream);
        pc->send(frame(ask));
        Bytes floodGot, pcGot;
        size_t most = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(5 * REPLY_MS);
        while ((floodGot.size() < replies.size() || pcGot.empty()) && std::chrono::steady_clock::now() < end) {
            d.pass();
            most = std::max(most, d.m->frames.size());
            const Bytes a = flood->receive(0), b = pc->receive(0);
            floodGot.insert(floodGot.end(), a.begin(), a.end());
            pcGot.insert(pcGot.end(), b.begin(), b.end());
        }
        EXPECT_EQ(floodGot, replies) << "each of the 100 frames answered, in order";
        EXPECT_EQ(pcGot, imageReply(ask, 0x200 + round, 8));
        EXPECT_LE(most, 2u) << "one frame of each client in the list";
        if (HasFailure()) break;
    }
    EXPECT_EQ(d.m->frames.dropped(), 0u);
}

// A UDP peer that sends faster than it is answered fills the list of
// complete frames, where it loses its own newest frames, said in the log: a
// PC that asks beside it is answered within a list's length of frames, not
// behind the whole flood in the socket (nor dropped there).
TEST_F(TransportTest, AFloodingUdpPeerLosesItsOwnFramesNotAnotherPeers) {
    UdpDriver d;
    ASSERT_TRUE(d.ok);
    constexpr unsigned kFrameList = ChunkLink<Udp_Rec_Send_Data>::FRAME_LIST_LIMIT;
    // Well within what the socket holds (small datagrams, the system's
    // smallest receive buffer), and more than two lists of frames.
    constexpr unsigned kFlood = 150;
    static_assert(kFlood > 2 * kFrameList, "more than the list holds");
    UdpPeer flood, pc;
    for (unsigned i = 0; i < kFlood; ++i) flood.send(frame(readImage(i, 1)));
    const Bytes ask = readImage(0x562, 8);
    pc.send(frame(ask));
    unsigned passes = 0, floodAnswers = 0;
    Bytes got;
    while (got.empty() && passes < 2 * kFlood) {
        d.m->pass(0);
        ++passes;
        got = pc.receive(0);
        while (!flood.receive(0).empty()) ++floodAnswers;
    }
    EXPECT_EQ(got, imageReply(ask, 0x562, 8));
    EXPECT_LE(passes, kFrameList + 1) << "served behind at most a list of the flood's frames";
    for (unsigned n = 0; n < 2 * kFrameList; ++n) d.m->pass(0);
    while (!flood.receive(QUIET_MS).empty()) ++floodAnswers;
    EXPECT_LT(floodAnswers, kFrameList) << "the flood lost what did not fit, and one for the PC's frame";
    EXPECT_EQ(d.m->crowdedOut(), kFlood - floodAnswers);
    EXPECT_EQ(countOf(readFile(kLog), "sends faster than it is answered"), 1u) << "one line for the burst";
}

TEST_F(TransportTest, TextPortAnswersThroughTheWifiManagerOnly) {
    udpnetManage u;
    ASSERT_EQ(u.initialize(), 0);
    UdpPeer p;
    p.devicePort = UdpServer::TEXT_PORT;
    const Bytes getver = {'A', 'T', '+', 'G', 'E', 'T', 'V', 'E', 'R'};
    // No WiFi manager: nothing answers and nothing is kept.
    for (int i = 0; i < 5; ++i) p.send(getver);
    EXPECT_TRUE(p.receive(200).empty());
    {
        K58_WIFI_CONFIG wifi;
        K58_WIFI_CONFIG::p_wifi = &wifi;
        p.send(getver);
        const Bytes reply = p.receive(REPLY_MS);
        EXPECT_EQ(std::string(reply.begin(), reply.end()).rfind("OK+", 0), 0u);
        p.send({'h', 'e', 'l', 'l', 'o'});
        EXPECT_TRUE(p.receive(QUIET_MS).empty()) << "not a text command";
    }
    u.stop();
    EXPECT_EQ(u.server->received_13769.size(), 0u);
}
