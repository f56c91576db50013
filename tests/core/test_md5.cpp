// The MD5 digest against RFC 1321's test suite and digests computed
// independently, fed whole and in pieces.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/md5.h"

namespace {

// Computes digests of whole strings here and compares them with fixed values obtained elsewhere;
// other tests feed the same kind of data through update() in pieces. Where only the cuts vary, the
// digest of the whole input is the reference. An MD5 object carries its state from one update() to
// the next, so independent inputs need a new object or a reset().
std::string md5Of(const std::string& s) {
    MD5 m(s.data(), s.size());
    return m.toString();
}

}  // namespace

TEST(Md5, Rfc1321TestSuite) {
    struct Case { const char* input; const char* digest; };
    // The 62-character input has no room for its padding in the first 64-byte block, and the
    // 80-character one fills a block and starts a second.
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) EXPECT_EQ(md5Of(c.input), c.digest) << '"' << c.input << '"';
}

// Lengths around the 56-byte padding limit and the 64-byte block, with
// digests from an independent tool.
TEST(Md5, PaddingBoundaries) {
    // Padding adds one byte and an 8-byte length: 55 + 9 = 64 still fits one block, while 56 needs
    // a second.
    struct Case { size_t length; const char* digest; };
    const Case cases[] = {
        {55, "04364420e25c512fd958a70738aa8f72"},  {56, "668a72d5ba17f08e62dabcafad6db14b"},
        {63, "7dc2ca208106a2f703567bdff99d8981"},  {64, "c1bb4f81d892b2d57947682aeb252456"},
        {65, "1bc932052302d074bdec39795fe00cf6"},  {127, "a0b28c1da68705c2ff883fe279b72753"},
        {128, "d69cb61a6ee87200676eb0d4b90edbcb"}, {129, "3926841d393c00c3f36260e5ace10dc1"},
    };
    for (const auto& c : cases) EXPECT_EQ(md5Of(std::string(c.length, 'x')), c.digest) << c.length;
    // This input is 56 bytes long like the case above, but its letters vary, so bytes put in the
    // wrong place would change the digest.
    EXPECT_EQ(md5Of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "8215ef0796a20bcaaae116d3876c664a");
}

TEST(Md5, MillionLettersInUnevenPieces) {
    // 997 is no multiple of 64, so the pieces start at shifting places within a block. The million
    // bytes make 1003 full pieces and a last one of 9.
    const std::string block(997, 'a');
    MD5 m;
    size_t left = 1000000;
    while (left) {
        size_t n = std::min(left, block.size());
        m.update(block.data(), n);
        left -= n;
    }
    EXPECT_EQ(m.toString(), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Md5, AnySplitGivesTheSameDigest) {
    // The fixed seed gives the same bytes on every run, so a failing cut can be reproduced.
    std::mt19937 rng(1321);
    std::vector<unsigned char> data(300);
    for (auto& b : data) b = static_cast<unsigned char>(rng());
    const std::string whole = MD5(data.data(), data.size()).toString();
    // Cuts 0 and 300 are included, so an empty update is tried both before and after the data.
    for (size_t cut = 0; cut <= data.size(); ++cut) {
        MD5 m;
        m.update(data.data(), cut);
        m.update(data.data() + cut, data.size() - cut);
        ASSERT_EQ(m.toString(), whole) << "cut at " << cut;
    }
    MD5 bytewise;
    for (unsigned char b : data) bytewise.update(&b, 1);
    EXPECT_EQ(bytewise.toString(), whole);
}

TEST(Md5, DigestIsStableAndFeedingContinues) {
    MD5 m;
    m.update("ab", 2);
    const unsigned char* first = m.digest();
    const std::string once = MD5::bytesToHexString(first, 16);
    EXPECT_EQ(once, md5Of("ab"));
    // Asking again must not pad or count the data a second time.
    EXPECT_EQ(MD5::bytesToHexString(m.digest(), 16), once);
    // More data after a digest: the next digest covers all of it.
    m.update("c", 1);
    EXPECT_EQ(m.toString(), "900150983cd24fb0d6963f7d28e17f72");
    m.reset();
    // This is the digest of empty input, so nothing of "abc" is left after reset().
    EXPECT_EQ(m.toString(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5, HexStringIsLowerCaseHighNibbleFirst) {
    const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(MD5::bytesToHexString(bytes, 4), "000fa5ff");
    // A count of 0 gives an empty string, even with a valid pointer.
    EXPECT_EQ(MD5::bytesToHexString(bytes, 0), "");
}
