// Shared fixture of the 4G cloud text command tests: a fresh device root and
// board, cleared cloud state, and requests built as group 0xC4 bodies that
// go through the dispatcher on the 4G port's channel.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "comm/message_deal.h"
#include "comm/transport_records.h"
#include "core/global.h"
#include "support/sim_fixture.h"

class CloudTest : public SimTest {
protected:
    static constexpr uint8_t kGroup = 0xC4;
    static constexpr size_t kCapacity = 4096;

    struct Answer {
        int n = 0;            // reply length from byte 10
        uint8_t status = 0;   // byte 10
        uint8_t code = 0;     // byte 11
        std::string text;     // bytes 12 .. 11+N-3
        uint8_t after = 0xEE; // the byte after the text
    };

    void SetUp() override {
        SimTest::SetUp();
        g_debugSwitch = 0;
        std::memset(g_4G_property, 0, sizeof g_4G_property);
        std::memset(g_4G_RAM, 0, sizeof g_4G_RAM);
        g_4gsendfile_len = 0;
    }

    // A body: header with the group, the code, the text, then `data`; the
    // buffer behind it is kCapacity bytes, filled with 0xEE past the body.
    static std::vector<unsigned char> body(uint8_t code, const std::string& text, const std::string& data = "") {
        std::vector<unsigned char> b(kCapacity, 0xEE);
        const unsigned char head[10] = {0x00, 0xF1, 0x10, 0xF0, 0, 0, 0, 0, 0, kGroup};
        std::memcpy(b.data(), head, sizeof head);
        b[10] = code;
        std::memcpy(b.data() + 11, text.data(), text.size());
        std::memcpy(b.data() + 11 + text.size(), data.data(), data.size());
        return b;
    }

    // Sends one request through the dispatcher as the 4G port does; `length`
    // is the body's length before its check byte.
    int deal(unsigned char* b, unsigned int length) {
        dispatcher.body_capacity = kCapacity;
        return dispatcher.message_group_deal(b, length, CHANNEL_4G);
    }

    Answer ask(uint8_t code, const std::string& text, const std::string& data = "") {
        std::vector<unsigned char> b = body(code, text, data);
        Answer a;
        a.n = deal(b.data(), unsigned(11 + text.size() + data.size()));
        a.status = b[10];
        a.code = b[11];
        if (a.n >= 3) {
            a.text.assign(reinterpret_cast<const char*>(b.data() + 12), size_t(a.n - 3));
            a.after = b[12 + a.n - 3];
        }
        return a;
    }
    std::string reply(uint8_t code, const std::string& text, const std::string& data = "") {
        return ask(code, text, data).text;
    }

    // The properties in memory as a restart leaves them: the next command
    // reads them from the file afresh.
    static void restart() { std::memset(g_4G_property, 0, sizeof g_4G_property); }
    // The property file holding `text`: its mark, the text's length (high
    // byte first) and the text.
    static std::string propertyFile(const std::string& text) {
        return std::string{char(0xAA), char(text.size() >> 8), char(text.size())} + text;
    }
    // The checkLink reply that names the device id.
    static std::string linked(const std::string& id) {
        return "checkLink 200 deviceID:" + id + " deviceType:0x8b52\r\n";
    }

    message_deal dispatcher;
};
