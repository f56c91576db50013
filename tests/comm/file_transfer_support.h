// Fixture of the file-transfer tests: the UDP command port driven pass by
// pass, a PC peer on loopback, and the requests of command group 0xC0.
#pragma once

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/md5.h"
#include "link_drivers.h"

namespace filetest {


constexpr uint8_t GROUP_FILE = 0xC0;
constexpr int REPLY_MS = 2000;
// Used by ask() when no reply is due: every such request costs this whole wait, so it is kept far
// below REPLY_MS.
constexpr int QUIET_MS = 30;
constexpr size_t LOGO_HEADER = 372;

inline void put32(Bytes& b, uint32_t v) {
    // Low byte first: 0x12345678 goes out as 78 56 34 12.
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Start of a tagged write. The tag fills bytes 3 to 6, the sub id is byte 7 and the total bytes 8
// to 11.
inline Bytes startData(const std::string& tag, uint8_t subId, uint32_t total) {
    Bytes d = {1, 0, 0};
    d.insert(d.end(), tag.begin(), tag.end());
    // Pads a short tag with blanks and cuts one longer than four characters, so the fields behind
    // it keep their places.
    d.resize(7, ' ');
    d.push_back(subId);
    put32(d, total);
    return d;
}

// The name's length goes low byte first into bytes 3 and 4, so the type's position moves with the
// name.
inline Bytes namedData(uint8_t sub, const std::string& name, uint8_t type, uint32_t total, bool withTotal) {
    Bytes d = {sub, 0, 0, uint8_t(name.size()), uint8_t(name.size() >> 8)};
    d.insert(d.end(), name.begin(), name.end());
    d.push_back(type);
    if (withTotal) put32(d, total);
    return d;
}

// Write (2) or read (5) block request.
inline Bytes blockData(uint8_t sub, uint32_t offset, uint32_t n, const Bytes& data = {}) {
    // `n` is sent as given and not taken from `data`, so a read can ask for bytes without carrying
    // any.
    Bytes d = {sub, 0, 0, 0, 0};
    put32(d, offset);
    put32(d, n);
    d.insert(d.end(), data.begin(), data.end());
    return d;
}

inline Bytes endData(const Bytes& digest) {
    Bytes d = {3, 0, 0, 0, 0};
    d.insert(d.end(), digest.begin(), digest.end());
    return d;
}

inline Bytes md5Of(const Bytes& b) {
    MD5 m(b.data(), b.size());
    const unsigned char* d = m.digest();
    return Bytes(d, d + 16);
}

inline Bytes randomBytes(size_t n, unsigned seed) {
    // The standard fixes this generator's sequence, so a seed gives the same content on every run.
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& c : b) c = uint8_t(rng());
    return b;
}

inline Bytes le32(uint32_t v) {
    Bytes b;
    put32(b, v);
    return b;
}

inline Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace filetest

// writeTagged() and writeNamed() run a whole transfer: start, then finish() with its blocks and
// end. Every request goes through ask(), which drives the transport itself.
class FileTransferTest : public CommTest {
protected:
    void SetUp() override {
        CommTest::SetUp();
        pf::fault::clearFileFaults();
        g_update_flag = 0;
        g_qev_file_deal_para = QevFileDeal();
        // Held by its own type until `ok` is checked, since LinkDriver has no such member.
        auto udp = std::make_unique<commtest::UdpDriver>();
        ASSERT_TRUE(udp->ok);
        driver = std::move(udp);
        peer = driver->connect();
    }
    void TearDown() override {
        pf::fault::clearFileFaults();
        peer.reset();
        driver.reset();
        CommTest::TearDown();
    }

    // Talks over another of the PC's links from now on.
    void useLink(commtest::LinkKind k) {
        // The old transport must be gone before the next is made: it clears its singleton slot as
        // it goes, and assigning over it would build the new one first.
        peer.reset();
        driver.reset();
        driver = commtest::makeDriver(k);
        peer = driver->connect();
    }

    // Sends one request of group 0xC0; its reply from byte 10 (the check
    // byte dropped), or empty when none came.
    Bytes ask(const Bytes& data) {
        using namespace commtest;
        const Bytes req = request(frame_body::ADDR_PROCESSOR, frame_body::ADDR_PC, filetest::GROUP_FILE, data);
        peer->send(frame(req));
        Bytes got;
        if (!replyExpected) {
            driver->pass();
            got = peer->receiveFrame(filetest::QUIET_MS);
        } else {
            // A serial port may need several passes to read a long frame.
            for (int i = 0; i < kMaxPasses && (got.empty() || got.back() != protocol_phy::FRAME_END); ++i) {
                driver->pass();
                // Short waits between passes let a reply arrive in parts; only the last of the 40
                // passes waits the full REPLY_MS.
                const Bytes part = peer->receive(i + 1 < kMaxPasses ? 1 : filetest::REPLY_MS);
                got.insert(got.end(), part.begin(), part.end());
            }
            // The passes ran out in the middle of a frame: one more wait collects its end.
            if (!got.empty() && got.back() != protocol_phy::FRAME_END) {
                const Bytes rest = peer->receiveFrame(filetest::REPLY_MS);
                got.insert(got.end(), rest.begin(), rest.end());
            }
        }
        const Bytes body = unframe(got);
        // Also covers no reply at all, and keeps the slice below from running backwards.
        if (body.size() <= frame_body::REPLY_OVERHEAD) return Bytes();
        return Bytes(body.begin() + frame_body::HEADER_SIZE, body.end() - 1);
    }

    // The blocks of `content` in pieces of `piece` bytes, every third pair
    // swapped; each answered 0, 2.
    void sendBlocks(const Bytes& content, size_t piece = 4096) {
        std::vector<size_t> at;
        for (size_t o = 0; o < content.size(); o += piece) at.push_back(o);
        // With 20000 bytes in pieces of 4096 the order is 4096, 0, 8192, 16384, 12288, so the
        // short last block of 3616 bytes comes before its neighbour. Testing `i + 1` leaves an
        // empty or single-entry list alone.
        for (size_t i = 0; i + 1 < at.size(); i += 3) std::swap(at[i], at[i + 1]);
        for (size_t o : at) {
            const size_t n = std::min(piece, content.size() - o);
            const Bytes chunk(content.begin() + long(o), content.begin() + long(o + n));
            // A failed assertion leaves only sendBlocks(); finish() still sends the end.
            ASSERT_EQ(ask(filetest::blockData(2, uint32_t(o), uint32_t(n), chunk)), (Bytes{0, 2}));
        }
    }

    // A whole write transfer after its start: blocks, then the end; the
    // end's result byte (0 stored, 1 not).
    int finish(const Bytes& content, Bytes digest = {}) {
        sendBlocks(content);
        // An empty digest stands for the right one; a test of a mismatch passes its own.
        if (digest.empty()) digest = filetest::md5Of(content);
        const Bytes r = ask(filetest::endData(digest));
        // -1 marks a reply of any other shape, so it can't be taken for a result byte.
        return r.size() == 3 && r[0] == 0 && r[1] == 3 ? r[2] : -1;
    }

    int writeTagged(const std::string& tag, const Bytes& content, uint8_t subId = 0) {
        const Bytes r = ask(filetest::startData(tag, subId, uint32_t(content.size())));
        // A refused start also gives -1, and no block is sent.
        if (r != Bytes{0, 1, 0}) return -1;
        return finish(content);
    }

    int writeNamed(const std::string& name, uint8_t type, const Bytes& content) {
        const Bytes r = ask(filetest::namedData(7, name, type, uint32_t(content.size()), true));
        if (r != Bytes{0, 7, 0}) return -1;
        return finish(content);
    }

    Bytes fileBytes(const std::string& devicePath) const {
        const std::string s = readFile(devicePath);
        return Bytes(s.begin(), s.end());
    }

    static constexpr int kMaxPasses = 40;
    // Stays as set for all later ask() calls, so a test that expects silence turns it back on
    // afterwards.
    bool replyExpected = true;
    // Declared before `peer`, so that the peer is destroyed first, as in TearDown().
    std::unique_ptr<commtest::LinkDriver> driver;
    std::unique_ptr<commtest::Peer> peer;
};
