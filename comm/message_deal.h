// The dispatcher of the command protocol: each transport hands it every
// checked body that is not passed through to the receiving cards. The command
// group (body byte 9) selects a handler from the group table; a handler
// writes its reply over the request from body offset 10 and returns the reply
// length N (0: no reply).
#pragma once

#include <cstddef>
#include <cstdint>

class message_deal {
public:
    message_deal() = default;
    ~message_deal() = default;

    // body: the frame body; length: its bytes before the check byte;
    // channel: the transport's code (4 the 4G port, 5 the PC transports).
    int message_group_deal(unsigned char* body, unsigned int length, int channel);

    // Read RAM (group 0x61).
    int read_ram(unsigned char* body, unsigned int length);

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
