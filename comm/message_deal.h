// The dispatcher of the command protocol: each transport hands it every
// checked body that is not passed through to the receiving cards. The command
// group (body byte 9) selects a handler from the group table; a handler
// writes its reply over the request from body offset 10 and returns the reply
// length N (0: no reply).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "comm/message_deal_4g.h"

// The 4G module's data window (RAM commands at 0xA1000000): 0xAA at 0 when
// valid, version as eight BCD digits at 1-4, ICCID at 5-24, IMSI at 25-39,
// IMEI at 40-54. One writer (the module through the RAM commands).
constexpr size_t G_4G_RAM_SIZE = 256;
extern unsigned char g_4G_RAM[G_4G_RAM_SIZE];

class message_deal {
public:
    message_deal() : deal_4g(new message_deal_4g()) {}
    ~message_deal() = default;
    message_deal(const message_deal&) = delete;
    message_deal& operator=(const message_deal&) = delete;

    // body: the frame body; length: its bytes before the check byte;
    // channel: the transport's code (4 the 4G port, 5 the PC transports).
    int message_group_deal(unsigned char* body, unsigned int length, int channel);

    // Read RAM (group 0x61).
    int read_ram(unsigned char* body, unsigned int length);
    // The 4G module's text commands (group 0xC4).
    int cloud_text(unsigned char* body, unsigned int length);

    // This transport's 4G text command handler.
    std::unique_ptr<message_deal_4g> deal_4g;

    // Bytes of the buffer behind `body` (set by the owning transport): no
    // handler writes a reply past it.
    size_t body_capacity = 0;

    using Handler = int (message_deal::*)(unsigned char* body, unsigned int length);
    struct GroupEntry {
        uint8_t group;
        Handler handler;
    };
    // The group table; a group without a row gets no reply.
    static const GroupEntry* group_table(size_t* count);
};
