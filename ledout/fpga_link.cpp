// FPGA register and RAM transfers: a 32-bit command word sent with the
// FPGA's command line raised, then the data, all under Utils::_spi_mutex.
#include <vector>

#include "core/utils.h"
#include "fpga_manage.h"

namespace {
constexpr unsigned kTypeRam = 1;
constexpr unsigned kTypeReg = 2;
constexpr unsigned kOffsetMask = 0xFFF;   // RAM offsets are 12 bits
constexpr uint8_t kFiller = 0xFF;
constexpr int kWordBytes = 4;
}  // namespace

// Packs read into bit 0, type into bits 1-4, the RAM id into bits 8-15 and the offset into bits
// 16-27. A write to RAM 1 at offset 276 (0x114) gives 0x01140102. An offset above 4095 wraps,
// since the mask drops its higher bits.
uint32_t fpga_manage::fpga_cmd_to_spi_data(unsigned type, unsigned ram_id, unsigned offset, unsigned read) {
    return (read & 1u) | ((type & 0xFu) << 1) | ((ram_id & 0xFFu) << 8) | ((offset & kOffsetMask) << 16);
}

// Same layout with an 8-bit address at bit 16, and for a write the mask in the top byte: register
// 23 with mask 0x40 gives 0x40170004, while reading it gives 0x00170005.
uint32_t fpga_manage::fpga_reg_cmd_to_spi_data(unsigned type, unsigned ram_id, unsigned address, unsigned read,
                                               unsigned mask) {
    uint32_t w = (read & 1u) | ((type & 0xFu) << 1) | ((ram_id & 0xFFu) << 8) | ((address & 0xFFu) << 16);
    if (!read) w |= (mask & 0xFFu) << 24;
    return w;
}

// Steers the bus to the FPGA with its command line raised and sends the
// word; the command line is lowered after it. The caller holds the SPI lock.
int fpga_manage::fpga_command(int fpga, uint32_t word) {
    pf::Reg16& cmd = fpga == 0 ? pad_fpga_cmd_a : pad_fpga_cmd_b;
    pf::Reg16& mine = fpga == 0 ? pad_spi_sel_a : pad_spi_sel_b;
    pf::Reg16& other = fpga == 0 ? pad_spi_sel_b : pad_spi_sel_a;
    cmd = fpga_pad::HIGH;
    // The other FPGA's select goes low before this one's goes high, so the two are not both
    // selected while the word is sent.
    other = fpga_pad::LOW;
    mine = fpga_pad::HIGH;
    // Low byte first, whatever the processor's byte order: 0x01140102 goes out as 02 01 14 01.
    const uint8_t bytes[kWordBytes] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
    int ret = p_fpga_drv->SPI_Transfer_Write(spi_fd[fpga], bytes, kWordBytes);
    // Lowered even after a failed transfer, because the bytes that follow with the line low are
    // data.
    cmd = fpga_pad::LOW;
    return ret > 0 ? 0 : -1;
}

// Ends what fpga_command began and leaves both selects high. Callers run it on failure too, still
// under the SPI lock.
void fpga_manage::fpga_release(int fpga) {
    pf::Reg16& mine = fpga == 0 ? pad_spi_sel_a : pad_spi_sel_b;
    pf::Reg16& other = fpga == 0 ? pad_spi_sel_b : pad_spi_sel_a;
    other = fpga_pad::HIGH;
    mine = fpga_pad::HIGH;
}

int fpga_manage::read_fpga_register(unsigned address, uint8_t* out, int fpga) {
    if (!valid_fpga(fpga)) return -1;
    std::lock_guard lock(Utils::_spi_mutex);
    int ok = fpga_command(fpga, fpga_reg_cmd_to_spi_data(kTypeReg, 0, address, 1, 0));
    // SPI shifts a byte out for each byte in, so a filler byte clocks the answer.
    const uint8_t tx = kFiller;
    uint8_t rx = 0;
    if (ok == 0 && p_fpga_drv->SPI_Transfer(spi_fd[fpga], &tx, &rx, 1) > 0) {
        // Written only after a good transfer; on failure the caller's byte keeps its old value.
        if (out) *out = rx;
    } else {
        ok = -1;
    }
    fpga_release(fpga);
    return ok;
}

int fpga_manage::write_fpga_register(unsigned address, uint8_t value, int fpga, uint8_t mask) {
    if (!valid_fpga(fpga)) return -1;
    std::lock_guard lock(Utils::_spi_mutex);
    int ok = fpga_command(fpga, fpga_reg_cmd_to_spi_data(kTypeReg, 0, address, 0, mask));
    if (ok == 0 && p_fpga_drv->SPI_Transfer_Write(spi_fd[fpga], &value, 1) <= 0) ok = -1;
    fpga_release(fpga);
    return ok;
}

// Sends the command and each data byte as separate transfers, without a command word or any change
// to the selects. The first failure ends the loop; with count 0 only the command goes out.
int fpga_manage::write_LCD_register(unsigned command, const uint8_t* data, int fpga, unsigned count) {
    if (!valid_fpga(fpga)) return -1;
    std::lock_guard lock(Utils::_spi_mutex);
    pf::Reg16& cmd = fpga == 0 ? pad_fpga_cmd_a : pad_fpga_cmd_b;
    cmd = fpga_pad::HIGH;
    cmd = fpga_pad::LOW;
    const uint8_t c = uint8_t(command);
    int ok = p_fpga_drv->SPI_Transfer_Write(spi_fd[fpga], &c, 1) > 0 ? 0 : -1;
    for (unsigned i = 0; ok == 0 && i < count; ++i)
        if (p_fpga_drv->SPI_Transfer_Write(spi_fd[fpga], data + i, 1) <= 0) ok = -1;
    return ok;
}

// With length 0 only the command word is sent, and its result is returned.
int fpga_manage::write_fpga_ram(const uint8_t* buffer, unsigned offset, unsigned length, unsigned ram_id, int fpga) {
    if (!valid_fpga(fpga)) return -1;
    std::lock_guard lock(Utils::_spi_mutex);
    int ok = fpga_command(fpga, fpga_cmd_to_spi_data(kTypeRam, ram_id, offset, 0));
    if (ok == 0 && length && p_fpga_drv->SPI_Transfer_Write(spi_fd[fpga], buffer, int(length)) <= 0) ok = -1;
    fpga_release(fpga);
    return ok;
}

int fpga_manage::read_fpga_ram(uint8_t* buffer, unsigned offset, unsigned length, unsigned ram_id, int fpga) {
    if (!valid_fpga(fpga)) return -1;
    // Allocated before the lock is taken, so other users of the bus don't wait for it.
    std::vector<uint8_t> tx(length, kFiller);
    std::lock_guard lock(Utils::_spi_mutex);
    int ok = fpga_command(fpga, fpga_cmd_to_spi_data(kTypeRam, ram_id, offset, 1));
    if (ok == 0 && length && p_fpga_drv->SPI_Transfer(spi_fd[fpga], tx.data(), buffer, int(length)) <= 0) ok = -1;
    fpga_release(fpga);
    return ok;
}
