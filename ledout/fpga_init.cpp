// Loading an FPGA after its start: the configuration block, the controller
// identifier, the parameter image from its flash record or the defaults,
// the image check.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "core/global.h"
#include "core/logMsg.h"
#include "core/utils.h"
#include "fpga_manage.h"

namespace {
constexpr uint8_t kPulse = 0x40;        // register 23 bit 6
constexpr int kStatus21Reads = 3;
}  // namespace

const uint8_t fpga_manage::RAM1[fpga_para::DEFAULT_SIZE] = {
    0x00, 0x05, 0x00, 0x04, 0x76, 0x05, 0xD2, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x02,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x04,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x05, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x56, 0x05, 0x00, 0x03, 0xD9, 0xB8, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00,
    // bytes 128..255: 0
};

namespace {
// Why an image check failed: the FPGA's parameter RAM could not be read, or
// it reads back other values than the image.
enum CheckFailure : uint8_t { kUnreadable = 1, kDiffers = 2 };
}  // namespace

void fpga_manage::fpgainit(int fpga) {
    if (!valid_fpga(fpga)) return;
    const int s = fpga + FPGA_SEL_FLASH_A;

    // What the load takes from the flash, read before the image lock: a
    // flash operation waits for any other on that flash (a PC's erase of
    // many blocks), and nothing that waits for the image (a PC's read, the
    // panel's port places) should wait for the flash.
    uint8_t block[fpga_flash_rec::RAM50_SIZE];
    std::memset(block, 0xFF, sizeof block);
    p_fpga_drv->FPGA_SPI_FLASH_VBYONE_READ(s, fpga_flash_rec::RAM50_BLOCK, sizeof block, block);
    uint8_t uid[fpga_flash::UID_LEN];
    read_control_uid(uid);
    uint8_t bright[fpga_flash_rec::BRIGHT_READ];
    const bool brightFound = read_bright_record(bright);
    uint8_t schedule[fpga_flash_rec::SCHEDULE_READ];
    const bool scheduleFound = read_schedule_record(s, schedule);
    uint8_t record[fpga_flash_rec::PARA_SIZE];
    bool loaded;
    {
        // Not while a save writes it (a save that took its record before
        // this FPGA's reset ends first).
        std::lock_guard recordLock(para_record_mutex);
        loaded = para_records_[fpga].read(*p_fpga_drv, record, sizeof record) != flash_record::Found::None;
    }

    std::lock_guard imageLock(para_image_mutex);
    para_leaves_chip(fpga);
    // A reset that came in since the start step looked (a PC's update on its
    // transport's thread): the FPGA starts again once it ends.
    if (rst_pending[fpga]) return;
    uint8_t* img = MCU_RAM_PARA_func[fpga];

    // 1. The configuration block, staged in the send image.
    std::memcpy(MCU_RAM_TX_func[fpga], block, sizeof block);
    write_fpga_ram(MCU_RAM_TX_func[fpga], 0, sizeof block, fpga_ram::CONFIG_BLOCK, fpga);

    // 2-5.
    set_control_uid(fpga, uid);
    write_to_register(fpga_reg::PULSE_CTRL, kPulse, kPulse, fpga);
    write_to_register(fpga_reg::PULSE_CTRL, kPulse, 0, fpga);
    read_from_register(fpga_reg::IRQ_STATUS, fpga);
    write_to_register(fpga_reg::IRQ_STATUS, fpga_reg::IRQ_ACK, 0, fpga);
    take_bright_record(brightFound ? bright : nullptr);
    if (scheduleFound) take_schedule_record(schedule);
    for (int i = 0; i < kStatus21Reads; ++i) read_from_register(fpga_reg::STATUS21, fpga);

    // 6. The parameter image: the saved record, else the defaults.
    if (loaded) {
        std::memcpy(img, record + 1, fpga_ram::IMAGE_SIZE);
        std::memset(img + fpga_para::RUNTIME_FIRST, 0, fpga_para::RUNTIME_LAST - fpga_para::RUNTIME_FIRST + 1);
        eth_param_init(0, fpga);
        K58_back_mcu_set_net_para(fpga);
        K58_mcu_set_lcd_x_y_para(fpga);
    } else {
        std::memset(img, 0, fpga_ram::IMAGE_SIZE);
        std::memcpy(img, RAM1, sizeof RAM1);
        for (unsigned p = 0; p < fpga_port::COUNT; ++p) {
            const unsigned at = fpga_para::PORT_PAIRS_LO + 4 * p;
            set_para16(fpga, at, fpga_para::PAIR_A_DEFAULT);
            set_para16(fpga, at + 2, fpga_para::PAIR_B_DEFAULT);
        }
        img[fpga_para::ZERO_496] = 0;
        img[fpga_para::ZERO_498] = 0;
        eth_param_init(1, fpga);
        K58_back_mcu_set_net_para(fpga);
    }
    // FPGA 0 shows the areas with the output offset, the defaults too: a
    // record saved from them gets it at the next start.
    if (fpga == 0) K58_mcu_set_net_para(0);

    // 7. Global port numbers.
    for (unsigned k = 0; k < fpga_port::COUNT; ++k) img[fpga_para::PORT_NUMBERS + k] = uint8_t(16 * fpga + k + 1);

    // 8. Into the FPGA.
    write_fpga_ram(img, 0, fpga_ram::IMAGE_SIZE, fpga_ram::PARA, fpga);
    update_eth_state(fpga);
    FPGA_to_RAM(fpga);
    write_to_register(fpga_reg::CMD_CTRL, fpga_reg::CMD_PARA_LOADED, fpga_reg::CMD_PARA_LOADED, fpga);

    // 9. The image check. Only an FPGA that holds its image is marked up
    // (state 3): a PC that reads that state then reads the image, never the
    // zeros of an FPGA that goes back into reset.
    ram_check_ok[fpga] = uint8_t(check_fpga_ram_param(fpga));
    if (!ram_check_ok[fpga]) {
        uint8_t first = 0;
        const bool readable = read_fpga_ram(&first, 0, 1, fpga_ram::PARA, fpga) == 0;
        hold_in_reset(fpga);
        vbo_reset_count[fpga] = 0;
        // Once per FPGA and cause until it loads: a check that keeps failing
        // resets the FPGA every few seconds.
        ++check_failures_[fpga];
        const uint8_t cause = readable ? kDiffers : kUnreadable;
        if (!(check_failures_logged_[fpga] & cause)) {
            check_failures_logged_[fpga] |= cause;
            writeLogMsg(LOG_ERROR, "FPGA " + std::to_string(fpga + 1) + ": its parameter RAM " +
                                       (readable ? "reads back other values than the image"
                                                 : "could not be read") +
                                       " after the load: reset (logged once until it loads)");
        }
        if (g_debugSwitch == 254) std::printf("\n check fpga%d ram error ,start to reset .... \n", fpga + 1);
        return;
    }
    if (check_failures_[fpga])
        writeLogMsg(LOG_INFO, "FPGA " + std::to_string(fpga + 1) + " holds its parameter image after " +
                                  std::to_string(check_failures_[fpga]) + " failed image checks");
    check_failures_[fpga] = 0;
    check_failures_logged_[fpga] = 0;
    para_in_chip_[fpga] = true;
    set_reg(fpga_reg::FPGA_STATE, fpga_reg::STATE_UP, fpga);
}

bool fpga_manage::para_in_chip(int fpga) const {
    return valid_fpga(fpga) && para_in_chip_[fpga] && !rst_pending[fpga] &&
           reg(fpga_reg::FPGA_STATE, fpga) == fpga_reg::STATE_UP;
}

void fpga_manage::para_leaves_chip(int fpga) {
    if (valid_fpga(fpga)) para_in_chip_[fpga] = false;
    // The cards' answers in flight go with its receive RAMs: their
    // pass-throughs wait no more (only FPGA 0 sends the PC's frames).
    if (fpga == 0 && pc_answers.lose()) pc_answers_changed();
}

void fpga_manage::hold_in_reset(int fpga) {
    para_leaves_chip(fpga);
    forget_chip_registers(fpga);
    (fpga == 0 ? pad_s5p210_a : pad_s5p210_b) = fpga_pad::LOW;
    rst_pending[fpga] = 1;
    rst_tick[fpga] = G_timeTicks;
}

void fpga_manage::reset_fpga_rst(int fpga) {
    if (!valid_fpga(fpga)) return;
    begin_reset(fpga);
    vbo_reset_count[fpga] = 0;
}

bool fpga_manage::start_update_reset(int fpga, const uint8_t* block, unsigned length, unsigned ramId,
                                     unsigned address, uint8_t mask) {
    if (!valid_fpga(fpga)) return false;
    std::lock_guard image(para_image_mutex);
    write_fpga_ram(block, 0, length, ramId, fpga);
    write_to_register(address, mask, mask, fpga);
    hold_in_reset(fpga);
    vbo_reset_count[fpga] = 0;
    return true;
}
