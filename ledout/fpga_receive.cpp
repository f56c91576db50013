// The receive path in its least form: the first waiting receive RAM is read
// and released, an answer to a broadcast pass-through marks its port, and an
// answer meant for the PC goes to the answer step. Search answers,
// acknowledgements and the multi-function card's answers are taken by the
// full receive path, which replaces this file.
#include "fpga_manage.h"

namespace {
// Receive RAM r (0..7): length - 1 low byte, high bits register and ready bit.
constexpr uint8_t kRxLenLo[fpga_port::PAIRS] = {24, 133, 135, 137, 149, 150, 151, 152};
constexpr uint16_t kDestPc = 0xF010;
constexpr uint8_t kGroupSearch = 0x10;
}  // namespace

void fpga_manage::Rcv_data_from_eth(int fpga) {
    if (!valid_fpga(fpga)) return;
    for (unsigned reg_no : {fpga_reg::PORT_STATUS_LO, fpga_reg::RX_LEN_HI_0, fpga_reg::PORT_STATUS_HI,
                            fpga_reg::RX_LEN_HI_1})
        read_from_register(reg_no, fpga);
    for (unsigned r = 0; r < fpga_port::PAIRS; ++r) {
        const unsigned status = r < 4 ? fpga_reg::PORT_STATUS_LO : fpga_reg::PORT_STATUS_HI;
        const unsigned bit = 2 * (r % 4);
        if (!(reg(status, fpga) & (1u << bit))) continue;
        const unsigned hiReg = r < 4 ? fpga_reg::RX_LEN_HI_0 : fpga_reg::RX_LEN_HI_1;
        read_from_register(kRxLenLo[r], fpga);
        const unsigned length = (reg(kRxLenLo[r], fpga) | (((reg(hiReg, fpga) >> bit) & 3u) << 8)) + 1;
        uint8_t* frame = MCU_RAM_RX_func[fpga];
        read_fpga_ram(frame, 0, length, fpga_ram::RX_FIRST + 2 * r, fpga);
        release_rx(r, fpga);
        if ((frame[0] | (frame[1] << 8)) != kDestPc || length < 11) return;
        if (frame[9] != kGroupSearch && (frame[7] == 0xFF || pc_broadcast_active)) {
            if (frame[5] != pc_broadcast_tag) return;
            const unsigned port = 4 * (r / 2) + ((frame[3] >> 4) & 3u);
            pc_broadcast_answered |= 1u << (16 * fpga + port);
        }
        pc_answer_deal(frame, length, fpga, r / 2);
        return;
    }
}

void fpga_manage::release_rx(unsigned r, int fpga) {
    const uint8_t bit = uint8_t(1u << (r % 4));
    write_to_register(r < 4 ? fpga_reg::PORT_CTRL_LO : fpga_reg::PORT_CTRL_HI, bit, bit, fpga);
    write_to_register(r < 4 ? fpga_reg::PORT_CLEAR_LO : fpga_reg::PORT_CLEAR_HI, bit, 0, fpga);
}
