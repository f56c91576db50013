#include "message_deal.h"

#include <pthread.h>

#include <cstring>
#include <iterator>

#include "comm/frame_body.h"
#include "core/qevrampara.h"
#include "core/ram_layout.h"
#include "scaler/c331_manage.h"

namespace {

constexpr uint8_t GROUP_READ_RAM = 0x61;
constexpr uint8_t GROUP_CLOUD_TEXT = 0xC4;

// Read RAM request: bytes 10-13 address, 14-15 length.
constexpr unsigned RAM_ADDR = 10;
constexpr unsigned RAM_LEN = 14;
constexpr unsigned RAM_REQUEST_END = 16;
constexpr unsigned REPLY_STATUS = frame_body::DATA;
constexpr unsigned REPLY_DATA = frame_body::DATA + 1;
constexpr uint8_t STATUS_DONE = 0;

const message_deal::GroupEntry kGroups[] = {
    {GROUP_READ_RAM, &message_deal::read_ram},
    {GROUP_CLOUD_TEXT, &message_deal::cloud_text},
};

}  // namespace

unsigned char g_4G_RAM[G_4G_RAM_SIZE];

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

int message_deal::read_ram(unsigned char* body, unsigned int length) {
    if (length < RAM_REQUEST_END) return 0;
    const uint32_t address = frame_body::u32(body + RAM_ADDR);
    const unsigned n = frame_body::u16(body + RAM_LEN);
    // Only the processor's parameter image is served here; the other windows
    // and the FPGA side give no reply.
    if (!frame_body::isProcessor(body)) return 0;
    if (address >= RAM_IMAGE_SIZE || n > RAM_IMAGE_SIZE - address) return 0;
    if (REPLY_DATA + n + 1 > body_capacity) return 0;
    QevRamPara* ram = QevRamPara::pInstance();
    c331_manage* mgr = c331_manage::p_c331_manage;
    if (mgr) pthread_mutex_lock(&mgr->para_mutex);
    std::memcpy(body + REPLY_DATA, ram->ram_para + address, n);
    if (mgr) pthread_mutex_unlock(&mgr->para_mutex);
    body[REPLY_STATUS] = STATUS_DONE;
    return static_cast<int>(n + 1);
}

int message_deal::cloud_text(unsigned char* body, unsigned int length) {
    return deal_4g->message_deal_4G(body, length, body_capacity);
}
