// The 4G cloud module's text commands (group 0xC4): the replies of the
// thirteen codes, the property file and its reader, the CA file transfer,
// and requests that try to run past the body, the buffers or the fields.
#include <gtest/gtest.h>

#include <filesystem>

#include "cloud_support.h"
#include "platform/host.h"

namespace {

const std::string kCert = "7c3e91a0d4b25f68e0a1c9d3.cert";
const char* kPropertyFile = "/data/configs/cloud_barcode";
const char* kCaFile = "/data/configs/cloud_cafile";

std::string err(const std::string& name, int code, const std::string& text) {
    return name + " " + std::to_string(code) + " extLength:" + std::to_string(text.size()) + "\r\n" + text;
}
std::string fileId(const std::string& name) { return name + " 200 fileID:101\r\n"; }

}  // namespace

TEST_F(CloudTest, RepliesOfEveryCode) {
    struct Case {
        uint8_t code;
        std::string text;
        std::string reply;
    };
    const Case cases[] = {
        {0, "", "checkLink 200 deviceType:0x8b52\r\n"},
        {1, "hello\r\n", err("setProperty", 310, "Invalid property.")},
        {1, "setproperty colour:red\r\n", err("setProperty", 310, "Invalid property.")},
        {1, "setproperty serverport:8080\n", err("setProperty", 310, "Invalid property.")},
        {2, "hello\r\n", err("getProperty", 310, "Invaild property.")},
        {2, "getproperty deviceid\n", err("getProperty", 310, "Invaild property.")},
        {2, "getproperty colour\r\n", err("getProperty", 310, "Invaild property.")},
        {2, "GETPROPERTY fingermark msisdn\r\n", "getProperty 200\r\n"},
        {3, "hello\r\n", err("sendFile", 320, "file create failed.")},
        {3, "sendfile filename:a.cert\rfilelen:40000\r\n", err("sendFile", 322, "Not enough space.")},
        {3, "sendfile filename:" + kCert + "\r\n", err("sendFile", 321, "file already exist.")},
        {3, "sendfile colour:red\r\n", "sendFile"},
        {3, "sendfile \r\n", "sendFile"},
        {4, "sendfiledata fileid:7\r\n", err("sendFileData", 330, "Invaild file ID.")},
        {4, "sendfiledata colour:red\r\n", "sendFileData"},
        {4, "hello\r\n", ""},
        {5, "sendfileend fileid:101\rfilelen:3\r\n", err("sendFileEnd", 332, "File length mismatch.")},
        {5, "hello\r\n", ""},
        {6, "sendfilecancel fileid:101\r\n", fileId("sendFileCancel")},
        {6, "sendfilecancel fileid:1\r\n", err("sendFileCancel", 330, "Invaild file ID.")},
        {7, "recvfile filename:" + kCert + "\r\n", "recvFile 200  fileID:101 fileLen:6888\r\n"},
        {7, "recvfile filename:" + kCert + "\rcolour:red\r\n", "recvFile 200  fileID:101 fileLen:6888\r\n"},
        {7, "recvfile filename:x.cert\r\n", err("recvFile", 334, "File not exist.")},
        {7, "recvfile colour:red\r\n", "recvFile"},
        {8, "recvfiledata fileid:101\roffset:500\r\n", "recvFileData 200 fileID:101 offset:0 extLength:715\r\n"},
        {8, "recvfiledata fileid:101\roffset:501\r\n", err("recvFileData", 331, "Invaild offset.")},
        {8, "recvfiledata fileid:9\r\n", err("recvFileData", 330, "Invaild file ID.")},
        {9, "recvfileend fileid:101\rfilelen:6888\rcrc32:5d0c97e2\r\n", fileId("recvFileEnd")},
        {9, "recvfileend filelen:6887\r\n", err("recvFileEnd", 333, "File length mismatch.")},
        {9, "recvfileend crc32:5D0C97E2\r\n", err("recvFileEnd", 334, "CRC32 mismatch.")},
        {10, "recvfilecancel fileid:101\r\n", fileId("recvFileCancel")},
        {10, "recvfilecancel fileid:100\r\n", err("recvFileCancel", 330, "File ID is invalid.")},
        {10, "hello", ""},
        {11, "anything", "checkOnline 200 onlineType:4Gcat1\r\n"},
        {12, "getproperty deviceid\r\n", ""},
        {13, "verifyca catype:singleauth\r\n", "verifyCA 200 verifyCode:quietorangebox\r\n"},
        {13, "verifyca verifystr:" + std::string(150, 'v') + "\r\n", "verifyCA 200 verifyCode:quietorangebox\r\n"},
        {13, "verifyca catype:other\r\n", err("verifyCA", 360, "Not find CA file.")},
        {13, "verifyca catype:singleauth\rcolour:red\r\n", "verifyCA 200 verifyCode:quietorangebox\r\n"},
        {13, "verifyca verifystr:x\rcolour:red\r\n", err("verifyCA", 360, "Not find CA file.")},
        {13, "verifyca\r\n", err("verifyCA", 360, "Not find CA file.")},
        {13, "hello\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.text);
        const Answer a = ask(c.code, c.text);
        EXPECT_EQ(a.status, 0);
        EXPECT_EQ(a.code, c.code);
        EXPECT_EQ(a.text, c.reply);
        EXPECT_EQ(a.n, int(c.reply.size()) + 3);
        EXPECT_EQ(a.after, 0);
    }
    EXPECT_FALSE(exists(kPropertyFile));
    EXPECT_FALSE(exists(kCaFile));

    const Answer online = ask(11, "x");
    EXPECT_EQ(online.n, 38);
    for (uint8_t code : {14, 200, 255}) {
        std::vector<unsigned char> b = body(code, "checkonline\r\n");
        EXPECT_EQ(deal(b.data(), 24), 2);
        EXPECT_EQ(b[10], 5);
        EXPECT_EQ(b[11], 'c') << "byte 11 keeps the request's byte";
    }
}

TEST_F(CloudTest, SetPropertyStoresTheTextAndGetPropertyReadsItBack) {
    EXPECT_EQ(reply(1, "setproperty serverport:8080\r\n"), "setProperty 200\r\n");
    EXPECT_EQ(readFile(kPropertyFile), std::string("\xAA\x00\x11", 3) + "serverport:8080\r\n");
    EXPECT_EQ(reply(2, "getproperty serverport\r\n"), "getProperty 200 serverPort:8080\r\n");

    // An unknown key leaves the file and the properties as they were.
    EXPECT_EQ(reply(1, "setproperty serverport:9\rcolour:red\r\n"), err("setProperty", 310, "Invalid property."));
    EXPECT_EQ(readFile(kPropertyFile), std::string("\xAA\x00\x11", 3) + "serverport:8080\r\n");
    EXPECT_EQ(reply(2, "getproperty serverport\r\n"), "getProperty 200 serverPort:8080\r\n");

    EXPECT_EQ(reply(1, "SetProperty deviceid:0a1b2c3d4e5f60718293a4b5\rcafilename:ca.pem\rcatype:x\r"
                       "serveraddress:10.20.30.40\rserverport:443\r\n"),
              "setProperty 200\r\n");
    EXPECT_EQ(message_deal_4g::get_4G_property(), 0);
    EXPECT_EQ(reply(0, ""), "checkLink 200 deviceID:0A1B2C3D4E5F60718293A4B5 deviceType:0x8b52\r\n");
    EXPECT_EQ(reply(2, "getproperty deviceid devicetype cafilename catype serveraddress serverport version\r\n"),
              "getProperty 200 deviceID:0A1B2C3D4E5F60718293A4B5 deviceType:0x8b52 caFileName:ca.pem caType:0 "
              "serverAddress:10.20.30.40 serverPort:443 version:0\r\n");
    const unsigned char id[12] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5};
    EXPECT_EQ(std::memcmp(g_4G_property + cloud_prop::DEVICE_ID, id, sizeof id), 0);

    // The module's own values come from its data window once it is marked.
    const unsigned char window[] = {0xAA, 0x20, 0x22, 0x03, 0x21};
    std::memcpy(g_4G_RAM, window, sizeof window);
    std::memcpy(g_4G_RAM + 5, "89860012345678901234", 20);
    std::memcpy(g_4G_RAM + 25, "460001234567890", 15);
    std::memcpy(g_4G_RAM + 40, "861234567890123", 15);
    EXPECT_EQ(reply(2, "getproperty version iccid imsi imei\r\n"),
              "getProperty 200 version:20220321 ICCID:89860012345678901234 IMSI:460001234567890 "
              "IMEI:861234567890123\r\n");
}

TEST_F(CloudTest, PropertyFileThatCannotBeRead) {
    struct Case {
        const char* name;
        std::string content;   // empty: no file
    };
    const Case cases[] = {
        {"missing", ""},
        {"unmarked", std::string("\x55\x00\x0B", 3) + "serverport:1\r\n"},
        {"text above 256", std::string("\xAA\x01\x01", 3) + "serverport:1\r" + std::string(244, ' ') + "\n"},
        {"empty text", std::string("\xAA\x00\x00", 3)},
        {"unknown key", std::string("\xAA\x00\x0C", 3) + "colour:red\r\n"},
        {"short file", std::string("\xAA\x00", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(host(kPropertyFile));
        if (!c.content.empty()) writeFile(kPropertyFile, c.content);
        EXPECT_EQ(message_deal_4g::get_4G_property(), 1);
        EXPECT_EQ(reply(0, ""), "checkLink 200 deviceType:0x8b52\r\n");
    }
    // 256 text bytes are still read.
    std::string text;
    for (int i = 0; i < 18; ++i) text += "serverport:7\r";
    text += "cafilename:abcdefghi\r\n";
    ASSERT_EQ(text.size(), 256u);
    writeFile(kPropertyFile, std::string("\xAA\x01\x00", 3) + text);
    EXPECT_EQ(message_deal_4g::get_4G_property(), 0);
}

TEST_F(CloudTest, CaFileArrivesInThreeBlocks) {
    std::string file;
    for (int i = 0; i < 3000; ++i) file += char(i * 7);   // NUL, LF, CR and 0xA5/0x5A included
    const size_t cut[] = {0, 1400, 2300, file.size()};
    EXPECT_EQ(reply(3, "sendfile filename:a.cert\rfilelen:" + std::to_string(file.size()) + "\roverwrite:1\r\n"),
              fileId("sendFile"));
    for (int b = 0; b < 3; ++b) {
        const std::string part = file.substr(cut[b], cut[b + 1] - cut[b]);
        EXPECT_EQ(reply(4,
                        "sendfiledata fileid:101\roffset:" + std::to_string(cut[b]) +
                            "\rextlength:" + std::to_string(part.size()) + "\r\n",
                        part),
                  fileId("sendFileData"));
    }
    EXPECT_EQ(g_4gsendfile_len, file.size());
    EXPECT_EQ(reply(5, "sendfileend fileid:101\rfilelen:2999\r\n"), err("sendFileEnd", 332, "File length mismatch."));
    EXPECT_FALSE(exists(kCaFile));
    EXPECT_EQ(reply(5, "sendfileend fileid:101\rfilelen:3000\rcrc32:0\r\n"), fileId("sendFileEnd"));
    EXPECT_EQ(readFile(kCaFile), file);

    // A CA file that cannot be replaced gets an error and keeps nothing half-written.
    std::filesystem::remove(host(kCaFile));
    std::filesystem::create_directories(host(kCaFile));
    EXPECT_EQ(reply(5, "sendfileend fileid:101\rfilelen:3000\r\n"), err("sendFileEnd", 320, "file create failed."));
    EXPECT_TRUE(std::filesystem::is_directory(host(kCaFile)));
}

TEST_F(CloudTest, HostileRequestsStayInsideTheirBounds) {
    reply(3, "sendfile filename:a.cert\r\n");
    const std::string data(100, 'D');
    struct Case {
        const char* name;
        std::string text;
        std::string data;
        std::string reply;
    };
    const Case blocks[] = {
        {"no offset", "sendfiledata fileid:101\rextlength:100\r\n", data, err("sendFileData", 331, "Invaild offset.")},
        {"past the file buffer", "sendfiledata offset:5242800\rextlength:100\r\n", data,
         err("sendFileData", 331, "Invaild offset.")},
        {"negative offset", "sendfiledata offset:-1\rextlength:1\r\n", "D", err("sendFileData", 331, "Invaild offset.")},
        {"data past the body", "sendfiledata offset:0\rextlength:100\r\n", data.substr(0, 60),
         err("sendFileData", 332, "Invaild file length.")},
        {"data without its line end", "sendfiledata offset:0\rextlength:4\r", "", err("sendFileData", 332, "Invaild file length.")},
        {"block too long", "sendfiledata offset:0\rextlength:1500\r\n", std::string(1500, 'D'),
         err("sendFileData", 332, "Invaild file length.")},
        {"negative length", "sendfiledata offset:0\rextlength:-5\r\n", "", err("sendFileData", 332, "Invaild file length.")},
    };
    for (const Case& c : blocks) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reply(4, c.text, c.data), c.reply);
        EXPECT_EQ(g_4gsendfile_len, 0u);
    }
    EXPECT_EQ(fileBuf_varko[FILE_BUF_VARKO_SIZE - 1], 0);

    // getProperty asking for everything, many times: the reply stays in 512 bytes.
    std::string keys;
    while (keys.size() < 1900) keys += "deviceid devicetype cafilename version serveraddress imei iccid imsi ";
    keys.pop_back();   // a blank before CR would add an empty key
    const Answer all = ask(2, "getproperty " + keys + "\r\n");
    EXPECT_LE(all.text.size(), 511u);
    EXPECT_EQ(all.text.substr(0, 16), "getProperty 200 ");
    EXPECT_EQ(all.text.substr(all.text.size() - 2), "\r\n");
    EXPECT_EQ(all.n, int(all.text.size()) + 3);

    // A text without LF or NUL ends at the body's end: what lies behind the
    // body in the buffer is never read.
    std::vector<unsigned char> b = body(1, "setproperty serverport:8080\r", "catype:1\r\nxx");
    EXPECT_EQ(deal(b.data(), 11 + 28), int(std::strlen("setProperty 200\r\n")) + 3);
    EXPECT_EQ(readFile(kPropertyFile), std::string("\xAA\x00\x10", 3) + "serverport:8080\r");
    b = body(2, "xx", "getproperty serverport\r\n");
    EXPECT_EQ(deal(b.data(), 11 + 2), int(err("getProperty", 310, "Invaild property.").size()) + 3);

    // A long device id fills only its own bytes.
    std::memset(g_4G_property, 0x77, sizeof g_4G_property);
    EXPECT_EQ(reply(1, "setproperty deviceid:" + std::string(40, 'F') + "\rserveraddress:1.2.3.4\r\n"),
              "setProperty 200\r\n");
    for (unsigned i = 0; i < 12; ++i) EXPECT_EQ(g_4G_property[cloud_prop::DEVICE_ID + i], 0xFF);
    EXPECT_EQ(g_4G_property[cloud_prop::CA_FILE_NAME], 0x77);
    EXPECT_EQ(g_4G_property[cloud_prop::DEVICE_ID_TEXT + 24], 0);
    const unsigned char address[] = {1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(g_4G_property + cloud_prop::SERVER_ADDRESS, address, 4), 0);
    EXPECT_EQ(g_4G_property[cloud_prop::ICCID], 0x77);

    // A key longer than 19 characters ends with its 20th; a value with its 50th.
    EXPECT_EQ(reply(1, "setproperty serverportxxxxxxxxxx:1\r\n"), err("setProperty", 310, "Invalid property."));
    // (the rest of the long value starts a key that LF leaves unhandled)
    EXPECT_EQ(reply(1, "setproperty cafilename:" + std::string(60, 'n') + "\r\n"), "setProperty 200\r\n");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g_4G_property + cloud_prop::CA_FILE_NAME)), std::string(28, 'n'));

    // A body too short for its code gets no reply.
    b = body(0, "");
    EXPECT_EQ(deal(b.data(), 10), 0);
}

// Every number of the text commands is read as digits only and checked
// against its range before it is used: values of 20 digits, near the top of
// 64 bits, signed, empty or with other characters get the command's refusal
// and change nothing.
TEST_F(CloudTest, NumbersThatDoNotFitAreRefused) {
    const std::string bad[] = {"99999999999999999999", "9223372036854775800", "18446744073709551617",
                               "-1", "+101", "", "101x", "0x65", "1e3"};
    const std::string tenBytes(10, 'D');
    struct Key {
        uint8_t code;
        const char* name;
        std::string before, after;   // the text around the value
        std::string data;            // bytes after the text's LF
        std::string refusal;
        std::string tooLarge;        // the refusal of a number too large, when another
    };
    const std::string offsetRefused = err("sendFileData", 331, "Invaild offset.");
    const std::string propertyRefused = err("setProperty", 310, "Invalid property.");
    const Key keys[] = {
        {1, "serverport", "setproperty serverport:", "\r\n", "", propertyRefused, ""},
        {3, "filelen", "sendfile filelen:", "\r\n", "", err("sendFile", 320, "file create failed."),
         err("sendFile", 322, "Not enough space.")},
        {4, "fileid", "sendfiledata fileid:", "\roffset:0\rextlength:10\r\n", tenBytes,
         err("sendFileData", 330, "Invaild file ID."), ""},
        {4, "offset", "sendfiledata fileid:101\roffset:", "\rextlength:10\r\n", tenBytes, offsetRefused, ""},
        {4, "extlength", "sendfiledata fileid:101\roffset:0\rextlength:", "\r\n", tenBytes,
         err("sendFileData", 332, "Invaild file length."), ""},
        {5, "fileid", "sendfileend fileid:", "\rfilelen:0\r\n", "", err("sendFileEnd", 330, "Invaild file ID."), ""},
        {5, "filelen", "sendfileend fileid:101\rfilelen:", "\r\n", "",
         err("sendFileEnd", 332, "File length mismatch."), ""},
        {6, "fileid", "sendfilecancel fileid:", "\r\n", "", err("sendFileCancel", 330, "Invaild file ID."), ""},
        {8, "fileid", "recvfiledata fileid:", "\roffset:0\r\n", "", err("recvFileData", 330, "Invaild file ID."), ""},
        {8, "offset", "recvfiledata fileid:101\roffset:", "\r\n", "", err("recvFileData", 331, "Invaild offset."), ""},
        {9, "fileid", "recvfileend fileid:", "\rfilelen:6888\r\n", "", err("recvFileEnd", 330, "Invaild file ID."), ""},
        {9, "filelen", "recvfileend fileid:101\rfilelen:", "\r\n", "",
         err("recvFileEnd", 333, "File length mismatch."), ""},
        {10, "fileid", "recvfilecancel fileid:", "\r\n", "", err("recvFileCancel", 330, "File ID is invalid."), ""},
    };
    const std::vector<unsigned char> untouched(fileBuf_varko, fileBuf_varko + 64);
    for (const Key& k : keys) {
        for (const std::string& v : bad) {
            SCOPED_TRACE(std::string(k.name) + " of code " + std::to_string(k.code) + " = '" + v + "'");
            const bool large = !v.empty() && v.find_first_not_of("0123456789") == std::string::npos;
            const Answer a = ask(k.code, k.before + v + k.after, k.data);
            EXPECT_EQ(a.text, large && !k.tooLarge.empty() ? k.tooLarge : k.refusal);
            EXPECT_EQ(a.n, int(a.text.size()) + 3);
        }
    }
    EXPECT_EQ(g_4gsendfile_len, 0u);
    EXPECT_TRUE(std::equal(untouched.begin(), untouched.end(), fileBuf_varko));
    EXPECT_FALSE(exists(kPropertyFile));
    EXPECT_FALSE(exists(kCaFile));

    // Values at the edges of their ranges.
    EXPECT_EQ(reply(1, "setproperty serverport:65536\r\n"), err("setProperty", 310, "Invalid property."));
    EXPECT_FALSE(exists(kPropertyFile));
    EXPECT_EQ(reply(1, "setproperty serverport:65535\rserveraddress:255.0.10.001\r\n"), "setProperty 200\r\n");
    EXPECT_EQ(reply(2, "getproperty serverport serveraddress\r\n"),
              "getProperty 200 serverPort:65535 serverAddress:255.0.10.1\r\n");
    EXPECT_EQ(reply(3, "sendfile filelen:32768\r\n"), err("sendFile", 322, "Not enough space."));
    EXPECT_EQ(reply(3, "sendfile filelen:32767\r\n"), fileId("sendFile"));
    EXPECT_EQ(reply(4, "sendfiledata offset:5242879\rextlength:2\r\n", "DD"), offsetRefused);
    EXPECT_EQ(reply(4, "sendfiledata offset:5242880\rextlength:0\r\n"), fileId("sendFileData"));
    EXPECT_EQ(reply(4, "sendfiledata offset:5242878\rextlength:2\r\n", "DD"), fileId("sendFileData"));
    EXPECT_EQ(fileBuf_varko[FILE_BUF_VARKO_SIZE - 1], 'D');
    EXPECT_EQ(reply(8, "recvfiledata offset:0500\r\n"), "recvFileData 200 fileID:101 offset:0 extLength:715\r\n");
    EXPECT_EQ(reply(6, "sendfilecancel fileid:0101\r\n"), fileId("sendFileCancel"));
}

// The server address reads as dotted parts, each ended by '.', the value's
// end or its third digit, so that no value overflows and none is refused;
// in the stored file a value that does not read (a port past 65535) leaves
// its property as it was and the keys after it are still read.
TEST_F(CloudTest, StoredPropertiesReadOnPastAValue) {
    const std::string id = "0123456789ABCDEF01234567";
    auto store = [&](const std::string& text) {
        writeFile(kPropertyFile, propertyFile(text));
    };
    store("serveraddress:10.0.1 deviceid:" + id + "\r\n");
    EXPECT_EQ(reply(0, ""), linked(id));
    EXPECT_EQ(reply(2, "getproperty serveraddress deviceid\r\n"),
              "getProperty 200 serverAddress:10.0.1.0 deviceID:" + id + "\r\n");

    EXPECT_EQ(reply(1, "setproperty serverport:443\r\n"), "setProperty 200\r\n");
    store("serverport:70000 deviceid:" + id + "\r\n");
    EXPECT_EQ(message_deal_4g::get_4G_property(), 0);
    EXPECT_EQ(reply(0, ""), linked(id));
    EXPECT_EQ(reply(2, "getproperty serverport\r\n"), "getProperty 200 serverPort:443\r\n") << "the port kept";

    const struct {
        std::string value, address;
    } addresses[] = {
        {"10.0.1", "10.0.1.0"},
        {"1.2.3.4.5", "1.2.3.4"},
        {"1234.5.6", "123.4.5.6"},
        {"99999999999999999999", "231.231.231.231"},   // 999 kept as a byte
    };
    for (const auto& a : addresses) {
        SCOPED_TRACE(a.value);
        EXPECT_EQ(reply(1, "setproperty serveraddress:" + a.value + "\r\n"), "setProperty 200\r\n");
        EXPECT_EQ(reply(2, "getproperty serveraddress\r\n"), "getProperty 200 serverAddress:" + a.address + "\r\n");
    }
}

// A property text that cannot be stored is refused, logged, and leaves the
// properties as they were.
TEST_F(CloudTest, SetPropertyThatCannotBeStoredIsRefused) {
    EXPECT_EQ(reply(1, "setproperty serverport:8080\r\n"), "setProperty 200\r\n");
    const std::string stored = readFile(kPropertyFile);
    // Writes fail as on a full or read-only flash.
    pf::fault::setFileFault(pf::fault::FileOp::Write, true);
    EXPECT_EQ(reply(1, "setproperty serverport:9090\rdeviceid:0a1b2c3d4e5f60718293a4b5\r\n"),
              err("setProperty", 310, "Invalid property."));
    pf::fault::clearFileFaults();
    EXPECT_EQ(readFile(kPropertyFile), stored);
    EXPECT_EQ(g_4G_property[cloud_prop::SERVER_PORT] | g_4G_property[cloud_prop::SERVER_PORT + 1] << 8, 8080);
    EXPECT_EQ(g_4G_property[cloud_prop::DEVICE_ID_TEXT], 0) << "nothing taken into memory";
    EXPECT_NE(readFile("/data/varkojy/log/zadEnglneLog").find("4G setProperty refused"), std::string::npos);
    EXPECT_EQ(reply(1, "setproperty serverport:9090\r\n"), "setProperty 200\r\n") << "stored once it can be";
}

// What setProperty answers as stored reads back after a restart (a fresh
// reader of the file, as at program start); what would not read back is
// refused with the command's error and leaves the file byte for byte as it
// was. The reader takes texts of up to 256 bytes.
TEST_F(CloudTest, SetPropertyStoresOnlyWhatReadsBackAfterARestart) {
    const std::string id = "0A1B2C3D4E5F60718293A4B5";
    const std::string refused = err("setProperty", 310, "Invalid property.");
    // A text of exactly `len` stored bytes: the device id, CA file names (the
    // last one named `last`, shortened to fit) and the server port.
    auto textOf = [&](size_t len, char last) {
        std::string t = "deviceid:" + id + "\r";
        const std::string tail = "serverport:443\r\n";
        const std::string key = "cafilename:";
        while (len - t.size() - tail.size() > 2 * (key.size() + 1) + 49) t += key + std::string(49, 'a') + "\r";
        t += key + std::string(len - t.size() - tail.size() - key.size() - 1, last) + "\r" + tail;
        return t;
    };

    EXPECT_EQ(reply(1, "setproperty deviceid:" + id + "\rcafilename:old.pem\r\n"), "setProperty 200\r\n");
    const std::string before = readFile(kPropertyFile);
    const struct {
        const char* name;
        std::string text;   // after "setproperty "
    } refusals[] = {
        {"three CA file names of 49 letters", "cafilename:" + std::string(49, 'x') + "\rcafilename:" +
                                                  std::string(49, 'y') + "\rcafilename:" + std::string(49, 'z') +
                                                  "\rdeviceid:" + id + "\rserveraddress:192.168.100.200\r"
                                                  "serverport:50000\r\n"},
        {"257 bytes", textOf(257, 'n')},
        // The request leaves the last value open at its LF; the reader takes
        // it as a pair with an unknown key.
        {"a value of 49 ended by LF", "deviceid:" + id + "\rcolour:" + std::string(49, 'r') + "\n"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        const Answer a = ask(1, "setproperty " + c.text);
        EXPECT_EQ(a.status, 0);
        EXPECT_EQ(a.code, 1);
        EXPECT_EQ(a.text, refused);
        EXPECT_EQ(readFile(kPropertyFile), before) << "the file as it was";
        EXPECT_EQ(reply(0, ""), linked(id));
        restart();
        EXPECT_EQ(reply(0, ""), linked(id));
        EXPECT_EQ(reply(2, "getproperty cafilename\r\n"), "getProperty 200 caFileName:old.pem\r\n");
    }

    // The largest text the reader takes is stored and reads back.
    const std::string largest = textOf(256, 'm');
    ASSERT_EQ(largest.size(), 256u);
    EXPECT_EQ(reply(1, "setproperty " + largest), "setProperty 200\r\n");
    EXPECT_EQ(readFile(kPropertyFile), std::string("\xAA\x01\x00", 3) + largest);
    restart();
    EXPECT_EQ(message_deal_4g::get_4G_property(), 0);
    EXPECT_EQ(reply(0, ""), linked(id));
    const std::string name = largest.substr(largest.rfind("cafilename:") + 11, 28);
    EXPECT_EQ(reply(2, "getproperty cafilename serverport\r\n"),
              "getProperty 200 caFileName:" + name.substr(0, name.find('\r')) + " serverPort:443\r\n");

    // A value of 49 of a known key ended by LF: the reader takes it, and so
    // do the properties in memory at once, as after the restart.
    EXPECT_EQ(reply(1, "setproperty serverport:80\rcafilename:" + std::string(49, 'k') + "\n"),
              "setProperty 200\r\n");
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "at once" : "after the restart");
        EXPECT_EQ(reply(2, "getproperty cafilename serverport\r\n"),
                  "getProperty 200 caFileName:" + std::string(28, 'k') + " serverPort:80\r\n");
        restart();
    }
}

// A setProperty changes the properties it names and keeps the others, in
// memory and in the stored file alike, so that what the module and a PC
// see before a restart (a fresh read of the file) is what they see after.
TEST_F(CloudTest, SetPropertyChangesTheKeysItNamesAndKeepsTheOthers) {
    const std::string id = "0A1B2C3D4E5F60718293A4B5";
    const std::string stored = "setProperty 200\r\n";
    const std::string everything = "getproperty deviceid cafilename serveraddress serverport\r\n";

    EXPECT_EQ(reply(1, "setproperty deviceid:" + id + "\rcafilename:old.pem\r\n"), stored);
    EXPECT_EQ(reply(1, "setproperty serverport:8080\r\n"), stored);
    EXPECT_EQ(reply(1, "setproperty cafilename:new.pem serveraddress:10.1.2.3\r\n"), stored);
    for (const char* when : {"at once", "after a restart"}) {
        SCOPED_TRACE(when);
        EXPECT_EQ(reply(0, ""), linked(id));
        EXPECT_EQ(reply(2, everything), "getProperty 200 deviceID:" + id +
                                            " caFileName:new.pem serverAddress:10.1.2.3 serverPort:8080\r\n");
        restart();
    }
    // Stored as the mark, the text's length and the text of pairs, each
    // property once, the request's own text (with its LF) last.
    EXPECT_EQ(readFile(kPropertyFile),
              propertyFile("deviceid:" + id + "\rserverport:8080\rcafilename:new.pem serveraddress:10.1.2.3\r\n"));

    // A file stored by an earlier version holds the last request's text
    // only, where a key may come twice and a value may not read: a request
    // keeps what its reader took from it.
    writeFile(kPropertyFile, propertyFile("cafilename:a.pem\rserverport:443\rserverport:70000\rcafilename:b.pem\r"
                                          "deviceid:" + id + "\r\n"));
    restart();
    EXPECT_EQ(reply(2, everything), "getProperty 200 deviceID:" + id +
                                        " caFileName:b.pem serverAddress:0.0.0.0 serverPort:443\r\n");
    EXPECT_EQ(reply(1, "setproperty serveraddress:192.168.1.9\r\n"), stored);
    restart();
    EXPECT_EQ(reply(0, ""), linked(id));
    EXPECT_EQ(reply(2, everything), "getProperty 200 deviceID:" + id +
                                        " caFileName:b.pem serverAddress:192.168.1.9 serverPort:443\r\n");
}

// What the merged text would make longer than its reader takes is refused,
// though the request alone would fit: the file stays byte for byte as it
// was, and the properties in memory with it.
TEST_F(CloudTest, SetPropertyWhoseMergedTextWouldNotFitIsRefused) {
    const std::string id = "0A1B2C3D4E5F60718293A4B5";
    const std::string everything = "getproperty deviceid cafilename serveraddress serverport\r\n";
    const std::string name(49, 'c');
    const std::string first = "deviceid:" + id + "\rcafilename:" + name + "\rserveraddress:192.168.100.200\r\n";
    ASSERT_EQ(reply(1, "setproperty " + first), "setProperty 200\r\n");
    const std::string before = readFile(kPropertyFile);
    // The properties kept come first, each ended by CR: the first text
    // without its LF.
    const size_t kept = first.size() - 1;
    // A request of `len` bytes that names only the server port (443),
    // zeros before the digits over as many pairs as it takes.
    auto portText = [](size_t len) {
        const std::string key = "serverport:", last = "443\r\n";
        std::string t;
        while (len - t.size() > key.size() + 49 + 2) t += key + std::string(30, '0') + "443\r";
        return t + key + std::string(len - t.size() - key.size() - last.size(), '0') + last;
    };
    for (const size_t merged : {257u, 256u}) {
        SCOPED_TRACE(std::to_string(merged) + " bytes merged");
        const bool refused = merged > 256;
        const std::string request = portText(merged - kept);
        ASSERT_EQ(request.size() + kept, merged);
        EXPECT_EQ(reply(1, "setproperty " + request),
                  refused ? err("setProperty", 310, "Invalid property.") : "setProperty 200\r\n");
        EXPECT_EQ(readFile(kPropertyFile) == before, refused) << "the file as it was only when refused";
        for (const char* when : {"at once", "after a restart"}) {
            SCOPED_TRACE(when);
            EXPECT_EQ(reply(0, ""), linked(id));
            EXPECT_EQ(reply(2, everything), "getProperty 200 deviceID:" + id + " caFileName:" + name.substr(0, 28) +
                                                " serverAddress:192.168.100.200 serverPort:" +
                                                (refused ? "0" : "443") + "\r\n");
            restart();
        }
    }
    EXPECT_EQ(readFile(kPropertyFile).size(), 3u + 256u);
}
