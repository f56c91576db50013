#include "fpga_manage.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>

#include "platform/soc.h"

fpga_manage* fpga_manage::p_fpga_manage = nullptr;

fpga_manage* fpga_manage::pInstance() {
    if (p_fpga_manage) return p_fpga_manage;
    p_fpga_manage = new fpga_manage();
    p_fpga_manage->initialize();
    return p_fpga_manage;
}

int fpga_manage::initialize() {
    pf::MsysDmemRequest req{pf::kMsysDmemMagic, 0, 0, sizeof(pf::MsysDmemRequest)};
    msys_fd_ = pf::open("/dev/msys", O_RDWR | O_SYNC);
    if (msys_fd_ < 0) {
        std::printf("\n can't open /dev/msys");
        return 255;
    }
    mem_fd_ = pf::open("/dev/mem", O_RDWR | O_SYNC);
    if (mem_fd_ < 0) {
        std::printf("\ncan't open /dev/mem");
        return 255;
    }
    if (pf::ioctl(msys_fd_, pf::kMsysRequestDmem, &req) != 0) {
        std::printf("\n DMEM request failed!!");
        return 255;
    }
    void* base = pf::mmap(nullptr, req.length, PROT_READ | PROT_WRITE, MAP_SHARED, mem_fd_,
                          static_cast<off_t>(req.physBase));
    if (base == MAP_FAILED || base == nullptr) {
        std::printf("\n NULL pointer!");
        return 255;
    }
    window_ = base;
    pad_s5p210_a = pf::Reg16(base, fpga_pad::S5P210_A);
    pad_s5p210_b = pf::Reg16(base, fpga_pad::S5P210_B);
    pad_spi_sel_a = pf::Reg16(base, fpga_pad::SPI_SEL_A);
    pad_spi_sel_b = pf::Reg16(base, fpga_pad::SPI_SEL_B);
    pad_fpga_cmd_a = pf::Reg16(base, fpga_pad::FPGA_CMD_A);
    pad_fpga_cmd_b = pf::Reg16(base, fpga_pad::FPGA_CMD_B);
    pad_flash_cs_a = pf::Reg16(base, fpga_pad::FLASH_CS_A);
    pad_flash_cs_b = pf::Reg16(base, fpga_pad::FLASH_CS_B);
    pad_rx_reset = pf::Reg16(base, fpga_pad::RX_RESET);
    pad_ite6805_reset = pf::Reg16(base, fpga_pad::ITE6805_RESET);
    pad_edid_wp = pf::Reg16(base, fpga_pad::EDID_WP);
    pad_gs2971_reset = pf::Reg16(base, fpga_pad::GS2971_RESET);
    pad_sdi_init = pf::Reg16(base, fpga_pad::SDI_INIT);

    pad_rx_reset = 0;
    pad_ite6805_reset = 0;
    pad_edid_wp = 0x10;
    return 0;
}
