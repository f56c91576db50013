/*
 * Creates the single FPGA manager on first use, opens its devices and takes it all down again.
 * pInstance() builds the object, whose constructor points the static image tables at its own
 * arrays, and then calls initialize(). That opens the SPI devices, maps the SoC register window,
 * binds the pad lines to it and starts the manager thread last, since the thread relies on the
 * rest. The destructor goes the other way, stopping the threads before it releases what they use.
 */
#include "fpga_manage.h"

#include <algorithm>
#include "rcv_recovery_file.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>

#include "core/logMsg.h"
#include "platform/soc.h"

fpga_manage* fpga_manage::p_fpga_manage = nullptr;

namespace {
// Each pad line and its register in the SoC window.
struct PadLine {
    // A pointer to member, so one constant table serves whichever object initialize() runs on. A
    // pad without a row here is not bound to the window.
    pf::Reg16 fpga_manage::*pad;
    uint32_t offset;
};
const PadLine kPadLines[] = {
    {&fpga_manage::pad_s5p210_a, fpga_pad::S5P210_A},
    {&fpga_manage::pad_s5p210_b, fpga_pad::S5P210_B},
    {&fpga_manage::pad_spi_sel_a, fpga_pad::SPI_SEL_A},
    {&fpga_manage::pad_spi_sel_b, fpga_pad::SPI_SEL_B},
    {&fpga_manage::pad_fpga_cmd_a, fpga_pad::FPGA_CMD_A},
    {&fpga_manage::pad_fpga_cmd_b, fpga_pad::FPGA_CMD_B},
    {&fpga_manage::pad_flash_cs_a, fpga_pad::FLASH_CS_A},
    {&fpga_manage::pad_flash_cs_b, fpga_pad::FLASH_CS_B},
    {&fpga_manage::pad_fpga_irq_a, fpga_pad::FPGA_IRQ_A},
    {&fpga_manage::pad_fpga_irq_b, fpga_pad::FPGA_IRQ_B},
    {&fpga_manage::pad_rx_reset, fpga_pad::RX_RESET},
    {&fpga_manage::pad_ite6805_reset, fpga_pad::ITE6805_RESET},
    {&fpga_manage::pad_edid_wp, fpga_pad::EDID_WP},
    {&fpga_manage::pad_gs2971_reset, fpga_pad::GS2971_RESET},
    {&fpga_manage::pad_sdi_init, fpga_pad::SDI_INIT},
};
}  // namespace

// Null until the constructor sets them, and null again after the destructor, so they are valid
// only while a manager exists.
uint8_t* fpga_manage::MCU_REG_func[2] = {nullptr, nullptr};
uint8_t* fpga_manage::MCU_RAM_PARA_func[2] = {nullptr, nullptr};
uint8_t* fpga_manage::MCU_RAM_RX_func[2] = {nullptr, nullptr};
uint8_t* fpga_manage::MCU_RAM_TX_func[2] = {nullptr, nullptr};
uint8_t* fpga_manage::MCU_RAM_ETH_PARA_func[2] = {nullptr, nullptr};
uint8_t* fpga_manage::MCU_RAM_ETH_BACK_PARA_func[2] = {nullptr, nullptr};

fpga_manage* fpga_manage::pInstance() {
    if (p_fpga_manage) return p_fpga_manage;
    // Stored before initialize() runs, so that a pInstance() call made during it finds this object
    // instead of building a second one.
    p_fpga_manage = new fpga_manage();
    rcvRecovery::check_file_dir(QStringLiteral("/data/smartmapping"));
    rcvRecovery::check_file_dir(QStringLiteral("/data/rcvrecovery"));
    p_fpga_manage->initialize();
    return p_fpga_manage;
}

fpga_manage::fpga_manage() {
    writeLogMsg(LOG_INFO, "====fpga_manage::fpga_manage()=====");
    p_fpga_drv = new fpga_drv(this);
    p_rcvRecovery = new rcvRecovery();
    for (int f = 0; f < 2; ++f) {
        MCU_REG_func[f] = reg_image_[f];
        MCU_RAM_PARA_func[f] = ram_para_[f];
        MCU_RAM_RX_func[f] = ram_rx_[f];
        MCU_RAM_TX_func[f] = ram_tx_[f];
        MCU_RAM_ETH_PARA_func[f] = eth_para_[f];
        MCU_RAM_ETH_BACK_PARA_func[f] = eth_back_[f];
    }
    // The array has no initialiser in the class; without this fill its values would be
    // indeterminate.
    std::fill(std::begin(HalfHourValue), std::end(HalfHourValue), HALF_HOUR_START);
}

fpga_manage::~fpga_manage() {
    // Both threads end first, because they may still use the descriptors, the window and the
    // driver released below.
    stop_manager_thread();
    stop_pc_answers();
    for (int& fd : spi_fd) {
        if (fd >= 0) pf::close(fd);
        fd = -1;
    }
    if (window_) pf::munmap(window_, window_len_);
    if (mem_fd_ >= 0) pf::close(mem_fd_);
    if (msys_fd_ >= 0) pf::close(msys_fd_);
    delete p_fpga_drv;
    delete p_rcvRecovery;
    if (p_fpga_manage == this) p_fpga_manage = nullptr;
    for (int f = 0; f < 2; ++f) {
        // The constructor sets all six tables together, so this one comparison stands for them
        // all. Tables that point at another object's arrays are left alone.
        if (MCU_REG_func[f] == reg_image_[f]) {
            MCU_REG_func[f] = MCU_RAM_PARA_func[f] = MCU_RAM_RX_func[f] = MCU_RAM_TX_func[f] = nullptr;
            MCU_RAM_ETH_PARA_func[f] = MCU_RAM_ETH_BACK_PARA_func[f] = nullptr;
        }
    }
}

int fpga_manage::initialize() {
    // Only FPGA 0 and flash A are opened; the entries of FPGA 1 and flash B stay -1.
    spi_fd[FPGA_SEL_FPGA0] = p_fpga_drv->initialize_vbyne1(FPGA_SEL_FPGA0);
    spi_fd[FPGA_SEL_FLASH_A] = p_fpga_drv->initialize_vbyne1(FPGA_SEL_FLASH_A);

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
    // The physical base and length are taken from the request after the ioctl, so the mapping must
    // follow it.
    void* base = pf::mmap(nullptr, req.length, PROT_READ | PROT_WRITE, MAP_SHARED, mem_fd_,
                          static_cast<off_t>(req.physBase));
    if (base == MAP_FAILED || base == nullptr) {
        std::printf("\n NULL pointer!");
        return 255;
    }
    // Kept for the destructor's munmap; the early returns above leave it null, and nothing is
    // unmapped then.
    window_ = base;
    window_len_ = req.length;
    // Binds each pad to its register, which must precede the first pad write below.
    for (const PadLine& p : kPadLines) this->*p.pad = pf::Reg16(base, p.offset);

    // Both groups of video receivers are held in reset from here, and the EDID write line rests at
    // its not-writing level.
    pad_rx_reset = 0;
    pad_ite6805_reset = 0;
    pad_edid_wp = fpga_pad::HIGH;
    return start_manager_thread();
}
