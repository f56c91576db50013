#include "message_deal.h"

#include <iterator>

#include "comm/frame_body.h"

namespace {

constexpr uint8_t GROUP_WRITE_RAM = 0x60;
constexpr uint8_t GROUP_READ_RAM = 0x61;
constexpr uint8_t GROUP_WRITE_REGISTER = 0xA0;
constexpr uint8_t GROUP_READ_REGISTER = 0xA1;
constexpr uint8_t GROUP_FILE = 0xC0;
constexpr uint8_t GROUP_CLOUD_TEXT = 0xC4;

const message_deal::GroupEntry kGroups[] = {
    {GROUP_WRITE_RAM, &message_deal::write_ram},
    {GROUP_READ_RAM, &message_deal::read_ram},
    {GROUP_WRITE_REGISTER, &message_deal::write_register},
    {GROUP_READ_REGISTER, &message_deal::read_register},
    {GROUP_FILE, &message_deal::write_file_group},
    {GROUP_CLOUD_TEXT, &message_deal::cloud_text},
};

}  // namespace

unsigned char g_4G_RAM[G_4G_RAM_SIZE];
QString g_str_mac = "FF:FF:FF:FF:FF:FF";

const message_deal::GroupEntry* message_deal::group_table(size_t* count) {
    if (count) *count = std::size(kGroups);
    return kGroups;
}

int message_deal::message_group_deal(unsigned char* body, unsigned int length, int /*channel*/) {
    if (length < frame_body::HEADER_SIZE) return 0;
    const uint8_t group = body[frame_body::GROUP];
    for (const GroupEntry& e : kGroups)
        if (e.group == group) return (this->*e.handler)(body, length);
    return 0;
}

size_t message_deal::reply_capacity() const {
    return body_capacity > frame_body::REPLY_OVERHEAD ? body_capacity - frame_body::REPLY_OVERHEAD : 0;
}

int message_deal::cloud_text(unsigned char* body, unsigned int length) {
    return deal_4g->message_deal_4G(body, length, body_capacity);
}
