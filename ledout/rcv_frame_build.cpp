// Builders of the receiving-card frames: one shape (header, payload, XOR)
// filled from a table of how each operation addresses the cards.
#include "fpga_manage.h"

#include <cstdio>
#include <cstring>

#include "core/global.h"
#include "core/utils.h"
#include "rcv_route.h"

using namespace rcv;

const uint8_t fpga_manage::SEARCH_CARD_BUF[15] = {0xFE, 0x0F, 0x00, 0xF0, 0x10, 0xAA, 0xFF, 0x00,
                                                  0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00};
const uint8_t fpga_manage::SEND_BRI_ETH_CMD[20] = {0xFE, 0x0F, 0x00, 0xF0, 0x10, 0x66, 0x01, 0x00, 0x00, 0x60,
                                                   0x80, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
const uint8_t fpga_manage::SEND_BRI_ETH_REG[15] = {0xFE, 0x0F, 0x00, 0xF0, 0x10, 0x66, 0x01, 0x00,
                                                   0x00, 0xA0, 0x01, 0x08, 0x00, 0x08, 0x00};
const uint8_t fpga_manage::SEND_BRI_SAVE_CMD[13] = {0xFE, 0x0F, 0x00, 0xF0, 0x10, 0x66, 0x01,
                                                    0x00, 0x00, 0x81, 0x09, 0x00, 0x00};
const uint8_t fpga_manage::SEND_READ_VMF_RAM0_CMD[19] = {0xFE, 0x0F, 0x00, 0xF0, 0x10, 0xBB, 0x03, 0x00, 0x00, 0x61,
                                                         0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};

namespace {
// How a builder addresses the cards.
enum class Dest {
    Card,         // (port & 3) << 12 | card
    Chosen,       // all: 0x0FFF, else (port & 3) << 12 | card
    AllCards,     // 0x0FFF
    PortCards,    // ((port & 3) << 12) + 0x0FFE
    // With all set, port 6 gives (6 & 3) << 12 | 0x0FFE = 0x2FFE; without it, card 3 on the same
    // port gives 0x2003.
    PortOrCard,   // all: ((port & 3) << 12) + 0x0FFE, else (port & 3) << 12 | card
};
struct Shape {
    Dest dest;
    // Bits 12-13 of the destination hold the port modulo 4, so ports 1 and 5 look alike there;
    // byte 7 tells them apart as 2 and 6.
    bool portByte;   // byte 7 = port + 1, else 0
};
// One row per builder.
constexpr Shape kCardPosition{Dest::Card, true};
constexpr Shape kWriteRam{Dest::Chosen, true};
constexpr Shape kActivate{Dest::Card, true};
constexpr Shape kRamReset{Dest::PortCards, true};
constexpr Shape kSavePara{Dest::AllCards, true};
// With byte 7 left at 0 in this row and the next two, ports 1 and 5 yield the same bytes for the
// same card and payload. Only the port handed on with the frame at sending then separates them.
constexpr Shape kSaveFlash{Dest::Chosen, false};
constexpr Shape kWriteReg{Dest::Chosen, false};
constexpr Shape kUserDefined{Dest::Chosen, false};
constexpr Shape kReconfig{Dest::PortOrCard, true};
constexpr Shape kSearchRxc{Dest::PortCards, true};
constexpr Shape kMappingEnable{Dest::AllCards, true};

// The card number is cut to 12 bits by portAddress, so a larger index cannot spill into the port
// bits. The rows for all cards ignore card, and AllCards ignores port as well.
uint16_t destination(const Shape& s, int port, uint16_t card, bool all) {
    switch (s.dest) {
    case Dest::Card: return portAddress(port, card);
    case Dest::Chosen: return all ? ADDR_ALL_CARDS : portAddress(port, card);
    case Dest::AllCards: return ADDR_ALL_CARDS;
    case Dest::PortCards: return portAddress(port, ADDR_PORT_CARDS);
    case Dest::PortOrCard: return portAddress(port, all ? ADDR_PORT_CARDS : card);
    }
    // Reached only by a value outside the enumerators; it keeps the function from ending without a
    // result.
    return ADDR_ALL_CARDS;
}

// Writes header, payload and XOR; returns the frame length.
int compose(uint8_t* frame, const Shape& s, int port, uint16_t card, bool all, uint8_t group, const uint8_t* payload,
            size_t n) {
    // The payload moves first because it may already lie inside frame, where the header writes
    // below could overwrite it. memmove allows the overlap, and with n 0 the pointer is not
    // touched.
    if (n) std::memmove(&frame[PAYLOAD], payload, n);
    put16(&frame[DEST], destination(s, port, card, all));
    put16(&frame[SOURCE], ADDR_CONTROLLER);
    frame[MARKER] = MARKER_VALUE;
    frame[KIND] = KIND_ACK;
    frame[MODE] = MODE_ONE_PORT;
    frame[PORT_NO] = s.portByte ? static_cast<uint8_t>(port + 1) : 0;
    frame[ZERO] = 0;
    frame[GROUP] = group;
    // The buffer must hold n + 11 bytes, which is not checked here: a 12-byte payload makes a
    // frame of 23 bytes, with the XOR at index 22.
    const size_t len = PAYLOAD + n + 1;
    // The XOR covers every byte before it, so it has to come after the last header write; a later
    // change to the frame would leave it stale.
    frame[len - 1] = Utils::BCC(frame, static_cast<unsigned>(len - 1));
    return static_cast<int>(len);
}

// Leaves the length in the request block and hands it back, so a builder can end with this call.
// The position frame does not pass through here, and its length is the caller's to store.
int stored(int len) {
    g_send_para.setU16(SendPara::FRAME_LEN, static_cast<uint16_t>(len));
    return len;
}

// Payload of a card-RAM write: u32 address, u16 length, 0, 0, then the data.
constexpr size_t kRamWriteHead = 8;
}  // namespace

int fpga_manage::rcv_card_position_frame(uint8_t* frame, int port, uint16_t card, uint16_t x, uint16_t y) {
    constexpr uint32_t kPositionAddress = 0x180;
    constexpr uint16_t kPositionLen = 4;
    // Zeroing the array fills bytes 6-7 of the write head, which no put call sets. The 12 bytes
    // are the address, the length 4, the two zeros, then x and y.
    uint8_t p[kRamWriteHead + kPositionLen] = {};
    put32(&p[0], kPositionAddress);
    put16(&p[4], kPositionLen);
    put16(&p[8], x);
    put16(&p[10], y);
    if (g_debugSwitch == 254) std::printf("\n rcv_card_cmd_create ,index = %d,x=%d,y=%d\n", card, x, y);
    return compose(frame, kCardPosition, port, card, false, RCV_GROUP_WRITE_RAM, p, sizeof p);
}

// The position frame of the card being served (g_send_para bytes 8-9) in
// the wizard's layout; its caller stores the length.
int fpga_manage::rcv_card_cmd_create(uint8_t* frame, int port) {
    const uint16_t card = g_send_para.u16(SendPara::CARD_INDEX);
    uint16_t x = 0, y = 0;
    get_rcvcard_x_y(card, &x, &y);
    // The wizard's offset is added to the card's place and the sum is cut to 16 bits, so it wraps
    // beyond 65535.
    return rcv_card_position_frame(frame, port, card, static_cast<uint16_t>(x + line_type.offset_x),
                                   static_cast<uint16_t>(y + line_type.offset_y));
}

int fpga_manage::load_write_ram_cmd_create(int port, uint16_t card, uint32_t address, const uint8_t* data, uint16_t n,
                                           uint8_t* frame, bool all) {
    // The data goes after the 8 head bytes; move it first, it may already
    // lie in the frame buffer.
    if (n) std::memmove(&frame[PAYLOAD + kRamWriteHead], data, n);
    // Bytes 6-7 stay 0 from this initialiser; only the address and the length are filled in.
    uint8_t head[kRamWriteHead] = {};
    put32(&head[0], address);
    put16(&head[4], n);
    std::memcpy(&frame[PAYLOAD], head, sizeof head);
    // Head and data already stand at the payload's place, so the move in compose copies them onto
    // themselves. n data bytes give a frame of n + 19: 10 header, 8 head, the data and the XOR.
    return stored(compose(frame, kWriteRam, port, card, all, RCV_GROUP_WRITE_RAM, &frame[PAYLOAD], kRamWriteHead + n));
}

// Has no form for all cards: a caller that wants every card activated builds one frame for each of
// them.
int fpga_manage::rcv_active_firmware_cmd_create(int port, uint16_t card, const uint8_t* data, uint16_t n,
                                                uint8_t* frame) {
    return stored(compose(frame, kActivate, port, card, false, RCV_GROUP_ACTIVATE, data, n));
}

// scan must reach at least byte 35, as the register is read as a u32 at 32. Only its low byte is
// sent; a record with register 1, mask 0xFF and value 0xFF gives the payload 1, 0xFF, 1, 0xFF.
int fpga_manage::ram_reset_cmd_create(uint8_t* frame, const uint8_t* scan, int port) {
    constexpr size_t kScanRegister = 32, kScanMask = 28, kScanValue = 29;
    const uint8_t p[4] = {static_cast<uint8_t>(u32(&scan[kScanRegister])), scan[kScanMask], 1, scan[kScanValue]};
    return stored(compose(frame, kRamReset, port, 0, false, RCV_GROUP_WRITE_REG, p, sizeof p));
}

// The shape fixes the destination at 0x0FFF, so the card 0 and the all flag passed on have no
// effect; the port shows only in byte 7.
int fpga_manage::save_para_cmd_create(uint8_t* frame, int port) {
    const uint8_t p[2] = {0xFF, 0};
    return stored(compose(frame, kSavePara, port, 0, true, RCV_GROUP_SAVE, p, sizeof p));
}

// Carries the payload of save_para_cmd_create, but can also address a single card and leaves byte
// 7 at 0.
int fpga_manage::save_para2flash_cmd_create(int port, uint16_t card, uint8_t* frame, bool all) {
    const uint8_t p[2] = {0xFF, 0};
    return stored(compose(frame, kSaveFlash, port, card, all, RCV_GROUP_SAVE, p, sizeof p));
}

int fpga_manage::load_write_reg_cmd_create(int port, uint16_t card, const uint8_t* data, uint16_t n, uint8_t* frame,
                                           bool all) {
    return stored(compose(frame, kWriteReg, port, card, all, RCV_GROUP_WRITE_REG, data, n));
}

int fpga_manage::load_write_user_defined_cmd_create(int port, uint16_t card, const uint8_t* data, uint16_t n,
                                                    uint8_t* frame, bool all) {
    if (n == 0) return 0;   // no group byte: nothing to build
    // The first data byte becomes the frame's group and the rest its payload: 5 bytes in make 4
    // payload bytes and a frame of 15. The return for n 0 above leaves the stored frame length as
    // it was.
    const uint8_t group = data[0];
    return stored(compose(frame, kUserDefined, port, card, all, group, data + 1, n - 1u));
}

// Here all means the cards of this one port (0x0FFE with the port bits), not the 0x0FFF of the
// register and RAM writes.
int fpga_manage::rcv_reconfig_cmd_create(int port, uint16_t card, const uint8_t* data, uint16_t n, uint8_t* frame,
                                         bool all) {
    return stored(compose(frame, kReconfig, port, card, all, RCV_GROUP_RECONFIG, data, n));
}

int fpga_manage::load_search_rxc_cmd_create(int port, const uint8_t* data, uint16_t n, uint8_t* frame) {
    return stored(compose(frame, kSearchRxc, port, 0, false, RCV_GROUP_SEARCH, data, n));
}

int fpga_manage::mapping_enable_cmd_create(int port, uint8_t* frame) {
    // The value is read from the request block at each build, so it must stay in place until the
    // last port's frame has been made.
    const uint8_t p[4] = {3, 0x0F, 1, g_send_para[SendPara::MAP_VALUE]};
    return stored(compose(frame, kMappingEnable, port, 0, true, RCV_GROUP_WRITE_REG, p, sizeof p));
}
