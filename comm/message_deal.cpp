#include "message_deal.h"

#include <iterator>

#include "comm/frame_body.h"

namespace {

const message_deal::GroupEntry kGroups[] = {
    {0x60, &message_deal::write_ram},
    {0x61, &message_deal::read_ram},
    {0x70, &message_deal::cmd_erase_flash},
    {0x71, &message_deal::cmd_write_flash},
    {0x72, &message_deal::cmd_read_flash},
    {0x81, &message_deal::param_save},
    {0x82, &message_deal::get_card_version},
    {0x83, &message_deal::get_card_uid},
    {0x84, &message_deal::start_update},
    {0x87, &message_deal::write_rtc_time},
    {0xA0, &message_deal::write_register},
    {0xA1, &message_deal::read_register},
    {0xA2, &message_deal::barcode_group},
    {0xA4, &message_deal::net_eth_group},
    {0xB0, &message_deal::vedio_write_single_para},
    {0xC0, &message_deal::write_file_group},
    {0xC4, &message_deal::cloud_text},
};

// Room every transport gives a reply: the fixed-size replies (the search
// answer is the longest) are written without a check of their own.
constexpr size_t FIXED_REPLY_ROOM = 25;

}  // namespace

unsigned char g_4G_RAM[G_4G_RAM_SIZE];
QString g_str_mac = "FF:FF:FF:FF:FF:FF";

const message_deal::GroupEntry* message_deal::group_table(size_t* count) {
    if (count) *count = std::size(kGroups);
    return kGroups;
}

int message_deal::message_group_deal(unsigned char* body, unsigned int length, int /*channel*/) {
    if (length < frame_body::HEADER_SIZE || reply_capacity() < FIXED_REPLY_ROOM) return 0;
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
