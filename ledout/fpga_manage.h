// The FPGA manager as the video path sees it: the SoC pad lines it maps and
// the hand-off flags the scaler manager raises for it.
#pragma once

#include <cstdint>

#include "platform/pf.h"
#include "rcv_frame.h"

class fpga_manage {
public:
    static fpga_manage* pInstance();
    static fpga_manage* p_fpga_manage;

    // Maps the SoC register window and sets the pad lines; 0 on success,
    // 255 when the window cannot be had (the pads then stay unmapped).
    int initialize();

    // Hand-off flags set by the scaler manager.
    volatile uint8_t set_bri_flag = 0;
    volatile uint8_t set_lcd_flag = 0;
    volatile uint8_t output_status_flag = 0;

    // SoC pad lines (16-bit registers of the mapped window).
    pf::Reg16 pad_s5p210_a;       // reset of FPGA 0 / clock device set-up done
    pf::Reg16 pad_s5p210_b;       // reset of FPGA 1
    pf::Reg16 pad_spi_sel_a;      // SPI bus steering
    pf::Reg16 pad_spi_sel_b;
    pf::Reg16 pad_fpga_cmd_a;     // command phase of FPGA 0
    pf::Reg16 pad_fpga_cmd_b;     // command phase of FPGA 1
    pf::Reg16 pad_flash_cs_a;     // FPGA-side flash selects
    pf::Reg16 pad_flash_cs_b;
    pf::Reg16 pad_rx_reset;       // IT6602 receivers' reset: 0 held, 0x10 released
    pf::Reg16 pad_ite6805_reset;  // iTE6805 receivers' reset: 0 held, 0x10 released
    pf::Reg16 pad_edid_wp;        // EDID EEPROM write line: 0 while writing, 0x10 otherwise
    pf::Reg16 pad_gs2971_reset;   // SDI receiver reset: 0 held, 1 released
    pf::Reg16 pad_sdi_init;       // SDI input path set-up

    // ---- receiving-card frames ----
    // Templates (last byte: XOR, computed when sent).
    static const uint8_t SEARCH_CARD_BUF[15];
    static const uint8_t SEND_BRI_ETH_CMD[20];
    static const uint8_t SEND_BRI_ETH_REG[15];
    static const uint8_t SEND_BRI_SAVE_CMD[13];
    static const uint8_t SEND_READ_VMF_RAM0_CMD[19];
    // Builders: each writes the frame into `frame`, computes its XOR byte and
    // returns its length; all but the first also store the length in
    // g_send_para bytes 12-13. `all` addresses every card (0x0FFF).
    static int rcv_card_position_frame(uint8_t* frame, int port, uint16_t card, uint16_t x, uint16_t y);
    static int load_write_ram_cmd_create(int port, uint16_t card, uint32_t address, const uint8_t* data, uint16_t n,
                                         uint8_t* frame, bool all);
    static int rcv_active_firmware_cmd_create(int port, uint16_t card, const uint8_t* data, uint16_t n,
                                              uint8_t* frame);
    static int ram_reset_cmd_create(uint8_t* frame, const uint8_t* scan, int port);
    static int save_para_cmd_create(uint8_t* frame, int port);
    static int save_para2flash_cmd_create(int port, uint16_t card, uint8_t* frame, bool all);
    static int load_write_reg_cmd_create(int port, uint16_t card, const uint8_t* data, uint16_t n, uint8_t* frame,
                                         bool all);
    static int load_write_user_defined_cmd_create(int port, uint16_t card, const uint8_t* data, uint16_t n,
                                                  uint8_t* frame, bool all);
    static int rcv_reconfig_cmd_create(int port, uint16_t card, const uint8_t* data, uint16_t n, uint8_t* frame,
                                       bool all);
    static int load_search_rxc_cmd_create(int port, const uint8_t* data, uint16_t n, uint8_t* frame);
    static int mapping_enable_cmd_create(int port, uint8_t* frame);

private:
    fpga_manage() = default;
    int msys_fd_ = -1;
    int mem_fd_ = -1;
    void* window_ = nullptr;
};

// Offsets of the pad lines in the SoC register window.
namespace fpga_pad {
constexpr uint32_t S5P210_A = 0x207858;
constexpr uint32_t S5P210_B = 0x207864;
constexpr uint32_t SPI_SEL_A = 0x207900;
constexpr uint32_t SPI_SEL_B = 0x207810;
constexpr uint32_t FPGA_CMD_A = 0x207838;
constexpr uint32_t FPGA_CMD_B = 0x20794C;
constexpr uint32_t FLASH_CS_A = 0x207860;
constexpr uint32_t FLASH_CS_B = 0x20790C;
constexpr uint32_t RX_RESET = 0x207940;
constexpr uint32_t ITE6805_RESET = 0x207944;
constexpr uint32_t EDID_WP = 0x207948;
constexpr uint32_t GS2971_RESET = 0x202848;
constexpr uint32_t SDI_INIT = 0x207800;
}  // namespace fpga_pad
