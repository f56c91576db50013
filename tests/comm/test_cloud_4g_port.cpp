// The 4G cloud text commands end to end: a module on the far side of
// /dev/ttyS1 (or a PC on the UDP port) sends framed group 0xC4 bodies and
// reads the framed replies.
#include <gtest/gtest.h>

#include "comm/message_deal_4g.h"
#include "link_drivers.h"

using namespace commtest;

namespace {

constexpr int REPLY_MS = 2000;

class CloudPortTest : public CommTest {
protected:
    void SetUp() override {
        CommTest::SetUp();
        std::memset(g_4G_property, 0, sizeof g_4G_property);
        g_4gsendfile_len = 0;
        port = std::make_unique<SerialDriver<Jy_uart_inout_4G>>();
        ASSERT_TRUE(port->ok);
        module = port->connect();
    }
    void TearDown() override {
        module.reset();
        port.reset();
        CommTest::TearDown();
    }

    // The module's request: code, text and data in a group 0xC4 body; the
    // answer's body from byte 10 (status, code, text, the byte after it).
    Bytes ask(uint8_t code, const std::string& text, const std::string& data = "") {
        return askOver(*port, *module, code, text, data);
    }
    static Bytes askOver(LinkDriver& link, Peer& peer, uint8_t code, const std::string& text,
                         const std::string& data = "") {
        Bytes d = {code};
        d.insert(d.end(), text.begin(), text.end());
        d.insert(d.end(), data.begin(), data.end());
        const Bytes req = request(frame_body::ADDR_PROCESSOR, 0xF020, 0xC4, d);
        peer.send(frame(req));
        link.pass();
        const Bytes body = unframe(peer.receiveFrame(REPLY_MS));
        if (body.size() < frame_body::REPLY_OVERHEAD) return {};
        EXPECT_EQ(body.back(), Utils::BCC(body.data(), unsigned(body.size() - 1)));
        EXPECT_EQ(frame_body::destination(body.data()), 0xF020) << "addresses swapped";
        return Bytes(body.begin() + frame_body::DATA, body.end() - 1);
    }
    static std::string text(const Bytes& answer) {
        return answer.size() < 3 ? std::string() : std::string(answer.begin() + 2, answer.end() - 1);
    }

    std::unique_ptr<SerialDriver<Jy_uart_inout_4G>> port;
    std::unique_ptr<Peer> module;
};

}  // namespace

TEST_F(CloudPortTest, PropertiesAndOnlineCheckOverTheModulePort) {
    Bytes a = ask(1, "setproperty deviceid:0a1b2c3d4e5f60718293a4b5\rserverport:8080\r\n");
    EXPECT_EQ(text(a), "setProperty 200\r\n");
    EXPECT_EQ(message_deal_4g::get_4G_property(), 0) << "the status read sees the device id";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g_4G_property)), "0A1B2C3D4E5F60718293A4B5");

    a = ask(2, "getproperty serverport deviceid\r\n");
    EXPECT_EQ(text(a), "getProperty 200 serverPort:8080 deviceID:0A1B2C3D4E5F60718293A4B5\r\n");

    a = ask(11, "checkonline\r\n");
    ASSERT_EQ(a.size(), 38u);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 11);
    EXPECT_EQ(text(a), "checkOnline 200 onlineType:4Gcat1\r\n");
    EXPECT_EQ(a.back(), 0);

    a = ask(14, "x");
    EXPECT_EQ(a, (Bytes{5, 'x'}));
}

TEST_F(CloudPortTest, CaFileInThreeBlocksLandsWhole) {
    std::string file;
    for (int i = 0; i < 3200; ++i) file += char((i * 131) ^ (i >> 3));   // frame bytes and NULs included
    EXPECT_EQ(text(ask(3, "sendfile filename:ca.cert\rfilelen:3200\r\n")), "sendFile 200 fileID:101\r\n");
    const size_t cut[] = {0, 1499, 2998, 3200};
    for (int b = 0; b < 3; ++b) {
        const std::string part = file.substr(cut[b], cut[b + 1] - cut[b]);
        EXPECT_EQ(text(ask(4,
                           "sendfiledata fileid:101\roffset:" + std::to_string(cut[b]) +
                               "\rextlength:" + std::to_string(part.size()) + "\r\n",
                           part)),
                  "sendFileData 200 fileID:101\r\n");
    }
    EXPECT_EQ(text(ask(5, "sendfileend fileid:101\rfilelen:3200\rcrc32:1\r\n")), "sendFileEnd 200 fileID:101\r\n");
    EXPECT_EQ(readFile("/data/configs/cloud_cafile"), file);
}

// Offsets at and past the top of 64 bits, sent as a hostile PC or module
// would: refused, and the device answers on.
TEST_F(CloudPortTest, OffsetsPastTheFileBufferAreRefusedOverTheModulePortAndUdp) {
    UdpDriver udp;
    ASSERT_TRUE(udp.ok);
    std::unique_ptr<Peer> pc = udp.connect();
    struct Link {
        const char* name;
        LinkDriver& driver;
        Peer& peer;
    };
    const Link links[] = {{"4G port", *port, *module}, {"UDP", udp, *pc}};
    for (const Link& l : links) {
        for (const char* offset : {"99999999999999999999", "9223372036854775800", "5242871"}) {
            SCOPED_TRACE(std::string(l.name) + " offset " + offset);
            const Bytes a = askOver(l.driver, l.peer, 4,
                                    std::string("sendfiledata fileid:101\roffset:") + offset + "\rextlength:10\r\n",
                                    std::string(10, 'D'));
            EXPECT_EQ(text(a), "sendFileData 331 extLength:15\r\nInvaild offset.");
            EXPECT_EQ(text(askOver(l.driver, l.peer, 11, "checkonline\r\n")), "checkOnline 200 onlineType:4Gcat1\r\n");
        }
    }
    EXPECT_EQ(g_4gsendfile_len, 0u);
}
