// The only path to the scaler chip's registers: two-byte SPI frames on
// /dev/spidev32766.0, with the bank select sent only when the bank changes.
#pragma once

#include <cstdint>

// Register descriptor: bank << 16 | address << 8 | width in bytes (1 to 4;
// 0 selects the bank only).
constexpr unsigned C331_REG(unsigned bank, unsigned addr, unsigned width) {
    return (bank & 0xFF) << 16 | (addr & 0xFF) << 8 | (width & 0xFF);
}

class c331_drv {
public:
    c331_drv();

    void init_reg_acc_param();
    int initialize();

    int SPI_Transfer(int fd, const unsigned char* tx, unsigned char* rx, int len);
    int SPI_Transfer_Write(int fd, const unsigned char* tx, int len);

    void write_C331(int fd, unsigned reg, unsigned value, unsigned bank_offset);
    unsigned read_C331(int fd, unsigned reg, unsigned bank_offset);
    void write_c331_mask(int fd, unsigned reg, unsigned value, unsigned mask, unsigned bank_offset);

    // Bank last selected on the chip; -1 forces the next access to select.
    int cur_bank = -1;

private:
    // Sends the bank-select frame when `bank` is not the current bank.
    void select_bank(int fd, unsigned bank);
    int reserved_ = 0;
};
