#include "message_deal.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "comm/frame_body.h"
#include "comm/protocol_phy.h"
#include "core/logMsg.h"
#include "core/startup.h"
#include "core/utils.h"
#include "ledout/fpga_manage.h"

namespace {

using Early = message_deal::Early;
using Lane = message_deal::Lane;

template <Lane L>
Lane always(const unsigned char*, unsigned) {
    return L;
}
// The FPGA side's answer needs flash A; the processor's refuses at once.
Lane flashAOnFpgaSide(const unsigned char* body, unsigned) {
    return frame_body::isProcessor(body) ? Lane::None : Lane::FlashA;
}

// The third column: what the group gets while the program starts. The save
// is served: it refuses itself until its FPGA holds its image. The fourth:
// the lane of the requests that wait for slow work, by what they wait for.
// The flash commands erase, program or wait for the flash their target
// names (which another's erase may hold for hundreds of milliseconds), the
// save its FPGA's flash; the clock, the address set and the barcode run
// shell commands; a parameter commit, a file transfer and the 4G module's
// stores write and sync files (and the file transfer's group lock is held
// across that); a screen capture waits for the panel's thread.
const message_deal::GroupEntry kGroups[] = {
    {0x60, &message_deal::write_ram, Early::Served, nullptr},
    {0x61, &message_deal::read_ram, Early::Served, &message_deal::ram_read_lane},
    {0x70, &message_deal::cmd_erase_flash, Early::Silent, &message_deal::flash_write_lane},
    {0x71, &message_deal::cmd_write_flash, Early::Silent, &message_deal::flash_write_lane},
    {0x72, &message_deal::cmd_read_flash, Early::Silent, &message_deal::flash_read_lane},
    {0x81, &message_deal::param_save, Early::Served, &message_deal::save_lane},
    {0x82, &message_deal::get_card_version, Early::Served, nullptr},
    {0x83, &message_deal::get_card_uid, Early::Processor, flashAOnFpgaSide},
    {0x84, &message_deal::start_update, Early::Processor, flashAOnFpgaSide},
    {0x87, &message_deal::write_rtc_time, Early::Served, always<Lane::Shell>},
    {0xA0, &message_deal::write_register, Early::Processor, &message_deal::register_write_lane},
    {0xA1, &message_deal::read_register, Early::Served, nullptr},
    {0xA2, &message_deal::barcode_group, Early::Served, &message_deal::barcode_lane},
    {0xA4, &message_deal::net_eth_group, Early::Served, &message_deal::network_lane},
    {0xB0, &message_deal::vedio_write_single_para, Early::Served, nullptr},
    {0xC0, &message_deal::write_file_group, Early::Served, always<Lane::Files>},
    {0xC4, &message_deal::cloud_text, Early::Served, &message_deal_4g::text_lane},
};

bool servedWhileStarting(Early early, const unsigned char* body) {
    return early == Early::Served || (early == Early::Processor && frame_body::isProcessor(body));
}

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
    for (const GroupEntry& e : kGroups) {
        if (e.group != group) continue;
        if (!startup::ready() && !servedWhileStarting(e.early, body)) return NO_ANSWER;
        const int n = (this->*e.handler)(body, length);
        // A reply whose escapes make its frame too long for one send would
        // be lost there: the sender hears a refusal instead.
        if (n > 0 && !replyFrameFits(body, size_t(n))) {
            writeLogMsg(LOG_WARNING, "reply of group " + std::to_string(group) + " with " + std::to_string(n) +
                                         " bytes does not fit one send once framed, refused");
            return frame_body::answer(body, frame_body::STATUS_REFUSED);
        }
        return n;
    }
    return 0;
}

message_deal::Lane message_deal::slow_lane(const unsigned char* body, unsigned int length) {
    if (length < frame_body::HEADER_SIZE) return Lane::None;
    for (const GroupEntry& e : kGroups)
        if (e.group == body[frame_body::GROUP]) return e.lane ? e.lane(body, length) : Lane::None;
    return Lane::None;
}

fpga_manage* message_deal::fpga_manager() { return startup::ready() ? fpga_manage::p_fpga_manage : nullptr; }

size_t message_deal::reply_capacity() const {
    const size_t byBody =
        body_capacity > frame_body::REPLY_OVERHEAD ? body_capacity - frame_body::REPLY_OVERHEAD : 0;
    const size_t leastFrame = protocol_phy::frameMinimum(frame_body::REPLY_OVERHEAD);
    const size_t byFrame = frame_room > leastFrame ? frame_room - leastFrame : 0;
    return std::min(byBody, byFrame);
}

bool message_deal::replyFrameFits(const unsigned char* body, size_t n) const {
    // The reply as the transport will send it: bytes 0 .. N+9 (the address
    // swap changes neither their escapes nor their XOR) and the check byte.
    const size_t len = n + frame_body::HEADER_SIZE;
    const uint8_t check = Utils::BCC(body, static_cast<unsigned>(len));
    return protocol_phy::frameLength(body, len) + (protocol_phy::escaped(check) ? 2 : 1) <= frame_room;
}

int message_deal::cloud_text(unsigned char* body, unsigned int length) {
    return deal_4g->message_deal_4G(body, length, body_capacity);
}
